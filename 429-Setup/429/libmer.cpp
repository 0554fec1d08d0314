// Merged receive mode: the one ring into which every receive channel of the
// module stores, its trigger and interrupt conditions and label filter, the
// readers (through the host buffer of ring 10, by polling the entries'
// status words, and through the DMA shadow buffer of a local board), and
// the calls without handle.
//
// The module hands entries over by their status words: it clears an
// entry's status, writes the body and sets status bit 0 last. The polling
// and DMA readers clear the status of every entry they take; the read
// position R (`cur_read_ptr[10]`) is theirs, the host-buffer readers keep
// the counters of the ring reader.
#include "zel_access.h"
#include "zel_rcv.h"
#include "deviceio.h"
#include "vhlzel.h"

#include <algorithm>
#include <cstdint>

namespace {

// Index of the merged ring in the per-channel tables of INSTANCE_ZEL, which lets the shared ring
// reader serve it like an ordinary channel.
constexpr int kMerged = ZEL_MERGED_CHANNEL;
constexpr usint kEntryStandard = sizeof(SEQ_DATA);
constexpr usint kEntryIrig = sizeof(SEQ_DATA_IRIG);
// The caller's slot per entry is eight words, of which the polling IRIG reader fills the first
// seven.
constexpr usint kEntryIrigCallerWords = 8;
constexpr uint32_t kFilterBytes = 512;
constexpr uint32_t kFilterWords = kFilterBytes / 2;
// The DMA loader rounds the read position down to this multiple; since the ring starts on one,
// rounding can't reach below the ring.
constexpr uint32_t kRingAlignment = 8;

constexpr usint kCfgWrapAround = 0x0040;
constexpr usint kCfgLabelTrigger = 0x0080;
constexpr usint kCfgFilter = 0x0200;
constexpr usint kBusyMerged = 0x0400;
constexpr usint kWrapped = 0x4000;
// Covers kWrapped and bit 15, so that both are cleared together when the DMA loader returns to the
// ring's start.
constexpr usint kWrapBits = 0xC000;
constexpr usint kEntryNew = 0x0001;

// The DMA shadow: at most 4,096 bytes per transfer.
constexpr uint32_t kDmaBlockBytes = 4096;
// 409 entries of 5 words make 2045 words. The read position lies at most 3 words past the aligned
// block start, so the last word taken is at most number 2048, exactly what 4,096 bytes hold.
constexpr uint32_t kDmaBlockLastWord = 2045;  // index + 2045 words: 409 entries after the read position
constexpr uint32_t kEntryWords = kEntryStandard / 2;
constexpr uint32_t kStatusWord = 4;

const char* const kStatusName = "((struct SEQ_DATA *) card_dataptr)->Status";
const char* const kIrigStatusName = "((struct SEQ_DATA_IRIG *) card_dataptr)->Status";
const char* const kBodyName = "card_dataptr[0]";

// Looks at the host's copy of the mode, whereas Setup_Merge_Mode_Zel takes the entry size from the
// module's rcv_mode register.
bool IrigMode(int h) { return (cardzel[h].mrcv_mode & ZEL_RCVMODE_IRIG) != 0; }

// Read-modify-write, so the other configuration bits survive. Clearing comes first: a bit named in
// both arguments ends up set.
void SetConfigBits(int h, usint set, usint clear) {
    const usint config = ZEL_READ(h, glb_config);
    ZEL_WRITE(h, glb_config, static_cast<usint>((config & ~clear) | set));
}

// The offset after the entry at `at`, back at the ring's start past its end.
usint NextEntry(const INSTANCE_ZEL& inst, uint32_t at, usint entrySize) {
    // The sum is formed in 32 bits, so an entry near offset 65535 can't wrap to a small number and
    // miss the end test. mergeend is the last byte, inclusive: with a ring from 4096 to 4125, 4106
    // leads to 4116, and 4116 gives 4126, which goes back to 4096.
    const uint32_t next = at + entrySize;
    return static_cast<usint>(next >= inst.mergeend ? inst.mergestart : next);
}

// The shadow's entry at word `index` lies inside the block read.
bool InsideBlock(const dmaShadow_Zel& shadow, uint64_t index) {
    // The first test guards the array, the second drops an entry that the block's end cuts off.
    // With begin 4104 and end 4125, indexes 1 and 6 pass (last bytes 4115 and 4125), while 11
    // fails because it would need byte 4135.
    return index + kEntryWords <= ZEL_DMA_SHADOW_WORDS &&
           shadow.beginDpramOffset + 2 * index + kEntryStandard - 1 <= shadow.endDpramOffset;
}

}  // namespace

