// Interrupt waits and counts of discrete handles: simulated modules, local
// modules on the simulated driver, box modules on the emulator, and waits
// on several of them at once.
#include "DiscreteBoards.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using vhlsim::DiscreteIdentity;
using vhltest::Clock;
using vhltest::ElapsedMs;

constexpr int kSim = 0xFFFF;

// How long a model's thread may take to start.
constexpr std::chrono::seconds kSettle(1);

}  // namespace

TEST(SimulatedInterrupts, NeverWaitAndLeaveTheCountAlone) {
    const int h = Init_Module_DISCR(kSim, 0);
    ASSERT_GE(h, 0);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Wait_For_Interrupt_DISCR(h, 5000), 0);
    EXPECT_LT(ElapsedMs(start), 100);
    unsigned count = 1234;
    EXPECT_EQ(Get_Interrupt_Count_DISCR(h, &count), 0);
    EXPECT_EQ(count, 1234u);
    EXPECT_EQ(InitializeInterrupt_DISCR(h), 0);
    Release_Module_DISCR(h);
}

// The count comes first, then every handle, before any of them is used.
TEST(MultipleWait, CountAndEveryHandleAreCheckedFirst) {
    const int sim = Init_Module_DISCR(kSim, 0);
    const int closed = Init_Module_DISCR(kSim, 0);
    ASSERT_GE(closed, 0);
    Release_Module_DISCR(closed);

    std::vector<int> many(65, sim);
    unsigned long bits = 0xABCD;
    EXPECT_EQ(Wait_For_Multiple_Interrupts_DISCR(0, many.data(), 0, &bits), -1036);
    EXPECT_EQ(Wait_For_Multiple_Interrupts_DISCR(65, many.data(), 0, &bits), -1036);
    int closedOnly[] = {closed};
    EXPECT_EQ(Wait_For_Multiple_Interrupts_DISCR(0, closedOnly, 0, &bits), -1036);
    for (int bad : {closed, -1, MAX_DISCR_HANDLES, 100000}) {
        int handles[] = {sim, bad};
        EXPECT_EQ(Wait_For_Multiple_Interrupts_DISCR(2, handles, 0, &bits), -33) << bad;
    }
    // A simulated module ends the wait at once and leaves the field as it was.
    EXPECT_EQ(Wait_For_Multiple_Interrupts_DISCR(64, many.data(), 5000, &bits), 0);
    EXPECT_EQ(bits, 0xABCDul);
    Release_Module_DISCR(sim);
}

// Channel 0 of a local module: input, rising edge, trigger to the interrupt,
// module running; written through the mapped block as the library would.
TEST_F(LocalDiscrete, WaitAndCountFollowTheModulesInterrupts) {
    vhlsim::DiscreteModel& model = Plug(kDev, 5, DiscreteIdentity::Legacy(0x16));
    const int h = Init_Module_DISCR(kDev, 5);
    ASSERT_GE(h, 0);
    EXPECT_EQ(InitializeInterrupt_DISCR(h), 0);
    EXPECT_EQ(Wait_For_Interrupt_DISCR(h, 20), -1038);

    volatile t_vhl_discr_reg* r = carddiscr[h].vhl_dioreg;
    r->trigEnable[0] = 1;
    r->trigDest = DEST_INTERRUPT;
    r->start = 1;
    ASSERT_TRUE(vhltest::Eventually([&] { return model.running(); }, kSettle));
    model.setInput(0, true);
    EXPECT_EQ(Wait_For_Interrupt_DISCR(h, 2000), 0);
    unsigned count = 0;
    EXPECT_EQ(Get_Interrupt_Count_DISCR(h, &count), 0);
    EXPECT_EQ(count, 1u);
    // A falling edge does not trigger a rising-edge channel.
    model.setInput(0, false);
    EXPECT_EQ(Wait_For_Interrupt_DISCR(h, 50), -1038);
    EXPECT_EQ(model.interrupts(), 1u);
}

