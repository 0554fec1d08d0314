// Per-label services of a receive channel, all evaluated by the firmware:
// the lookup table with its torn-read-free reader, the filter table, the
// translation table and its entries, the trigger and interrupt settings, the
// error counter and the channel's interrupt status.
#include "zel_access.h"
#include "vhlzel.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

// There is one word per label, so the functions below reach a slot at 2 * label; label 255 sits at
// offset 510, the last word of the 512 bytes.
constexpr uint32_t kTableWords = 256;
constexpr uint32_t kTableBytes = kTableWords * sizeof(usint);
constexpr uint32_t kTranslationEntryBytes = sizeof(TRANSLATIONENTRY);
constexpr usint kLookupNewData = 0x0001;
constexpr usint kLookupInterrupt = 0x8000;
constexpr uint32_t kLabelCount = 256;

// A lookup entry's layout in the storage mode read from the module.
struct LookupLayout {
    uint32_t words;        // 6 standard, 8 with IRIG time tags
    uint32_t bytes() const { return words * sizeof(usint); }
    // The error count and the status are the last two words of an entry in both layouts. Six words
    // make 12 bytes, with the error count at 8 and the status at 10; eight words make 16 bytes,
    // with them at 12 and 14.
    uint32_t errorCount() const { return bytes() - 4; }  // byte offsets in the entry
    uint32_t status() const { return bytes() - 2; }
};

LookupLayout LookupLayoutOf(usint rcvMode) {
    return (rcvMode & ZEL_RCVMODE_IRIG) ? LookupLayout{sizeof(LOOKUP_IRIG_ZEL) / sizeof(usint)}
                                        : LookupLayout{sizeof(LOOKUP_ZEL) / sizeof(usint)};
}

// The mode is read from the module on each call and not remembered per entry. An entry must
// therefore be read in the storage mode it was allocated in, or the status offset would point at
// another word.
LookupLayout CurrentLookupLayout(int h) { return LookupLayoutOf(ZEL_READ(h, rcv_mode)); }

// Error count and status of a fresh lookup entry.
void InitLookupEntry(int h, uint32_t entry, const LookupLayout& layout, usint status) {
    // Only these two words are written; the data words keep whatever the memory held. That does no
    // harm because a fresh status lacks the new-data bit, and Read_Lkup_Data_Zel returns
    // ZEL_ENODATA as long as that bit is clear.
    ZelWriteWord(h, entry + layout.errorCount(), 0, "lkup_ptr->errorCount");
    ZelWriteWord(h, entry + layout.status(), status, "lkup_ptr->status");
}

// The offset of the lookup table of the channel, or -2 when the register
// names no table inside the allocation area (a table is never at offset 0,
// where nothing is allocated).
int32_t LookupTable(int h, usint channel) {
    // The result is wider than the 16-bit register, so a table offset of 0x8000 or more stays
    // positive and callers can test for an error with a plain "< 0".
    const usint table = ZEL_CHAN_READ(h, channel, rcv_lut);
    if (table == 0 || !ZelInsideAllocArea(table, kTableBytes)) return ZEL_EINVAL;
    return table;
}

// Checks shared by the filter-entry functions: channel, role, table.
int FilterTable(int h, usint channel) {
    // The block check comes first because the register read further down needs a register block to
    // read from. A negative result is an error and a positive one the table's offset, which the
    // entry functions add 2 * label to.
    if (!ZelChannelHasBlock(h, channel)) return ZEL_EBADMASK;
    if (ZEL_READ_AT(h, ch_config, channel) != ZEL_ROLE_RECEIVE) return ZEL_ENOTRCV;
    const usint table = ZEL_CHAN_READ(h, channel, rcv_filter);
    if (table == 0) return ZEL_ENOFILTER;
    if (!ZelInsideAllocArea(table, kTableBytes)) return ZEL_EINVAL;
    return table;
}

// Checks shared by the translation-table functions. The table's channel
// hands its words on to the next one, so both need a register block.
int TranslationChannel(int h, usint channel) {
    // The channel itself is tested against the channel count and its successor for a register
    // block, so the last channel is refused when nothing follows it.
    if (channel >= cardzel[h].max_channels || !ZelChannelHasBlock(h, channel + 1u)) return ZEL_EBADCHAN_XLAT;
    if (ZEL_READ_AT(h, ch_config, channel) != ZEL_ROLE_RECEIVE) return ZEL_ENOTRCV;
    return 0;
}

