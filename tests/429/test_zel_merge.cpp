// Merged receive mode on a module simulated in host memory, the 429
// firmware model storing into its image: ring placement and wrap, filter
// and condition registers, the four readers, counts and status, the handle
// checks of every merged call and the calls without handle.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "SimulatedModule.h"
#include "firmware/Arinc429Model.h"
#include "vhlzel.h"

namespace {

// Sets bits 8 and 9 only; the channels these tests receive on, 0 to 2, stay clear of them.
constexpr usint kXmt89 = 0x300;

// The number appears in the low byte and again from bit 8 up, so a lost, doubled or reordered word
// can be told from its value: word 5 is 0x5A000505. Values stay distinct below 65536.
uint32_t Seq(unsigned i) { return 0x5A000000u | i << 8 | (i & 0xFF); }

// Common form of a received entry, so that the results of both readers can be compared with the
// same code.
struct Entry {
    uint32_t word;
    uint16_t status;
};

// The library and the firmware model work on the same image: the library writes registers and
// reads entries there, and the model stores received words into it. Tests also set registers
// directly through SetWord and the host's bookkeeping through cardzel[handle].
class SimulatedMerge : public SimulatedModule {
protected:
    SimulatedMerge() : SimulatedModule(kXmt89) {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimulatedModule::SetUp());
        // Has to follow the base class's SetUp, which provides the image the model is built on.
        model = std::make_unique<vhlsim::Arinc429Model>(image, ZEL_BANK_SIZE);
        model->raiseInterrupt = [this] { ++raised; };
    }
    void TearDown() override {
        // The model goes before the base class tears down, since it works on the base's image.
        model.reset();
        SimulatedModule::TearDown();
    }
    // Merged mode with a ring of n entries; receivers 0 to 2 running.
    void MergedMode(usint n, usint wrap) {
        // The storage mode comes first, then the ring, and the channels start last, so that no
        // word arrives before there is a ring to take it.
        ASSERT_EQ(Set_Global_Storage_Mode_Zel(handle, 2), 0);
        ASSERT_EQ(Setup_Merge_Mode_Zel(handle, n, wrap), 0);
        for (usint ch = 0; ch < 3; ++ch) ASSERT_EQ(Start_Channel_Zel(handle, ch), 0);
        model->step();
    }
    // Words 0..count-1 (numbered on), channel by channel 0, 1, 2 in turn.
    void Deliver(unsigned count) {
        // The number also selects the channel and runs on across calls: Deliver(7) followed by
        // Deliver(5) sends words 0 to 6, then 7 to 11. It advances even when a full ring drops the
        // word, so the result of receive is not checked.
        for (unsigned i = 0; i < count; ++i, ++next) model->receive(next % 3, Seq(next));
    }
    std::vector<Entry> Fast(usint want, int* overwritten) {
        // An entry takes five words: data high, data low, two words not compared here, and the
        // status. The extra five words keep the pattern, so there is always one to check behind
        // the last entry, even when all the wanted entries arrive.
        std::vector<usint> buf(5 * static_cast<size_t>(want) + 5, 0xEEEE);
        const int n = Read_Next_Merge_Fast_Zel(handle, want, buf.data(), overwritten);
        EXPECT_GE(n, 0);
        std::vector<Entry> out;
        for (int i = 0; i < n; ++i)
            out.push_back({static_cast<uint32_t>(buf[5 * i]) << 16 | buf[5 * i + 1], buf[5 * i + 4]});
        // A negative return has already failed the test above; the clamp to 0 keeps it from
        // becoming an index outside the buffer.
        EXPECT_EQ(buf[5 * static_cast<size_t>(std::max(n, 0))], 0xEEEE) << "no word past the entries taken";
        return out;
    }
    std::vector<Entry> Buffered(usint want, int* overwritten) {
        std::vector<SEQ_DATA> buf(want + 1u);
        const int n = Read_Next_Merge_Data_Zel(handle, want, reinterpret_cast<usint*>(buf.data()), overwritten);
        EXPECT_GE(n, 0);
        std::vector<Entry> out;
        for (int i = 0; i < n; ++i) out.push_back({static_cast<uint32_t>(buf[i].DataHi) << 16 | buf[i].DataLo, buf[i].Status});
        return out;
    }
    // Valid only for words sent by Deliver, since the channel is worked out from the number: word
    // 4 came in on channel 1 and must have status 0x0181. The size is asserted first so the loop
    // can't run past the end.
    static void ExpectSequence(const std::vector<Entry>& got, unsigned first, unsigned count) {
        ASSERT_EQ(got.size(), count);
        for (unsigned i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].word, Seq(first + i));
            EXPECT_EQ(got[i].status, ((first + i) % 3) << 8 | 0x81) << "channel id and good status";
        }
    }

    std::unique_ptr<vhlsim::Arinc429Model> model;
    // Number of the next word to send; a test that starts over with a new ring has to set it back
    // to 0 itself.
    unsigned next = 0;
    // Interrupts the model has raised since the fixture was built.
    unsigned raised = 0;
};

