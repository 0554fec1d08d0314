// Receive channels: setting up a channel's ring in module memory, the block
// reader that copies what arrived since its last call, the entry-by-entry
// readers on top of it, the received-word counter, and the copy helpers.
//
// The firmware never waits for the host: it writes entry k into slot k mod n
// of the ring and then counts k in a free-running 16-bit counter. The reader
// decides from that counter alone, read before and after the copy, what is
// new and what may have been overwritten.
#include "zel_access.h"
#include "zel_rcv.h"
#include "deviceio.h"
#include "vhlzel.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr unsigned long kDmaChunk = 4096;
constexpr unsigned kClearChunkWords = 256;

constexpr usint kEntryStandard = sizeof(SEQ_DATA);
constexpr usint kEntryIrig = sizeof(SEQ_DATA_IRIG);
constexpr usint kEntryDataOnly = 4;

// Entry size of a ring set up (or read) under the storage mode `mode`.
usint EntrySize(usint mode) {
    if (mode & ZEL_RCVMODE_DATA_ONLY) return kEntryDataOnly;
    return (mode & ZEL_RCVMODE_IRIG) ? kEntryIrig : kEntryStandard;
}

usint ReadCounter(int h, usint channel) {
    if (channel == ZEL_MERGED_CHANNEL) return ZEL_READ(h, glb_count);
    return ZEL_CHAN_READ(h, channel, rcv_count);
}

// A ring as the host knows it. Readable only with the entry size it was set
// up for and when it lies inside the allocation area, so that no copy leaves
// the ring or overruns a host buffer of ring size.
struct Ring {
    uint32_t start;
    uint32_t end;       // last byte, inclusive
    uint32_t capacity;  // entries

    uint32_t bytes() const { return end - start + 1; }
    bool readableWith(usint entrySize) const {
        return capacity != 0 && end >= start && capacity * entrySize == bytes() &&
               ZelInsideAllocArea(start, bytes());
    }
    // Offset of the slot that entry number `entry` (counted since set-up) occupies.
    uint32_t slot(uint64_t entry, usint entrySize) const {
        return start + static_cast<uint32_t>(entry % capacity) * entrySize;
    }
};

Ring RingOf(const INSTANCE_ZEL& inst, usint channel) {
    return {inst.rcv_start[channel], inst.rcv_end[channel], inst.labelsInRcvBuffer[channel]};
}

// Entry number of the host view: high word kept by the host, low word the counter.
uint64_t EntryNumber(int32_t counterHi, usint count) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(counterHi)) << 16) | count;
}

// One contiguous part of a batch. DMA when the handle may use it; a part the
// DMA did not move is copied by program, so the batch never holds a gap.
void CopyPart(int h, unsigned char* dest, uint32_t offset, uint32_t bytes) {
    if (bytes == 0) return;
    INSTANCE_ZEL& inst = cardzel[h];
    if (inst.dmaAvailable == 1 && inst.useDmaIfAvailable == 1 &&
        PerformLongDMARead(inst.card_addr, inst.module, reinterpret_cast<char*>(dest), bytes,
                           reinterpret_cast<char*>(static_cast<uintptr_t>(offset))) == 0)
        return;
    if (inst.isRimo)
        ZelReadWords(h, offset, reinterpret_cast<usint*>(dest), bytes / 2, "Read_Monitor_Block_Zel");
    else
        myMemCopy(dest, inst.segaddr + offset, static_cast<int>(bytes), inst.is32bitAccess);
}

// The host buffer's cursor still points at whole entries inside the buffer.
bool CursorInside(const s_RcvBufManagement& buf, const unsigned char* cursor, usint entrySize) {
    const auto begin = reinterpret_cast<uintptr_t>(buf.buffer);
    const auto at = reinterpret_cast<uintptr_t>(cursor);
    return at >= begin && at - begin + static_cast<uint64_t>(buf.numMsgsInLclBuffer) * entrySize <= sizeof buf.buffer;
}

}  // namespace

