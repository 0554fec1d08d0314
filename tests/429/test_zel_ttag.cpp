// Time-tagged transmit: the ring's set-up and room check, the writer's ring
// arithmetic on a simulated module, and end to end on a simulated board,
// where the transmitter model sends the entries in time-tag order to a
// wired receiver.
#include "SimulatedModule.h"
#include "Zel429Boards.h"

#include <chrono>
#include <vector>

namespace {


// Splits data word and time tag into 16-bit halves, high half first. An entry is five words or 10
// bytes: data at 0 and 2, tag at 4 and 6, status at 8. The default status does not have 0xFF in
// its low byte, the mark of a sent entry, so the entry counts as waiting.
SEQ_DATA Entry(uint32_t word, uint32_t tag, usint status = 0x0001) {
    return {static_cast<usint>(word >> 16), static_cast<usint>(word), static_cast<usint>(tag >> 16),
            static_cast<usint>(tag), status};
}

class TimeTagRing : public SimulatedModule {
protected:
    // Ten words, so the map takes 20 bytes behind the ring. The last one is not zero, so a copy
    // that stops short would show.
    std::vector<usint> map = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0x55AA};
};

TEST_F(TimeTagRing, SetUpPlacesRingAndMapAndSelectsTheMode) {
    struct Case {
        usint flag;
        uint16_t mode;
    };
    // Mode 4 is set in each case, and of the flags tried only 8 is added to it: 4 + 8 = 12. Flag 1
    // leaves no trace.
    for (const Case& c : {Case{0, 4}, Case{8, 12}, Case{1, 4}}) {
        SCOPED_TRACE(c.flag);
        // Each pass starts from the same free offset. Without this the second would start at
        // 50022, where another ring no longer fits.
        cardzel[handle].dataptr = 2;
        // Values other than zero, so that the set-up can be seen to clear both registers.
        SetWord(img::kGlbCount, 9);
        SetWord(img::kGlbIntStatus, 9);
        ASSERT_EQ(Setup_Ttag_Mode_Zel(handle, c.flag, map.data()), 0);
        EXPECT_EQ(Word(img::kGlbStart), 2);
        // The end is the last byte of the ring: 2 + 5,000 * 10 - 1 = 50001. The map follows at
        // 50002 and ends at 50022.
        EXPECT_EQ(Word(img::kGlbEnd), 50001);
        EXPECT_EQ(Word(img::kGlbFilter), 50002);
        EXPECT_EQ(Allocator(), 50022u);
        for (unsigned i = 0; i < map.size(); ++i) EXPECT_EQ(Word(50002 + 2 * i), map[i]) << i;
        EXPECT_EQ(Word(img::kLastWritten), 2);
        EXPECT_EQ(Word(img::kGlbCount), 0);
        EXPECT_EQ(Word(img::kGlbIntStatus), 0);
        EXPECT_EQ(Word(img::kRcvMode), c.mode);
        EXPECT_EQ(cardzel[handle].mrcv_mode, c.mode);
        EXPECT_EQ(cardzel[handle].nextTTagEntry, 2u);
        EXPECT_EQ(cardzel[handle].mergeend, 50001);
    }
}

// Ring and map must end within the allocation area, below the registers
// and within the 16 bits of glb_end.
TEST_F(TimeTagRing, SetUpRefusesWhatDoesNotFit) {
    // The highest start that fits: 13980 + 50,000 + 20 = 64,000. One byte more is refused below.
    cardzel[handle].dataptr = 13980;
    ASSERT_EQ(Setup_Ttag_Mode_Zel(handle, 0, map.data()), 0);
    EXPECT_EQ(Word(img::kGlbEnd), 63979);
    EXPECT_EQ(Allocator(), 64000u);
    for (DWORD_PTR at : {DWORD_PTR{13981}, DWORD_PTR{20000}, DWORD_PTR{64000}}) {
        SCOPED_TRACE(at);
        cardzel[handle].dataptr = at;
        // Cleared first, so that a reset requested by the refused call would show up in the
        // register.
        SetWord(img::kSoftReset, 0);
        EXPECT_EQ(Setup_Ttag_Mode_Zel(handle, 0, map.data()), -442);
        EXPECT_EQ(Allocator(), at);
        EXPECT_EQ(Word(img::kGlbStart), 13980) << "the registers keep the ring set up before";
        EXPECT_EQ(Word(img::kSoftReset), 0);
    }
}

