// Boards for the timer-handle tests: a local board on the simulated driver
// and a Rimo box on the emulator, both with a manual clock, so a test moves
// time on instead of sleeping.
#ifndef VHL_TEST_TIMERBOARD_H
#define VHL_TEST_TIMERBOARD_H

#include "tarnirig.h"
#include "tarntimers.h"

#include "BoxOnLink.h"
#include "SimKernelDriver.h"
#include "TestSupport.h"
#include "emulator/BoxCore.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// A PCI Express carrier as device 2, with the IRIG-B generator and
// per-module counters, a 429 module in position 0 and a discrete module in
// position 5.
class LocalTimerBoard : public ::testing::Test {
protected:
    static constexpr int kDev = 2;

    static vhlsim::SimBoard Board(int device, uint16_t signature, uint16_t boardType, uint16_t fpgaRevision) {
        vhlsim::SimBoard b;
        b.device = device;
        b.carrier.boardSigId = signature;
        b.carrier.boardType = boardType;
        b.carrier.fpgaRevision = fpgaRevision;
        b.banks[0] = {0xF0000000ull + 0x10000ull * device, 0x1000};
        b.banks[4] = {0xF0008000ull + 0x10000ull * device, 512};
        return b;
    }

    void SetUp() override {
        vhlsim::SimBoard main = Board(kDev, 0x9E00, 0xE900, 40);
        main.carrier.irigGenerator = true;
        main.carrier.featureRegister = FEATURE_REG_MODULE_INTERRUPT_COUNTERS;
        main.carrier.moduleInfo = {0x24, 0, 0, 0, 0, 0x0D, 0, 0};
        description.boards.insert(description.boards.begin(), main);
        sim = &vhlsim::SimKernelDriver::Install(description);
        carrier().setClock(clock);
    }
    void TearDown() override { vhlsim::SimKernelDriver::Uninstall(); }

    vhlsim::CarrierModel& carrier() const { return sim->Carrier(kDev); }
    volatile t_globalRegsTarn& regs() const { return carrier().regs(); }

    int Open(int device = kDev) {
        int handle = -1;
        EXPECT_EQ(0, Init_Timers_Tarn(static_cast<WORD>(device), &handle)) << "device " << device;
        return handle;
    }
    // Moves time on and lets the board's firmware catch up.
    void Advance(uint64_t microseconds) {
        clock->advance(microseconds);
        carrier().step();
    }

    vhlsim::SimDescription description;  // more boards may be added before SetUp
    vhlsim::SimKernelDriver* sim = nullptr;
    std::shared_ptr<vhlsim::ManualClock> clock = std::make_shared<vhlsim::ManualClock>();
};

// A VHL-RIMO2 box as NET device 5 with the IRIG-B generator.
class RemoteTimerBox : public ::testing::Test {
protected:
    static constexpr WORD kBox = 5;

    void SetUp() override {
        vhlsim::CarrierModel::SetDefaultClock(clock);
        vhlsim::CarrierDescription d = vhlsim::defaultBoxDescription();
        d.irigGenerator = true;
        link = std::make_unique<vhltest::BoxOnLink>(vhltest::Link::Net, d, kBox);
        box = &link->core();
        vhltest::WriteRegistry(link->RegistryEntry());
    }
    void TearDown() override {
        link.reset();
        vhlsim::CarrierModel::SetDefaultClock(nullptr);
    }

    // The box's registers as they stand; the model catches up on the
    // library's next access.
    WORD Reg(size_t offset) const { return box->readWord(4, static_cast<uint32_t>(offset)); }
    void SetReg(size_t offset, WORD value) { box->writeWord(4, static_cast<uint32_t>(offset), value); }

    int Open() {
        int handle = -1;
        EXPECT_EQ(0, Init_Timers_Tarn(kBox, &handle));
        return handle;
    }

    std::shared_ptr<vhlsim::ManualClock> clock = std::make_shared<vhlsim::ManualClock>();
    std::unique_ptr<vhltest::BoxOnLink> link;
    vhlsim::BoxCore* box = nullptr;
};

#endif