// An entry takes 10 bytes, or 14 with IRIG time, and the end register names the last byte: 1000 +
// 100 * 10 gives 1000 to 1999 and the next free byte 2000. The start is rounded up to a multiple
// of eight. A ring may end exactly at 64000; from 63008 it would reach 64008 and is refused.
TEST_F(SimulatedMerge, SetUpPlacesTheRingAfterTheAllocator) {
    struct Case {
        const char* name;
        uint32_t dataptr;
        usint entries;
        bool irig;
        usint wrap;
        int rc;
        uint16_t start, end;
        uint32_t dataptrAfter;
    };
    const Case cases[] = {
        {"aligned", 1000, 100, false, 1, 0, 1000, 1999, 2000},
        {"padded to eight bytes", 1002, 100, false, 0, 0, 1008, 2007, 2008},
        {"IRIG entries of 14 bytes", 1000, 100, true, 1, 0, 1000, 2399, 2400},
        {"ending at the allocation area's end", 63000, 100, false, 0, 0, 63000, 63999, 64000},
        {"past the allocation area", 63008, 100, false, 0, -442, 0, 0, 63008},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetWord(img::kGlbStart, 0);
        SetWord(img::kGlbEnd, 0);
        // The wrap bit 0x40 starts out opposite to what the case asks for, so it has to be changed
        // each time while bit 9 has to survive. The nines below show whether the counters are
        // really cleared.
        SetWord(img::kGlbConfig, c.wrap ? 0x0200 : 0x0240);
        SetWord(img::kGlbCount, 9);
        SetWord(img::kGlbErrCnt, 9);
        SetWord(img::kGlbIntStatus, 9);
        // The entry size follows this register; the handle's own copy, mrcv_mode, is not touched
        // here.
        SetWord(img::kRcvMode, c.irig ? 0x12 : 0x02);
        cardzel[handle].dataptr = c.dataptr;
        ASSERT_EQ(Setup_Merge_Mode_Zel(handle, c.entries, c.wrap), c.rc);
        EXPECT_EQ(cardzel[handle].dataptr, c.dataptrAfter);
        // A refused set-up must leave everything alone: no ring address, the old counters and an
        // unmoved allocator.
        if (c.rc != 0) {
            EXPECT_EQ(Word(img::kGlbStart), 0);
            EXPECT_EQ(Word(img::kGlbCount), 9);
            continue;
        }
        EXPECT_EQ(Word(img::kGlbStart), c.start);
        EXPECT_EQ(Word(img::kGlbEnd), c.end);
        EXPECT_EQ(cardzel[handle].mergestart, c.start);
        EXPECT_EQ(cardzel[handle].mergeend, c.end);
        // Index 10 of the per-channel arrays belongs to the merged ring, as does bit 10 in the
        // interrupt and busy registers.
        EXPECT_EQ(cardzel[handle].cur_read_ptr[10], c.start);
        EXPECT_EQ(cardzel[handle].labelsInRcvBuffer[10], c.entries);
        EXPECT_EQ(Word(img::kGlbConfig), c.wrap ? 0x0240 : 0x0200) << "only the wrap bit changes";
        EXPECT_EQ(Word(img::kGlbCount), 0);
        EXPECT_EQ(Word(img::kGlbErrCnt), 0);
        EXPECT_EQ(Word(img::kGlbIntStatus), 0);
    }
}