// 5,001 appends to a fresh ring write 5,000 and wrap; the last is written
// only once the module marked slot 0 sent.
TEST_F(TimeTagRing, WriterWrapsOnlyOverSentEntries) {
    cardzel[handle].dataptr = 2;
    ASSERT_EQ(Setup_Ttag_Mode_Zel(handle, 0, map.data()), 0);
    std::vector<SEQ_DATA> entries;
    for (uint32_t i = 0; i < 5001; ++i) entries.push_back(Entry(0x01000000u + i, 1000 + i));
    int added = -1;
    ASSERT_EQ(Add_TTAG_Data_Zel(handle, entries.data(), 5001, &added), 0);
    EXPECT_EQ(added, 5000);
    // 2 + 5,000 * 10 = 50002, one past the last slot.
    EXPECT_EQ(Word(img::kLastWritten), 50002) << "ten bytes per entry before the first wrap";
    EXPECT_EQ(Word(2 + 10 * 4999 + 2), static_cast<uint16_t>(0x01000000u + 4999));
    EXPECT_EQ(cardzel[handle].isTTagDataWrapped, 1);

    SEQ_DATA last = Entry(0x02000000u, 9999);
    ASSERT_EQ(Add_TTAG_Data_Zel(handle, &last, 1, &added), 0);
    EXPECT_EQ(added, 0) << "slot 0 not sent yet";
    // Offset 8 is the status word of slot 0. Its low byte 0xFF frees the slot, even with other
    // bits set in the high byte.
    SetWord(2 + 8, 0x12FF);  // the module's mark
    ASSERT_EQ(Add_TTAG_Data_Zel(handle, &last, 1, &added), 0);
    EXPECT_EQ(added, 1);
    EXPECT_EQ(Word(2), 0x0200);
    EXPECT_EQ(Word(2 + 6), 9999);
    // The new entry's status replaces the mark, so slot 0 is waiting again and the writer moves on
    // to slot 1.
    EXPECT_EQ(Word(2 + 8), 0x0001);
    EXPECT_EQ(Word(img::kLastWritten), 50002) << "no longer counted after the wrap";
    ASSERT_EQ(Add_TTAG_Data_Zel(handle, &last, 1, &added), 0);
    EXPECT_EQ(added, 0) << "slot 1 not sent yet";

    // Starts from -1 to show that an empty request succeeds and still writes the count.
    added = -1;
    EXPECT_EQ(Add_TTAG_Data_Zel(handle, &last, 0, &added), 0);
    EXPECT_EQ(added, 0);
}

TEST_F(TimeTagRing, BadHandles) {
    SEQ_DATA e = Entry(1, 1);
    int added = 7;
    // Below the range, above it, and a number next to the open handle that is not open itself. The
    // count keeps its 7, as a bad handle is refused before the output is touched.
    for (int bad : {-1, 257, handle + 1}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Setup_Ttag_Mode_Zel(bad, 0, map.data()), -33);
        EXPECT_EQ(Add_TTAG_Data_Zel(bad, &e, 1, &added), -33);
        EXPECT_EQ(added, 7);
    }
}

// End to end on a simulated board: module 0 sends from its time-tag ring on
// channel 4, wired to receive channel 0 of module 4.
class LocalTimeTagged : public Zel429Local {};

TEST_F(LocalTimeTagged, EntriesArriveInTimeTagOrder) {
    Plug(0);
    PlugTransmitter(0, 4, Plug(4), {0});

    const int hTx = OpenTransmitter(kDev, 0, 4);
    ASSERT_GE(hTx, 0);
    const int hRx = Init_Module_Zel(kDev, 4, 1 << 0, 0);
    ASSERT_GE(hRx, 0);
    ASSERT_EQ(Setup_Receive_Channel_Zel(hRx, 0, 1, 50), 0);
    // The receiver runs before the transmitter starts, so the first entry cannot be missed.
    ASSERT_EQ(Start_Channel_Zel(hRx, 0), 0);

    std::vector<usint> map = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    ASSERT_EQ(Setup_Ttag_Mode_Zel(hTx, 0, map.data()), 0);
    // Tags are absolute times on the module's clock, so they are built from its current time.
    uint now = 0;
    ASSERT_EQ(Get_Time_Tag_Zel(hTx, &now), 0);
    // Written out of order; sent by their tags (microseconds of the module).
    const std::vector<SEQ_DATA> entries = {Entry(0xC3000003u, now + 60000), Entry(0xC1000001u, now + 20000),
                                           Entry(0xC0000000u, now), Entry(0xC2000002u, now + 40000)};
    int added = 0;
    ASSERT_EQ(Add_TTAG_Data_Zel(hTx, const_cast<SEQ_DATA*>(entries.data()), 4, &added), 0);
    ASSERT_EQ(added, 4);
    // Started only when all four entries are in the ring, so the order of arrival comes from the
    // tags and not from the order of writing.
    ASSERT_EQ(Start_Channel_Zel(hTx, 4), 0);

    std::vector<SEQ_DATA> got;
    int overwritten = 0;
    // A fatal failure inside the helper would only leave the helper, hence the wrapper. The read
    // call takes plain words, so the batch of five-word entries is cast.
    ASSERT_NO_FATAL_FAILURE(ReadEntries(got, 4, std::chrono::seconds(10), [&](SEQ_DATA* batch, usint room) {
        return Read_Next_Data_Zel(hRx, 0, room, reinterpret_cast<usint*>(batch), &overwritten);
    }));
    ASSERT_EQ(got.size(), 4u);
    for (usint i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Sorted by tag, entry i carries 0xC000 + 0x100 * i and i: the third one written comes
        // first, the first one last.
        EXPECT_EQ(got[i].DataHi, 0xC000 + 0x100 * i);
        EXPECT_EQ(got[i].DataLo, i);
        if (i > 0) {
            // The halves are joined before comparing, as the low half alone can wrap between two
            // entries. Equal tags are accepted.
            EXPECT_GE(static_cast<uint32_t>(got[i].TimeTagHi) << 16 | got[i].TimeTagLo,
                      static_cast<uint32_t>(got[i - 1].TimeTagHi) << 16 | got[i - 1].TimeTagLo);
        }
    }
    // Slots are in the order of writing, not of sending. Each status word lies at ring start + 10
    // * i + 8, and only its low byte holds the sent mark.
    for (unsigned i = 0; i < 4; ++i) {
        usint status = 0;
        ASSERT_EQ(Vhl_Peek_WORD_Zel(hTx, static_cast<usint>(Word(0, img::kGlbStart) + 10 * i + 8), &status), 0);
        EXPECT_EQ(status & 0xFF, 0xFF) << "marked sent: " << i;
    }
}

}  // namespace