// A translation entry as written to module memory: `Function`, then the
// operands of the present operations, each 32-bit value low word first.
struct TranslationRecord {
    // The first two words hold the function and each operand takes two more, so the array fits the
    // largest record exactly.
    std::array<usint, 2 * (1 + ZEL_XLAT_MAX_OPERANDS)> words{};
    uint32_t wordCount = 0;
};

struct Operation {
    uint function;
    uint value;
};

// Builds the record; false when more than five operations carry operands.
bool BuildTranslation(const std::array<Operation, 9>& operations, uint skip, TranslationRecord* record) {
    // A zero operand means "operation absent", so an AND with 0 cannot be expressed. With AND
    // 0x00FF00FF and ADD 1, words 0 and 1 take the two function bits, words 2 and 3 are 0x00FF and
    // 0x00FF, words 4 and 5 are 1 and 0, and wordCount is 6.
    uint function = skip ? ZEL_XLAT_SKIP : 0;
    uint32_t operands = 0;
    for (const Operation& op : operations) {
        if (op.value == 0) continue;
        // The limit is tested before the store, which keeps the index inside the array. On false
        // the record is half built, without its function words, and must be discarded.
        if (operands == ZEL_XLAT_MAX_OPERANDS) return false;
        function |= op.function;
        ++operands;
        record->words[2 * operands] = static_cast<usint>(op.value);
        record->words[2 * operands + 1] = static_cast<usint>(op.value >> 16);
    }
    record->words[0] = static_cast<usint>(function);
    record->words[1] = static_cast<usint>(function >> 16);
    record->wordCount = 2 * (operands + 1);
    return true;
}

// Operand order of a translation entry.
std::array<Operation, 9> Operations(uint andValue, uint orValue, uint xorValue, uint addValue, uint subValue,
                                    uint nandValue, uint norValue, uint replaceValue, uint replaceLabel) {
    // Operands are packed without gaps, so their position says nothing about which operation they
    // belong to. Only this fixed order, together with the function bits, ties a value to its
    // operation; changing the order changes the meaning of the stored record.
    return {{{ZEL_XLAT_AND, andValue},
             {ZEL_XLAT_OR, orValue},
             {ZEL_XLAT_XOR, xorValue},
             {ZEL_XLAT_ADD, addValue},
             {ZEL_XLAT_SUBTRACT, subValue},
             {ZEL_XLAT_NAND, nandValue},
             {ZEL_XLAT_NOR, norValue},
             {ZEL_XLAT_REPLACE, replaceValue},
             {ZEL_XLAT_REPLACE_LABEL, replaceLabel}}};
}

void SetConfigBits(int h, usint channel, usint bits) {
    // The register is read back and merged, so the other configuration bits of the channel
    // survive.
    ZEL_CHAN_WRITE(h, channel, config, static_cast<usint>(ZEL_CHAN_READ(h, channel, config) | bits));
}

void ClearConfigBits(int h, usint channel, usint bits) {
    ZEL_CHAN_WRITE(h, channel, config, static_cast<usint>(ZEL_CHAN_READ(h, channel, config) & ~bits));
}

}  // namespace

// ---------------------------------------------------------------------------
// Lookup table.

int Enable_Lkup_Table_Zel(int handlezel, usint channel) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    INSTANCE_ZEL& inst = cardzel[handlezel];
    if (!ZelChannelHasBlock(handlezel, channel)) return ZEL_EBADCHAN_LKUP;
    // The mode is read once, so the layout and the data-only test below are based on the same
    // value.
    const usint rcvMode = ZEL_READ(handlezel, rcv_mode);
    const LookupLayout layout = LookupLayoutOf(rcvMode);
    // The table and its default entry are one allocation of 512 + 12 = 524 bytes, or 528 with IRIG
    // time tags. This test precedes the allocation, whose result is then used without a check of
    // its own.
    if (!ZelHasRoom(inst, kTableBytes + layout.bytes())) return ZEL_ENOROOM_LKUP;
    if (rcvMode & ZEL_RCVMODE_DATA_ONLY) return ZEL_ELKUP_DATAONLY;

    const uint32_t table = static_cast<uint32_t>(ZelAllocate(inst, kTableBytes + layout.bytes()));
    const uint32_t defaultEntry = table + kTableBytes;
    ZEL_CHAN_WRITE(handlezel, channel, rcv_lut, static_cast<usint>(table));
    // The channel now stores into lookup entries instead of its ring.
    ClearConfigBits(handlezel, channel, ZEL_CFG_SEQUENTIAL);
    std::array<usint, kTableWords> slots;
    // Each slot starts out naming the one default entry, so labels without an entry of their own
    // share it. Enter_Lkup_Entry_Zel later redirects single slots.
    slots.fill(static_cast<usint>(defaultEntry));
    ZelWriteWords(handlezel, table, slots.data(), kTableWords, "lkup_table");
    InitLookupEntry(handlezel, defaultEntry, layout, 0);
    return 0;
}

