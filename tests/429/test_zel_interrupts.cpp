// Interrupt waits and counts of 429 handles and of discrete-block handles:
// the handle tables of the multiple waits, then interrupts of 429 modules
// and triggers of the discrete block waking their waits, single and
// multiple, on a local board (simulated driver) and in a box (emulator over
// UDP), and a wait that mixes both.
#include "Zel429Boards.h"

#include "TestSupport.h"

#include "firmware/Dio429Model.h"
#include "vhldiscr.h"
#include "vhlzel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

using vhltest::Clock;
using vhltest::ElapsedMs;

// Calls `raise` every 10 ms from a thread of its own for as long as it
// lives: a remote wait arms the box in slices, so a single raise might fall
// between two of them.
class Raiser {
public:
    explicit Raiser(std::function<void()> raise)
        : mThread([this, raise] {
              while (!mDone) {
                  raise();
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          }) {}
    ~Raiser() {
        mDone = true;
        mThread.join();
    }

private:
    std::atomic<bool> mDone{false};
    std::thread mThread;
};

constexpr unsigned kLongWait = 3000;
constexpr long kWokenWithin = 1500;
constexpr uint32_t kWord = 0x12345678;

// Channel 0 of the module stores into a ring and interrupts on every word.
void InterruptOnEveryWord(int handlezel) {
    ASSERT_EQ(Setup_Receive_Channel_Zel(handlezel, 0, 0, 16), 0);
    ASSERT_EQ(Set_Interrupt_Cond_Zel(handlezel, 0, 0x01), 0);
    ASSERT_EQ(Start_Channel_Zel(handlezel, 0), 0);
}

}  // namespace

// --- Handle tables of the multiple waits -------------------------------------

TEST(MultipleWaitTables, ZelCountAndEveryHandleAreCheckedBeforeAnyWait) {
    const int sim = Init_Module_Zel(ZEL_SIMULATED_DEVICE, 0, 1, 0);
    const int closed = Init_Module_Zel(ZEL_SIMULATED_DEVICE, 0, 1, 0);
    const int block = Init_Module_DIO(ZEL_SIMULATED_DEVICE);
    ASSERT_GE(sim, 0);
    ASSERT_GE(block, 0);
    ASSERT_EQ(Release_Module_Zel(closed), 0);

    std::vector<int> many(101, sim);
    unsigned long bits = 0xABCD;
    EXPECT_EQ(Wait_For_Multiple_Interrupts_Zel(0, many.data(), 0, &bits), -428);
    EXPECT_EQ(Wait_For_Multiple_Interrupts_Zel(101, many.data(), 0, &bits), -428);
    for (int bad : {300, -1, closed, block}) {
        SCOPED_TRACE(bad);
        int handles[] = {sim, sim, bad};
        EXPECT_EQ(Wait_For_Multiple_Interrupts_Zel(3, handles, 0, &bits), -33);
    }
    EXPECT_EQ(bits, 0xABCDul) << "nothing was waited on";
    ReleaseAllZelHandles();
}

TEST(MultipleWaitTables, DioCountAndEveryHandleAreCheckedBeforeAnyWait) {
    const int sim = Init_Module_DIO(ZEL_SIMULATED_DEVICE);
    const int closed = Init_Module_DIO(ZEL_SIMULATED_DEVICE);
    const int zel = Init_Module_Zel(ZEL_SIMULATED_DEVICE, 0, 1, 0);
    ASSERT_GE(sim, 0);
    ASSERT_GE(zel, 0);
    ASSERT_EQ(Release_Module_DIO(closed), 0);

    // The table holds one pair per handle: 257 at most.
    std::vector<int> many(ZEL_MAX_HANDLES + 1, sim);
    unsigned long bits = 0xABCD;
    EXPECT_EQ(Wait_For_Multiple_Interrupts_DIO(0, many.data(), 0, &bits), -1036);
    EXPECT_EQ(Wait_For_Multiple_Interrupts_DIO(ZEL_MAX_HANDLES + 1, many.data(), 0, &bits), -1036);
    // A simulated block ahead of a bad handle no longer hides it.
    for (int bad : {300, -1, closed, zel}) {
        SCOPED_TRACE(bad);
        int handles[] = {sim, bad};
        EXPECT_EQ(Wait_For_Multiple_Interrupts_DIO(2, handles, 0, &bits), -33);
    }
    EXPECT_EQ(bits, 0xABCDul);

    // A simulated block ends the wait at once, and says no pair interrupted.
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Wait_For_Multiple_Interrupts_DIO(ZEL_MAX_HANDLES, many.data(), 5000, &bits), 0);
    EXPECT_LT(ElapsedMs(start), 100);
    EXPECT_EQ(bits, 0ul);
    unsigned count = 77;
    EXPECT_EQ(Wait_For_Interrupt_DIO(sim, 5000), 0);
    EXPECT_EQ(Get_Interrupt_Count_DIO(sim, &count), 0);
    EXPECT_EQ(count, 77u);
    ReleaseAllZelHandles();
}

// --- Local board -------------------------------------------------------------

