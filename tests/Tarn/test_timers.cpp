// Timer handles, the general-purpose timer, its watchdog retrigger and its
// interrupt: on a simulated local board and on an emulated Rimo box.
#include "TimerBoard.h"

#include "Bridge2DeviceRawMemory.h"
#include "tarn_errors.h"

#include <atomic>
#include <thread>

namespace {

// A timer handle h owns the entry kSlotBase + h of remoteDevices, on local boards and boxes alike.
constexpr int kSlotBase = VHLTARN_TIMER_SLOT_BASE;

// ---------------------------------------------------------------- handles

class TimerHandles : public LocalTimerBoard {
protected:
    // GoogleTest runs the constructor before SetUp, so the extra boards are in the description by
    // the time the fixture is set up.
    TimerHandles() {
        // Boards without timers: revision 0xFF; a 0x9xxx board up to revision 33.
        description.boards.push_back(Board(3, 0x9000, 0, 33));
        // Revision 34 is the first at which a 0x9000 board is accepted, one above the refused
        // device 3.
        description.boards.push_back(Board(4, 0x9000, 0, 34));
        description.boards.push_back(Board(5, 0x9E00, 0xE900, 0xFF));
    }
};

TEST_F(TimerHandles, SameDeviceSharesOneHandleUntilTheLastRelease) {
    const int h = Open();
    // A second open of the same device returns the same handle and raises allocCounter to 2, with
    // still just one descriptor. Each open therefore needs its own release, and only the last one
    // closes the board.
    EXPECT_EQ(h, Open());
    EXPECT_EQ(1, sim->OpenDescriptors(kDev));
    INSTANCE_VHLTARN* entry = nullptr;
    ASSERT_EQ(0, Get_PtrBoardInstance_Tarn(h, &entry));
    EXPECT_EQ(2, entry->allocCounter);
    // On a local board the handle's slot carries the address of the mapped registers, so both
    // routes lead to the same memory.
    EXPECT_EQ(reinterpret_cast<DWORD_PTR>(entry->globreg), remoteDevices[kSlotBase + h].baseAddress);

    EXPECT_EQ(0, Release_Timers_Tarn(h));
    EXPECT_EQ(1, sim->OpenDescriptors(kDev));
    EXPECT_EQ(0, Release_Timers_Tarn(h));
    EXPECT_EQ(0, sim->OpenDescriptors(kDev));
    EXPECT_EQ(ebaddevhandle, Release_Timers_Tarn(h));
    EXPECT_EQ(ebaddevhandle, Get_PtrBoardInstance_Tarn(h, &entry));
    // A bad handle also clears the caller's pointer, which until now held the released entry.
    EXPECT_EQ(nullptr, entry);

    int error = 0;
    EXPECT_FALSE(IsTimerRunning_Tarn(20, &error));
    // False alone can mean stopped or failed; the error value tells the two apart.
    EXPECT_EQ(ebaddevhandle, error);
}

TEST_F(TimerHandles, BoardsWithoutTimersAreRefusedAndClosed) {
    const struct {
        int device;
        int result;
    } cases[] = {{3, enotimersirig}, {4, 0}, {5, enotimersirig}, {9, eopenkernel}};
    for (const auto& c : cases) {
        int handle = -1;
        EXPECT_EQ(c.result, Init_Timers_Tarn(static_cast<WORD>(c.device), &handle)) << "device " << c.device;
        if (c.result == 0) {
            EXPECT_EQ(0, Release_Timers_Tarn(handle));
        }
        // Device 9 isn't in the description and has no descriptor count to ask for. For the others
        // the count must be 0, after a refusal as well as after a release.
        if (c.device != 9) {
            EXPECT_EQ(0, sim->OpenDescriptors(c.device)) << "device " << c.device;
        }
    }
}

// ---------------------------------------------------------------- timer

using Timer = LocalTimerBoard;

TEST_F(Timer, StartProgramsPrescalePreloadAndControl) {
    // The prescale is the smallest divisor that fits the preload into 16 bits: 1000000 / 65535
    // rounds up to 16, leaving 62500. With 70001 the prescale is 2 and the preload 35000, so 1
    // microsecond is lost and reported as the offset. In the control word bit 0 runs the timer,
    // bit 1 reloads, bit 2 interrupts and bit 3 resets the board.
    const struct {
        unsigned long us;
        int reload, interrupt, globreset;
        WORD prescale, preload, control;
        int offset;
    } cases[] = {
        {1000000, 0, 0, 0, 16, 62500, 0x1, 0},
        {100000, 1, 0, 0, 2, 50000, 0x3, 0},
        {65535, 0, 1, 0, 1, 65535, 0x5, 0},
        {65536, 0, 0, 1, 2, 32768, 0x9, 0},
        {70001, 1, 1, 1, 2, 35000, 0xF, 1},
        {65535ul * 65535ul, 0, 0, 0, 65535, 65535, 0x1, 0},  // the longest period
    };
    const int h = Open();
    for (const auto& c : cases) {
        int offset = -1;
        unsigned long left = 0;
        EXPECT_EQ(0, StartTimer_Tarn(h, c.us, c.reload, c.interrupt, c.globreset, &offset)) << c.us;
        EXPECT_EQ(c.prescale, regs().TMprescale) << c.us;
        EXPECT_EQ(c.preload, regs().TMpreload) << c.us;
        EXPECT_EQ(c.control, regs().TMcontrol) << c.us;
        EXPECT_EQ(c.offset, offset) << c.us;
        // Each case must stop the timer, because starting a running one is refused with
        // etimerrunning.
        EXPECT_EQ(0, StopTimer_Tarn(h, &left));
        EXPECT_EQ(0, regs().TMcontrol & 1);
    }
}

TEST_F(Timer, StartRefusesBadArgumentsAndWritesNothing) {
    const int h = Open();
    // The three flags accept just 0 and 1. One microsecond beyond 65535 * 65535 would need a
    // prescale of 65536, which the register can't hold. A period of 0 reports success but starts
    // nothing.
    const struct {
        unsigned long us;
        int reload, interrupt, globreset;
        int result;
    } cases[] = {
        {1000, 2, 0, 0, eparmreload},
        {1000, 0, -1, 0, eparminterrupt},
        {1000, 0, 0, 2, eparmglobalreset},
        {65535ul * 65535ul + 1, 0, 0, 0, eunsupportedfeature},  // prescale beyond 16 bits
        {0, 0, 0, 0, 0},                                         // nothing to count
    };
    for (const auto& c : cases) {
        int offset = -1;
        EXPECT_EQ(c.result, StartTimer_Tarn(h, c.us, c.reload, c.interrupt, c.globreset, &offset)) << c.us;
        // The offset is set to 0 for a refused start too, not left at -1.
        EXPECT_EQ(0, offset);
        EXPECT_EQ(0, regs().TMprescale);
        EXPECT_EQ(0, regs().TMpreload);
        EXPECT_EQ(0, regs().TMcontrol);
    }
    int offset = -1;
    EXPECT_EQ(ebaddevhandle, StartTimer_Tarn(h + 1, 1000, 0, 0, 0, &offset));
    ASSERT_EQ(0, StartTimer_Tarn(h, 1000, 0, 0, 0, &offset));
    EXPECT_EQ(etimerrunning, StartTimer_Tarn(h, 5000, 0, 0, 0, &offset));
    // The refused second start must not disturb the running timer: the preload is still 1000 from
    // the first.
    EXPECT_EQ(1000, regs().TMpreload);
}

TEST_F(Timer, CountsDownStopsOrReloads) {
    const int h = Open();
    int offset = 0, error = 0;
    DWORD left = 0;
    ASSERT_EQ(0, StartTimer_Tarn(h, 1000000, TIMER_NO_RELOAD, 0, 0, &offset));
    // Advancing by 0 lets no time pass, so the following 250000 microseconds are counted entirely
    // after the start.
    Advance(0);
    Advance(250000);
    EXPECT_EQ(0, ReadTimerValue_Tarn(h, &left));
    EXPECT_EQ(750000u, left);
    EXPECT_TRUE(IsTimerRunning_Tarn(h, &error));
    // Uses up exactly what was left. Without reload the timer stops at zero, and error 0 confirms
    // that false means stopped.
    Advance(750000);
    EXPECT_FALSE(IsTimerRunning_Tarn(h, &error));
    EXPECT_EQ(0, error);
    EXPECT_EQ(0, ReadTimerValue_Tarn(h, &left));
    EXPECT_EQ(0u, left);

    ASSERT_EQ(0, StartTimer_Tarn(h, 100000, TIMER_RELOAD, 0, 0, &offset));
    Advance(0);
    // Two full periods of 100000 and half of a third pass, so a reloading timer has 50000 left.
    Advance(250000);
    EXPECT_TRUE(IsTimerRunning_Tarn(h, &error));
    unsigned long stopped = 0;
    EXPECT_EQ(0, StopTimer_Tarn(h, &stopped));
    EXPECT_EQ(50000u, stopped);
    Advance(1000000);
    EXPECT_EQ(0, ReadTimerValue_Tarn(h, &left));
    EXPECT_EQ(50000u, left);  // a stopped timer keeps its count
}

TEST_F(Timer, WatchdogNeedsARunningTimerAndRestartsIt) {
    const int h = Open();
    EXPECT_EQ(etimernotrunning, ResetWatchdogTimer_Tarn(h));
    int offset = 0;
    ASSERT_EQ(0, StartTimer_Tarn(h, 1000000, 0, 0, TIMER_GLOBRESET, &offset));
    Advance(0);
    Advance(600000);
    // Cleared so that the 62500 found afterwards must come from the retrigger.
    g_preloadval = 0;
    EXPECT_EQ(0, ResetWatchdogTimer_Tarn(h));
    EXPECT_EQ(62500, g_preloadval);
    EXPECT_EQ(62500, regs().TMpreload);
    EXPECT_EQ(0x9, regs().TMcontrol);
    // 600000 of 1000000 microseconds have gone by, so no reset may have happened yet.
    EXPECT_EQ(0u, carrier().globalResets());
    // Left alone, the watchdog resets the board.
    Advance(1000000);
    EXPECT_EQ(1u, carrier().globalResets());
    EXPECT_EQ(ebaddevhandle, ResetWatchdogTimer_Tarn(h + 1));
}

TEST_F(Timer, InterruptArrivesThroughTheDriver) {
    const int h = Open();
    EXPECT_EQ(0, InitializeInterrupt_PTarn(h));
    unsigned long count = 99;
    EXPECT_EQ(0, Get_Interrupt_Count_PTarn(h, &count));
    EXPECT_EQ(0u, count);
    // With a timeout of 0 and no interrupt so far, the wait reports a timeout instead of blocking.
    EXPECT_EQ(ekerneltimeout, Wait_for_Interrupt_PTarn(h, 0));

    int offset = 0;
    ASSERT_EQ(0, StartTimer_Tarn(h, 50000, TIMER_RELOAD, TIMER_INTERRUPT, 0, &offset));
    Advance(0);
    // Starts at 1, so a 0 can come only from the wait itself. It is atomic because the other
    // thread writes it.
    std::atomic<int> waited{1};
    // The thread may reach its wait before or after the interrupt, and the result has to be 0 in
    // either order.
    std::thread waiter([&] { waited = Wait_for_Interrupt_PTarn(h, 5000); });
    // Stops one microsecond short of the 50000 period, so the next step alone brings the
    // interrupt.
    Advance(49999);
    Advance(1);
    waiter.join();
    EXPECT_EQ(0, waited.load());
    EXPECT_EQ(0, Get_Interrupt_Count_PTarn(h, &count));
    EXPECT_EQ(1u, count);

    // Four more periods of 50000 raise the count from 1 to 5, though nobody waits for these
    // interrupts.
    Advance(200000);
    EXPECT_EQ(0, Get_Interrupt_Count_PTarn(h, &count));
    EXPECT_EQ(5u, count);
    EXPECT_EQ(ebaddevhandle, Wait_for_Interrupt_PTarn(h + 1, 0));
}

// ---------------------------------------------------------------- Rimo box

using RemoteTimer = RemoteTimerBox;

TEST_F(RemoteTimer, TimerAndWatchdogThroughTheHandleSlot) {
    const int h = Open();
    ASSERT_GE(h, 0);
    EXPECT_TRUE(remoteDevices[kSlotBase + h].remoteAccess);
    INSTANCE_VHLTARN* entry = nullptr;
    ASSERT_EQ(0, Get_PtrBoardInstance_Tarn(h, &entry));
    // A box has no mapped registers, hence the null pointer; code working with a handle must go
    // through the slot.
    EXPECT_EQ(nullptr, entry->globreg);

    int offset = 0, error = 0;
    // The interrupt option is refused when the timer is started, with a code different from that
    // of the interrupt calls themselves.
    EXPECT_EQ(enotforrimo, StartTimer_Tarn(h, 1000000, 0, TIMER_INTERRUPT, 0, &offset));
    EXPECT_EQ(eunsupportedfeature, InitializeInterrupt_PTarn(h));
    EXPECT_EQ(eunsupportedfeature, Wait_for_Interrupt_PTarn(h, 0));
    unsigned long count = 0;
    EXPECT_EQ(eunsupportedfeature, Get_Interrupt_Count_PTarn(h, &count));

    ASSERT_EQ(0, StartTimer_Tarn(h, 1000000, 0, 0, 0, &offset));
    // A read's reply comes after the box has taken the writes before it.
    EXPECT_TRUE(IsTimerRunning_Tarn(h, &error));
    EXPECT_EQ(16, Reg(offsetof(t_globalRegsTarn, TMprescale)));
    EXPECT_EQ(62500, Reg(offsetof(t_globalRegsTarn, TMpreload)));
    clock->advance(600000);
    DWORD left = 0;
    EXPECT_EQ(0, ReadTimerValue_Tarn(h, &left));
    EXPECT_EQ(400000u, left);
    // The box sees every write: the retrigger restarts the whole period.
    EXPECT_EQ(0, ResetWatchdogTimer_Tarn(h));
    EXPECT_EQ(0, ReadTimerValue_Tarn(h, &left));
    EXPECT_EQ(1000000u, left);
    // 1200000 microseconds have now passed since the start, more than the original period. The
    // timer still runs because the retrigger began a new one, which the next 400000 complete.
    clock->advance(600000);
    EXPECT_TRUE(IsTimerRunning_Tarn(h, &error));
    clock->advance(400000);
    EXPECT_FALSE(IsTimerRunning_Tarn(h, &error));
    EXPECT_EQ(0, error);

    EXPECT_EQ(0, Release_Timers_Tarn(h));
    EXPECT_EQ(0, remoteDevices[kSlotBase + h].allocated);
}

TEST_F(RemoteTimer, AFailedExchangeIsReported) {
    const int h = Open();
    box->faults().inject(vhlsim::Fault::silence());
    int offset = 0, error = 0;
    // Failures of the exchange with the box are reported as codes of -3100 and below.
    EXPECT_LE(StartTimer_Tarn(h, 1000000, 0, 0, 0, &offset), -3100);
    EXPECT_FALSE(IsTimerRunning_Tarn(h, &error));
    EXPECT_LE(error, -3100);
    box->faults().clear();
    // The handle survives the failed calls and still has to be released.
    EXPECT_EQ(0, Release_Timers_Tarn(h));
}

}  // namespace