// Allocates the ring, tells the module its bounds and resets every reader's state, so entries of
// an earlier ring can't be returned as new. When the allocation fails it returns before any ring
// register is written.
int Setup_Merge_Mode_Zel(int handlezel, usint num_data_words, usint wrap_around) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    const int h = handlezel;
    INSTANCE_ZEL& inst = cardzel[h];
    const usint entrySize = (ZEL_READ(h, rcv_mode) & ZEL_RCVMODE_IRIG) ? kEntryIrig : kEntryStandard;
    const uint32_t bytes = static_cast<uint32_t>(entrySize) * num_data_words;
    const int32_t start = ZelAllocate(inst, bytes, kRingAlignment);
    if (start < 0) return ZEL_ENOROOM_MERGE;

    ZEL_WRITE(h, glb_start, static_cast<usint>(start));
    ZEL_WRITE(h, glb_end, static_cast<usint>(inst.dataptr - 1));
    // The bounds are kept twice: the polling readers step by mergestart and mergeend, the ring
    // reader uses rcv_start and rcv_end of the merged index. Both pairs must stay equal.
    inst.mergestart = ZEL_READ(h, glb_start);
    inst.rcv_start[kMerged] = inst.mergestart;
    inst.mergeend = ZEL_READ(h, glb_end);
    inst.rcv_end[kMerged] = inst.mergeend;
    // Capacity in entries. The ring reader finds a slot as entry number modulo this value, and
    // reads nothing if capacity times entry size differs from the ring's length in bytes.
    inst.labelsInRcvBuffer[kMerged] = num_data_words;
    inst.counterHi[kMerged] = 0;
    // The counter starts again at 0, so does the host's view of it.
    inst.lastCountRead[kMerged] = 0;
    // Drops what the host buffer and the DMA shadow still hold from before; the next reads then
    // have to fetch from the new ring.
    inst.mBufManagement[kMerged].numMsgsInLclBuffer = 0;
    inst.dmaShadowBuffer[kMerged].dmaShadowBufferHasData = 0;

    ZEL_WRITE(h, glb_int_status, 0);
    ZEL_WRITE(h, glb_err_cnt, 0);
    ZEL_WRITE(h, glb_count, 0);
    if (wrap_around != 0)
        SetConfigBits(h, kCfgWrapAround, 0);
    else
        SetConfigBits(h, 0, kCfgWrapAround);
    inst.cur_read_ptr[kMerged] = ZEL_READ(h, glb_start);
    return 0;
}

int Set_Merge_Label_Trigger_Zel(int handlezel, unsigned char label) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    SetConfigBits(handlezel, kCfgLabelTrigger, 0);
    ZEL_WRITE(handlezel, glb_lbl_trig, label);
    return 0;
}

int Set_Merge_Interval_Trig_Zel(int handlezel, usint interval) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    ZEL_WRITE(handlezel, glb_intrvl, interval);
    return 0;
}

int Set_Merge_Word_Cnt_Trig_Zel(int handlezel, usint count) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    ZEL_WRITE(handlezel, glb_cnt_trig, count);
    return 0;
}

// The low byte of glb_int_trig_cond holds the interrupt condition, the high byte the trigger
// condition. An old value of 0x0402 with condition 0x01 becomes 0x0401. The condition must fit in
// the low byte, as it is merged in without a mask. A handle with no interrupt number is refused.
int Set_Merge_Intr_Cond_Zel(int handlezel, usint condition) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    if (cardzel[handlezel].intnum == 0) return ZEL_ENOINT;
    const usint old = ZEL_READ(handlezel, glb_int_trig_cond);
    ZEL_WRITE(handlezel, glb_int_trig_cond, static_cast<usint>((old & 0xFF00) | condition));
    return 0;
}