int ZelReadEntries(int h, usint channel, usint want, usint* msgptr, int* overwritten, usint entrySize) {
    INSTANCE_ZEL& inst = cardzel[h];
    s_RcvBufManagement& buf = inst.mBufManagement[channel];
    // IRIG entries keep their own cursor; standard and data-only ones share the other.
    const bool irig = entrySize == kEntryIrig;
    auto* cursor = irig ? reinterpret_cast<unsigned char*>(buf.pNextIRIGMsgInLclBuffer)
                        : reinterpret_cast<unsigned char*>(buf.pNextSeqMsgInLclBuffer);
    // Left-overs of a reader with another entry size are dropped, not walked past the buffer.
    if (buf.numMsgsInLclBuffer != 0 && !CursorInside(buf, cursor, entrySize)) buf.numMsgsInLclBuffer = 0;
    auto* out = reinterpret_cast<unsigned char*>(msgptr);
    int copied = 0;
    while (copied < want) {
        if (buf.numMsgsInLclBuffer == 0) {
            cursor = buf.buffer;
            Read_Monitor_Block_Zel(h, channel, &cursor, entrySize, &buf.numMsgsInLclBuffer, overwritten);
            if (buf.numMsgsInLclBuffer == 0) break;
        }
        myMemCopy(out, cursor, entrySize, inst.is32bitAccess);
        cursor += entrySize;
        out += entrySize;
        --buf.numMsgsInLclBuffer;
        ++copied;
    }
    if (irig)
        buf.pNextIRIGMsgInLclBuffer = reinterpret_cast<SEQ_DATA_IRIG*>(cursor);
    else
        buf.pNextSeqMsgInLclBuffer = reinterpret_cast<SEQ_DATA*>(cursor);
    return copied;
}


void ZelClearReceiveRing(int h, usint channel, const char* label) {
    static WORD zeros[kClearChunkWords];
    INSTANCE_ZEL& inst = cardzel[h];
    if (channel >= ZEL_NUM_CHANNELS || inst.rcv_end[channel] == 0) return;
    // The ring's end is odd and its start a multiple of 8, so the runs of
    // up to 256 words, each followed by one more word, end on the last word.
    const int slot = ZelSlot(h);
    DWORD_PTR address = ZelAddress(h, inst.rcv_start[channel]);
    const DWORD_PTR end = ZelAddress(h, inst.rcv_end[channel]);
    while (address < end) {
        const unsigned words = static_cast<unsigned>(std::min<DWORD_PTR>(kClearChunkWords, (end - address) / 2));
        if (words != 0) {
            b2drmWriteWordBufferToDpr(address, zeros, words, label, slot);
            address += 2 * words;
        }
        b2drmWriteWordToDpr(address, 0, "intptr[0]", slot);
        address += 2;
    }
    inst.cur_read_ptr[channel] = inst.rcv_start[channel];
    inst.mBufManagement[channel].numMsgsInLclBuffer = 0;
}