TEST_F(SimulatedMerge, FilterTableIsWrittenOrSwitchedOff) {
    std::vector<usint> table(256);
    // All 256 values differ, so an entry written to the wrong place is noticed.
    for (usint i = 0; i < 256; ++i) table[i] = static_cast<usint>(i * 3 + 1);
    SetWord(img::kGlbConfig, 0x02C0);
    cardzel[handle].dataptr = 1000;
    // This address is a marker that switches the filter off, not a table to read.
    ASSERT_EQ(Enable_Merge_Filter_Table_Zel(handle, reinterpret_cast<usint*>(static_cast<uintptr_t>(0xFFFFFFFFu))), 0);
    EXPECT_EQ(Word(img::kGlbConfig), 0x00C0) << "off clears only bit 9";
    EXPECT_EQ(cardzel[handle].dataptr, 1000u) << "and allocates nothing";

    ASSERT_EQ(Enable_Merge_Filter_Table_Zel(handle, table.data()), 0);
    EXPECT_EQ(Word(img::kGlbConfig), 0x02C0);
    EXPECT_EQ(Word(img::kGlbFilter), 1000);
    // 256 entries of two bytes take 512 bytes, so the allocator moves from 1000 to 1512.
    EXPECT_EQ(cardzel[handle].dataptr, 1512u);
    for (usint i = 0; i < 256; ++i) ASSERT_EQ(Word(1000 + 2 * i), table[i]) << i;

    // 63490 + 512 is 64002, past the end of the allocation area at 64000. The filter register
    // keeps pointing at the table written before.
    cardzel[handle].dataptr = 63490;
    EXPECT_EQ(Enable_Merge_Filter_Table_Zel(handle, table.data()), -443);
    EXPECT_EQ(cardzel[handle].dataptr, 63490u);
    EXPECT_EQ(Word(img::kGlbFilter), 1000);
}

