// Discrete modules for the library's tests: local boards on the simulated
// driver and a Rimo box on the emulator over UDP, each position played by a
// DiscreteModel on a clock that stands still until a test moves it.
#ifndef VHL_TEST_DISCRETEBOARDS_H
#define VHL_TEST_DISCRETEBOARDS_H

#include "vhldiscr.h"

#include "Bridge2DeviceRawMemory.h"
#include "SimKernelDriver.h"
#include "BoxOnLink.h"
#include "TestSupport.h"
#include "deviceio.h"
#include "emulator/BoxCore.h"
#include "firmware/DiscreteModel.h"
#include "firmware/ModelStepper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Releases every handle still open, so that one test's modules do not reach
// into the next fixture's tear-down.
inline void ReleaseAllDiscreteHandles() {
    for (int h = 0; h < MAX_DISCR_HANDLES; ++h)
        if (carddiscr[h].allocated) Release_Module_DISCR(h);
}

// A PCI Express carrier on the simulated driver with these module
// information words, banks 0 to 8 (4 KiB each, bank 4 the 512-byte global
// registers) and IRQ 11.
inline vhlsim::SimBoard LocalDiscreteBoard(int device, const std::array<uint16_t, 8>& modules) {
    vhlsim::SimBoard b;
    b.device = device;
    b.carrier.boardSigId = 0x9E00;
    b.carrier.boardType = 0xE900;
    b.carrier.moduleInfo = modules;
    const uint64_t base = 0xF0000000ull + 0x100000ull * static_cast<uint64_t>(device);
    for (int bank = 0; bank < 9; ++bank) b.banks[bank] = {base + 0x1000ull * bank, bank == 4 ? 512u : 0x1000u};
    b.irqNumber = 11;
    return b;
}

inline int DiscreteBankOf(int module) { return module > 3 ? module + 1 : module; }

// Local boards: device 3, a PCI Express carrier with discrete modules in all
// eight positions (banks 0 to 3 and 5 to 8, 4 KiB each), IRQ 11; device 4
// with a 32-bit discrete module in position 0, a 429 module in 1, nothing
// in 2 and a type-0 word in 3.
class LocalDiscrete : public ::testing::Test {
protected:
    static constexpr int kDev = 3;
    static constexpr int kOtherDev = 4;
    static constexpr uint32_t kBankLength = 0x1000;
    static constexpr uint32_t kIrq = 11;

    void SetUp() override {
        vhlsim::SimDescription d;
        d.boards.push_back(LocalDiscreteBoard(kDev, {13, 13, 13, 13, 13, 13, 13, 13}));
        d.boards.push_back(LocalDiscreteBoard(kOtherDev, {0x2D, 4, 31, 0, 31, 31, 31, 31}));
        sim = &vhlsim::SimKernelDriver::Install(d);
    }
    void TearDown() override {
        stepper.stop();
        ReleaseAllDiscreteHandles();
        vhlsim::SimKernelDriver::Uninstall();
        models.clear();
    }

    // Puts a module of that identity into the position and runs it.
    vhlsim::DiscreteModel& Plug(int device, int module, const vhlsim::DiscreteIdentity& identity) {
        const int bank = DiscreteBankOf(module);
        models.push_back(
            std::make_unique<vhlsim::DiscreteModel>(sim->Bank(device, bank), kBankLength, identity, clock));
        vhlsim::DiscreteModel& m = *models.back();
        sim->AttachModel(device, bank, m);
        stepper.add(&m);
        return m;
    }

    std::shared_ptr<vhlsim::ManualClock> clock = std::make_shared<vhlsim::ManualClock>();
    vhlsim::SimKernelDriver* sim = nullptr;
    std::vector<std::unique_ptr<vhlsim::DiscreteModel>> models;
    vhlsim::ModelStepper stepper;
};

