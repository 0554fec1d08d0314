// Discrete modules for the channel and FIFO tests: a simulated module
// (device 0xFFFF) whose host block the test plays, and a Rimo box on
// 127.0.0.1 whose discrete module the firmware model plays, reached through
// real UDP channels. The box's message log shows every access the library
// made, in order.
#ifndef VHL_TEST_DISCRETETESTBOX_H
#define VHL_TEST_DISCRETETESTBOX_H

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Bridge2DeviceRawMemory.h"
#include "BoxOnLink.h"
#include "TestSupport.h"
#include "emulator/BoxCore.h"
#include "firmware/DiscreteModel.h"
#include "vhldiscr.h"

// A simulated module: the test reads and writes its host block directly.
class SimulatedDiscrete : public ::testing::Test {
protected:
    void SetUp() override {
        handle = Init_Module_DISCR(DISCR_SIMULATED_DEVICE, 0);
        ASSERT_GE(handle, 0);
        ASSERT_EQ(Get_PtrModuleInstance_DISCR(handle, &inst), 0);
    }
    void TearDown() override { Release_Module_DISCR(handle); }

    volatile t_vhl_discr_reg& Block() { return *inst->vhl_dioreg; }

    int handle = -1;
    t_INSTANCE_DISCR* inst = nullptr;
};

// One word the library wrote to the module.
struct RegWrite {
    uint32_t offset;
    uint16_t value;
    bool operator==(const RegWrite& o) const { return offset == o.offset && value == o.value; }
};
using Writes = std::vector<RegWrite>;

inline std::ostream& operator<<(std::ostream& os, const RegWrite& w) {
    return os << "(0x" << std::hex << w.offset << ", 0x" << w.value << std::dec << ")";
}

class DiscreteBox : public ::testing::Test {
protected:
    static constexpr int kPosition = 1;

    void TearDown() override { Close(); }

    // A new box (under a device number of its own, so that nothing the
    // libraries keep per device carries over) with a discrete module of this
    // identity at kPosition, opened with or without reset.
    int Open(const vhlsim::DiscreteIdentity& identity, uint16_t boardType = 0x5508, bool reset = true) {
        Close();
        vhlsim::CarrierDescription d = vhlsim::defaultBoxDescription();
        d.boardType = boardType;
        d.moduleInfo[kPosition] = VHLTARN_MODTYPE_DIO;
        Start(d);
        model = std::make_unique<vhlsim::DiscreteModel>(box->image(kPosition), box->imageSize(kPosition),
                                                        identity, clock);
        box->plugModel(kPosition, model.get());
        return Serve(reset);
    }

    // The same with a module that is plain memory: no firmware behind it.
    int OpenPlainMemory() {
        Close();
        vhlsim::CarrierDescription d = vhlsim::defaultBoxDescription();
        d.moduleInfo[kPosition] = VHLTARN_MODTYPE_DIO;
        Start(d);
        return Serve(false);
    }

    void Close() {
        if (handle >= 0) Release_Module_DISCR(handle);
        handle = -1;
        if (box != nullptr) box->plugModel(kPosition, nullptr);
        model.reset();
        link.reset();
        box = nullptr;
    }

    // Writes get no reply: a read makes sure the box has served them all.
    void Sync() { b2drmReadWordFromDpr(vhlsim::discr::kHwRev, "sync", inst->remoteDevHandle); }

    void ClearLog() {
        if (inst != nullptr) Sync();
        box->log().clear();
    }

    // Word writes of the module since the log was cleared, in order.
    Writes WritesSeen() {
        Sync();
        Writes out;
        for (const Request& r : Requests())
            if (r.header.has(vhlsim::wire::kWrite))
                for (size_t i = 0; i + 1 < r.body.size(); i += 2)
                    out.push_back({static_cast<uint32_t>(r.header.offset + i),
                                   static_cast<uint16_t>(r.body[i] | r.body[i + 1] << 8)});
        return out;
    }

    // Word reads of one register since the log was cleared.
    size_t ReadsOf(uint32_t offset) {
        size_t n = 0;
        for (const Request& r : Requests())
            if (!r.header.has(vhlsim::wire::kWrite) && offset >= r.header.offset &&
                offset < r.header.offset + 2u * r.header.count)
                ++n;
        return n;
    }

    uint16_t Reg(uint32_t offset) { return box->readWord(kPosition, offset); }
    void SetReg(uint32_t offset, uint16_t value) { box->writeWord(kPosition, offset, value); }

    std::shared_ptr<vhlsim::ManualClock> clock = std::make_shared<vhlsim::ManualClock>();
    std::unique_ptr<vhltest::BoxOnLink> link;
    vhlsim::BoxCore* box = nullptr;
    std::unique_ptr<vhlsim::DiscreteModel> model;
    int handle = -1;
    t_INSTANCE_DISCR* inst = nullptr;

private:
    using Request = vhltest::BoxRequest;

    void Start(const vhlsim::CarrierDescription& d) {
        link = std::make_unique<vhltest::BoxOnLink>(vhltest::Link::Net, d, mNextDevice++);
        box = &link->core();
    }

    int Serve(bool reset) {
        const int device = link->device();
        vhltest::WriteRegistry(link->RegistryEntry());
        handle = reset ? Init_Module_DISCR(device, kPosition) : Attach_Module_DISCR(device, kPosition);
        inst = nullptr;
        if (handle >= 0) Get_PtrModuleInstance_DISCR(handle, &inst);
        ClearLog();
        return handle;
    }

    // Word requests for the module on the data channel.
    std::vector<Request> Requests() const {
        std::vector<Request> out;
        for (const Request& r : link->received(vhlsim::Channel::Data))
            if (r.header.module() == kPosition && r.header.width() == 2) out.push_back(r);
        return out;
    }

    int mNextDevice = 20;
};

#endif