int Enter_Lkup_Entry_Zel(int handlezel, usint channel, uchar label, usint intr) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    INSTANCE_ZEL& inst = cardzel[handlezel];
    // intr becomes the initial status word of the entry as it stands, which is why nothing but 0
    // or the interrupt bit is accepted.
    if (!ZelChannelHasBlock(handlezel, channel) || (intr != 0 && intr != kLookupInterrupt))
        return ZEL_EBAD_LKUPENTRY;
    const LookupLayout layout = CurrentLookupLayout(handlezel);
    if (!ZelHasRoom(inst, layout.bytes())) return ZEL_ENOROOM_LKUPENTRY;
    // The table is looked up before anything is allocated, so a channel without a lookup table
    // costs no module memory.
    const int32_t table = LookupTable(handlezel, channel);
    if (table < 0) return table;

    const uint32_t entry = static_cast<uint32_t>(ZelAllocate(inst, layout.bytes()));
    // Only this label's slot changes. A second call for the same label allocates another entry and
    // makes the slot name the newer one.
    ZelWriteWord(handlezel, static_cast<uint32_t>(table) + 2u * label, static_cast<usint>(entry), "lkup_table[label]");
    InitLookupEntry(handlezel, entry, layout, intr);
    return 0;
}

// Copies the entry twice and accepts it only when both copies agree, so a
// word the firmware stores during the read is never returned torn.
int Read_Lkup_Data_Zel(int handlezel, usint channel, uchar label, usint* msgptr) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    if (!ZelChannelHasBlock(handlezel, channel)) return ZEL_EBADCHAN_LKUPREAD;
    const int32_t table = LookupTable(handlezel, channel);
    if (table < 0) return table;
    // The slot's content comes from module memory and is range-checked before it is followed. A
    // label that was never entered leads to the shared default entry, so its data may stem from
    // another such label.
    const uint32_t entry = ZelReadWord(handlezel, static_cast<uint32_t>(table) + 2u * label, "lkup_table[label]");
    const LookupLayout layout = CurrentLookupLayout(handlezel);
    if (!ZelInsideAllocArea(entry, layout.bytes())) return ZEL_EINVAL;

    // This early test spares the two block reads when nothing new has been stored.
    if (!(ZelReadWord(handlezel, entry + layout.status(), "lkup_ptr->status") & kLookupNewData)) return ZEL_ENODATA;
    // Both buffers have the size of the larger IRIG entry, so either layout fits; only
    // layout.words of them are filled and used.
    std::array<usint, sizeof(LOOKUP_IRIG_ZEL) / sizeof(usint)> first{};
    std::array<usint, sizeof(LOOKUP_IRIG_ZEL) / sizeof(usint)> second{};
    ZelReadWords(handlezel, entry, first.data(), layout.words, "Read_Lkup_Data_Zel");
    ZelReadWords(handlezel, entry, second.data(), layout.words, "Read_Lkup_Data_Zel");
    const uint32_t statusWord = layout.words - 1;
    // The IRIG entry compares all but its status; the standard one also
    // wants the first copy's new-data bit.
    const bool irig = layout.words == sizeof(LOOKUP_IRIG_ZEL) / sizeof(usint);
    if (!irig && !(first[statusWord] & kLookupNewData)) return ZEL_ENODATA;
    // The status is the last word, so comparing statusWord words leaves it out: 7 of 8 words with
    // IRIG, all 6 in the standard layout.
    const uint32_t compared = irig ? statusWord : layout.words;
    // A mismatch is reported as "no data", not as a separate error. The status has not been
    // touched yet, so the new-data bit is still set and the caller can simply try again.
    if (std::memcmp(first.data(), second.data(), compared * sizeof(usint)) != 0) return ZEL_ENODATA;

    // Clearing the low byte marks the entry as read, while the high byte with the interrupt bit
    // stays: 0x8001 becomes 0x8000. Without this write the same data would be delivered again.
    const usint status = ZelReadWord(handlezel, entry + layout.status(), "lkup_ptr->status");
    ZelWriteWord(handlezel, entry + layout.status(), static_cast<usint>(status & 0xFF00), "lkup_ptr->status");
    // The caller's buffer must hold 12 bytes, or 16 in IRIG mode. The status it receives is the
    // one copied before the clearing, so its new-data bit is still set in the standard layout.
    std::memcpy(msgptr, first.data(), layout.bytes());
    return 0;
}

