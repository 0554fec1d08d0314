// Lookup, filter and translation tables, triggers, conditions, error
// counters and channel status, on a simulated module; the torn lookup read
// on a Rimo box, whose emulator sees each read.
#include "SimulatedModule.h"
#include "Zel429Boards.h"

#include <array>
#include <cstdint>
#include <vector>

namespace {

using namespace img;

// Lookup, filter and translation tables hold one 16-bit word per label, so 256 labels take 2 * 256
// = 512 bytes, and the word of a label lies at table + 2 * label.
constexpr uint32_t kTableBytes = 512;

// ---------------------------------------------------------------------------
// Lookup table.

TEST_F(SimulatedModule, LookupTablePointsEveryLabelAtTheDefaultEntry) {
    // Bit 0x0020 selects ring storage. Enabling the lookup table must clear it and keep bit
    // 0x0001, hence 0x01 below.
    SetChan(0, kConfig, 0x21);
    // The fill reaches past the table (2 to 513), the default entry (514 to 525) and the label's
    // own entry (526 to 537), so a zero found there later was written by the call under test.
    for (uint32_t o = 0; o < 600; o += 2) SetWord(o, 0xEEEE);
    ASSERT_EQ(Allocator(), 2u);

    ASSERT_EQ(Enable_Lkup_Table_Zel(handle, 0), 0);
    // The table takes the first free offset, 2, and the default entry follows directly at 2 + 512
    // = 514.
    const uint32_t table = 2, defaultEntry = table + kTableBytes;
    EXPECT_EQ(Chan(0, kRcvLut), table);
    EXPECT_EQ(Chan(0, kConfig), 0x01) << "the channel leaves ring storage";
    for (uint32_t label = 0; label < 256; ++label) ASSERT_EQ(Word(table + 2 * label), defaultEntry) << label;
    EXPECT_EQ(Word(defaultEntry + 8), 0) << "errorCount";
    EXPECT_EQ(Word(defaultEntry + 10), 0) << "status";
    // A standard entry is six words, 12 bytes, which moves the allocator from 514 to 526.
    EXPECT_EQ(Allocator(), defaultEntry + 12);

    // Giving a label its own entry redirects one table word, here at 2 + 2 * 7 = 16; the
    // neighbouring label 8 must still lead to the default entry.
    ASSERT_EQ(Enter_Lkup_Entry_Zel(handle, 0, 7, 0x8000), 0);
    const uint32_t own = defaultEntry + 12;
    EXPECT_EQ(Word(table + 2 * 7), own);
    EXPECT_EQ(Word(table + 2 * 8), defaultEntry);
    EXPECT_EQ(Word(own + 8), 0);
    EXPECT_EQ(Word(own + 10), 0x8000) << "interrupt request kept in the status";
    EXPECT_EQ(Allocator(), own + 12);

    // Label 7 already has its own entry. A second request is refused before anything is allocated,
    // so the allocator stays at 538.
    EXPECT_EQ(Enter_Lkup_Entry_Zel(handle, 0, 7, 1), ZEL_EBAD_LKUPENTRY);
    EXPECT_EQ(Allocator(), own + 12);
}

TEST_F(SimulatedModule, LookupEntriesFollowTheStorageMode) {
    // Both mode bits are set, 0x01 and 0x10: data-only storage must be refused even when IRIG time
    // tags are selected with it.
    SetWord(kRcvMode, 0x11);  // data only, IRIG time tags
    EXPECT_EQ(Enable_Lkup_Table_Zel(handle, 0), ZEL_ELKUP_DATAONLY);
    EXPECT_EQ(Allocator(), 2u) << "nothing allocated";

    SetWord(kRcvMode, 0x10);
    // Covers both 16-byte IRIG entries created below, at 514 and 530.
    for (uint32_t o = 514; o < 560; o += 2) SetWord(o, 0xEEEE);
    ASSERT_EQ(Enable_Lkup_Table_Zel(handle, 0), 0);
    EXPECT_EQ(Word(514 + 12), 0) << "IRIG entry: errorCount at +12";
    EXPECT_EQ(Word(514 + 14), 0) << "IRIG entry: status at +14";
    // Offset +10 is the status in a standard entry but time-tag data in an IRIG entry. The
    // surviving fill value shows that the standard layout was not applied.
    EXPECT_EQ(Word(514 + 10), 0xEEEE);
    EXPECT_EQ(Allocator(), 514u + 16);
    ASSERT_EQ(Enter_Lkup_Entry_Zel(handle, 0, 1, 0), 0);
    // Two entries of 16 bytes, the default one and that of label 1, end at 514 + 32 = 546.
    EXPECT_EQ(Allocator(), 514u + 32);
}

// Without a table the lookup functions would address the first 512 bytes of
// module memory, where the first ring lies.
TEST_F(SimulatedModule, LookupWithoutTableIsRefused) {
    // With a table offset of 0, label 3 would lead to a plausible entry at 0x1357, so a missing
    // check would not show up as a bad address. The pattern also reveals stray writes.
    for (uint32_t o = 0; o < kTableBytes; o += 2) SetWord(o, 0x1357);
    usint out[8] = {};
    EXPECT_EQ(Enter_Lkup_Entry_Zel(handle, 1, 3, 0), ZEL_EINVAL);
    EXPECT_EQ(Read_Lkup_Data_Zel(handle, 1, 3, out), ZEL_EINVAL);
    for (uint32_t o = 0; o < kTableBytes; o += 2) ASSERT_EQ(Word(o), 0x1357) << o;
}

// The entry size in words includes the status, which is the last word: 6 words give 12 bytes, 8
// words give 16.
struct LookupCase {
    const char* name;
    usint rcvMode;
    uint32_t words;
};

class LookupRead : public SimulatedModule, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(LookupRead, HandsOutEachNewWordOnce) {
    const LookupCase& c = GetParam();
    SetWord(kRcvMode, c.rcvMode);
    // The mode has to be set before this call, because the entry size is taken from it when
    // entries are allocated.
    ASSERT_EQ(Enable_Lkup_Table_Zel(handle, 4), 0);
    ASSERT_EQ(Enter_Lkup_Entry_Zel(handle, 4, 0x21, 0x8000), 0);
    const uint32_t entry = Word(Chan(4, kRcvLut) + 2 * 0x21);
    // The firmware stores a word: data, time tag, error count, new-data bit.
    for (uint32_t i = 0; i + 1 < c.words; ++i) SetWord(entry + 2 * i, static_cast<uint16_t>(0x1100 + i));
    // The status offset follows from the entry size: +10 for six words, +14 for eight.
    const uint32_t status = entry + 2 * (c.words - 1);
    // 0x8000 is the interrupt request kept from the set-up and 0x0001 the new-data bit. The reader
    // hands out this value as it was before clearing the low byte.
    SetWord(status, 0x8001);

