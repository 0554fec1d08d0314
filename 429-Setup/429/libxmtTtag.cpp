// Time-tagged transmit: the ring of `SEQ_DATA` entries that the module sends
// at their time tags, and the writer that appends to it. The ring uses the
// merge registers for its bounds and counters. Once the writer has come
// round the ring it overwrites only entries the module marked sent (status
// low byte 0xFF), so the module's marks pace the writer.
#include "zel_access.h"
#include "vhlzel.h"

#include <cstdint>

namespace {

constexpr uint32_t kEntryBytes = sizeof(SEQ_DATA);
constexpr uint32_t kRingBytes = ZEL_TTAG_RING_ENTRIES * kEntryBytes;
constexpr uint32_t kMapBytes = ZEL_TTAG_MAP_WORDS * sizeof(usint);
constexpr usint kModeTimeTagged = 4;
constexpr usint kOptionFlag = 8;

void WriteEntry(int h, uint32_t at, const SEQ_DATA& e) {
    // Status last: the module takes an entry once its status is written.
    ZelWriteWord(h, at + offsetof(SEQ_DATA, DataLo), e.DataLo, "pSEQdataOnModule->DataLo");
    ZelWriteWord(h, at + offsetof(SEQ_DATA, DataHi), e.DataHi, "pSEQdataOnModule->DataHi");
    ZelWriteWord(h, at + offsetof(SEQ_DATA, TimeTagLo), e.TimeTagLo, "pSEQdataOnModule->TimeTagLo");
    ZelWriteWord(h, at + offsetof(SEQ_DATA, TimeTagHi), e.TimeTagHi, "pSEQdataOnModule->TimeTagHi");
    ZelWriteWord(h, at + offsetof(SEQ_DATA, Status), e.Status, "pSEQdataOnModule->Status");
}

}  // namespace

int Setup_Ttag_Mode_Zel(int handlezel, usint flag, usint* pMap) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    const int h = handlezel;
    INSTANCE_ZEL& inst = cardzel[h];
    // Ring and map must stay below the registers, and the ring's end within 16 bits.
    if (!ZelHasRoom(inst, kRingBytes + kMapBytes)) return ZEL_ENOROOM_MERGE;

    ZEL_WRITE(h, glb_start, static_cast<usint>(inst.dataptr));
    inst.nextTTagEntry = ZEL_READ(h, glb_start);
    const int32_t ring = ZelAllocate(inst, kRingBytes);
    ZEL_WRITE(h, glb_end, static_cast<usint>(ring + kRingBytes - 1));
    inst.mergeend = static_cast<usint>(ring + kRingBytes - 1);

    ZEL_WRITE(h, glb_filter, static_cast<usint>(inst.dataptr));
    ZelAllocate(inst, kMapBytes);
    ZelWriteWords(h, ZEL_READ(h, glb_filter), pMap, ZEL_TTAG_MAP_WORDS, "Setup_Ttag_Mode_Zel");

    ZEL_WRITE(h, last_written, ZEL_READ(h, glb_start));
    ZEL_WRITE(h, glb_int_status, 0);
    ZEL_WRITE(h, glb_err_cnt, 0);
    ZEL_WRITE(h, glb_count, 0);

    const usint mode = (flag & kOptionFlag) ? kModeTimeTagged | kOptionFlag : kModeTimeTagged;
    ZEL_WRITE(h, rcv_mode, mode);
    inst.mrcv_mode = mode;
    inst.isTTagDataWrapped = 0;
    return 0;
}

int Add_TTAG_Data_Zel(int handlezel, SEQ_DATA* pSEQdata, int numlabels, int* labelsAdded) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    const int h = handlezel;
    INSTANCE_ZEL& inst = cardzel[h];
    for (int i = 0; i < numlabels; ++i) {
        if (inst.nextTTagEntry >= inst.mergeend) {
            inst.nextTTagEntry = ZEL_READ(h, glb_start);
            inst.isTTagDataWrapped = 1;
        }
        if (inst.isTTagDataWrapped) {
            const usint status =
                ZelReadWord(h, inst.nextTTagEntry + offsetof(SEQ_DATA, Status), "pSEQdataOnModule->Status");
            // Not sent yet: the ring is full.
            if ((status & 0xFF) != ZEL_TTAG_SENT) {
                *labelsAdded = i;
                return 0;
            }
        }
        WriteEntry(h, inst.nextTTagEntry, pSEQdata[i]);
        if (!inst.isTTagDataWrapped)
            ZEL_WRITE(h, last_written, static_cast<usint>(ZEL_READ(h, last_written) + kEntryBytes));
        inst.nextTTagEntry += kEntryBytes;
    }
    *labelsAdded = numlabels < 0 ? 0 : numlabels;
    return 0;
}
