// Transmit FIFOs: instead of a message stack, the channel's tr_stk_ptr names
// a list of FIFO offsets and tr_stk_cnt their number. The host fills each
// FIFO behind its load index while the firmware sends from its transmit
// index. Channel, FIFO number, sizes and offsets are checked against the
// registers and the allocation area, so that nothing reaches past the module
// image (-2).
#include "zel_access.h"
#include "vhlzel.h"

#include <cstdint>

namespace {

constexpr uint32_t kListEntryBytes = sizeof(usint);
constexpr uint32_t kHeaderBytes = ZEL_FIFO_HEADER_SIZE;
constexpr uint32_t kEntryBytes = sizeof(TRANSMIT_FIFO_ENTRY);
constexpr int kMaxEntries = static_cast<int>((ZEL_ALLOC_AREA_END - kHeaderBytes) / kEntryBytes);
constexpr int kTicksDivisor = 100;
constexpr usint kInitialInterruptIndex = 0xFFFE;
constexpr usint kInitialStopIndex = 0xFFFD;

constexpr uint32_t kTicks = offsetof(TRANSMIT_FIFO, ticksBetweenTransmissions);
constexpr uint32_t kNumEntries = offsetof(TRANSMIT_FIFO, numEntries);
constexpr uint32_t kNextTransmit = offsetof(TRANSMIT_FIFO, nextEntryToTransmit);
constexpr uint32_t kNextLoad = offsetof(TRANSMIT_FIFO, nextEntryToLoad);
constexpr uint32_t kInterruptIndex = offsetof(TRANSMIT_FIFO, interruptIndex);
constexpr uint32_t kStopIndex = offsetof(TRANSMIT_FIFO, stopIndex);

usint ReadField(int h, uint32_t fifo, uint32_t field, const char* name) { return ZelReadWord(h, fifo + field, name); }

void WriteField(int h, uint32_t fifo, uint32_t field, usint value, const char* name) {
    ZelWriteWord(h, fifo + field, value, name);
}

// Offset of list entry `number` of the channel's FIFO list, or -2.
int32_t ListEntry(int h, usint channel, int number) {
    if (!ZelChannelHasBlock(h, channel)) return ZEL_EINVAL;
    const usint count = ZEL_CHAN_READ(h, channel, tr_stk_cnt);
    if (number < 0 || number >= count) return ZEL_EINVAL;
    const uint32_t entry = ZEL_CHAN_READ(h, channel, tr_stk_ptr) + kListEntryBytes * static_cast<uint32_t>(number);
    if (!ZelInsideAllocArea(entry, kListEntryBytes)) return ZEL_EINVAL;
    return static_cast<int32_t>(entry);
}

// Offset of FIFO `number` of the channel with its header inside the
// allocation area, or -2 (also for offset 0, where nothing is allocated: the
// list entry of a FIFO never allocated).
int32_t Fifo(int h, usint channel, int number) {
    const int32_t entry = ListEntry(h, channel, number);
    if (entry < 0) return entry;
    const usint fifo = ZelReadWord(h, static_cast<uint32_t>(entry), "fifo_list[FIFOnumber]");
    if (fifo == 0 || !ZelInsideAllocArea(fifo, kHeaderBytes)) return ZEL_EINVAL;
    return fifo;
}

// `entries` entries behind the FIFO's header stay inside the allocation area.
bool EntriesFit(uint32_t fifo, int64_t entries) {
    return entries >= 0 && entries <= kMaxEntries &&
           ZelInsideAllocArea(fifo, kHeaderBytes + kEntryBytes * static_cast<uint32_t>(entries));
}

// Stores one caller entry: its control value, then the low and the high half
// of its data word.
void WriteEntry(int h, uint32_t fifo, uint32_t index, const FIFO_DATA_CONTROL& source) {
    const uint32_t entry = fifo + kHeaderBytes + kEntryBytes * index;
    const uint32_t data = static_cast<uint32_t>(source.data);
    ZelWriteWord(h, entry + offsetof(TRANSMIT_FIFO_ENTRY, control), static_cast<usint>(source.control),
                 "fifo->FifoData[i].control");
    ZelWriteWord(h, entry + offsetof(TRANSMIT_FIFO_ENTRY, data_lo), static_cast<usint>(data),
                 "fifo->FifoData[i].data_lo");
    ZelWriteWord(h, entry + offsetof(TRANSMIT_FIFO_ENTRY, data_hi), static_cast<usint>(data >> 16),
                 "fifo->FifoData[i].data_hi");
}

}  // namespace

int Allocate_MAX_Transmit_FIFOs_Zel(int handlezel, usint channel, usint numFIFOs) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    if (!ZelChannelHasBlock(handlezel, channel)) return ZEL_EINVAL;
    const int32_t list = ZelAllocate(cardzel[handlezel], kListEntryBytes * numFIFOs);
    if (list < 0) return ZEL_EINVAL;
    ZEL_CHAN_WRITE(handlezel, channel, tr_stk_ptr, static_cast<usint>(list));
    ZEL_CHAN_WRITE(handlezel, channel, tr_stk_cnt, numFIFOs);
    return 0;
}