// 429 modules 0 and 1 on the simulated board; module 0 carries the
// discrete block, whose interrupt is bank 0's.
class LocalInterrupts : public Zel429Local {
protected:
    void SetUp() override {
        Zel429Local::SetUp();
        vhlsim::Arinc429Identity id;
        id.dioHwid = vhlsim::dio429::kHwid429Board;
        block = Plug(0, id).dio();
        rx = &Plug(1);
        zel[0] = Init_Module_Zel(kDev, 0, 1, 0);
        zel[1] = Init_Module_Zel(kDev, 1, 1, 0);
        dio = Init_Module_DIO(kDev);
        ASSERT_GE(zel[0], 0);
        ASSERT_GE(zel[1], 0);
        ASSERT_GE(dio, 0);
    }

    // Input 3 triggers on level 1 into the interrupt; the block runs.
    void ArmBlockTrigger() {
        ASSERT_EQ(Set_Trigger_DIO(dio, 3, 1), 0);
        ASSERT_EQ(Set_Trigger_Destination_DIO(dio, 1), 0);
        ASSERT_EQ(Start_Discrete_DIO(dio), 0);
        ASSERT_TRUE(vhltest::Eventually([this] { return block->running(); }, std::chrono::seconds(1)));
    }

    vhlsim::Dio429Model* block = nullptr;
    vhlsim::Arinc429Model* rx = nullptr;
    int zel[2] = {-1, -1};
    int dio = -1;
};

TEST_F(LocalInterrupts, ReceivedWordWakesTheModulesWaitAndCounts) {
    InterruptOnEveryWord(zel[1]);
    EXPECT_EQ(Wait_For_Interrupt_Zel(zel[1], 20), -1038);
    std::thread later([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        rx->receive(0, kWord);
    });
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Wait_For_Interrupt_Zel(zel[1], kLongWait), 0);
    EXPECT_LT(ElapsedMs(start), kWokenWithin);
    later.join();
    unsigned count = 0;
    EXPECT_EQ(Get_Interrupt_Count_Zel(zel[1], &count), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(Get_Interrupt_Count_Zel(zel[0], &count), 0);
    EXPECT_EQ(count, 0u);
}

TEST_F(LocalInterrupts, MultipleWaitReportsTheModuleThatInterrupted) {
    struct Case {
        const char* what;
        int bank;  // -1: none
        int rc;
        unsigned long bits;
    } const cases[] = {
        {"second module", BankOf(1), 0, 0x2},
        {"first module", BankOf(0), 0, 0x1},
        {"nothing", -1, -1038, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.bank >= 0) sim->RaiseInterrupt(kDev, c.bank);
        unsigned long bits = 0xF0F0F0F0F0ul;
        EXPECT_EQ(Wait_For_Multiple_Interrupts_Zel(2, zel, 100, &bits), c.rc);
        EXPECT_EQ(bits, c.bits);
    }
}

TEST_F(LocalInterrupts, BlockTriggerWakesTheBlocksWaits) {
    ArmBlockTrigger();
    EXPECT_EQ(Wait_For_Interrupt_DIO(dio, 20), -1038);
    std::thread later([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        block->setInput(3, true);
    });
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Wait_For_Interrupt_DIO(dio, kLongWait), 0);
    EXPECT_LT(ElapsedMs(start), kWokenWithin);
    later.join();
    unsigned count = 0;
    EXPECT_EQ(Get_Interrupt_Count_DIO(dio, &count), 0);
    EXPECT_EQ(count, 1u);

    // The next trigger, for the wait on several handles.
    block->setInput(3, false);
    block->setInput(3, true);
    int handles[] = {dio};
    unsigned long bits = 0;
    EXPECT_EQ(Wait_For_Multiple_Interrupts_DIO(1, handles, kLongWait, &bits), 0);
    EXPECT_EQ(bits, 0x1ul);
    EXPECT_EQ(Wait_For_Multiple_Interrupts_DIO(1, handles, 50, &bits), -1038);
    EXPECT_EQ(bits, 0ul);
}

// --- Rimo box ------------------------------------------------------------------

class BoxInterrupts : public Zel429Box {
protected:
    void SetUp() override {
        Zel429Box::SetUp();
        zel[0] = Init_Module_Zel(kBox, 0, 1, 0);
        zel[1] = Init_Module_Zel(kBox, 1, 1, 0);
        ASSERT_GE(zel[0], 0);
        ASSERT_GE(zel[1], 0);
    }

    // Channel 0 of the box's discrete module (the block's output 0 and
    // input 0) triggers on a rising edge into the interrupt.
    int OpenTriggeringBlock() {
        const int dio = Init_Module_DIO(kBox);
        EXPECT_GE(dio, 0);
        EXPECT_EQ(Set_Trigger_DIO(dio, 0, 0), 0);
        EXPECT_EQ(Set_Trigger_Destination_DIO(dio, 1), 0);
        EXPECT_EQ(Start_Discrete_DIO(dio), 0);
        return dio;
    }
    // Drives channel 0 low and high again, as the box's host side would.
    void PulseChannelZero() {
        for (uint16_t level : {0x0E, 0x0F}) {
            box->writeWord(2, 0x02, level);
            discrete->step();
        }
    }

