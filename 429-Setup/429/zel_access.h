// Inside the 429 library: the handle checks, the register accesses of a
// handle, the bump allocator of module memory and the bounds of the image,
// shared by its units. A register's address is the module memory pointer plus
// the offset for a local or simulated module, and the bare offset for a Rimo
// module (its pointer is null); every access uses the slot handle + 100.
#ifndef VHL_ZEL_ACCESS_H
#define VHL_ZEL_ACCESS_H

#include "Bridge2DeviceRawMemory.h"
#include "vhlzel.h"

#include <stddef.h>
#include <stdint.h>

// 0 <= handlezel <= 256, open, and not an index held by a discrete-block handle.
int ZelCheckHandle(int handlezel);
// The same for a discrete-block handle (an index that a 429 handle holds is refused).
int ZelCheckDioHandle(int handledio);

// A discrete block of a Rimo box: its calls go to the box's discrete module.
inline bool ZelDioInBox(const t_INSTANCE_DIO& d) { return d.isRimo == 1; }

// A channel that has a register block: at most `max_channels` and below 10
// (a simulated module's `max_channels` is 10, the merged ring's number).
inline bool ZelChannelHasBlock(int handlezel, unsigned channel) {
    return channel <= cardzel[handlezel].max_channels && channel < ZEL_NUM_CHANNELS;
}

inline int ZelSlot(int handlezel) { return handlezel + ZEL_SLOT_OFFSET; }

inline DWORD_PTR ZelAddress(int handlezel, size_t offset) {
    return reinterpret_cast<DWORD_PTR>(cardzel[handlezel].segaddr) + offset;
}

inline usint ZelReadWord(int handlezel, size_t offset, const char* name) {
    return b2drmReadWordFromDpr(ZelAddress(handlezel, offset), name, ZelSlot(handlezel));
}

inline void ZelWriteWord(int handlezel, size_t offset, usint value, const char* name) {
    b2drmWriteWordToDpr(ZelAddress(handlezel, offset), value, name, ZelSlot(handlezel));
}

inline void ZelReadWords(int handlezel, size_t offset, usint* words, unsigned count, const char* name) {
    b2drmReadWordBufferFromDpr(ZelAddress(handlezel, offset), words, count, name, ZelSlot(handlezel));
}

inline void ZelWriteWords(int handlezel, size_t offset, usint* words, unsigned count, const char* name) {
    b2drmWriteWordBufferToDpr(ZelAddress(handlezel, offset), words, count, name, ZelSlot(handlezel));
}

// The table pointer that switches a filter table off: the 32-bit all-ones
// value, widened without sign.
constexpr uintptr_t kZelFilterOff = 0xFFFFFFFFu;

// Offsets of image fields and of channel register blocks.
#define ZEL_OFFSET(field) offsetof(GLOBAL, field)
#define ZEL_CHAN_OFFSET(channel, field) \
    (offsetof(GLOBAL, dpchn) + static_cast<size_t>(channel) * sizeof(DPCHN) + offsetof(DPCHN, field))

// A global register by field, logged under "cardzel[handlezel].glob->" and the field.
#define ZEL_READ(handlezel, field) \
    ZelReadWord((handlezel), ZEL_OFFSET(field), "cardzel[handlezel].glob->" #field)
#define ZEL_WRITE(handlezel, field, value) \
    ZelWriteWord((handlezel), ZEL_OFFSET(field), (value), "cardzel[handlezel].glob->" #field)
// One word of an indexed global register (ch_config[n]).
#define ZEL_READ_AT(handlezel, field, index)                                                   \
    ZelReadWord((handlezel), ZEL_OFFSET(field) + static_cast<size_t>(index) * sizeof(usint), \
                "cardzel[handlezel].glob->" #field "[channel]")
#define ZEL_WRITE_AT(handlezel, field, index, value)                                            \
    ZelWriteWord((handlezel), ZEL_OFFSET(field) + static_cast<size_t>(index) * sizeof(usint), \
                 (value), "cardzel[handlezel].glob->" #field "[channel]")
// A channel register.
#define ZEL_CHAN_READ(handlezel, channel, field) \
    ZelReadWord((handlezel), ZEL_CHAN_OFFSET(channel, field), "cardzel[handlezel].glob->dpchn[channel]." #field)
#define ZEL_CHAN_WRITE(handlezel, channel, field, value)                   \
    ZelWriteWord((handlezel), ZEL_CHAN_OFFSET(channel, field), (value), \
                 "cardzel[handlezel].glob->dpchn[channel]." #field)

// Bump allocator. Checks that `bytes` (after padding the position to a
// multiple of `alignment`) end at or below the end of the allocation area;
// on success returns the start offset and advances `dataptr`, else returns -1
// and changes nothing.
int32_t ZelAllocate(INSTANCE_ZEL& inst, uint32_t bytes, uint32_t alignment = 1);
// The same room check without allocating.
bool ZelHasRoom(const INSTANCE_ZEL& inst, uint32_t bytes, uint32_t alignment = 1);

// An access of `size` bytes at `offset` stays inside the module's bank.
inline bool ZelInsideBank(uint32_t offset, uint32_t size) {
    return offset <= ZEL_BANK_SIZE && size <= ZEL_BANK_SIZE - offset;
}

// A table or ring offset read back from module memory, with `size` bytes
// behind it, stays inside the allocation area.
inline bool ZelInsideAllocArea(uint32_t offset, uint32_t size) {
    return offset <= ZEL_ALLOC_AREA_END && size <= ZEL_ALLOC_AREA_END - offset;
}

// Bound of every busy-wait on a firmware register; running out gives -1038.
constexpr unsigned kZelBusyWaitPolls = 100000;

// The firmware holds a channel's bit of int_status_busy while it updates
// that status: waits until none of `busyMask` is held. 0, or ZEL_ETIMEOUT.
inline int ZelAwaitNotBusy(int handlezel, usint busyMask) {
    unsigned polls = 0;
    while (ZEL_READ(handlezel, int_status_busy) & busyMask)
        if (++polls == kZelBusyWaitPolls) return ZEL_ETIMEOUT;
    return 0;
}

#endif