// Interrupt and trigger conditions share one register, the interrupt's in the low byte and the
// trigger's in the high byte. Each setter must keep the other's half: 0x05 written over 0x3412
// gives 0x0512.
TEST_F(SimulatedMerge, TriggerAndConditionRegisters) {
    struct Case {
        const char* name;
        std::function<int()> call;
        uint32_t reg;
        uint16_t before, after;
    };
    const Case cases[] = {
        {"interrupt condition keeps the trigger byte", [&] { return Set_Merge_Intr_Cond_Zel(handle, 0x12); },
         img::kGlbIntTrigCond, 0x3400, 0x3412},
        {"trigger condition keeps the interrupt byte", [&] { return Set_Merge_Trig_Cond_Zel(handle, 0x05); },
         img::kGlbIntTrigCond, 0x3412, 0x0512},
        {"label trigger sets config bit 7", [&] { return Set_Merge_Label_Trigger_Zel(handle, 0x47); }, img::kGlbConfig,
         0x0240, 0x02C0},
        {"interval", [&] { return Set_Merge_Interval_Trig_Zel(handle, 1234); }, img::kGlbIntrvl, 0, 1234},
        {"word count", [&] { return Set_Merge_Word_Cnt_Trig_Zel(handle, 77); }, img::kGlbCntTrig, 0, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetWord(c.reg, c.before);
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(Word(c.reg), c.after);
    }
    EXPECT_EQ(Word(img::kGlbLblTrig), 0x47);
    // With interrupt number 0 on the handle, an interrupt condition is refused before the register
    // is written.
    cardzel[handle].intnum = 0;
    SetWord(img::kGlbIntTrigCond, 0x3400);
    EXPECT_EQ(Set_Merge_Intr_Cond_Zel(handle, 0x12), -53);
    EXPECT_EQ(Word(img::kGlbIntTrigCond), 0x3400);
}

// Words of three channels land in one ring in arrival order, each tagged
// with its channel; both readers take them once and in order.
TEST_F(SimulatedMerge, ChannelsShareOneRingInArrivalOrder) {
    MergedMode(20, 1);
    Deliver(7);
    EXPECT_EQ(Read_Merge_Rcvd_Word_Cnt_Zel(handle), 7);
    // Starts at a value the reader doesn't return here, so the 0 below shows that the call wrote
    // it.
    int overwritten = 7;
    ExpectSequence(Fast(4, &overwritten), 0, 4);
    EXPECT_EQ(overwritten, 0);
    ExpectSequence(Fast(10, &overwritten), 4, 3);
    EXPECT_TRUE(Fast(10, &overwritten).empty());
    // The status is the fifth word of a 10-byte entry, at byte 8. The fast reader takes entries by
    // a non-zero status and zeroes it afterwards, which is why its next call finds nothing.
    for (unsigned i = 0; i < 7; ++i) EXPECT_EQ(Word(Word(img::kGlbStart) + 10 * i + 8), 0) << "status handed back";

    // The host-buffer reader keeps its own counters over the same ring.
    Deliver(5);
    overwritten = 7;
    const std::vector<Entry> all = Buffered(30, &overwritten);
    // The seven words the fast reader took come again along with the five new ones. Their statuses
    // are already zero, so only the data words are compared.
    ASSERT_EQ(all.size(), 12u);
    for (unsigned i = 0; i < 12; ++i) EXPECT_EQ(all[i].word, Seq(i)) << i;
    EXPECT_EQ(overwritten, 0);
    EXPECT_TRUE(Buffered(30, &overwritten).empty());
}

TEST_F(SimulatedMerge, RingWrapsOnlyWhenAsked) {
    struct Case {
        const char* name;
        usint wrap;
        unsigned stored;
        uint16_t currentEntry;  // entries past the start
        uint16_t wrapped;
    };
    const Case cases[] = {
        {"wrapping", 1, 6, 2, 0x4000},
        {"stopping at the end", 0, 4, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases run in one fixture, so the numbering and the wraparound flag left by the
        // first have to be reset. The second ring is placed behind the first one, hence start is
        // read anew.
        next = 0;
        SetWord(img::kGlbWraparound, 0);
        MergedMode(4, c.wrap);
        const uint16_t start = Word(img::kGlbStart);
        Deliver(6);
        EXPECT_EQ(Word(img::kGlbCount), c.stored);
        // When wrapping, words 4 and 5 go into slots 0 and 1 and the pointer stands at slot 2.
        // Otherwise they are dropped, and the pointer stays just past the fourth and last slot.
        EXPECT_EQ(Word(img::kGlbCurrent), start + 10 * c.currentEntry);
        EXPECT_EQ(Word(img::kGlbWraparound), c.wrapped);
        // The oldest entries were overwritten when wrapping: slot 0 holds word 4.
        EXPECT_EQ(Word(start + 2), c.wrap ? Seq(4) & 0xFFFF : Seq(0) & 0xFFFF);
    }
}

// 120 words through 50 slots leave the last 50. Asked for 80, the fast reader stops after one
// round, and it reports 0 for overwritten although 70 words were lost; the host-buffer reader is
// the one that tells of an overrun.
TEST_F(SimulatedMerge, FastReaderTakesAtMostTheRing) {
    MergedMode(50, 1);
    Deliver(120);  // every status of the ring is set
    int overwritten = 7;
    const std::vector<Entry> got = Fast(80, &overwritten);
    EXPECT_EQ(got.size(), 50u);
    EXPECT_EQ(overwritten, 0);
    EXPECT_EQ(cardzel[handle].cur_read_ptr[10], Word(img::kGlbStart)) << "came round to the start";

    SetWord(img::kRcvMode, 0x12);
    // The mode is kept twice, in the module's register and in the handle; both are set so that
    // they agree. The refusal comes before overwritten is written.
    cardzel[handle].mrcv_mode = 0x12;
    overwritten = 7;
    usint buf[10];
    EXPECT_EQ(Read_Next_Merge_Fast_Zel(handle, 1, buf, &overwritten), -469) << "no 14-byte entries";
    EXPECT_EQ(overwritten, 7);
}

// Of 15 words in 10 slots, 0 to 4 are gone. The reader has to begin at the oldest survivor, word 5
// in slot 5, and go round the end to word 14.
TEST_F(SimulatedMerge, HostBufferReaderReportsAnOverrun) {
    MergedMode(10, 1);
    Deliver(15);
    int overwritten = 7;
    ExpectSequence(Buffered(40, &overwritten), 5, 10);
    EXPECT_EQ(overwritten, -1);
}

// The IRIG reader looks for the Nios firmware before it looks at the mode, so the first code
// changes from -470 to -469 once the flag is set. The mode is then switched to show the plain
// reader refusing in turn.
TEST_F(SimulatedMerge, ReadersRefuseTheOtherTimeTagMode) {
    MergedMode(10, 1);
    usint buf[64];
    int overwritten = 0;
    EXPECT_EQ(Read_Next_Merge_Data_IRIG_Zel(handle, 1, buf, &overwritten), -470) << "no Nios firmware";
    cardzel[handle].isNiosProcessor = 1;
    EXPECT_EQ(Read_Next_Merge_Data_IRIG_Zel(handle, 1, buf, &overwritten), -469);
    cardzel[handle].mrcv_mode = 0x12;
    EXPECT_EQ(Read_Next_Merge_Data_Zel(handle, 1, buf, &overwritten), -469);
}

// IRIG entries through the polling reader: eight words per entry, the
// eighth untouched; and through the host buffer.
TEST_F(SimulatedMerge, IrigEntries) {
    ASSERT_EQ(Set_Global_Storage_Mode_Zel(handle, 2), 0);
    // Adds the IRIG bit 0x10 to merged mode 2. It has to be set before the ring is set up, or the
    // ring would be sized for 10-byte entries.
    SetWord(img::kRcvMode, 0x12);
    cardzel[handle].mrcv_mode = 0x12;
    cardzel[handle].isNiosProcessor = 1;
    ASSERT_EQ(Setup_Merge_Mode_Zel(handle, 3, 1), 0);
    ASSERT_EQ(Start_Channel_Zel(handle, 1), 0);
    model->setIrigTimeTag({0x0123, 0x2359, 0x5998, 0x7654});
    for (unsigned i = 0; i < 4; ++i) ASSERT_TRUE(model->receive(1, Seq(i)));

    usint buf[8 * 4];
    std::fill(std::begin(buf), std::end(buf), 0xEEEE);
    int overwritten = 7;
    // This reader goes by slot, not by age: it starts at slot 0, which holds the newest word, 3,
    // followed by words 1 and 2. It leaves overwritten alone.
    ASSERT_EQ(Read_Next_Merge_Data_IRIG1_Zel(handle, 4, buf, &overwritten), 3) << "the ring holds three";
    EXPECT_EQ(overwritten, 7);
    for (unsigned i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const usint* e = buf + 8 * i;
        const unsigned seq = i == 0 ? 3 : i;  // slot 0 was overwritten by word 3
        EXPECT_EQ(static_cast<uint32_t>(e[0]) << 16 | e[1], Seq(seq));
        // Words 2 to 5 carry the time tag in the order it was given to the model, and word 6 the
        // status with channel 1 in the high byte. Those seven words are the ring's 14 bytes.
        EXPECT_EQ(e[2], 0x0123);
        EXPECT_EQ(e[5], 0x7654);
        EXPECT_EQ(e[6], 0x0181);
        EXPECT_EQ(e[7], 0xEEEE);
    }
    EXPECT_EQ(Read_Next_Merge_Data_IRIG1_Zel(handle, 4, buf, &overwritten), 0) << "statuses were cleared";
}

TEST_F(SimulatedMerge, StatusWaitsForTheBusyBitWithABound) {
    MergedMode(10, 1);
    ASSERT_EQ(Set_Merge_Intr_Cond_Zel(handle, 0x01), 0);
    model->step();
    Deliver(2);
    // The condition 0x01 raises one interrupt for each stored word.
    EXPECT_EQ(raised, 2u);
    EXPECT_NE(Word(img::kChanInt) & 0x400, 0) << "merged ring pending in chan_int";
    EXPECT_EQ(Read_Merge_Status_Zel(handle), 0x01);
    EXPECT_EQ(Word(img::kGlbIntStatus), 0) << "cleared after reading";

    // Nothing clears the busy bit during the call, so the read must give up with -1038 instead of
    // waiting forever. It must not clear the status then, or the conditions in it would be lost.
    SetWord(img::kIntStatusBusy, 0x0400);
    SetWord(img::kGlbIntStatus, 0x05);
    EXPECT_EQ(Read_Merge_Status_Zel(handle), -1038);
    EXPECT_EQ(Word(img::kGlbIntStatus), 0x05) << "left for the next read";
    SetWord(img::kIntStatusBusy, 0x0003);  // other channels' busy bits do not hold it
    EXPECT_EQ(Read_Merge_Status_Zel(handle), 0x05);
}

TEST_F(SimulatedMerge, CountsAndTheirClearing) {
    MergedMode(10, 1);
    Deliver(4);
    // The words delivered carry no errors, so the error count is set by hand.
    SetWord(img::kGlbErrCnt, 3);
    EXPECT_EQ(Read_Merge_Rcvd_Word_Cnt_Zel(handle), 4);
    EXPECT_EQ(Read_Merge_Error_Cnt_Zel(handle), 3);
    int overwritten = 0;
    // Reading first makes the handle remember a word count, so the check for 0 below means
    // something. Register and remembered count must be cleared together, as the host-buffer reader
    // keeps its place by counting.
    ASSERT_EQ(Buffered(10, &overwritten).size(), 4u);
    EXPECT_EQ(Clear_Merge_Word_Count_Zel(handle), 0);
    EXPECT_EQ(Word(img::kGlbCount), 0);
    EXPECT_EQ(cardzel[handle].lastCountRead[10], 0);
}

TEST_F(SimulatedMerge, DmaShadowOfASimulatedModuleFailsWithoutData) {
    MergedMode(10, 1);
    Deliver(2);
    // After a failed load the read still returns 0; only the count of 0 tells the caller that
    // there is no data.
    EXPECT_NE(Load_DmaShadowBuffer_Merge_Zel(handle), 0) << "no kernel device to transfer from";
    usint buf[50];
    usint n = 7;
    EXPECT_EQ(Read_DmaShadowBuffer_Merge_Zel(handle, 10, buf, &n), 0);
    EXPECT_EQ(n, 0) << "nothing loaded, nothing handed out";
}

TEST_F(SimulatedMerge, EveryCallChecksItsHandle) {
    usint buf[64] = {};
    usint n = 0;
    int overwritten = 0;
    const std::vector<std::function<int(int)>> calls = {
        [&](int h) { return Setup_Merge_Mode_Zel(h, 10, 1); },
        [&](int h) { return Set_Merge_Label_Trigger_Zel(h, 1); },
        [&](int h) { return Set_Merge_Interval_Trig_Zel(h, 1); },
        [&](int h) { return Set_Merge_Word_Cnt_Trig_Zel(h, 1); },
        [&](int h) { return Set_Merge_Intr_Cond_Zel(h, 1); },
        [&](int h) { return Set_Merge_Trig_Cond_Zel(h, 1); },
        [&](int h) { return Enable_Merge_Filter_Table_Zel(h, buf); },
        [&](int h) { return Read_Next_Merge_Data_Zel(h, 1, buf, &overwritten); },
        [&](int h) { return Read_Next_Merge_Data_IRIG_Zel(h, 1, buf, &overwritten); },
        [&](int h) { return Read_Next_Merge_Data_IRIG1_Zel(h, 1, buf, &overwritten); },
        [&](int h) { return Read_Next_Merge_Fast_Zel(h, 1, buf, &overwritten); },
        [&](int h) { return Read_Merge_Rcvd_Word_Cnt_Zel(h); },
        [&](int h) { return Read_Merge_Error_Cnt_Zel(h); },
        [&](int h) { return Read_Merge_Status_Zel(h); },
        [&](int h) { return Clear_Merge_Word_Count_Zel(h); },
        [&](int h) { return Load_DmaShadowBuffer_Merge_Zel(h); },
        [&](int h) { return Read_DmaShadowBuffer_Merge_Zel(h, 1, buf, &n); },
    };
    // Any slot other than the fixture's own handle will do: it lies inside the table but isn't
    // open. The other bad values lie outside the table.
    const int released = handle == 0 ? 1 : 0;
    for (int bad : {-1, 257, 100000, released}) {
        SCOPED_TRACE(bad);
        for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i](bad), -33) << "call " << i;
    }
}