// Replaces the high byte only: an old value of 0x0402 with condition 0x03 becomes 0x0302, leaving
// the interrupt condition alone.
int Set_Merge_Trig_Cond_Zel(int handlezel, usint condition) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    const usint old = ZEL_READ(handlezel, glb_int_trig_cond);
    ZEL_WRITE(handlezel, glb_int_trig_cond, static_cast<usint>((condition << 8) | (old & 0x00FF)));
    return 0;
}

// Copies 256 words from the caller's table into module memory. Every call that passes a table asks
// for a fresh 512 bytes of the allocation area, so repeated calls can run out of room.
int Enable_Merge_Filter_Table_Zel(int handlezel, usint* table_ptr) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    const int h = handlezel;
    // The pointer itself can carry the marker for switching off; it is compared as a number and
    // not dereferenced. The table's memory and glb_filter stay as they are.
    if (reinterpret_cast<uintptr_t>(table_ptr) == kZelFilterOff) {
        SetConfigBits(h, 0, kCfgFilter);
        return 0;
    }
    INSTANCE_ZEL& inst = cardzel[h];
    const int32_t table = ZelAllocate(inst, kFilterBytes);
    if (table < 0) return ZEL_ENOROOM_MERGEFILTER;
    ZEL_WRITE(h, glb_filter, static_cast<usint>(table));
    SetConfigBits(h, kCfgFilter, 0);
    ZelWriteWords(h, static_cast<uint32_t>(table), table_ptr, kFilterWords, "Enable_Merge_Filter_Table_Zel");
    return 0;
}

// Returns an error code or the number of entries copied, which is smaller than asked when the ring
// has nothing more. *overwritten is set only when a refill finds new entries, so a call served
// from left-overs leaves the caller's value unchanged.
int Read_Next_Merge_Data_Zel(int handlezel, usint num_32bit_data_words_desired, usint* msgptr, int* overwritten) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    if (IrigMode(handlezel)) return ZEL_EIRIG_MISMATCH;
    return ZelReadEntries(handlezel, kMerged, num_32bit_data_words_desired, msgptr, overwritten, kEntryStandard);
}

// Hardware support is checked before the mode, so a module that can't do IRIG reports that rather
// than a mismatch.
int Read_Next_Merge_Data_IRIG_Zel(int handlezel, usint num_32bit_data_words_desired, usint* msgptr,
                                  int* overwritten) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    if (cardzel[handlezel].isNiosProcessor != 1) return ZEL_ENOIRIG;
    if (!IrigMode(handlezel)) return ZEL_EIRIG_MISMATCH;
    return ZelReadEntries(handlezel, kMerged, num_32bit_data_words_desired, msgptr, overwritten, kEntryIrig);
}

// Polls from the read position and stops at the first entry whose new bit is clear, so it doesn't
// wait for data. The return value is the number of entries taken; *overwritten is left untouched.
int Read_Next_Merge_Data_IRIG1_Zel(int handlezel, usint num_32bit_data_words_desired, usint* msgptr,
                                   int* overwritten) {
    (void)overwritten;
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    const int h = handlezel;
    INSTANCE_ZEL& inst = cardzel[h];
    usint at = inst.cur_read_ptr[kMerged];
    int taken = 0;
    while (taken < num_32bit_data_words_desired) {
        const uint32_t statusAt = at + offsetof(SEQ_DATA_IRIG, Status);
        const usint status = ZelReadWord(h, statusAt, kIrigStatusName);
        if ((status & kEntryNew) == 0) break;
        usint* out = msgptr + static_cast<size_t>(taken) * kEntryIrigCallerWords;
        for (unsigned i = 0; i < 3; ++i) {
            // Moves the six body words in three 32-bit reads, low half first: a pair of 0x22221111
            // gives 0x1111 and then 0x2222.
            const DWORD pair = b2drmReadDWordFromDpr(ZelAddress(h, at + 4u * i), kBodyName, ZelSlot(h));
            out[2 * i] = static_cast<usint>(pair);
            out[2 * i + 1] = static_cast<usint>(pair >> 16);
        }
        out[6] = status;
        // Cleared only after the body has been copied. If the bit stayed set, the reader would
        // take the same entry again after a full turn of the ring.
        ZelWriteWord(h, statusAt, 0, kIrigStatusName);
        at = NextEntry(inst, at, kEntryIrig);
        ++taken;
    }
    inst.cur_read_ptr[kMerged] = at;
    return taken;
}