int Read_Lkup_Current_Lbl_Zel(int handlezel, usint channel, uchar* label) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    if (!ZelChannelHasBlock(handlezel, channel)) return ZEL_EBADCHAN_CURLBL;
    // The register holds the offset of a word, not the label itself, so the offset is checked
    // before it is followed. The label is the upper byte of that word: 0xA512 yields 0xA5.
    const usint current = ZEL_CHAN_READ(handlezel, channel, rcv_current);
    if (!ZelInsideBank(current, sizeof(usint))) return ZEL_EINVAL;
    *label = static_cast<uchar>(ZelReadWord(handlezel, current, "rcv_current_ptr[0]") >> 8);
    return 0;
}

// ---------------------------------------------------------------------------
// Filter table.

int Enable_Filter_Table_Zel(int handlezel, usint channel, usint* table_ptr) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    INSTANCE_ZEL& inst = cardzel[handlezel];
    if (!ZelChannelHasBlock(handlezel, channel)) return ZEL_EBADCHAN_FILTER;
    // The pointer argument doubles as a command: this reserved value is compared as an integer and
    // never dereferenced. rcv_filter keeps naming the table, so single entries can still be read
    // and set while filtering is off.
    if (reinterpret_cast<uintptr_t>(table_ptr) == kZelFilterOff) {
        // Filtering off; the table stays allocated.
        ClearConfigBits(handlezel, channel, ZEL_CFG_FILTER);
        return 0;
    }
    // Each enabling call allocates a new table and fills it from table_ptr, which must supply 256
    // words; entries set one by one in an earlier table are not carried over.
    const int32_t table = ZelAllocate(inst, kTableBytes);
    if (table < 0) return ZEL_ENOROOM_FILTER;
    // The translation table uses this same register, so a channel has either a filter table or a
    // translation table in force, and enabling one replaces the offset of the other.
    ZEL_CHAN_WRITE(handlezel, channel, rcv_filter, static_cast<usint>(table));
    SetConfigBits(handlezel, channel, ZEL_CFG_FILTER);
    ZelWriteWords(handlezel, static_cast<uint32_t>(table), table_ptr, kTableWords, "filter_table");
    return 0;
}

int Readback_Filter_Entry_Zel(int handlezel, usint channel, uchar label) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    const int table = FilterTable(handlezel, channel);
    if (table < 0) return table;
    // The entry is returned in the int result itself, as 0 to 65535, which leaves negative values
    // free for errors.
    return ZelReadWord(handlezel, static_cast<uint32_t>(table) + 2u * label, "filter_table[label]");
}

int Set_Filter_Entry_Zel(int handlezel, usint channel, uchar label, usint newentry) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    const int table = FilterTable(handlezel, channel);
    if (table < 0) return table;
    ZelWriteWord(handlezel, static_cast<uint32_t>(table) + 2u * label, newentry, "filter_table[label]");
    return 0;
}

// ---------------------------------------------------------------------------
// Translation table and entries.