    int zel[2] = {-1, -1};
};

TEST_F(BoxInterrupts, ReceivedWordWakesTheModulesWait) {
    InterruptOnEveryWord(zel[1]);
    EXPECT_EQ(Wait_For_Interrupt_Zel(zel[1], 0), -1038);
    Raiser raiser([this] { models[1]->receive(0, kWord); });
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Wait_For_Interrupt_Zel(zel[1], kLongWait), 0);
    EXPECT_LT(ElapsedMs(start), kWokenWithin);
}

TEST_F(BoxInterrupts, CountAddsTheBoxBlocksInterrupts) {
    for (int i = 0; i < 3; ++i) box->raiseInterrupt(0);
    unsigned count = 0;
    EXPECT_EQ(Get_Interrupt_Count_Zel(zel[0], &count), 0);
    EXPECT_EQ(count, 3u);
    const int dio = Init_Module_DIO(kBox);
    ASSERT_GE(dio, 0);
    for (int i = 0; i < 2; ++i) box->raiseInterrupt(2);
    EXPECT_EQ(Get_Interrupt_Count_DIO(dio, &count), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(Get_Interrupt_Count_Zel(zel[0], &count), 0);
    EXPECT_EQ(count, 5u);
    // The block's discrete module closed underneath: its code, the module's count.
    ASSERT_EQ(Release_Module_DISCR(carddio429[dio].rimoDiscrHandle), 0);
    EXPECT_EQ(Get_Interrupt_Count_Zel(zel[0], &count), ebadhandle);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(Release_Module_DIO(dio), 0);
    EXPECT_EQ(Get_Interrupt_Count_Zel(zel[0], &count), 0);
    EXPECT_EQ(count, 3u) << "without the block only the module's own";
}

TEST_F(BoxInterrupts, MultipleWaitReportsTheModuleThatInterrupted) {
    for (int module : {1, 0}) {
        SCOPED_TRACE(module);
        Raiser raiser([this, module] { box->raiseInterrupt(module); });
        unsigned long bits = 0xF0F0F0F0F0ul;
        EXPECT_EQ(Wait_For_Multiple_Interrupts_Zel(2, zel, kLongWait, &bits), 0);
        EXPECT_EQ(bits, 1ul << module);
    }
}

TEST_F(BoxInterrupts, BlockTriggerWakesTheBlocksWaits) {
    const int dio = OpenTriggeringBlock();
    ASSERT_GE(dio, 0);
    EXPECT_EQ(Wait_For_Interrupt_DIO(dio, 0), -1038);
    {
        Raiser raiser([this] { PulseChannelZero(); });
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(Wait_For_Interrupt_DIO(dio, kLongWait), 0);
        EXPECT_LT(ElapsedMs(start), kWokenWithin);
    }
    unsigned count = 0;
    EXPECT_EQ(Get_Interrupt_Count_DIO(dio, &count), 0);
    EXPECT_GE(count, 1u);
    // All blocks in boxes: the discrete library's wait takes their modules.
    Raiser raiser([this] { PulseChannelZero(); });
    int handles[] = {dio, dio};
    unsigned long bits = 0;
    EXPECT_EQ(Wait_For_Multiple_Interrupts_DIO(2, handles, kLongWait, &bits), 0);
    EXPECT_NE(bits & 0x3, 0ul);
}

// --- A local module and a box module in one wait ---------------------------------

class MixedInterrupts : public Zel429Box, protected Zel429DriverBoard {
protected:
    void SetUp() override {
        Zel429Box::SetUp();
        InstallBoard();
        Plug(kModule);
        // The box's module takes the lower handle, so the local one comes later in the table.
        handles[0] = Init_Module_Zel(kBox, 0, 1, 0);
        handles[1] = Init_Module_Zel(kDev, kModule, 1, 0);
        ASSERT_GE(handles[0], 0);
        ASSERT_GE(handles[1], 0);
    }
    void TearDown() override {
        UninstallBoard();
        Zel429Box::TearDown();
    }

    static constexpr int kModule = 1;
    int handles[2] = {-1, -1};
};

TEST_F(MixedInterrupts, BoxSlotAndLocalSlotInOneWait) {
    struct Case {
        const char* what;
        bool remote;
        unsigned long bits;
    } const cases[] = {{"box module", true, 0x1}, {"local module", false, 0x2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Raiser raiser([&] {
            if (c.remote)
                box->raiseInterrupt(0);
            else
                sim->RaiseInterrupt(kDev, BankOf(kModule));
        });
        unsigned long bits = 0xF0F0F0F0;
        EXPECT_EQ(Wait_For_Multiple_Interrupts_Zel(2, handles, kLongWait, &bits), 0);
        EXPECT_EQ(bits & c.bits, c.bits);
    }
    // A bad handle after the box's one is refused before any slot is built.
    int withBad[] = {handles[0], handles[1], 300};
    unsigned long bits = 0;
    EXPECT_EQ(Wait_For_Multiple_Interrupts_Zel(3, withBad, kLongWait, &bits), -33);
}