    std::array<usint, 8> out{};
    ASSERT_EQ(Read_Lkup_Data_Zel(handle, 4, 0x21, out.data()), 0);
    for (uint32_t i = 0; i + 1 < c.words; ++i) EXPECT_EQ(out[i], 0x1100 + i) << i;
    EXPECT_EQ(out[c.words - 1], 0x8001);
    EXPECT_EQ(Word(status), 0x8000) << "the low byte is cleared, the interrupt request stays";

    // The marker shows that a read without new data leaves the caller's buffer alone.
    out.fill(0xDEAD);
    EXPECT_EQ(Read_Lkup_Data_Zel(handle, 4, 0x21, out.data()), ZEL_ENODATA);
    EXPECT_EQ(out[0], 0xDEAD);
}

INSTANTIATE_TEST_SUITE_P(Modes, LookupRead,
                         ::testing::Values(LookupCase{"Standard", 0x00, 6}, LookupCase{"Irig", 0x10, 8}),
                         [](const ::testing::TestParamInfo<LookupCase>& i) { return std::string(i.param.name); });

TEST_F(SimulatedModule, CurrentLabelIsTheHighByteOfTheFirmwaresWord) {
    SetWord(0xFA08, 0x5A00);
    // The register holds the address of a word, not the label: 0xFA08 leads to 0x5A00, whose high
    // byte is the label 0x5A.
    SetChan(4, kRcvCurrent, 0xFA08);
    uchar label = 0;
    ASSERT_EQ(Read_Lkup_Current_Lbl_Zel(handle, 4, &label), 0);
    EXPECT_EQ(label, 0x5A);
    SetChan(4, kRcvCurrent, 0xFFFF);  // a word there would end past the bank
    EXPECT_EQ(Read_Lkup_Current_Lbl_Zel(handle, 4, &label), ZEL_EINVAL);
}

// A model that rewrites the entry's data between the reader's two copies.
class TearingModel : public vhlsim::Arinc429Model {
public:
    using Arinc429Model::Arinc429Model;
    // Zero means not armed, so reads made during set-up are not counted.
    uint32_t entry = 0;
    bool tear = false;
    unsigned copies = 0;
    void onRead(uint32_t offset, uint32_t length) override {
        Arinc429Model::onRead(offset, length);
        // Counts reads of a whole standard entry, 12 bytes from its start. Single-word reads, such
        // as one of the status, do not disturb the count.
        if (entry == 0 || offset != entry || length != 12) return;
        // The count advances whether or not tear is set, and the change happens at exactly the
        // second copy. The first copy then holds the old word at +2 and the second 0xBEEF, which
        // the reader must notice.
        if (++copies == 2 && tear) setWord(entry + 2, 0xBEEF);
    }
};

TEST_F(Zel429Box, LookupReadRefusesAnEntryChangedDuringTheRead) {
    // The box keeps a raw pointer to its model, so the old one is unplugged before the assignment
    // to models[0] destroys it.
    box->plugModel(0, nullptr);
    auto tearing = std::make_unique<TearingModel>(box->image(0), box->imageSize(0));
    // Taken before the move, which leaves tearing empty. The object itself stays where it is, so
    // the reference remains valid and still gives access to the derived members.
    TearingModel& m = *tearing;
    models[0] = std::move(tearing);
    box->plugModel(0, &m);

    const int h = Init_Module_Zel(kBox, 0, 0x3FF, 0);
    ASSERT_GE(h, 0);
    ASSERT_EQ(Enable_Lkup_Table_Zel(h, 2), 0);
    ASSERT_EQ(Enter_Lkup_Entry_Zel(h, 2, 9, 0), 0);
    usint sync = 0;  // writes get no reply: a read behind them makes sure the box has them
    ASSERT_EQ(Vhl_Peek_WORD_Zel(h, 0, &sync), 0);
    // This is the address of the table word for label 9, 18 bytes into the table; the word read
    // from it on the next line is the entry's address and arms the model.
    const uint32_t entry = box->readWord(0, vhlsim::a429::channelRegister(2, vhlsim::a429::kRcvLut)) + 2 * 9;
    m.entry = box->readWord(0, entry);
    for (uint32_t i = 0; i < 5; ++i) box->writeWord(0, m.entry + 2 * i, static_cast<uint16_t>(0x2200 + i));
    // The new-data bit is set after the five data words are in place, as +10 is the status of a
    // standard entry.
    box->writeWord(0, m.entry + 10, 0x0001);

    usint out[6] = {};
    m.tear = true;
    EXPECT_EQ(Read_Lkup_Data_Zel(h, 2, 9, out), ZEL_ENODATA);
    EXPECT_EQ(box->readWord(0, m.entry + 10), 0x0001) << "a refused read leaves the new-data bit";

    m.tear = false;
    // Restarts the count for the second read, so that its copies are numbered from one again.
    m.copies = 0;
    ASSERT_EQ(Read_Lkup_Data_Zel(h, 2, 9, out), 0);
    EXPECT_EQ(out[0], 0x2200);
    EXPECT_EQ(out[1], 0xBEEF) << "the word the firmware stored last";
    // The reader clears the status with a write that gets no reply. Without this peek the check
    // below could look before the box has taken it.
    ASSERT_EQ(Vhl_Peek_WORD_Zel(h, 0, &sync), 0);
    EXPECT_EQ(box->readWord(0, m.entry + 10), 0);
}

// ---------------------------------------------------------------------------
// Filter table.

TEST_F(SimulatedModule, FilterTableIsCopiedAndSwitched) {
    std::vector<usint> filter(256);
    for (usint i = 0; i < 256; ++i) filter[i] = static_cast<usint>(0x4000 | i);
    SetChan(1, kConfig, 0x0021);

    ASSERT_EQ(Enable_Filter_Table_Zel(handle, 1, filter.data()), 0);
    EXPECT_EQ(Chan(1, kRcvFilter), 2);
    // Filtering adds bit 0x0200 and, unlike the lookup table, leaves ring storage (0x0020) on.
    EXPECT_EQ(Chan(1, kConfig), 0x0221);
    EXPECT_EQ(Word(2), 0x4000);
    EXPECT_EQ(Word(2 + 2 * 255), 0x40FF);
    EXPECT_EQ(Allocator(), 2u + kTableBytes);

    EXPECT_EQ(Readback_Filter_Entry_Zel(handle, 1, 0x80), 0x4080);
    ASSERT_EQ(Set_Filter_Entry_Zel(handle, 1, 0x80, 0x0007), 0);
    EXPECT_EQ(Word(2 + 2 * 0x80), 0x0007);

    // This pointer value is the request to switch filtering off and must not be dereferenced.
    // Going through uintptr_t zero-extends it where pointers have 64 bits, rather than giving all
    // ones.
    usint* const off = reinterpret_cast<usint*>(static_cast<uintptr_t>(0xFFFFFFFFu));
    ASSERT_EQ(Enable_Filter_Table_Zel(handle, 1, off), 0);
    EXPECT_EQ(Chan(1, kConfig), 0x0021) << "filtering off";
    EXPECT_EQ(Allocator(), 2u + kTableBytes) << "nothing allocated";
    // Switching off changes the configuration bit but not the table register, so entries can still
    // be read back.
    EXPECT_EQ(Readback_Filter_Entry_Zel(handle, 1, 0x80), 0x0007) << "the table stays";
}

TEST_F(SimulatedModule, FilterEntryRefusals) {
    EXPECT_EQ(Readback_Filter_Entry_Zel(handle, 10, 0), ZEL_EBADMASK);
    EXPECT_EQ(Set_Filter_Entry_Zel(handle, 10, 0, 1), ZEL_EBADMASK);
    EXPECT_EQ(Readback_Filter_Entry_Zel(handle, 2, 0), ZEL_ENOTRCV) << "channel 2 transmits";
    EXPECT_EQ(Set_Filter_Entry_Zel(handle, 1, 0, 1), ZEL_ENOFILTER);
    // 63800 + 512 = 64312, beyond the limit of 64000, so a register value that is set but unusable
    // is told apart from a missing table.
    SetChan(1, kRcvFilter, 63800);  // a table there would end past the allocation area
    EXPECT_EQ(Set_Filter_Entry_Zel(handle, 1, 0, 1), ZEL_EINVAL);
}

// ---------------------------------------------------------------------------
// Translation.

TEST_F(SimulatedModule, TranslationEntryHoldsThePresentOperandsInTableOrder) {
    for (uint32_t o = 2; o < 100; o += 2) SetWord(o, 0xEEEE);
    uint entry = 0;
    // A zero operand counts as absent, so this record has one operand. It is stored as an
    // operation word, a zero word, then the operand with its low half first.
    ASSERT_EQ(Add_Translation_Entry_Zel(handle, 0x0000FF00, 0, 0, 0, 0, 0, 0, 0, 0, 1, &entry), 0);
    EXPECT_EQ(entry, 2u);
    const std::vector<uint16_t> andSkip = {0x0801, 0x0000, 0xFF00, 0x0000, 0xEEEE};
    for (size_t i = 0; i < andSkip.size(); ++i) EXPECT_EQ(Word(entry + 2 * i), andSkip[i]) << i;
    // An entry reserves 24 bytes however few it uses: 4 for the two leading words and 20 for up to
    // five operands of 4 bytes.
    EXPECT_EQ(Allocator(), 2u + 24);

    // NAND's bit is below XOR's, but its operand comes after XOR's.
    ASSERT_EQ(Add_Translation_Entry_Zel(handle, 0, 0x11112222, 0x33334444, 0, 0, 0x55556666, 0, 0, 0, 0, &entry), 0);
    EXPECT_EQ(entry, 26u);
    const std::vector<uint16_t> three = {0x000E, 0, 0x2222, 0x1111, 0x4444, 0x3333, 0x6666, 0x5555};
    for (size_t i = 0; i < three.size(); ++i) EXPECT_EQ(Word(entry + 2 * i), three[i]) << i;

    // Six operands would need 4 + 6 * 4 = 28 bytes, more than the 24 reserved.
    EXPECT_EQ(Add_Translation_Entry_Zel(handle, 1, 2, 3, 4, 5, 6, 0, 0, 0, 0, &entry), ZEL_ENOROOM_XLATENTRY);
    EXPECT_EQ(Allocator(), 2u + 48) << "six operands allocate nothing";

    // Rewrites the second entry, at 26, in place. With one operand the new record ends at 33, so
    // the word at 34 is left over from the old one.
    ASSERT_EQ(Alter_Translation_Entry_Zel(handle, 0, 0, 0, 0, 0, 0, 0, 0, 0x000000AB, 0, 26), 0);
    EXPECT_EQ(Word(26), 0x0200);
    EXPECT_EQ(Word(30), 0x00AB);
    EXPECT_EQ(Word(34), 0x4444) << "words behind the new record stay";
    // 64000 - 23 = 63977, and 24 bytes from there end one byte past the limit.
    EXPECT_EQ(Alter_Translation_Entry_Zel(handle, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64000 - 23), ZEL_EINVAL);
}

TEST_F(SimulatedModule, TranslationTableOnAReceiverBeforeATransmitter) {
    // Translation passes words from a receiver to the channel numbered one higher, so both are
    // checked: 0 fails on its neighbour, 2 on itself, 9 for lack of a neighbour.
    EXPECT_EQ(Enable_Translation_Table_Zel(handle, 0), ZEL_ENOTXMT) << "channel 1 receives";
    EXPECT_EQ(Enable_Translation_Table_Zel(handle, 2), ZEL_ENOTRCV);
    EXPECT_EQ(Enable_Translation_Table_Zel(handle, 9), ZEL_EBADCHAN_XLAT) << "no channel 10 to pass words to";
    EXPECT_EQ(Map_Label_To_Translation_Entry_Zel(handle, 1, 5, 0x1234), ZEL_ENOXLAT);

    for (uint32_t o = 2; o < 2 + kTableBytes; o += 2) SetWord(o, 0xEEEE);
    SetChan(1, kConfig, 0x0001);
    SetChan(2, kConfig, 0x0004);
    ASSERT_EQ(Enable_Translation_Table_Zel(handle, 1), 0);
    // The translation table is held in the same register as a filter table, so a channel has one
    // or the other.
    EXPECT_EQ(Chan(1, kRcvFilter), 2);
    EXPECT_EQ(Chan(1, kConfig), 0x0801);
    // Bit 0x0800 is set on the transmitter as well as on the receiver, with their other
    // configuration bits kept.
    EXPECT_EQ(Chan(2, kConfig), 0x0804);
    for (uint32_t o = 2; o < 2 + kTableBytes; o += 2) ASSERT_EQ(Word(o), 0) << o;
    EXPECT_EQ(Allocator(), 2u + kTableBytes);

    // Table words have 16 bits, so 0x0001ABCD is stored as 0xABCD. Label 255 is the last slot, at
    // 2 + 510 = 512.
    ASSERT_EQ(Map_Label_To_Translation_Entry_Zel(handle, 1, 255, 0x0001ABCD), 0);
    EXPECT_EQ(Word(2 + 2 * 255), 0xABCD);
    EXPECT_EQ(Map_Label_To_Translation_Entry_Zel(handle, 1, 256, 0x1234), ZEL_EINVAL);
    EXPECT_EQ(Word(2 + 2 * 256), 0) << "nothing written behind the table";
}

// ---------------------------------------------------------------------------
// Triggers, conditions, counters and status.

TEST_F(SimulatedModule, ConditionsShareOneRegister) {
    // The high byte holds the trigger condition and the low byte the interrupt condition. Each
    // setter must keep the other's half: 0x3400 becomes 0x3412, then 0x0512.
    SetChan(5, kIntTrigCond, 0x3400);
    ASSERT_EQ(Set_Interrupt_Cond_Zel(handle, 5, 0x12), 0);
    EXPECT_EQ(Chan(5, kIntTrigCond), 0x3412);
    ASSERT_EQ(Set_Trigger_Cond_Zel(handle, 5, 0x05), 0);
    EXPECT_EQ(Chan(5, kIntTrigCond), 0x0512);

    // With no interrupt number on the handle, an interrupt condition is refused and the register
    // keeps its value.
    cardzel[handle].intnum = 0;
    EXPECT_EQ(Set_Interrupt_Cond_Zel(handle, 5, 0x01), ZEL_ENOINT);
    EXPECT_EQ(Chan(5, kIntTrigCond), 0x0512);

    SetChan(5, kConfig, 0x0001);
    ASSERT_EQ(Set_Label_Trigger_Zel(handle, 5, 0x77), 0);
    // A label trigger needs both the label in its register and the enabling bit 0x0080 in the
    // configuration.
    EXPECT_EQ(Chan(5, kConfig), 0x0081);
    EXPECT_EQ(Chan(5, kRcvLblTrig), 0x77);
    ASSERT_EQ(Set_Rcv_Interval_Trig_Zel(handle, 5, 1000), 0);
    EXPECT_EQ(Chan(5, kRcvIntrvl), 1000);
    ASSERT_EQ(Set_Rcv_Word_Cnt_Trig_Zel(handle, 5, 42), 0);
    EXPECT_EQ(Chan(5, kRcvCntTrig), 42);

    ASSERT_EQ(Set_Rcvd_Error_Cnt_Zel(handle, 5, 9), 0);
    EXPECT_EQ(Read_Rcvd_Error_Cnt_Zel(handle, 5), 9);
    ASSERT_EQ(Clear_Rcvd_Error_Cnt_Zel(handle, 5), 0);
    EXPECT_EQ(Chan(5, kRcvErrCnt), 0);
}

TEST_F(SimulatedModule, ChannelStatusWaitsForItsBusyBitOnly) {
    SetChan(3, kIntStatus, 0x0055);
    // The busy word has one bit per channel: 0x0010 is 1 << 4, while channel 3 would be 0x0008, so
    // channel 3 is read without waiting.
    SetWord(kIntStatusBusy, 0x0010);  // channel 4 busy
    EXPECT_EQ(Read_Channel_Status_Zel(handle, 3), 0x55);
    EXPECT_EQ(Chan(3, kIntStatus), 0) << "cleared after reading";

    SetChan(4, kIntStatus, 0x0066);
    // Nothing clears the busy bit on this module, so the read runs into its timeout. The status
    // must then stay uncleared, or the event would be lost.
    EXPECT_EQ(Read_Channel_Status_Zel(handle, 4), ZEL_ETIMEOUT) << "the firmware never finishes";
    EXPECT_EQ(Chan(4, kIntStatus), 0x66);
}

// A simulated module passes channel 10 through its range check, but has no
// register block 10: every function refuses it with its bad-channel code.
TEST_F(SimulatedModule, ChannelTenHasNoRegisterBlock) {
    usint words[8] = {};
    uchar label = 0;
    struct Row {
        const char* call;
        int result;
        int expected;
    };
    // The calls run in order while the array is being initialised, before the first comparison, so
    // one wrong code does not keep the others from being tried.
    const Row rows[] = {
        {"Enable_Lkup_Table", Enable_Lkup_Table_Zel(handle, 10), ZEL_EBADCHAN_LKUP},
        {"Enter_Lkup_Entry", Enter_Lkup_Entry_Zel(handle, 10, 1, 0), ZEL_EBAD_LKUPENTRY},
        {"Read_Lkup_Data", Read_Lkup_Data_Zel(handle, 10, 1, words), ZEL_EBADCHAN_LKUPREAD},
        {"Read_Lkup_Current_Lbl", Read_Lkup_Current_Lbl_Zel(handle, 10, &label), ZEL_EBADCHAN_CURLBL},
        {"Enable_Filter_Table", Enable_Filter_Table_Zel(handle, 10, words), ZEL_EBADCHAN_FILTER},
        {"Map_Label_To_Translation_Entry", Map_Label_To_Translation_Entry_Zel(handle, 10, 1, 2), ZEL_EBADCHAN_XLAT},
        {"Read_Rcvd_Error_Cnt", Read_Rcvd_Error_Cnt_Zel(handle, 10), ZEL_EBADCHAN_ERRCNT},
        {"Set_Rcvd_Error_Cnt", Set_Rcvd_Error_Cnt_Zel(handle, 10, 1), ZEL_EBADCHAN_ERRCNT},
        {"Read_Channel_Status", Read_Channel_Status_Zel(handle, 10), ZEL_EBADCHAN_STATUS},
        {"Set_Label_Trigger", Set_Label_Trigger_Zel(handle, 10, 1), ZEL_EBADCHAN_LBLTRIG},
        {"Set_Rcv_Interval_Trig", Set_Rcv_Interval_Trig_Zel(handle, 10, 1), ZEL_EBADCHAN_INTRVL},
        {"Set_Rcv_Word_Cnt_Trig", Set_Rcv_Word_Cnt_Trig_Zel(handle, 10, 1), ZEL_EBADCHAN_CNTTRIG},
        {"Set_Interrupt_Cond", Set_Interrupt_Cond_Zel(handle, 10, 1), ZEL_EBADCHAN_INTCOND},
        {"Set_Trigger_Cond", Set_Trigger_Cond_Zel(handle, 10, 1), ZEL_EBADCHAN_TRIGCOND},
    };
    for (const Row& r : rows) EXPECT_EQ(r.result, r.expected) << r.call;
    // The refused calls that would set up a table must not have used up module memory.
    EXPECT_EQ(Allocator(), 2u);
}

}  // namespace