int Add_Translation_Entry_Zel(int handlezel, uint ANDvalue, uint ORvalue, uint XORvalue, uint ADDvalue,
                              uint SUBTRACTvalue, uint NANDvalue, uint NORvalue, uint REPLACEvalue,
                              uint REPLACElabelValue, uint Skip, uint* TranslationEntryHandle) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    INSTANCE_ZEL& inst = cardzel[handlezel];
    if (!ZelHasRoom(inst, kTranslationEntryBytes)) return ZEL_ENOROOM_XLATENTRY;
    TranslationRecord record;
    // The record is built before the allocation, so too many operations cost no module memory.
    // That case returns the same code as a lack of room.
    if (!BuildTranslation(Operations(ANDvalue, ORvalue, XORvalue, ADDvalue, SUBTRACTvalue, NANDvalue, NORvalue,
                                     REPLACEvalue, REPLACElabelValue),
                          Skip, &record))
        return ZEL_ENOROOM_XLATENTRY;
    // The full entry size is reserved however few operands are present, so
    // Alter_Translation_Entry_Zel can later write a longer record in the same place.
    const uint32_t entry = static_cast<uint32_t>(ZelAllocate(inst, kTranslationEntryBytes));
    *TranslationEntryHandle = entry;
    ZelWriteWords(handlezel, entry, record.words.data(), record.wordCount, "translation_entry");
    return 0;
}

int Alter_Translation_Entry_Zel(int handlezel, uint ANDvalue, uint ORvalue, uint XORvalue, uint ADDvalue,
                                uint SUBTRACTvalue, uint NANDvalue, uint NORvalue, uint REPLACEvalue,
                                uint REPLACElabelValue, uint Skip, uint TranslationEntryHandle) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    TranslationRecord record;
    // The arguments describe the whole new entry; nothing is merged with the old one, and an
    // operation passed as 0 is dropped from it.
    if (!BuildTranslation(Operations(ANDvalue, ORvalue, XORvalue, ADDvalue, SUBTRACTvalue, NANDvalue, NORvalue,
                                     REPLACEvalue, REPLACElabelValue),
                          Skip, &record))
        return ZEL_ENOROOM_XLATENTRY;
    // Entries live in the allocation area; a handle outside it names none.
    if (!ZelInsideAllocArea(TranslationEntryHandle, kTranslationEntryBytes)) return ZEL_EINVAL;
    // Only wordCount words are written. A shorter record leaves old operand words behind it, but
    // the new function words carry no bits for them.
    ZelWriteWords(handlezel, TranslationEntryHandle, record.words.data(), record.wordCount, "translation_entry");
    return 0;
}

int Map_Label_To_Translation_Entry_Zel(int handlezel, usint channel, uint label, uint TranslationEntryHandle) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    if (const int rc = TranslationChannel(handlezel, channel)) return rc;
    const usint table = ZEL_CHAN_READ(handlezel, channel, rcv_filter);
    if (table == 0) return ZEL_ENOXLAT;
    // The label is a full uint here, unlike the uchar labels elsewhere, so it needs its own range
    // check to keep the write inside the table.
    if (!ZelInsideAllocArea(table, kTableBytes) || label >= kLabelCount) return ZEL_EINVAL;
    // The handle is the entry's offset as returned by Add_Translation_Entry_Zel. Several labels
    // may be given the same handle and then share one entry, so altering it affects them all.
    ZelWriteWord(handlezel, table + 2u * label, static_cast<usint>(TranslationEntryHandle), "xlat_table[label]");
    return 0;
}

int Enable_Translation_Table_Zel(int handlezel, usint channel) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    INSTANCE_ZEL& inst = cardzel[handlezel];
    if (const int rc = TranslationChannel(handlezel, channel)) return rc;
    // The next channel sends the translated words on, so it must already be configured as a
    // transmitter. Nothing is allocated or switched before this is known.
    if (ZEL_READ_AT(handlezel, ch_config, channel + 1) != ZEL_ROLE_TRANSMIT) return ZEL_ENOTXMT;
    const int32_t table = ZelAllocate(inst, kTableBytes);
    if (table < 0) return ZEL_ENOROOM_XLAT;
    ZEL_CHAN_WRITE(handlezel, channel, rcv_filter, static_cast<usint>(table));
    SetConfigBits(handlezel, channel, ZEL_CFG_TRANSLATE);
    // The bit is set on both channels of the pair, since the receiver and the transmitter each
    // have their own config register.
    SetConfigBits(handlezel, channel + 1, ZEL_CFG_TRANSLATE);
    // Zero names no entry, so each label starts unmapped until Map_Label_To_Translation_Entry_Zel
    // fills its slot.
    std::array<usint, kTableWords> empty{};
    ZelWriteWords(handlezel, static_cast<uint32_t>(table), empty.data(), kTableWords, "xlat_table");
    return 0;
}