int Allocate_Transmit_FIFO_Zel(int handlezel, usint channel, int FIFOnumber, int FIFOmaxSize, int frequency) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    INSTANCE_ZEL& inst = cardzel[handlezel];
    const int32_t entry = ListEntry(handlezel, channel, FIFOnumber);
    if (entry < 0) return entry;
    if (FIFOmaxSize < 0 || FIFOmaxSize > kMaxEntries) return ZEL_EINVAL;
    const int32_t fifo = ZelAllocate(inst, kHeaderBytes + kEntryBytes * static_cast<uint32_t>(FIFOmaxSize));
    if (fifo < 0) return ZEL_EINVAL;
    const uint32_t f = static_cast<uint32_t>(fifo);
    ZelWriteWord(handlezel, static_cast<uint32_t>(entry), static_cast<usint>(f), "fifo_list[FIFOnumber]");
    WriteField(handlezel, f, kNextLoad, ZEL_FIFO_NEVER_LOADED, "fifo->nextEntryToLoad");
    WriteField(handlezel, f, kNextTransmit, 0, "fifo->nextEntryToTransmit");
    WriteField(handlezel, f, kTicks, static_cast<usint>(frequency / kTicksDivisor), "fifo->ticksBetweenTransmissions");
    WriteField(handlezel, f, kInterruptIndex, kInitialInterruptIndex, "fifo->interruptIndex");
    WriteField(handlezel, f, kStopIndex, kInitialStopIndex, "fifo->stopIndex");
    return 0;
}

int Set_Transmit_FIFO_Size_Zel(int handlezel, usint channel, int FIFOnumber, int FIFOsize) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    const int32_t fifo = Fifo(handlezel, channel, FIFOnumber);
    if (fifo < 0) return fifo;
    if (!EntriesFit(static_cast<uint32_t>(fifo), FIFOsize)) return ZEL_EINVAL;
    WriteField(handlezel, static_cast<uint32_t>(fifo), kNumEntries, static_cast<usint>(FIFOsize), "fifo->numEntries");
    return 0;
}

// Loads behind the load index L up to the firmware's transmit index T, read
// once: entries the firmware frees during the call go to the next call.
int Load_Transmit_FIFO_Zel(int handlezel, usint channel, int FIFOnumber, FIFO_DATA_CONTROL* data, int numWords,
                           int* actualLoaded, int* actualStartIndex) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    const int32_t found = Fifo(handlezel, channel, FIFOnumber);
    if (found < 0) return found;
    const uint32_t fifo = static_cast<uint32_t>(found);
    const usint t = ReadField(handlezel, fifo, kNextTransmit, "fifo->nextEntryToTransmit");
    const usint l = ReadField(handlezel, fifo, kNextLoad, "fifo->nextEntryToLoad");
    // N is read once, so that the bound checked here is the one used.
    const usint n = ReadField(handlezel, fifo, kNumEntries, "fifo->numEntries");
    if (!EntriesFit(fifo, n)) return ZEL_EINVAL;

    const uint32_t start = l < n ? l : 0;
    *actualStartIndex = static_cast<int>(start);
    *actualLoaded = 0;
    if (l != ZEL_FIFO_NEVER_LOADED && (l == t || (l >= n && t == 0))) return 0;
    if (numWords <= 0) return 0;

    uint32_t i = start;
    int loaded = 0;
    for (;;) {
        // A FIFO without entries is full as well: entry 0 would lie behind it.
        if ((i >= n && (t == 0 || n == 0)) || (i == t && i != start)) {
            *actualLoaded = loaded;
            WriteField(handlezel, fifo, kNextLoad, static_cast<usint>(i), "fifo->nextEntryToLoad");
            return 0;
        }
        if (i >= n) i = 0;
        WriteEntry(handlezel, fifo, i, data[loaded]);
        if (++loaded == numWords) {
            *actualLoaded = loaded;
            // Not wrapped: the next load wraps it.
            WriteField(handlezel, fifo, kNextLoad, static_cast<usint>(i + 1), "fifo->nextEntryToLoad");
            return 0;
        }
        ++i;
    }
}

int Get_Transmit_FIFO_NextTransmitIndex_Zel(int handlezel, usint channel, int FIFOnumber, int* nextTransmitIndex) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    const int32_t fifo = Fifo(handlezel, channel, FIFOnumber);
    if (fifo < 0) return fifo;
    *nextTransmitIndex = ReadField(handlezel, static_cast<uint32_t>(fifo), kNextTransmit, "fifo->nextEntryToTransmit");
    return 0;
}

int Set_Transmit_FIFO_StopIndex_Zel(int handlezel, usint channel, int FIFOnumber, int stopIndex) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    const int32_t fifo = Fifo(handlezel, channel, FIFOnumber);
    if (fifo < 0) return fifo;
    WriteField(handlezel, static_cast<uint32_t>(fifo), kStopIndex, static_cast<usint>(stopIndex), "fifo->stopIndex");
    return 0;
}

int Set_Transmit_FIFO_InterruptIndex_Zel(int handlezel, usint channel, int FIFOnumber, int interruptIndex) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    const int32_t fifo = Fifo(handlezel, channel, FIFOnumber);
    if (fifo < 0) return fifo;
    WriteField(handlezel, static_cast<uint32_t>(fifo), kInterruptIndex, static_cast<usint>(interruptIndex),
               "fifo->interruptIndex");
    return 0;
}

// Overrides the firmware's transmit position.
int Load_Transmit_FIFO_numtransmittedZel(int handlezel, usint channel, int FIFOnumber, int numWords) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    const int32_t fifo = Fifo(handlezel, channel, FIFOnumber);
    if (fifo < 0) return fifo;
    WriteField(handlezel, static_cast<uint32_t>(fifo), kNextTransmit, static_cast<usint>(numWords),
               "fifo->nextEntryToTransmit");
    return 0;
}
