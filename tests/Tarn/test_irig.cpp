// The IRIG-B receiver and generator and the per-module interrupt counters of
// a timer handle: on a simulated local board and on an emulated Rimo box.
#include "TimerBoard.h"

#include "tarn_errors.h"

// Found by argument-dependent lookup: t_IrigTime is a global type.
inline bool operator==(const t_IrigTime& a, const t_IrigTime& b) {
    return a.days == b.days && a.hours == b.hours && a.minutes == b.minutes && a.seconds == b.seconds;
}

// googletest uses this operator to print both times when a comparison fails, for example "139
// 16:0:0". Without it a failure would show the raw bytes.
inline std::ostream& operator<<(std::ostream& out, const t_IrigTime& t) {
    return out << t.days << ' ' << t.hours << ':' << t.minutes << ':' << t.seconds;
}

namespace {

#define OFFSET(field) offsetof(t_globalRegsTarn, field)

t_IrigTime Time(WORD days, WORD hours, WORD minutes, WORD seconds) { return {days, hours, minutes, seconds}; }

class Irig : public LocalTimerBoard {
protected:
    static constexpr int kVhlPak = 6;
    // The second board is added in the constructor, so it is in the description before SetUp of
    // the base class runs.
    Irig() { description.boards.push_back(Board(kVhlPak, 0x9E00, 0xE901, 40)); }
    void SetUp() override {
        LocalTimerBoard::SetUp();
        h = Open();
    }
    t_IrigTime ReceivedTime() {
        t_IrigTime t{};
        EXPECT_EQ(0, GetIrigTime_Tarn(h, &t));
        return t;
    }
    int Available() {
        // Starts at -1 so that a call which succeeds without writing the flag is not taken for a
        // clear 0 or 1.
        int avail = -1;
        EXPECT_EQ(0, IsIrigTimeavail_Tarn(h, &avail));
        return avail;
    }
    t_IrigTime GeneratorTime() {
        t_IrigTime t{};
        EXPECT_EQ(0, GetIrigGeneratorTime_Tarn(h, &t));
        return t;
    }
    void StopGenerator() {
        EXPECT_EQ(0, StopIrigGenerator_Tarn(h));
        // The stop is a register write that the carrier model acts on at its next step. Without
        // the step the generator would still count as running and a following start would be
        // refused.
        carrier().step();
    }
    int h = -1;
};

// ---------------------------------------------------------------- receiver

// The registers hold the frame received last; the time read is one second on.
TEST_F(Irig, ReceiverDecodesBcdAndCarries) {
    // The upper ten bits of daysHours hold the day and the low six the hour, both BCD: 0x4E55 >> 6
    // is 0x139 and 0x4E55 & 0x3F is 0x15, so day 139, 15 h. With 0x5959 that is 15:59:59, and the
    // added second carries to 16:00:00. The carry past day 365 gives day 0, not 366 or 1.
    const struct {
        WORD daysHours, minsSecs;
        t_IrigTime expected;
    } cases[] = {
        {0x4E55, 0x5959, Time(139, 16, 0, 0)},
        {0xD963, 0x5959, Time(0, 0, 0, 0)},     // day 365 23:59:59
        {0xD923, 0x5959, Time(365, 0, 0, 0)},   // day 364 23:59:59
        {0xD992, 0x0000, Time(366, 12, 0, 1)},  // day 366 of a leap year stays
        {0x0040, 0x1234, Time(1, 0, 12, 35)},
    };
    for (const auto& c : cases) {
        regs().IRdaysHours = c.daysHours;
        regs().IRminsSecs = c.minsSecs;
        EXPECT_EQ(c.expected, ReceivedTime()) << std::hex << c.daysHours << ' ' << c.minsSecs;
    }

    unsigned long seconds = 0, control = 0;
    WORD year = 0;
    // The seconds of the day need 17 bits, and the top one comes from IRcommand: IRsecondsOfDay
    // alone would give 20863. The added second is not wrapped at midnight, so 86400 is a possible
    // result.
    regs().IRcommand = 0x0401;
    regs().IRsecondsOfDay = 0x517F;
    EXPECT_EQ(0, GetIrigSeconds_Tarn(h, &seconds));
    EXPECT_EQ(86400u, seconds);  // 0x1517F + 1
    EXPECT_EQ(1, Available());
    // Eleven bits of IRcontrol1 go above the sixteen of IRcontrol2, so 0xFFFF arrives as 0x07FF.
    regs().IRcontrol1 = 0xFFFF;
    // The year's units are in bits 0 to 3 and its tens start at bit 5, with the marker, bit 4,
    // between them: 0x54 gives units 4 and tens 2, and the marker set here is left out of the
    // result.
    regs().IRcontrol2 = 0x0054;  // year 24 with the marker bit set
    EXPECT_EQ(0, GetIrigControl_Tarn(h, &control));
    EXPECT_EQ(0x07FF0054u, control);
    EXPECT_EQ(0, GetIrigYear_Tarn(h, &year));
    EXPECT_EQ(24, year);
}

TEST_F(Irig, ReceiverLatchesFramesOnCommand) {
    carrier().setIrigSource({139, 15, 59, 58, 0x44});
    // The extra bits 0x0C00 must not reach the register, which the next line checks by comparing
    // with the bare command.
    EXPECT_EQ(0, SetIrig_Tarn(h, IRIG_TIME | 0x0C00));
    EXPECT_EQ(IRIG_TIME, regs().IRcommand);
    carrier().step();
    EXPECT_EQ(0, Available());
    // One microsecond short of the second the frame is still not there, so the flag depends on the
    // frame's arrival and not on the command.
    Advance(999999);
    EXPECT_EQ(0, Available());
    Advance(1);
    EXPECT_EQ(1, Available());
    // The source started at 58 seconds and that frame is the one received; the second added on
    // reading gives 59, the true time at this moment.
    EXPECT_EQ(Time(139, 15, 59, 59), ReceivedTime());
    unsigned long seconds = 0;
    WORD year = 0;
    EXPECT_EQ(0, GetIrigSeconds_Tarn(h, &seconds));
    EXPECT_EQ(15u * 3600 + 59 * 60 + 59, seconds);
    EXPECT_EQ(0, GetIrigYear_Tarn(h, &year));
    EXPECT_EQ(24, year);

    // One command, one frame.
    Advance(1000000);
    EXPECT_EQ(Time(139, 15, 59, 59), ReceivedTime());
    // Continuous: every frame.
    EXPECT_EQ(0, SetIrig_Tarn(h, IRIG_TIME_CONTINUOUS_P104P009));
    carrier().step();
    EXPECT_EQ(0, Available());
    Advance(1000000);
    // Three seconds have passed since 15:59:58, so the time is right again: the frame received is
    // that of 16:00:00 and the read adds one.
    EXPECT_EQ(Time(139, 16, 0, 1), ReceivedTime());
    Advance(1000000);
    EXPECT_EQ(Time(139, 16, 0, 2), ReceivedTime());

    // With reset, the time tags start again when the frame has come in.
    Advance(1000000);
    EXPECT_GE(carrier().timeTag(), 5000000u);
    EXPECT_EQ(0, SetIrig_Tarn(h, IRIG_TIME_AND_RESET));
    carrier().step();
    // The frame comes in after 1 s and restarts the time tags; the remaining half second gives
    // 500000.
    Advance(1500000);
    EXPECT_EQ(1, Available());
    EXPECT_EQ(500000u, carrier().timeTag());

    // Without a signal nothing comes.
    carrier().disconnectIrig();
    EXPECT_EQ(0, SetIrig_Tarn(h, IRIG_TIME));
    carrier().step();
    Advance(3000000);
    EXPECT_EQ(0, Available());
}

TEST_F(Irig, TimeTagsResetOnSoftwareReset) {
    Advance(2000000);
    EXPECT_EQ(2000000u, carrier().timeTag());
    // The write combines the time-tag reset with a module reset bit. The carrier must clear its
    // own bit and leave 0x4 standing.
    regs().softwareReset = VHLTARNPCI_GLOBAL_TTAG_RESET | 0x4;
    carrier().step();
    EXPECT_EQ(0x4, regs().softwareReset);  // module resets are not the carrier's
    clock->advance(300000);
    EXPECT_EQ(300000u, carrier().timeTag());
}

TEST_F(Irig, VhlPakBoardsHaveNoReceiverOrGenerator) {
    int pak = -1;
    ASSERT_EQ(0, Init_Timers_Tarn(kVhlPak, &pak));
    t_IrigTime t{};
    // A value the call cannot return, to show that the flag is cleared to 0 even when the call is
    // refused with enotforvhlpak.
    int flag = 7;
    EXPECT_EQ(enotforvhlpak, SetIrig_Tarn(pak, IRIG_TIME));
    EXPECT_EQ(enotforvhlpak, GetIrigTime_Tarn(pak, &t));
    EXPECT_EQ(enotforvhlpak, IsIrigGeneratorAvail_Tarn(pak, &flag));
    EXPECT_EQ(0, flag);
    EXPECT_EQ(enotforvhlpak, StartIrigGenerator_Tarn(pak, Time(1, 0, 0, 0), 0, 0));
    EXPECT_EQ(0, sim->Carrier(kVhlPak).regs().IRGenStart);
    EXPECT_EQ(ebaddevhandle, GetIrigTime_Tarn(15, &t));
}

// ---------------------------------------------------------------- generator

TEST_F(Irig, GeneratorStartClampsAndLoadsBcd) {
    // The first row clamps day 0 to 1 and 25:61:75 to 23:59:59. The seconds of the day are split
    // into 8 low and 9 high bits: 86399 is 0x1517F, giving 0x7F and 0x151. The control functions
    // are split into 16 and 11 bits, so 0xFFFFFFFF leaves 0xFFFF and 0x07FF. A year is coded as
    // the receiver reads it: 99 becomes 0x0129, with the marker bit clear.
    const struct {
        t_IrigTime time;
        unsigned long sbs, control;
        int year;  // -1: control functions
        WORD sec, hourMin, day, ctrlLo, ctrlHi, sbsLo, sbsHi;
    } cases[] = {
        {Time(0, 25, 61, 75), 86399, 0x5555555, -1, 0x0059, 0x2359, 0x0001, 0x5555, 0x0555, 0x7F, 0x151},
        {Time(366, 0, 0, 0), 0x3FFFF, 0xFFFFFFFF, -1, 0x0000, 0x0000, 0x0366, 0xFFFF, 0x07FF, 0xFF, 0x1FF},
        {Time(123, 9, 5, 7), 0, 0, 24, 0x0007, 0x0905, 0x0123, 0x0044, 0x0000, 0x00, 0x000},
        {Time(999, 23, 59, 59), 1, 0, 99, 0x0059, 0x2359, 0x0366, 0x0129, 0x0000, 0x01, 0x000},
    };
    for (const auto& c : cases) {
        // Filled with a stray value so that the rows with a year prove that the start writes 0 to
        // the high control word and does not skip it.
        regs().IRGenPreloadCtrlHi = 0x1234;
        const int rc = c.year < 0 ? StartIrigGenerator_Tarn(h, c.time, c.sbs, c.control)
                                  : StartIrigGeneratorWithYear_Tarn(h, c.time, c.sbs, c.year);
        EXPECT_EQ(0, rc);
        EXPECT_EQ(c.sec, regs().IRGenPreloadSec & 0x7FFF) << c.time;
        EXPECT_EQ(c.hourMin, regs().IRGenPreloadHourMin) << c.time;
        EXPECT_EQ(c.day, regs().IRGenPreloadDay) << c.time;
        EXPECT_EQ(c.ctrlLo, regs().IRGenPreloadCtrlLo) << c.time;
        EXPECT_EQ(c.ctrlHi, regs().IRGenPreloadCtrlHi) << c.time;
        EXPECT_EQ(c.sbsLo, regs().IRGenPreloadSbsLo) << c.time;
        EXPECT_EQ(c.sbsHi, regs().IRGenPreloadSbsHi) << c.time;
        EXPECT_EQ(IRIG_GENERATOR_START, regs().IRGenStart);
        // Needed in each round, because a start is refused while the generator runs.
        StopGenerator();
    }
}

TEST_F(Irig, GeneratorRunsFromItsPreloadAndIsNotRestarted) {
    int flag = 0;
    EXPECT_EQ(0, IsIrigGeneratorAvail_Tarn(h, &flag));
    EXPECT_EQ(1, flag);
    EXPECT_EQ(0, IsIrigGeneratorRunning_Tarn(h, &flag));
    EXPECT_EQ(0, flag);
    ASSERT_EQ(0, StartIrigGenerator_Tarn(h, Time(365, 23, 59, 58), 86398, 0x4000123));
    carrier().step();
    EXPECT_EQ(0, IsIrigGeneratorRunning_Tarn(h, &flag));
    EXPECT_EQ(1, flag);
    EXPECT_EQ(Time(365, 23, 59, 58), GeneratorTime());

    // Running: a second start is refused and loads nothing.
    EXPECT_EQ(eiriggeneratorrunning, StartIrigGenerator_Tarn(h, Time(1, 1, 1, 1), 5, 5));
    // Still the 58 seconds of the first start; the refused one would have loaded 0x01.
    EXPECT_EQ(0x0058, regs().IRGenPreloadSec & 0x7FFF);

    unsigned long sbs = 0, control = 0;
    Advance(1000000);
    EXPECT_EQ(Time(365, 23, 59, 59), GeneratorTime());
    EXPECT_EQ(0, GetIrigGeneratorSBS_Tarn(h, &sbs));
    EXPECT_EQ(86399u, sbs);
    Advance(1000000);
    // At the end of day 365 the generator goes on to day 366, while the seconds of the day return
    // from 86399 to 0. The read-back carry tested below ends in day 0 instead.
    EXPECT_EQ(Time(366, 0, 0, 0), GeneratorTime());
    EXPECT_EQ(0, GetIrigGeneratorSBS_Tarn(h, &sbs));
    EXPECT_EQ(0u, sbs);
    EXPECT_EQ(0, GetIrigGeneratorControl_Tarn(h, &control));
    EXPECT_EQ(0x4000123u, control);

    StopGenerator();
    EXPECT_EQ(0, IsIrigGeneratorRunning_Tarn(h, &flag));
    EXPECT_EQ(0, flag);
    // Time passes with the generator stopped, and the read-back must keep its last value.
    Advance(5000000);
    EXPECT_EQ(Time(366, 0, 0, 0), GeneratorTime());  // stopped where it was
}

TEST_F(Irig, GeneratorReadBackCarriesAndChecksTheYearMarker) {
    regs().IRGenReadDay = 0x0365;
    regs().IRGenReadHour = 0x23;
    regs().IRGenReadMin = 0x59;
    // 23:59:60 is carried through minute and hour into the next day: day 365 becomes 0 and day 364
    // becomes 365. Unlike the receiver's time, no second is added here.
    regs().IRGenReadSec = 0x60;  // a carry of the read-back itself
    EXPECT_EQ(Time(0, 0, 0, 0), GeneratorTime());
    regs().IRGenReadDay = 0x0364;
    EXPECT_EQ(Time(365, 0, 0, 0), GeneratorTime());

    WORD year = 0;
    // The bits above the year are set and must be ignored, leaving 0x44 for year 24. In 0x0054 the
    // marker bit is set: the call then reports eNoZeroBit but still stores the year.
    regs().IRGenReadCtrlLo = 0xFE44;
    EXPECT_EQ(0, GetIrigGeneratorYear_Tarn(h, &year));
    EXPECT_EQ(24, year);
    regs().IRGenReadCtrlLo = 0x0054;
    year = 0;
    EXPECT_EQ(eNoZeroBit, GetIrigGeneratorYear_Tarn(h, &year));
    EXPECT_EQ(24, year);

    unsigned long sbs = 0;
    // Of the low word 8 bits count and of the high word 9, so the set upper bits drop out: 0x7F
    // and 0x151 make 0x1517F.
    regs().IRGenReadSbsLo = 0xFF7F;
    regs().IRGenReadSbsHi = 0xFF51;
    EXPECT_EQ(0, GetIrigGeneratorSBS_Tarn(h, &sbs));
    EXPECT_EQ(0x1517Fu, sbs);
}

// irigsend's set-up: the generator's output cabled to the receiver.
TEST_F(Irig, ReceiverDecodesTheGeneratorOnALoopBack) {
    carrier().loopBackGenerator();
    ASSERT_EQ(0, StartIrigGenerator_Tarn(h, Time(200, 10, 20, 30), 37230, 0x1234567));
    carrier().step();
    EXPECT_EQ(0, SetIrig_Tarn(h, IRIG_TIME_CONTINUOUS_P104P009));
    carrier().step();
    // After 2.3 s the generator stands at 10:20:32. The receiver holds the frame of second 31 and
    // adds one, so both agree. The seconds of the day run along: 37230 + 2 = 37232.
    Advance(2300000);
    EXPECT_EQ(1, Available());
    EXPECT_EQ(GeneratorTime(), ReceivedTime());
    unsigned long generated = 0, received = 0;
    EXPECT_EQ(0, GetIrigGeneratorSBS_Tarn(h, &generated));
    EXPECT_EQ(0, GetIrigSeconds_Tarn(h, &received));
    EXPECT_EQ(37232u, generated);
    EXPECT_EQ(generated, received);
    EXPECT_EQ(0, GetIrigControl_Tarn(h, &received));
    EXPECT_EQ(0x1234567u, received);
}

// ---------------------------------------------------------------- per-module counters

TEST_F(Irig, PerModuleCountersFollowTheFeatureBit) {
    int avail = 0;
    EXPECT_EQ(0, IsPerModuleInterruptCount_Avail_Tarn(h, &avail));
    EXPECT_EQ(1, avail);
    for (int i = 0; i < 3; ++i) carrier().countModuleInterrupt(0);
    unsigned long count = 99;
    EXPECT_EQ(0, Get_PerModuleInterrupt_Count_Tarn(h, 0, &count));
    EXPECT_EQ(3u, count);
    // Position 5 holds a module but has no counter; position 8 does not exist.
    count = 99;
    EXPECT_EQ(eunsupportedfeature, Get_PerModuleInterrupt_Count_Tarn(h, 5, &count));
    EXPECT_EQ(emodnum, Get_PerModuleInterrupt_Count_Tarn(h, 8, &count));
    EXPECT_EQ(99u, count);

    // No value here offers the counters: all bits clear, all bits set, and a single other bit. The
    // count call still returns 0 but leaves the variable alone, so a caller must ask for
    // availability first and not rely on the result code.
    for (WORD features : {0x0000, 0xFFFF, 0x0002}) {
        regs().featureRegister = features;
        carrier().countModuleInterrupt(0);
        EXPECT_EQ(0, IsPerModuleInterruptCount_Avail_Tarn(h, &avail)) << features;
        EXPECT_EQ(0, avail) << features;
        EXPECT_EQ(0, Get_PerModuleInterrupt_Count_Tarn(h, 0, &count)) << features;
        EXPECT_EQ(99u, count) << features;
    }
    // The three interrupts raised without the feature were not counted, so the register keeps the
    // 3 from before.
    EXPECT_EQ(3, regs().moduleIntCounters[0]);
    EXPECT_EQ(ebaddevhandle, IsPerModuleInterruptCount_Avail_Tarn(h + 1, &avail));
}

// ---------------------------------------------------------------- Rimo box

using RemoteIrig = RemoteTimerBox;

// A box's handle has no register pointer: everything goes through its slot.
TEST_F(RemoteIrig, GeneratorAndReceiverThroughTheHandleSlot) {
    const int h = Open();
    int flag = 0;
    EXPECT_EQ(0, IsIrigGeneratorAvail_Tarn(h, &flag));
    EXPECT_EQ(1, flag);
    // 22028 is 6:07:08 in seconds, matching the time given; two seconds later the reads below must
    // give 6:07:10 and 22030.
    ASSERT_EQ(0, StartIrigGeneratorWithYear_Tarn(h, Time(45, 6, 7, 8), 22028, 24));
    // A read's reply comes after the box has taken the writes before it.
    EXPECT_EQ(0, IsIrigGeneratorRunning_Tarn(h, &flag));
    EXPECT_EQ(1, flag);
    EXPECT_EQ(0x0045, Reg(OFFSET(IRGenPreloadDay)));
    EXPECT_EQ(0x0607, Reg(OFFSET(IRGenPreloadHourMin)));
    EXPECT_EQ(IRIG_GENERATOR_START, Reg(OFFSET(IRGenStart)));
    clock->advance(2000000);
    t_IrigTime t{};
    WORD year = 0;
    unsigned long sbs = 0;
    EXPECT_EQ(0, GetIrigGeneratorTime_Tarn(h, &t));
    EXPECT_EQ(Time(45, 6, 7, 10), t);
    EXPECT_EQ(0, GetIrigGeneratorSBS_Tarn(h, &sbs));
    EXPECT_EQ(22030u, sbs);
    EXPECT_EQ(0, GetIrigGeneratorYear_Tarn(h, &year));
    EXPECT_EQ(24, year);
    EXPECT_EQ(0, StopIrigGenerator_Tarn(h));
    EXPECT_EQ(0, IsIrigGeneratorRunning_Tarn(h, &flag));
    EXPECT_EQ(0, flag);
    EXPECT_EQ(IRIG_GENERATOR_STOP, Reg(OFFSET(IRGenStart)));

    SetReg(OFFSET(IRdaysHours), 0x4E55);
    SetReg(OFFSET(IRminsSecs), 0x5959);
    EXPECT_EQ(0, GetIrigTime_Tarn(h, &t));
    EXPECT_EQ(Time(139, 16, 0, 0), t);
    // The clock does not move after the command, so no new frame has come in and the flag must
    // read 0.
    EXPECT_EQ(0, SetIrig_Tarn(h, IRIG_TIME));
    EXPECT_EQ(0, IsIrigTimeavail_Tarn(h, &flag));
    EXPECT_EQ(0, flag);
    EXPECT_EQ(IRIG_TIME, Reg(OFFSET(IRcommand)));

    // A box refuses the per-module counters with an error, whereas a local board without the
    // feature returns 0 and clears the flag.
    EXPECT_EQ(eunsupportedfeature, IsPerModuleInterruptCount_Avail_Tarn(h, &flag));
    unsigned long count = 0;
    EXPECT_EQ(eunsupportedfeature, Get_PerModuleInterrupt_Count_Tarn(h, 0, &count));
    EXPECT_EQ(0, Release_Timers_Tarn(h));
}

TEST_F(RemoteIrig, ReadErrorsArePassedOn) {
    const int h = Open();
    SetReg(OFFSET(IRdaysHours), 0x4E55);
    // From here the box does not answer. The sevens set before each read must survive, which shows
    // that a failed read leaves the caller's variable unchanged and passes the communication error
    // on.
    box->faults().inject(vhlsim::Fault::silence());
    t_IrigTime t = Time(7, 7, 7, 7);
    EXPECT_LE(GetIrigTime_Tarn(h, &t), -3100);
    EXPECT_EQ(Time(7, 7, 7, 7), t);
    unsigned long sbs = 7;
    EXPECT_LE(GetIrigGeneratorSBS_Tarn(h, &sbs), -3100);
    EXPECT_EQ(7u, sbs);
    // The fault has to be lifted first, as the release is expected to succeed.
    box->faults().clear();
    EXPECT_EQ(0, Release_Timers_Tarn(h));
}

}  // namespace