int Read_Next_Merge_Fast_Zel(int handlezel, usint num_data_words, usint* msgptr, int* overwritten) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    const int h = handlezel;
    INSTANCE_ZEL& inst = cardzel[h];
    // Its steps and the caller's five words per entry fit only 10-byte entries.
    if (IrigMode(h)) return ZEL_EIRIG_MISMATCH;
    *overwritten = 0;
    // Caps one call at a single turn of the ring: bounds 4096 to 4125 give 30 / 10 = 3 entries. If
    // both bounds are 0, the division yields 0 and nothing is read.
    const uint32_t ringEntries =
        inst.mergeend >= inst.mergestart ? (static_cast<uint32_t>(inst.mergeend) - inst.mergestart + 1) / kEntryStandard
                                         : 0;
    const uint32_t limit = std::min<uint32_t>(num_data_words, ringEntries);
    usint at = inst.cur_read_ptr[kMerged];
    uint32_t taken = 0;
    while (taken < limit) {
        const uint32_t statusAt = at + offsetof(SEQ_DATA, Status);
        const usint status = ZelReadWord(h, statusAt, kStatusName);
        if ((status & kEntryNew) == 0) break;
        usint* out = msgptr + static_cast<size_t>(taken) * kEntryWords;
        for (unsigned i = 0; i < kStatusWord; ++i) out[i] = ZelReadWord(h, at + 2u * i, kBodyName);
        // The module began to rewrite the entry while it was copied: it stays for the next call.
        if (ZelReadWord(h, statusAt, kStatusName) == 0) {
            *overwritten = -1;
            // Neither the position nor the count has advanced, so the words already copied to the
            // caller's buffer lie beyond the returned count and must be ignored.
            break;
        }
        ZelWriteWord(h, statusAt, 0, kStatusName);
        // Stores the status read before the copy, since the word in the module has just been
        // zeroed.
        out[kStatusWord] = status;
        at = NextEntry(inst, at, kEntryStandard);
        ++taken;
    }
    inst.cur_read_ptr[kMerged] = at;
    return static_cast<int>(taken);
}

int Read_Merge_Rcvd_Word_Cnt_Zel(int handlezel) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    return ZEL_READ(handlezel, glb_count);
}

int Read_Merge_Error_Cnt_Zel(int handlezel) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    return ZEL_READ(handlezel, glb_err_cnt);
}

// Reading consumes the status: the word is zeroed afterwards, so a second call shows only
// conditions raised since, and two callers would take bits from each other. If the wait for the
// busy bit fails, its code is returned and the status is kept.
int Read_Merge_Status_Zel(int handlezel) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    if (const int rc = ZelAwaitNotBusy(handlezel, kBusyMerged)) return rc;
    const usint status = ZEL_READ(handlezel, glb_int_status);
    ZEL_WRITE(handlezel, glb_int_status, 0);
    return status;
}

int Clear_Merge_Word_Count_Zel(int handlezel) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    // Resets the host's last count and high word along with the register. Were only the register
    // cleared, a last count of 100 against a counter of 0 would look like 65436 arrivals and a
    // counter wrap.
    ZelClearWordCount(handlezel, kMerged);
    return 0;
}

