// 429 modules for the library's tests: a local carrier board on the
// simulated driver and a Rimo box on the emulator over UDP, each module
// played by an Arinc429Model. On the board the models run from a stepping
// thread, as firmware beside the host; on the box they run on its accesses,
// so that a reset completes before the next read.
#ifndef VHL_TEST_ZEL429BOARDS_H
#define VHL_TEST_ZEL429BOARDS_H

#include "vhlzel.h"

#include "../Discrete/DiscreteBoards.h"  // ModelStepper
#include "Bridge2DeviceRawMemory.h"
#include "SimKernelDriver.h"
#include "TestSupport.h"
#include "emulator/BoxCore.h"
#include "emulator/UdpFrontEnd.h"
#include "firmware/Arinc429Model.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

// Releases every handle still open, discrete blocks included.
inline void ReleaseAllZelHandles() {
    for (int h = 0; h < ZEL_MAX_HANDLES; ++h) {
        if (cardzel[h].allocated == 1 && !cardzel[h].heldByDio) Release_Module_Zel(h);
        if (carddio429[h].allocated == 1 && !carddio429[h].heldBy429) Release_Module_DIO(h);
    }
}

// A PCI Express carrier (or a board of the given type): 429 modules in
// positions 0, 1 (32-bit type code 0x24) and 4, a discrete module in 2,
// nothing in 3. Banks of 64 KiB, IRQ 11.
inline vhlsim::SimBoard Zel429LocalBoard(int device, WORD boardType = 0xE900) {
    constexpr uint32_t kBankLength = 0x10000;
    vhlsim::SimBoard b;
    b.device = device;
    b.carrier.boardSigId = 0x9E00;
    b.carrier.boardType = boardType;
    b.carrier.moduleInfo = {4, 0x24, 13, 31, 4, 31, 31, 31};
    const uint64_t base = 0xF0000000ull;
    for (int bank = 0; bank < 9; ++bank)
        b.banks[bank] = {base + uint64_t{kBankLength} * bank, bank == 4 ? 512u : kBankLength};
    b.irqNumber = 11;
    return b;
}

// Device 6, the board above. Plug() puts a model into a position.
class Zel429Local : public ::testing::Test {
protected:
    static constexpr WORD kDev = 6;
    static constexpr uint32_t kBankLength = 0x10000;
    static constexpr int kIrq = 11;

    static int BankOf(int module) { return module > 3 ? module + 1 : module; }

    explicit Zel429Local(WORD type = 0xE900) : boardType(type) {}

    void SetUp() override {
        vhlsim::SimDescription d;
        d.boards.push_back(Zel429LocalBoard(kDev, boardType));
        sim = &vhlsim::SimKernelDriver::Install(d);
    }
    void TearDown() override {
        stepper.stop();
        ReleaseAllZelHandles();
        vhlsim::SimKernelDriver::Uninstall();
        models.clear();
    }

    vhlsim::Arinc429Model& Plug(int module, const vhlsim::Arinc429Identity& identity = vhlsim::Arinc429Identity()) {
        const int bank = BankOf(module);
        models.push_back(std::make_unique<vhlsim::Arinc429Model>(sim->Bank(kDev, bank), kBankLength, identity));
        vhlsim::Arinc429Model& m = *models.back();
        sim->AttachModel(kDev, bank, m);
        stepper.add(&m);
        return m;
    }

    // A word of the module's bank as the firmware sees it.
    uint16_t Word(int module, uint32_t offset) {
        const uint8_t* p = sim->Bank(kDev, BankOf(module)) + offset;
        return static_cast<uint16_t>(p[0] | p[1] << 8);
    }

    void SetWord(int module, uint32_t offset, uint16_t value) {
        uint8_t* p = sim->Bank(kDev, BankOf(module)) + offset;
        p[0] = static_cast<uint8_t>(value);
        p[1] = static_cast<uint8_t>(value >> 8);
    }

    const WORD boardType;
    vhlsim::SimKernelDriver* sim = nullptr;
    std::vector<std::unique_ptr<vhlsim::Arinc429Model>> models;
    ModelStepper stepper;
};

// A Rimo box as NET device kBox: 429 modules in positions 0 and 1 and the
// discrete module that serves the box's discrete block in position 2, played
// by models; position 3 empty.
class Zel429Box : public ::testing::Test {
protected:
    static constexpr WORD kBox = 9;

    void SetUp() override {
        vhlsim::CarrierDescription d = vhlsim::defaultBoxDescription();
        d.moduleInfo = {4, 4, 13, 31, 31, 31, 31, 31};
        box = std::make_unique<vhlsim::BoxCore>(d);
        for (int m = 0; m < 2; ++m) {
            models[m] = std::make_unique<vhlsim::Arinc429Model>(box->image(m), box->imageSize(m));
            box->plugModel(m, models[m].get());
        }
        discrete = std::make_unique<vhlsim::DiscreteModel>(box->image(2), box->imageSize(2),
                                                           vhlsim::DiscreteIdentity());
        box->plugModel(2, discrete.get());
        udp = std::make_unique<vhlsim::UdpFrontEnd>(*box);
        udp->start(0);
        vhltest::WriteRegistry(vhltest::NetRegistryEntry(kBox, udp->dataPort()));
    }
    void TearDown() override {
        ReleaseAllZelHandles();
        udp.reset();
        for (int m = 0; m < 3; ++m) box->plugModel(m, nullptr);
    }

    std::unique_ptr<vhlsim::BoxCore> box;
    std::array<std::unique_ptr<vhlsim::Arinc429Model>, 2> models;
    std::unique_ptr<vhlsim::DiscreteModel> discrete;
    std::unique_ptr<vhlsim::UdpFrontEnd> udp;
};

#endif
