// The time-tagged FIFO and the IRIG time tags: the entry readers against the
// module's word stream on an emulated box (every read of the next FIFO word
// pops it), the FIFO interrupt, status and IRIG mode, the module's IRIG time
// and its preset, and the BCD decoding and printing.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "DiscreteTestBox.h"

namespace {

namespace reg = vhlsim::discr;
using vhlsim::DiscreteIdentity;

// Every feature, the IRIG preset included, and 20 channels.
DiscreteIdentity AllFeatures() { return DiscreteIdentity::Featured(0x20, 0x3F); }

// One FIFO word with the type that tells its place in an entry: 0 and 1 are the low and high
// levels words, and the time words follow from 2, up to 3 in a normal entry and up to 5 in an IRIG
// entry.
struct Word {
    uint16_t value;
    uint16_t type;
};

// Irig returns the four BCD words as they were popped, while IrigDecoded returns decimal fields
// with one second added. Both need IRIG mode, which in turn shuts Normal out.
enum class Reader { Normal, Irig, IrigDecoded };

// One call of a reader on a stream the FIFO holds.
struct StreamCase {
    const char* what;
    Reader reader;
    std::vector<Word> stream;
    int rc;
    DWORD levels;
    // For the decoded reader the four values are days, hours, minutes and seconds.
    std::vector<WORD> time;  // normal: the tag's low and high word; IRIG: words 0 (day) to 3
    size_t taken;            // words popped
};

// The time part of an IRIG entry: words 3 to 0 as types 2 to 5, day 123,
// 23:59:59.987654. Levels words 3 and 1 make 0x403 with mid 10.
const std::vector<Word> kIrigTime = {{0x7654, 2}, {0x5998, 3}, {0x2359, 4}, {0x0123, 5}};
// Lets a row put its levels words in front of kIrigTime. The left side is taken by value because
// it is extended and returned.
std::vector<Word> operator+(std::vector<Word> a, const std::vector<Word>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Normal rows must stay ahead of the IRIG rows, since the test switches the mode once and does not
// switch back. Levels are the high word shifted by 10 plus the low word, so 9 and 2 give 0x809. In
// the row with three stray words, six words are announced, three are dropped, and the three left
// are fewer than the four an entry needs, so the reader returns -502 and leaves them. The table
// copies kIrigTime during initialization and so has to be defined after it.
const StreamCase kStreams[] = {
    {"normal entry", Reader::Normal, {{3, 0}, {1, 1}, {0x1234, 2}, {0xABCD, 3}}, 0, 0x403, {0x1234, 0xABCD}, 4},
    {"a stray word first is dropped", Reader::Normal, {{5, 1}, {3, 0}, {1, 1}, {0x1234, 2}, {0xABCD, 3}}, 0, 0x403,
     {0x1234, 0xABCD}, 5},
    {"a second low word starts the entry", Reader::Normal, {{7, 0}, {3, 0}, {1, 1}, {0x1234, 2}, {0xABCD, 3}}, 0,
     0x403, {0x1234, 0xABCD}, 5},
    {"a low word inside the time starts again", Reader::Normal,
     {{3, 0}, {1, 1}, {0x1111, 2}, {9, 0}, {2, 1}, {0x5678, 2}, {0x9ABC, 3}}, 0, 0x809, {0x5678, 0x9ABC}, 7},
    {"less than an entry", Reader::Normal, {{3, 0}, {1, 1}, {0x1234, 2}}, -502, 0, {}, 0},
    {"empty", Reader::Normal, {}, -502, 0, {}, 0},
    {"stray words until less than an entry is left", Reader::Normal,
     {{1, 1}, {1, 2}, {1, 3}, {3, 0}, {1, 1}, {0x1234, 2}}, -502, 0, {}, 3},
    {"IRIG entry", Reader::Irig, std::vector<Word>{{3, 0}, {1, 1}} + kIrigTime, 0, 0x403,
     {0x0123, 0x2359, 0x5998, 0x7654}, 6},
    {"IRIG entry decoded, one second added", Reader::IrigDecoded, std::vector<Word>{{3, 0}, {1, 1}} + kIrigTime, 0,
     0x403, {124, 0, 0, 0}, 6},
    {"a low word inside the IRIG time starts again", Reader::Irig,
     std::vector<Word>{{3, 0}, {1, 1}, {0x1111, 2}, {0x2222, 3}, {9, 0}, {2, 1}} + kIrigTime, 0, 0x809,
     {0x0123, 0x2359, 0x5998, 0x7654}, 10},
    {"a normal-sized entry is too short in IRIG mode", Reader::Irig, {{3, 0}, {1, 1}, {0x1234, 2}, {0xABCD, 3}},
     -502, 0, {}, 0},
};

using FifoBox = DiscreteBox;

TEST_F(FifoBox, ReadersAssembleEntriesFromTheWordStream) {
    ASSERT_GE(Open(AllFeatures()), 0);
    // Remembers that the mode has been switched, so the configuring call is made once, at the
    // first row that needs it.
    bool irigMode = false;
    for (const StreamCase& c : kStreams) {
        SCOPED_TRACE(c.what);
        if (c.reader != Reader::Normal && !irigMode) {
            ASSERT_EQ(Configure_IRIG_DISCR(handle), 0);
            irigMode = true;
        }
        for (const Word& w : c.stream) model->pushFifoWord(w.value, w.type);
        // Cleared after the setup, so that ReadsOf below counts only what the reader itself does.
        ClearLog();
        DWORD levels = 0;
        std::vector<WORD> time;
        int rc;
        if (c.reader == Reader::Normal) {
            DWORD tag = 0;
            rc = Read_FIFO_Discretes_DISCR(handle, &levels, &tag);
            // Splits the tag into low and high word, the order in which the rows list them:
            // 0xABCD1234 becomes 0x1234, 0xABCD.
            time = {static_cast<WORD>(tag), static_cast<WORD>(tag >> 16)};
        } else if (c.reader == Reader::Irig) {
            WORD t[4] = {0, 0, 0, 0};
            rc = Read_FIFO_Discretes_IRIG_DISCR(handle, &levels, &t[0], &t[1], &t[2], &t[3]);
            time.assign(t, t + 4);
        } else {
            t_IrigOnModuleTime t{};
            rc = Read_FIFO_Discretes_IRIGttag_DISCR(handle, &levels, &t);
            // Checked here because 987654 does not fit the 16-bit values of the time list. It
            // holds for the one decoded row; another row with a different fraction would need its
            // own value.
            EXPECT_EQ(t.microsecs, 987654u);
            time = {t.days, t.hours, t.minutes, t.seconds};
        }
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(ReadsOf(reg::kFifoDataVal), c.taken);
        // Compares the words left in the model as well, so pops are confirmed from the FIFO's side
        // and not just by the access log.
        EXPECT_EQ(model->fifoWords(), c.stream.size() - c.taken);
        if (rc == 0) {
            EXPECT_EQ(levels, c.levels);
            EXPECT_EQ(time, c.time);
        }
        // Reading the data register pops a word, so this empties the FIFO and the next row starts
        // with nothing left over.
        while (model->fifoWords() != 0) {  // what a refused read left
            WORD discard;
            Peek_DISCR(handle, reg::kFifoDataVal, &discard);
        }
    }
    // IRIG mode shuts the normal reader out.
    model->pushFifoWord(3, 0);
    DWORD levels, tag;
    // A single word is also too little for an entry, so getting -506 and not -502 shows that the
    // mode is checked before the fill level.
    EXPECT_EQ(Read_FIFO_Discretes_DISCR(handle, &levels, &tag), -506);
}

TEST_F(FifoBox, IrigReadersWantIrigMode) {
    ASSERT_GE(Open(AllFeatures()), 0);
    // A complete six-word IRIG entry is waiting, so the refusals below can only come from the
    // mode, and the entry must survive them.
    for (Word w : std::vector<Word>{{3, 0}, {1, 1}} + kIrigTime) model->pushFifoWord(w.value, w.type);
    ClearLog();
    DWORD levels;
    WORD t[4];
    t_IrigOnModuleTime time;
    EXPECT_EQ(Read_FIFO_Discretes_IRIG_DISCR(handle, &levels, &t[0], &t[1], &t[2], &t[3]), -505);
    EXPECT_EQ(Read_FIFO_Discretes_IRIGttag_DISCR(handle, &levels, &time), -505);
    EXPECT_EQ(ReadsOf(reg::kFifoDataVal), 0u);
    EXPECT_EQ(model->fifoWords(), 6u);
}

// A module that keeps announcing words it never completes an entry with:
// the reader gives up after the words announced at the start and one entry
// more.
TEST_F(FifoBox, ReaderGivesUpOnAStreamThatNeverCompletes) {
    struct Case {
        const char* what;
        uint16_t type;
    };
    for (const Case& c : {Case{"only high words", 1}, Case{"only low words", 0}, Case{"only time words", 3}}) {
        SCOPED_TRACE(c.what);
        ASSERT_GE(OpenPlainMemory(), 0);
        // In plain memory the usage stays at 8 and the type stays fixed however often the data is
        // read. The reader therefore has to stop by its own limit, because the FIFO will not run
        // empty.
        SetReg(reg::kFifoUsage, 8);
        SetReg(reg::kFifoDataType, c.type);
        DWORD levels, tag;
        EXPECT_EQ(Read_FIFO_Discretes_DISCR(handle, &levels, &tag), -502);
        // Eight words announced at the start plus one normal entry of four make twelve reads.
        EXPECT_EQ(ReadsOf(reg::kFifoDataVal), 8u + 4u);
    }
}

// Entries the module makes of channel changes, with its time tag and with
// IRIG time tags.
TEST_F(FifoBox, ChannelChangesComeBackAsEntries) {
    ASSERT_GE(Open(AllFeatures()), 0);
    ASSERT_EQ(Start_Discrete_DISCR(handle), 0);
    // The model has to be running before the clock moves, as the tag expected below is the whole
    // advance.
    Sync();
    clock->advance(0x12345678);
    model->setInput(3, true);
    DWORD levels = 0, tag = 0;
    ASSERT_EQ(Read_FIFO_Discretes_DISCR(handle, &levels, &tag), 0);
    EXPECT_EQ(levels, 0x8u);
    EXPECT_EQ(tag, 0x12345678u);
    // One change makes one entry, so a second read finds nothing.
    EXPECT_EQ(Read_FIFO_Discretes_DISCR(handle, &levels, &tag), -502);

    // Configure_IRIG_DISCR answers -501 while the module runs, so the module is stopped before the
    // mode changes.
    ASSERT_EQ(Stop_Discrete_DISCR(handle), 0);
    ASSERT_EQ(Configure_IRIG_DISCR(handle), 0);
    ASSERT_EQ(Start_Discrete_DISCR(handle), 0);
    Sync();  // running in IRIG mode before the change
    // Signal and time are set before the input changes, because the entry carries the time at
    // which the change happens.
    model->setIrigSignal(true);
    model->setIrigTime(100, 12, 34, 56, 789012);
    model->setInput(13, true);
    t_IrigOnModuleTime time{};
    ASSERT_EQ(Read_FIFO_Discretes_IRIGttag_DISCR(handle, &levels, &time), 0);
    EXPECT_EQ(levels, 0x2008u);  // channels 3 and 13
    EXPECT_EQ(time.days, 100);
    EXPECT_EQ(time.hours, 12);
    EXPECT_EQ(time.minutes, 34);
    // The IRIG time was set to second 56; the decoding reader adds one.
    EXPECT_EQ(time.seconds, 57);
    EXPECT_EQ(time.microsecs, 789012u);
}

TEST_F(FifoBox, TheSquareWaveLeavesOneEntryPerEdgeAtTheEdgesTime) {
    ASSERT_GE(Open(AllFeatures()), 0);
    // Feeds output 5 back into input 6 of the same module, so each edge shows on both channels:
    // bits 5 and 6 make 0x60.
    model->wire(6, *model, 5);
    ASSERT_EQ(Configure_Output_Discrete_DISCR(handle, 5), 0);
    ASSERT_EQ(Configure_Module_Waveform_DISCR(handle, 3, 2, WAVEFORM_CLK_MILLISEC), 0);
    ASSERT_EQ(Set_Channel_Waveform_DISCR(handle, 5, 8), 0);
    ASSERT_EQ(Configure_Input_Discrete_DISCR(handle, 6, 0, 0), 0);
    ASSERT_EQ(Start_Discrete_DISCR(handle), 0);
    Sync();
    // Taken before the clock advances, so the edges are compared as distances from the start and
    // not as absolute tags.
    const uint32_t start = model->timeTag();
    // Low 3 ms, high 2 ms: edges at 3, 5, 8 and 10 ms, all before the stop.
    clock->advance(11500);
    ASSERT_EQ(Stop_Discrete_DISCR(handle), 0);
    const struct {
        DWORD levels;
        uint32_t at;
    } expected[] = {{0x60, 3000}, {0x00, 5000}, {0x60, 8000}, {0x00, 10000}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.at);
        DWORD levels = 0, tag = 0;
        ASSERT_EQ(Read_FIFO_Discretes_DISCR(handle, &levels, &tag), 0);
        EXPECT_EQ(levels, e.levels);  // the wired input follows in the same entry
        EXPECT_EQ(tag - start, e.at);
    }
    DWORD levels = 0, tag = 0;
    // Neither the stop nor the unfinished low phase may leave a further entry.
    EXPECT_EQ(Read_FIFO_Discretes_DISCR(handle, &levels, &tag), -502);
}

TEST_F(FifoBox, FifoInterruptAndIrigModeWrites) {
    ASSERT_GE(Open(AllFeatures()), 0);
    const int h = handle;
    struct Case {
        const char* what;
        std::function<int()> call;
        int rc;
        // The register writes expected from the call, in order. An empty list means that a refused
        // call must not touch the module.
        Writes writes;
    };
    // The threshold register counts words, four to a normal entry, so 1023 entries become 4092. In
    // the row for the running module the two start writes come from the row itself, and no write
    // to the IRIG select register may appear between them.
    const Case cases[] = {
        {"threshold in words, then on", [&] { return Set_FIFO_Interrupt_DISCR(h, 1, 1023); }, 0,
         {{reg::kIntCountVal, 4092}, {reg::kIntOnFifo, 1}}},
        {"1024 entries", [&] { return Set_FIFO_Interrupt_DISCR(h, 1, 1024); }, -2, {}},
        {"0 entries", [&] { return Set_FIFO_Interrupt_DISCR(h, 1, 0); }, -2, {}},
        {"flag 2", [&] { return Set_FIFO_Interrupt_DISCR(h, 2, 5); }, -2, {}},
        {"off keeps the threshold", [&] { return Set_FIFO_Interrupt_DISCR(h, 0, 0); }, 0, {{reg::kIntOnFifo, 0}}},
        {"IRIG mode while running",
         [&] {
             Start_Discrete_DISCR(h);
             const int rc = Configure_IRIG_DISCR(h);
             Stop_Discrete_DISCR(h);
             return rc;
         },
         -501, {{reg::kStart, 1}, {reg::kStart, 0}}},
        {"IRIG mode", [&] { return Configure_IRIG_DISCR(h); }, 0, {{reg::kIrigSelect, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearLog();
        EXPECT_EQ(c.call(), c.rc);
        EXPECT_EQ(WritesSeen(), c.writes);
    }
    // Neither the refused calls nor switching off with 0 entries changed the threshold set by the
    // first row.
    EXPECT_EQ(Reg(reg::kIntCountVal), 4092);
    EXPECT_EQ(inst->isIrigModeEnabled, 1u);

    // The module without IRIG time tags.
    ASSERT_GE(Open(DiscreteIdentity::Legacy(0x15)), 0);
    EXPECT_EQ(Configure_IRIG_DISCR(handle), -37);
    EXPECT_TRUE(WritesSeen().empty());
}

TEST_F(FifoBox, ModuleIrigTimeAndItsPreset) {
    ASSERT_GE(Open(AllFeatures()), 0);
    ClearLog();
    // Values out of range wrap and are still loaded: day 400 becomes 34 (400 - 366), hour 25
    // becomes 1 and second 70 becomes 10. The result 13 is 8 + 4 + 1, three bits for three wrapped
    // fields, while a preset fully in range returns 0 below.
    EXPECT_EQ(Preset_IrigTimeTag_DISCR(handle, 400, 25, 10, 70), 13);
    // The load register comes last, after the three values it applies to. The seconds sit in the
    // high byte, so 10 is written as 0x1000.
    EXPECT_EQ(WritesSeen(), (Writes{{reg::kIrigPreloadDays, 0x034},
                                    {reg::kIrigPreloadHrMin, 0x0110},
                                    {reg::kIrigPreloadSeconds, 0x1000},
                                    {reg::kIrigPreloadLoad, 1}}));

    WORD bcd[4] = {0, 0, 0, 0};
    ASSERT_EQ(Get_ModuleIrigTime_BCD_DISCR(handle, bcd), 0);
    EXPECT_EQ(bcd[0], 0x8034);  // no signal
    EXPECT_EQ(bcd[1], 0x0110);
    EXPECT_EQ(bcd[2], 0x1000);
    EXPECT_EQ(bcd[3], 0x0000);
    t_IrigOnModuleTime time{};
    ASSERT_EQ(Get_ModuleIrigTime_DISCR(handle, &time), 0);
    EXPECT_EQ(time.days, 34);
    EXPECT_EQ(time.hours, 1);
    EXPECT_EQ(time.minutes, 10);
    // The raw words say second 10, and decoding adds one.
    EXPECT_EQ(time.seconds, 11);
    EXPECT_EQ(time.microsecs, 0u);

    // Starts at a value that is neither answer, so a call that leaves the field alone is noticed.
    WORD present = 7;
    ASSERT_EQ(Is_IrigSignal_Present_DISCR(handle, &present), 0);
    EXPECT_EQ(present, 0);
    model->setIrigSignal(true);
    ASSERT_EQ(Is_IrigSignal_Present_DISCR(handle, &present), 0);
    EXPECT_EQ(present, 1);

    ClearLog();
    // The highest value of each field passes unchanged, which fixes the upper limits that the
    // wrapping above starts from.
    EXPECT_EQ(Preset_IrigTimeTag_DISCR(handle, 366, 23, 59, 59), 0);
    EXPECT_EQ(WritesSeen(), (Writes{{reg::kIrigPreloadDays, 0x366},
                                    {reg::kIrigPreloadHrMin, 0x2359},
                                    {reg::kIrigPreloadSeconds, 0x5900},
                                    {reg::kIrigPreloadLoad, 1}}));

    // IRIG time tags without the preset registers, and neither.
    ASSERT_GE(Open(DiscreteIdentity::Legacy(0x16)), 0);
    EXPECT_EQ(Preset_IrigTimeTag_DISCR(handle, 1, 1, 1, 1), -37);
    EXPECT_TRUE(WritesSeen().empty());
    // Reading the time needs only IRIG support, so it still works on the module that refuses the
    // preset.
    ASSERT_EQ(Get_ModuleIrigTime_DISCR(handle, &time), 0);
    ASSERT_GE(Open(DiscreteIdentity::Legacy(0x15)), 0);
    EXPECT_EQ(Get_ModuleIrigTime_DISCR(handle, &time), -37);
    EXPECT_EQ(Get_ModuleIrigTime_BCD_DISCR(handle, bcd), -37);
    EXPECT_EQ(Is_IrigSignal_Present_DISCR(handle, &present), -37);
}

// ---------------------------------------------------------------------------
// Simulated module

using FifoSimulated = SimulatedDiscrete;

TEST_F(FifoSimulated, StatusReportsTheFirstBitInItsOrder) {
    // The rows pin the order in which the bits are tested: 2, then 1, then 8, then 4. So 0x0F
    // gives 2, and 0x0D, which lacks that bit, gives 1. Bits above the low four are ignored, as
    // 0xFFF0 gives 0.
    const std::pair<WORD, int> cases[] = {{0x0F, 2}, {0x0D, 1}, {0x0C, 8}, {0x04, 4}, {0x00, 0}, {0xFFF0, 0}};
    for (const auto& [status, result] : cases) {
        Block().fifoStatus = status;
        int out = -1;
        ASSERT_EQ(Get_FIFO_Status_DISCR(handle, &out), 0);
        EXPECT_EQ(out, result) << status;
    }
    Block().fifoUsage = 12;
    WORD usage = 0;
    ASSERT_EQ(Get_FIFO_Usage_DISCR(handle, &usage), 0);
    EXPECT_EQ(usage, 12);
}

TEST_F(FifoSimulated, ReadersCheckTheModeAndTheUsage) {
    DWORD levels, tag;
    Block().fifoUsage = 3;
    EXPECT_EQ(Read_FIFO_Discretes_DISCR(handle, &levels, &tag), -502);
    EXPECT_EQ(Configure_IRIG_DISCR(handle), -37);
    // Sets the support flag by hand, since the simulated module refused IRIG mode with -37 just
    // before.
    inst->isIrigTtagModeSupported = 1;
    ASSERT_EQ(Configure_IRIG_DISCR(handle), 0);
    EXPECT_EQ(Block().IRIGselect, 1);
    // The usage is still 3, too little for an entry, yet the mode error wins.
    EXPECT_EQ(Read_FIFO_Discretes_DISCR(handle, &levels, &tag), -506);
    // Five words would be enough for a normal entry but are one short of the six of an IRIG entry.
    Block().fifoUsage = 5;
    WORD t[4];
    EXPECT_EQ(Read_FIFO_Discretes_IRIG_DISCR(handle, &levels, &t[0], &t[1], &t[2], &t[3]), -502);
    EXPECT_EQ(Read_FIFO_Discretes_DISCR(-1, &levels, &tag), -33);
}

// ---------------------------------------------------------------------------
// Decoding and printing

t_IrigOnModuleTime Decode(WORD w0, WORD w1, WORD w2, WORD w3) {
    WORD words[4] = {w0, w1, w2, w3};
    t_IrigOnModuleTime t{};
    Convert_IrigTimetag_BCD_to_Decimal_DISCR(words, &t);
    return t;
}

TEST(DiscrIrigTime, DecodingAddsOneSecondAndRollsOver) {
    struct Case {
        const char* what;
        WORD words[4];
        WORD days, hours, minutes, seconds;
        DWORD microsecs;
    };
    // The third word holds the seconds and the top two microsecond digits, so 0x5612 with 0x3456
    // is second 56 and 123456 microseconds. The time carries no year, so the midnight after day
    // 365 and the one after day 366 both lead to day 0. Day 366 is kept as long as no midnight is
    // crossed.
    const Case cases[] = {
        {"every digit", {0x0123, 0x2359, 0x5998, 0x7654}, 124, 0, 0, 0, 987654},
        {"no roll-over", {0x0042, 0x1234, 0x5612, 0x3456}, 42, 12, 34, 57, 123456},
        {"minute", {0x0042, 0x1259, 0x5900, 0x0000}, 42, 13, 0, 0, 0},
        {"last day of a year", {0x0365, 0x2359, 0x5900, 0x0000}, 0, 0, 0, 0, 0},
        {"leap day", {0x0366, 0x2359, 0x5900, 0x0000}, 0, 0, 0, 0, 0},
        {"day 366 itself stays", {0x0366, 0x1000, 0x0000, 0x0000}, 366, 10, 0, 1, 0},
        {"no-signal bit ignored", {0x8123, 0x0000, 0x0000, 0x0001}, 123, 0, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const t_IrigOnModuleTime t = Decode(c.words[0], c.words[1], c.words[2], c.words[3]);
        EXPECT_EQ(t.days, c.days);
        EXPECT_EQ(t.hours, c.hours);
        EXPECT_EQ(t.minutes, c.minutes);
        EXPECT_EQ(t.seconds, c.seconds);
        EXPECT_EQ(t.microsecs, c.microsecs);
    }
}

TEST(DiscrIrigTime, BcdConversions) {
    EXPECT_EQ(BCDtoBinary_DISCR(0x59), 59u);
    EXPECT_EQ(BCDtoBinary_DISCR(0x12345678), 2345678u);  // seven digits
    // The arguments are value, bit position and digit count. Surplus leading digits are dropped:
    // 12345 with three digits at bit 4 keeps 345 and gives 0x3450.
    EXPECT_EQ(BuildBCD_DISCR(34, 0, 3), 0x034u);
    EXPECT_EQ(BuildBCD_DISCR(12345, 4, 3), 0x3450u);
    EXPECT_EQ(BuildBCD_DISCR(9, 28, 1), 0x90000000u);
    EXPECT_EQ(BuildBCD_DISCR(123, 24, 3), 0x23000000u);  // digits past bit 31 are shifted out
    // Shifting a 32-bit value by 32 is undefined in C++, so the zero expected here must not depend
    // on such a shift.
    EXPECT_EQ(BuildBCD_DISCR(9, 32, 1), 0u);
    EXPECT_EQ(BuildBCD_DISCR(87654321, 0, 8), 0x87654321u);
}

// The defaults let a caller give just the day and get midnight.
std::string Printed(WORD days, WORD hours = 0, WORD minutes = 0, WORD seconds = 0, DWORD microsecs = 0) {
    t_IrigOnModuleTime t{days, hours, minutes, seconds, microsecs};
    char out[64] = {};
    PrintIRIGtime_DISCR(&t, out);
    return out;
}

TEST(DiscrIrigTime, PrintingNamesTheMonth) {
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    // A day number needs a year to become a date, and the expectations take the current local one.
    // Testing for divisibility by 4 alone is right for the years 1901 to 2099.
    const bool leapYear = (local.tm_year + 1900) % 4 == 0;

    EXPECT_EQ(Printed(32, 1, 2, 3, 45), "1 Feb 1:02:03.000045");
    // Day 0 is what decoding yields after the last midnight of a year, and it prints as a day of
    // January.
    EXPECT_EQ(Printed(0), "0 Jan 0:00:00.000000");
    EXPECT_EQ(Printed(31, 23, 59, 59, 999999), "31 Jan 23:59:59.999999");
    // January and a February of 29 days end at day 60; with 28 days they end at 59, so day 60 is
    // the first of March.
    EXPECT_EQ(Printed(60), leapYear ? "29 Feb 0:00:00.000000" : "1 Mar 0:00:00.000000");
    EXPECT_EQ(Printed(365), leapYear ? "30 Dec 0:00:00.000000" : "31 Dec 0:00:00.000000");
    // Days past the table stay in December.
    EXPECT_EQ(Printed(999), leapYear ? "664 Dec 0:00:00.000000" : "665 Dec 0:00:00.000000");

    char out[64] = {};
    PrintIRIGtime_BCD_DISCR(0x8123, 0x2359, 0x5998, 0x7654, out);  // no second added
    // The no-signal bit is masked, leaving day 123. January to April take 121 days in a leap year
    // and 120 otherwise, which gives the second or third of May.
    EXPECT_EQ(std::string(out), leapYear ? "2 May 23:59:59.987654" : "3 May 23:59:59.987654");
    // Each nibble counts by its decimal place even above 9: 1500 + 150 + 15 is 1665, and taking
    // off the 335 or 334 days before December gives 1330 or 1331.
    PrintIRIGtime_BCD_DISCR(0x0FFF, 0x9999, 0x9999, 0x9999, out);  // day nibbles past 9: day 1665
    EXPECT_EQ(std::string(out), leapYear ? "1330 Dec 99:99:99.999999" : "1331 Dec 99:99:99.999999");
}

}  // namespace