int Setup_Receive_Channel_Zel(int handlezel, usint channel, usint config, usint num_data_words) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    const int h = handlezel;
    if (!ZelChannelHasBlock(h, channel)) return ZEL_EBADCHAN_RCVSETUP;
    if (ZEL_READ_AT(h, ch_config, channel) != ZEL_ROLE_RECEIVE) return ZEL_ENOTRCV;
    if (ZEL_READ(h, global_start) != 0 &&
        ((config ^ ZEL_CHAN_READ(h, channel, config)) & ZEL_CFG_FORMAT_MASK) != 0)
        return ZEL_EFORMAT_RUNNING;
    ZEL_CHAN_WRITE(h, channel, config, static_cast<usint>(config | ZEL_CFG_SEQUENTIAL));

    INSTANCE_ZEL& inst = cardzel[h];
    // Merged mode stores every channel into the one ring of channel 10.
    if ((inst.mrcv_mode & ZEL_RCVMODE_MERGED) != 0 || num_data_words == 0) return 0;
    const uint32_t bytes = static_cast<uint32_t>(num_data_words) * EntrySize(inst.mrcv_mode);
    const int32_t start = ZelAllocate(inst, bytes, 8);
    if (start < 0) return ZEL_ENOROOM_RING;

    inst.rcv_start[channel] = static_cast<usint>(start);
    ZEL_CHAN_WRITE(h, channel, rcv_start, inst.rcv_start[channel]);
    inst.lastCountRead[channel] = 0;
    inst.labelsInRcvBuffer[channel] = num_data_words;
    inst.counterHi[channel] = 0;
    inst.rcv_end[channel] = static_cast<usint>(start + bytes - 1);
    ZEL_CHAN_WRITE(h, channel, rcv_end, inst.rcv_end[channel]);
    ZEL_CHAN_WRITE(h, channel, rcv_count, 0);
    ZEL_CHAN_WRITE(h, channel, rcv_err_cnt, 0);
    inst.mBufManagement[channel].numMsgsInLclBuffer = 0;
    inst.cur_read_ptr[channel] = ZEL_CHAN_READ(h, channel, rcv_start);
    return 0;
}

int Read_Monitor_Block_Zel(int handlezel, usint channel, unsigned char** userbuffer, usint entrySize,
                           uint* nummsgs, int* overwritten) {
    *nummsgs = 0;
    // Exported: a handle or channel from outside must not index past the tables.
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    if (channel > ZEL_MERGED_CHANNEL) return ZEL_EINVAL;
    const int h = handlezel;
    INSTANCE_ZEL& inst = cardzel[h];
    const Ring ring = RingOf(inst, channel);
    // No ring (also a transmit channel, whose counter counts words sent).
    if (!ring.readableWith(entrySize)) return 0;

    unsigned char* const buf = *userbuffer;
    const usint last = inst.lastCountRead[channel];
    const int32_t hiBefore = inst.counterHi[channel];
    const usint cur = ReadCounter(h, channel);
    if (cur < last) ++inst.counterHi[channel];
    if (cur == last) return 0;

    const uint32_t arrived = static_cast<usint>(cur - last);
    uint32_t first, size1, size2;
    if (arrived < ring.capacity) {
        *overwritten = 0;
        first = ring.slot(EntryNumber(hiBefore, last), entrySize);
        const uint32_t tillEnd = (ring.end - first + 1) / entrySize;
        if (arrived > tillEnd) {
            size1 = ring.end - first + 1;
            size2 = (arrived - tillEnd) * entrySize;
        } else {
            size1 = arrived * entrySize;
            size2 = 0;
        }
    } else {
        // Overflow, also when exactly a ring's worth arrived: the whole ring,
        // oldest first from the slot the firmware writes next.
        *overwritten = -1;
        first = ring.slot(EntryNumber(inst.counterHi[channel], cur), entrySize);
        size1 = ring.end - first + 1;
        size2 = first - ring.start;
    }
    CopyPart(h, buf, first, size1);
    CopyPart(h, buf + size1, ring.start, size2);
    const uint32_t read = (size1 + size2) / entrySize;
    inst.lastCountRead[channel] = cur;

    // What the firmware wrote during the copy went into the oldest slots.
    const uint32_t during = static_cast<usint>(ReadCounter(h, channel) - cur);
    if (read + during > ring.capacity) {
        const uint32_t corrupt = read + during - ring.capacity;
        *overwritten = -1;
        if (corrupt > read) return 0;
        *nummsgs = read - corrupt;
        *userbuffer = buf + static_cast<size_t>(corrupt) * entrySize;
    } else {
        *nummsgs = read;
    }
    return 0;
}