// Moves one block from the ring into the shadow and advances the read position past it. Returning
// 0 means no error, not that data came; dmaShadowBufferHasData tells that. Empty the shadow with
// Read_DmaShadowBuffer_Merge_Zel before loading again, because a new load discards entries left in
// it. On a remote board it returns 0 and does nothing.
int Load_DmaShadowBuffer_Merge_Zel(int handlezel) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    const int h = handlezel;
    INSTANCE_ZEL& inst = cardzel[h];
    if (inst.isRimo) return 0;
    dmaShadow_Zel& shadow = inst.dmaShadowBuffer[kMerged];
    const uint32_t r = inst.cur_read_ptr[kMerged];
    const uint32_t current = ZEL_READ(h, glb_current);
    if (current == r) {
        shadow.dmaShadowBufferHasData = 0;
        return 0;
    }
    const uint32_t ringEnd = ZEL_READ(h, glb_end);
    // The transfer starts on a multiple of 8 and index skips the words before the read position:
    // 4106 gives begin 4104 and index 1.
    uint64_t begin = r & ~(kRingAlignment - 1);
    uint64_t index = (r - begin) / 2;
    // A block never crosses the ring's end. If the module has already gone round, this call takes
    // the part up to the end and a later one goes on from the start.
    uint64_t end = r < current ? current - 1 : ringEnd;
    // Rounds the length up to a multiple of 8. With begin 4104 and end 4125, 22 bytes are wanted
    // and (21 + 7) & ~7 gives 24.
    uint64_t count = end >= begin ? (end - begin + kRingAlignment - 1) & ~uint64_t{kRingAlignment - 1} : 0;
    if (count > kDmaBlockBytes) {
        count = kDmaBlockBytes;
        // Puts the shortened block's end on an entry boundary, so the next read position is one
        // too: from 4106 the end is 8195, and 8196 is 4106 plus 409 entries of 10 bytes.
        end = begin + 2 * (index + kDmaBlockLastWord) - 1;
    }
    shadow.beginDpramOffset = begin;
    shadow.endDpramOffset = end;
    shadow.nextDataWordIndex = index;
    const int dma = PerformDMARead(inst.card_addr, inst.module, shadow.msgData, static_cast<unsigned long>(count),
                                   reinterpret_cast<void*>(static_cast<uintptr_t>(begin)));

    // Position and wrap bits are read again after the transfer, to notice what the module stored
    // while it ran.
    const uint32_t current2 = ZEL_READ(h, glb_current);
    const usint wrap = ZEL_READ(h, glb_wraparound);
    // The module came round past the read position: the block holds entries it overwrote.
    if (((wrap & kWrapped) && current2 > r) || (current2 > r && current2 < end)) {
        shadow.dmaShadowBufferHasData = 0;
        return ZEL_EDMA_OVERRUN;
    }
    // A failed transfer leaves the read position where it was, so another call tries the same
    // entries again.
    if (dma != 0) {
        shadow.dmaShadowBufferHasData = 0;
        return dma;
    }
    // The read position lies within the block's first eight bytes, so both
    // entries looked at here are inside the shadow.
    if ((shadow.msgData[index + kStatusWord] & kEntryNew) == 0) {
        // One entry without the new bit is stepped over; if the following one lacks it too, the
        // block counts as empty and the read position stays.
        index += kEntryWords;
        shadow.nextDataWordIndex = index;
        if ((shadow.msgData[index + kStatusWord] & kEntryNew) == 0) {
            shadow.dmaShadowBufferHasData = 0;
            return 0;
        }
    }
    // Hand the block's entries back to the module.
    for (uint64_t i = index; InsideBlock(shadow, i) && (shadow.msgData[i + kStatusWord] & kEntryNew); i += kEntryWords)
        *reinterpret_cast<volatile usint*>(inst.segaddr + begin + 2 * (i + kStatusWord)) = 0;

    if (end < ringEnd) {
        inst.cur_read_ptr[kMerged] = static_cast<usint>(end + 1);
    } else {
        // The block reached the ring's last byte, so reading goes on at the start. The wrap bits
        // have to go as well: kWrapped left set would make the next load report an overrun as soon
        // as the module is ahead of the read position.
        inst.cur_read_ptr[kMerged] = ZEL_READ(h, glb_start);
        const usint wrapped = ZEL_READ(h, glb_wraparound);
        if ((wrapped & kWrapped) == 0) wait2micro();
        ZEL_WRITE(h, glb_wraparound, static_cast<usint>(wrapped & ~kWrapBits));
    }
    shadow.dmaShadowBufferHasData = 1;
    return 0;
}

// Copies entries out of the shadow without touching the module. The caller's buffer needs five
// words per entry requested, and fewer may be delivered.
int Read_DmaShadowBuffer_Merge_Zel(int handlezel, usint num_32bit_data_words_desired, usint* pMsgBuffer,
                                   usint* pnum_32bit_data_words_read) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    dmaShadow_Zel& shadow = cardzel[handlezel].dmaShadowBuffer[kMerged];
    *pnum_32bit_data_words_read = 0;
    // Nothing loaded: the shadow's bounds belong to an earlier block.
    if (shadow.dmaShadowBufferHasData == 0) return 0;
    uint64_t available = 0;
    // Counts whole entries by position, not by status. With begin 4104, end 4125 and index 1 there
    // are two, so a request for five delivers two.
    for (uint64_t i = shadow.nextDataWordIndex; InsideBlock(shadow, i); i += kEntryWords) ++available;
    const uint64_t take = std::min<uint64_t>(num_32bit_data_words_desired, available);
    for (uint64_t n = 0; n < take; ++n) {
        usint* entry = shadow.msgData + shadow.nextDataWordIndex;
        std::copy(entry, entry + kEntryWords, pMsgBuffer + n * kEntryWords);
        entry[kStatusWord] = 0;
        shadow.nextDataWordIndex += kEntryWords;
    }
    *pnum_32bit_data_words_read = static_cast<usint>(take);
    // The flag falls once the last entry is taken. After a smaller request it stays up, and
    // nextDataWordIndex marks where the next call continues.
    if (take == available) shadow.dmaShadowBufferHasData = 0;
    return 0;
}