// Without a handle argument the calls use the global g_handlezel, so it must be set first. The
// results match those of the calls with a handle, including the rounding of 1002 up to 1008.
TEST_F(SimulatedMerge, CallsWithoutHandleActOnTheCurrentHandle) {
    g_handlezel = handle;
    ASSERT_EQ(Set_Global_Storage_Mode(2), 0);
    cardzel[handle].dataptr = 1002;
    ASSERT_EQ(Setup_Merge_Mode(5, 1), 0);
    EXPECT_EQ(Word(img::kGlbStart), 1008);
    ASSERT_EQ(Set_Merge_Trig_Cond(0x07), 0);
    EXPECT_EQ(Word(img::kGlbIntTrigCond) >> 8, 0x07);
    ASSERT_EQ(Start_Channel(0), 0);
    model->step();
    ASSERT_TRUE(model->receive(0, Seq(0)));
    EXPECT_EQ(Read_Merge_Rcvd_Word_Cnt(), 1);
    usint buf[10];
    int overwritten = 7;
    // Two entries are asked for but one was received, so the fast reader returns 1.
    EXPECT_EQ(Read_Next_Merge_Fast(2, buf, &overwritten), 1);
    EXPECT_EQ(Clear_Merge_Word_Count(), 0);
    EXPECT_EQ(Read_Merge_Rcvd_Word_Cnt(), 0);
    // The last slot of the table, so the refusal comes from the slot being closed, not from its
    // number being out of range.
    g_handlezel = 256;  // not open
    EXPECT_EQ(Read_Merge_Status(), -33);
    EXPECT_EQ(Load_DmaShadowBuffer_Merge(), -33);
}

}  // namespace