int Read_Next_Data_Zel(int handlezel, usint channel, usint num_32bit_data_words_desired, usint* msgptr,
                       int* overwritten) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    INSTANCE_ZEL& inst = cardzel[handlezel];
    if (channel > inst.max_channels) return ZEL_EBADCHAN_NEXTDATA;
    if (inst.mrcv_mode & ZEL_RCVMODE_IRIG) return ZEL_EIRIG_MISMATCH;
    const usint entrySize = (inst.mrcv_mode & ZEL_RCVMODE_DATA_ONLY) ? kEntryDataOnly : kEntryStandard;
    return ZelReadEntries(handlezel, channel, num_32bit_data_words_desired, msgptr, overwritten, entrySize);
}

int Read_Next_Data_IRIG_Zel(int handlezel, usint channel, usint num_32bit_data_words_desired, usint* msgptr,
                            int* overwritten) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    INSTANCE_ZEL& inst = cardzel[handlezel];
    if (inst.isNiosProcessor != 1) return ZEL_ENOIRIG;
    if ((inst.mrcv_mode & ZEL_RCVMODE_IRIG) == 0) return ZEL_EIRIG_MISMATCH;
    if (channel > inst.max_channels) return ZEL_EBADCHAN_NEXTDATA;
    return ZelReadEntries(handlezel, channel, num_32bit_data_words_desired, msgptr, overwritten, kEntryIrig);
}

int Read_Rcvd_Data_Word_Cnt_Zel(int handlezel, usint channel) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    if (!ZelChannelHasBlock(handlezel, channel)) return ZEL_EBADCHAN_WORDCNT;
    return ZEL_CHAN_READ(handlezel, channel, rcv_count);
}

void ZelClearWordCount(int h, usint channel) {
    INSTANCE_ZEL& inst = cardzel[h];
    inst.lastCountRead[channel] = 0;
    inst.counterHi[channel] = 0;
    if (channel == ZEL_MERGED_CHANNEL)
        ZEL_WRITE(h, glb_count, 0);
    else
        ZEL_CHAN_WRITE(h, channel, rcv_count, 0);
}

int Clear_Rcv_Word_Count_Zel(int handlezel, usint channel) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    if (!ZelChannelHasBlock(handlezel, channel)) return ZEL_EBADCHAN_CLRCNT;
    ZelClearWordCount(handlezel, channel);
    return 0;
}

int myMemCopy(void* destPointer, void* srcPointer, int count, int is32BitAccess) {
    if (count <= 0) return 0;
    const auto dest = reinterpret_cast<uintptr_t>(destPointer);
    const auto src = reinterpret_cast<uintptr_t>(srcPointer);
    const size_t n = static_cast<size_t>(count);
    size_t done = 0;
    // One load and one store per element: module memory sees the widest access it takes.
    if (is32BitAccess && dest % 4 == 0 && src % 4 == 0) {
        auto* d = reinterpret_cast<volatile uint32_t*>(dest);
        auto* s = reinterpret_cast<const volatile uint32_t*>(src);
        for (size_t i = 0; i < n / 4; ++i) d[i] = s[i];
        done = n / 4 * 4;
    } else if (dest % 2 == 0 && src % 2 == 0) {
        auto* d = reinterpret_cast<volatile uint16_t*>(dest);
        auto* s = reinterpret_cast<const volatile uint16_t*>(src);
        for (size_t i = 0; i < n / 2; ++i) d[i] = s[i];
        done = n / 2 * 2;
    }
    auto* d = reinterpret_cast<volatile uint8_t*>(dest);
    auto* s = reinterpret_cast<const volatile uint8_t*>(src);
    for (size_t i = done; i < n; ++i) d[i] = s[i];
    return 0;
}

int PerformLongDMARead(int nDevice, int nModule, char* pBuffer, unsigned long dwLengthInBytes,
                       char* pAddressOnCard) {
    for (unsigned long done = 0; done < dwLengthInBytes;) {
        const unsigned long chunk = std::min(kDmaChunk, dwLengthInBytes - done);
        // The card address is a byte offset in the bank, not a process address.
        auto* onCard = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(pAddressOnCard) + done);
        const int rc = PerformDMARead(nDevice, nModule, pBuffer + done, chunk, onCard);
        if (rc != 0) return rc;
        done += chunk;
    }
    return 0;
}