// ---------------------------------------------------------------------------
// Error counter, status, triggers and conditions.

int Read_Rcvd_Error_Cnt_Zel(int handlezel, usint channel) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    if (!ZelChannelHasBlock(handlezel, channel)) return ZEL_EBADCHAN_ERRCNT;
    return ZEL_CHAN_READ(handlezel, channel, rcv_err_cnt);
}

int Clear_Rcvd_Error_Cnt_Zel(int handlezel, usint channel) { return Set_Rcvd_Error_Cnt_Zel(handlezel, channel, 0); }

int Set_Rcvd_Error_Cnt_Zel(int handlezel, usint channel, usint value) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    if (!ZelChannelHasBlock(handlezel, channel)) return ZEL_EBADCHAN_ERRCNT;
    ZEL_CHAN_WRITE(handlezel, channel, rcv_err_cnt, value);
    return 0;
}

int Read_Channel_Status_Zel(int handlezel, usint channel) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    if (!ZelChannelHasBlock(handlezel, channel)) return ZEL_EBADCHAN_STATUS;
    // The channel's bit must leave the busy state before the status is read and cleared, for
    // channel 3 the mask 0x0008. If the wait fails, its code is returned and the status stays
    // untouched.
    if (const int rc = ZelAwaitNotBusy(handlezel, static_cast<usint>(1u << channel))) return rc;
    const usint status = ZEL_CHAN_READ(handlezel, channel, int_status);
    // Reading consumes the status: a second call returns 0 unless something new was stored. When
    // it is already 0, the write is skipped.
    if (status != 0) ZEL_CHAN_WRITE(handlezel, channel, int_status, 0);
    return status;
}

int Set_Label_Trigger_Zel(int handlezel, usint channel, uchar label) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    if (!ZelChannelHasBlock(handlezel, channel)) return ZEL_EBADCHAN_LBLTRIG;
    // This trigger needs both the config bit and the label register. The interval and word-count
    // triggers below write only their register and touch no config bit.
    SetConfigBits(handlezel, channel, ZEL_CFG_LABEL_TRIGGER);
    ZEL_CHAN_WRITE(handlezel, channel, rcv_lbl_trig, label);
    return 0;
}

int Set_Rcv_Interval_Trig_Zel(int handlezel, usint channel, usint interval) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    if (!ZelChannelHasBlock(handlezel, channel)) return ZEL_EBADCHAN_INTRVL;
    ZEL_CHAN_WRITE(handlezel, channel, rcv_intrvl, interval);
    return 0;
}

int Set_Rcv_Word_Cnt_Trig_Zel(int handlezel, usint channel, usint count) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    if (!ZelChannelHasBlock(handlezel, channel)) return ZEL_EBADCHAN_CNTTRIG;
    ZEL_CHAN_WRITE(handlezel, channel, rcv_cnt_trig, count);
    return 0;
}

int Set_Interrupt_Cond_Zel(int handlezel, usint channel, usint condition) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    if (!ZelChannelHasBlock(handlezel, channel)) return ZEL_EBADCHAN_INTCOND;
    // An interrupt condition is refused when the card has no interrupt number, whereas
    // Set_Trigger_Cond_Zel has no such requirement.
    if (cardzel[handlezel].intnum == 0) return ZEL_ENOINT;
    const usint old = ZEL_CHAN_READ(handlezel, channel, int_trig_cond);
    // One register holds both conditions, the interrupt's in the low byte and the trigger's in the
    // high byte. With 0x0304 stored, condition 0x08 gives 0x0308. condition must stay within
    // 0x00FF to leave the trigger half as it was.
    ZEL_CHAN_WRITE(handlezel, channel, int_trig_cond, static_cast<usint>((old & 0xFF00) | condition));
    return 0;
}

int Set_Trigger_Cond_Zel(int handlezel, usint channel, usint condition) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    if (!ZelChannelHasBlock(handlezel, channel)) return ZEL_EBADCHAN_TRIGCOND;
    const usint old = ZEL_CHAN_READ(handlezel, channel, int_trig_cond);
    // This is the counterpart for the high byte: with 0x0304 stored, condition 0x08 gives 0x0804
    // and the interrupt half 0x04 is kept.
    ZEL_CHAN_WRITE(handlezel, channel, int_trig_cond, static_cast<usint>((condition << 8) | (old & 0x00FF)));
    return 0;
}