// ---------------------------------------------------------------------------
// The calls without handle, on `g_handlezel`.

int Setup_Merge_Mode(usint num_data_words, usint wrap_around) {
    // g_handlezel is read anew on each call, so changing it redirects the next one. Handle checks
    // and error codes come from the _Zel functions.
    return Setup_Merge_Mode_Zel(g_handlezel, num_data_words, wrap_around);
}
int Set_Merge_Label_Trigger(unsigned char label) { return Set_Merge_Label_Trigger_Zel(g_handlezel, label); }
int Set_Merge_Interval_Trig(usint interval) { return Set_Merge_Interval_Trig_Zel(g_handlezel, interval); }
int Set_Merge_Word_Cnt_Trig(usint count) { return Set_Merge_Word_Cnt_Trig_Zel(g_handlezel, count); }
int Set_Merge_Intr_Cond(usint condition) { return Set_Merge_Intr_Cond_Zel(g_handlezel, condition); }
int Set_Merge_Trig_Cond(usint condition) { return Set_Merge_Trig_Cond_Zel(g_handlezel, condition); }
int Enable_Merge_Filter_Table(usint* table_ptr) { return Enable_Merge_Filter_Table_Zel(g_handlezel, table_ptr); }
// Left-over entries sit in the handle's own host buffer, so after a change of g_handlezel they
// wait there until that handle is read again.
int Read_Next_Merge_Data(usint num_32bit_data_words_desired, usint* msgptr, int* overwritten) {
    return Read_Next_Merge_Data_Zel(g_handlezel, num_32bit_data_words_desired, msgptr, overwritten);
}
int Read_Next_Merge_Data_IRIG(usint num_32bit_data_words_desired, usint* msgptr, int* overwritten) {
    return Read_Next_Merge_Data_IRIG_Zel(g_handlezel, num_32bit_data_words_desired, msgptr, overwritten);
}
int Read_Next_Merge_Data_IRIG1(usint num_32bit_data_words_desired, usint* msgptr, int* overwritten) {
    return Read_Next_Merge_Data_IRIG1_Zel(g_handlezel, num_32bit_data_words_desired, msgptr, overwritten);
}
int Read_Next_Merge_Fast(usint num_data_words, usint* msgptr, int* overwritten) {
    return Read_Next_Merge_Fast_Zel(g_handlezel, num_data_words, msgptr, overwritten);
}
int Read_Merge_Rcvd_Word_Cnt(void) { return Read_Merge_Rcvd_Word_Cnt_Zel(g_handlezel); }
int Read_Merge_Error_Cnt(void) { return Read_Merge_Error_Cnt_Zel(g_handlezel); }
int Read_Merge_Status(void) { return Read_Merge_Status_Zel(g_handlezel); }
int Clear_Merge_Word_Count(void) { return Clear_Merge_Word_Count_Zel(g_handlezel); }
int Load_DmaShadowBuffer_Merge(void) { return Load_DmaShadowBuffer_Merge_Zel(g_handlezel); }
// The shadow belongs to a handle too: g_handlezel must be the same here as in the preceding
// Load_DmaShadowBuffer_Merge.
int Read_DmaShadowBuffer_Merge(usint num_32bit_data_words_desired, usint* pMsgBuffer,
                               usint* pnum_32bit_data_words_read) {
    return Read_DmaShadowBuffer_Merge_Zel(g_handlezel, num_32bit_data_words_desired, pMsgBuffer,
                                          pnum_32bit_data_words_read);
}