// The kernel wait gets each handle's device and bank (module 5 is bank 6).
TEST_F(LocalDiscrete, MultipleWaitHandsTheKernelDevicesAndBanks) {
    Plug(kDev, 5, DiscreteIdentity::Legacy(0x16));
    Plug(kOtherDev, 0, DiscreteIdentity::Legacy(0x16));
    int handles[] = {Init_Module_DISCR(kDev, 5), Init_Module_DISCR(kOtherDev, 0)};
    ASSERT_GE(handles[0], 0);
    ASSERT_GE(handles[1], 0);

    struct Case {
        const char* what;
        int device, bank;
        int rc;
        unsigned long bits;
    } const cases[] = {
        {"second handle", kOtherDev, 0, 0, 0x2},
        {"first handle", kDev, 6, 0, 0x1},
        {"the module number's bank is not the module", kDev, 5, -1038, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim->RaiseInterrupt(c.device, c.bank);
        unsigned long bits = 0xF0F0;
        EXPECT_EQ(Wait_For_Multiple_Interrupts_DISCR(2, handles, 100, &bits), c.rc);
        EXPECT_EQ(bits, c.bits);
    }
}

TEST_F(RemoteDiscrete, WaitAndCountThroughTheBoxsInterruptChannel) {
    const int h = Init_Module_DISCR(kBox, 0);
    ASSERT_GE(h, 0) << Print_Error_DISCR(h);
    const int slot = carddiscr[h].remoteDevHandle;
    EXPECT_EQ(InitializeInterrupt_DISCR(h), 0);
    EXPECT_EQ(Wait_For_Interrupt_DISCR(h, 0), -1038);

    // Channel 0 triggers the interrupt on a rising edge; the module runs.
    const char name[] = "test";
    b2drmWriteWordToDpr(offsetof(t_vhl_discr_reg, trigEnable), 1, name, slot);
    b2drmWriteWordToDpr(offsetof(t_vhl_discr_reg, trigDest), DEST_INTERRUPT, name, slot);
    b2drmWriteWordToDpr(offsetof(t_vhl_discr_reg, start), 1, name, slot);
    ASSERT_TRUE(vhltest::Eventually([&] { return full->running(); }, kSettle));

    box->log().clear();
    std::thread edge([this] {
        if (!WaitForArm(0)) return;
        full->setInput(0, true);
        full->step();
    });
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Wait_For_Interrupt_DISCR(h, 5000), 0);
    EXPECT_LT(ElapsedMs(start), 2500);
    edge.join();
    unsigned count = 0;
    EXPECT_EQ(Get_Interrupt_Count_DISCR(h, &count), 0);
    EXPECT_EQ(count, 1u);
}

// A box with its modules and a local board in one wait.
class MixedDiscrete : public RemoteDiscrete {
protected:
    static constexpr int kDev = 3;

    void SetUp() override {
        RemoteDiscrete::SetUp();
        vhlsim::SimDescription d;
        d.boards.push_back(LocalDiscreteBoard(kDev, {13, 13, 13, 13, 13, 13, 13, 13}));
        sim = &vhlsim::SimKernelDriver::Install(d);
        local = std::make_unique<vhlsim::DiscreteModel>(sim->Bank(kDev, 6), 0x1000, DiscreteIdentity::Legacy(0x16),
                                                        clock);
        sim->AttachModel(kDev, 6, *local);
        stepper.add(local.get());
    }
    void TearDown() override {
        stepper.stop();
        RemoteDiscrete::TearDown();
        vhlsim::SimKernelDriver::Uninstall();
    }

    vhlsim::SimKernelDriver* sim = nullptr;
    std::unique_ptr<vhlsim::DiscreteModel> local;
    vhlsim::ModelStepper stepper;
};

TEST_F(MixedDiscrete, LocalHandleAndBoxSlotInOneWait) {
    int handles[] = {Init_Module_DISCR(kDev, 5), Init_Module_DISCR(kBox, 0)};
    ASSERT_GE(handles[0], 0) << Print_Error_DISCR(handles[0]);
    ASSERT_GE(handles[1], 0) << Print_Error_DISCR(handles[1]);
    ASSERT_GE(carddiscr[handles[1]].remoteDevHandle, REMOTE_DYNAMIC_SLOT_FIRST);

    struct Case {
        const char* what;
        bool remote;
        unsigned long bits;
    } const cases[] = {{"local module", false, 0x1}, {"box module", true, 0x2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        box->log().clear();
        std::thread raiser([&] {
            if (!WaitForArm(0)) return;
            if (c.remote)
                box->raiseInterrupt(0);
            else
                sim->RaiseInterrupt(kDev, 6);
        });
        unsigned long bits = 0xF0F0F0F0;
        EXPECT_EQ(Wait_For_Multiple_Interrupts_DISCR(2, handles, 1500, &bits), 0);
        raiser.join();
        EXPECT_EQ(bits, c.bits);
    }

    // Refused before the box is armed: a closed handle after the box's.
    const int closed = Init_Module_DISCR(kSim, 0);
    Release_Module_DISCR(closed);
    box->log().clear();
    int withClosed[] = {handles[1], closed};
    unsigned long bits = 0x55;
    EXPECT_EQ(Wait_For_Multiple_Interrupts_DISCR(2, withClosed, 1000, &bits), -33);
    // A simulated module before the box's ends it at once, unarmed too.
    const int simulated = Init_Module_DISCR(kSim, 0);
    int withSimulated[] = {simulated, handles[1]};
    EXPECT_EQ(Wait_For_Multiple_Interrupts_DISCR(2, withSimulated, 1000, &bits), 0);
    EXPECT_EQ(bits, 0x55ul);
    EXPECT_EQ(Arms(0), 0u);
}