// A Rimo box as NET device 7 on the emulator: position 0 a module with every
// feature (revision 0x20), position 1 the 24-channel module (0x4012),
// position 2 a 429 module, position 3 empty; the box's information word of
// position 4 also names a discrete module. The models run on the box's
// accesses; a test steps them for changes of its own.
class RemoteDiscrete : public ::testing::Test {
protected:
    static constexpr WORD kBox = 7;
    static constexpr uint32_t kInterruptRequest = 0x7012;  // of a discrete module

    explicit RemoteDiscrete(uint16_t boardType = 0x5508) : mBoardType(boardType) {}

    void SetUp() override {
        vhlsim::CarrierDescription d = vhlsim::defaultBoxDescription();
        d.boardType = mBoardType;
        d.moduleInfo = {13, 13, 4, 31, 13, 31, 31, 31};
        link = std::make_unique<vhltest::BoxOnLink>(vhltest::Link::Net, d, kBox);
        box = &link->core();
        full = std::make_unique<vhlsim::DiscreteModel>(box->image(0), box->imageSize(0),
                                                       vhlsim::DiscreteIdentity::Full(), clock);
        wide = std::make_unique<vhlsim::DiscreteModel>(box->image(1), box->imageSize(1),
                                                       vhlsim::DiscreteIdentity::TwentyFour(), clock);
        box->plugModel(0, full.get());
        box->plugModel(1, wide.get());
        vhltest::WriteRegistry(link->RegistryEntry());
    }
    void TearDown() override {
        ReleaseAllDiscreteHandles();
        box->plugModel(0, nullptr);
        box->plugModel(1, nullptr);
        link.reset();
    }

    struct Request {
        bool write;
        uint32_t offset;
        std::vector<uint8_t> body;
    };
    // Requests for module m the box received on one channel, in order.
    std::vector<Request> Requests(unsigned module, vhlsim::Channel channel = vhlsim::Channel::Data) const {
        return RequestsIn(box->log().entries(), module, channel);
    }
    template <typename Entries>
    static std::vector<Request> RequestsIn(const Entries& entries, unsigned module, vhlsim::Channel channel) {
        std::vector<Request> out;
        for (const vhltest::BoxRequest& r : vhltest::DecodeRequests(entries, channel))
            if (r.header.module() == module) out.push_back({r.header.has(vhlsim::wire::kWrite), r.header.offset, r.body});
        return out;
    }
    // Arming writes (byte 1 at the interrupt request offset) for module m.
    template <typename Entries>
    static size_t ArmsIn(const Entries& entries, unsigned module) {
        size_t n = 0;
        for (const Request& r : RequestsIn(entries, module, vhlsim::Channel::Interrupt))
            n += r.write && r.offset == kInterruptRequest && r.body == std::vector<uint8_t>{1};
        return n;
    }
    size_t Arms(unsigned module) const { return ArmsIn(box->log().entries(), module); }
    // Blocks until the box has seen `times` arming writes for module m.
    bool WaitForArm(unsigned module, size_t times = 1) const {
        return box->log().waitFor(
            [&](const std::deque<vhlsim::LogEntry>& entries) { return ArmsIn(entries, module) >= times; },
            std::chrono::seconds(5));
    }

    // Word writes for module m on the data channel, as (offset, value).
    std::vector<std::pair<uint32_t, uint16_t>> WordWrites(unsigned module) const {
        std::vector<std::pair<uint32_t, uint16_t>> out;
        for (const Request& r : Requests(module))
            if (r.write && r.body.size() == 2) out.emplace_back(r.offset, static_cast<uint16_t>(r.body[0] | r.body[1] << 8));
        return out;
    }

    std::shared_ptr<vhlsim::ManualClock> clock = std::make_shared<vhlsim::ManualClock>();
    std::unique_ptr<vhltest::BoxOnLink> link;
    vhlsim::BoxCore* box = nullptr;
    std::unique_ptr<vhlsim::DiscreteModel> full;
    std::unique_ptr<vhlsim::DiscreteModel> wide;

private:
    uint16_t mBoardType;
};

#endif
