// Raw access to the memory of an open 429 module: bytes, words, double words
// and word buffers at a byte offset. An access that would reach past the
// module's bank is refused with -2.
#include "zel_access.h"
#include "vhlzel.h"

#include <cstdint>

namespace {

const char* const kWordName = "cardzel[handlezel].glob->stacks[offset / sizeof(usint)]";
const char* const kByteName = "bytepointer[0]";
const char* const kDwordName = "pDpramDword[0]";

// Byte and word accesses at any 16-bit offset stay inside the bank; only
// double words and buffers can reach past it.
static_assert(ZEL_BANK_SIZE >= 0x10000, "every 16-bit offset addresses the bank");

usint EvenOffset(usint offset) { return static_cast<usint>(offset & ~1u); }

enum class Direction { Peek, Poke };

// Word buffers: a device the registry names remote moves size / 2 words
// through its slot; a local or simulated module is copied byte by byte, so
// module memory sees single-byte accesses.
int TransferBuffer(int h, usint offset, BYTE* buffer, usint size, Direction direction) {
    if (const int rc = ZelCheckHandle(h)) return rc;
    if (!ZelInsideBank(offset, size)) return ZEL_EINVAL;
    const INSTANCE_ZEL& inst = cardzel[h];
    if (b2drmIsRemoteDevice(inst.card_addr)) {
        if (b2drmIsRemoteDeviceReachable(inst.card_addr) != 0) return ZEL_EBADHANDLE;
        auto* words = reinterpret_cast<WORD*>(buffer);
        if (direction == Direction::Peek)
            ZelReadWords(h, offset, words, size / 2u, "Vhl_Peek_Word_Buffer_Zel");
        else
            ZelWriteWords(h, offset, words, size / 2u, "Vhl_Poke_Word_Buffer_Zel");
        return 0;
    }
    volatile BYTE* memory = inst.segaddr + offset;
    for (usint i = 0; i < size; ++i) {
        if (direction == Direction::Peek)
            buffer[i] = memory[i];
        else
            memory[i] = buffer[i];
    }
    return 0;
}

}  // namespace

int Vhl_Peek_BYTE_Zel(int handlezel, usint offset, BYTE* data) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    *data = b2drmReadByteFromDpr(ZelAddress(handlezel, offset), kByteName, ZelSlot(handlezel));
    return 0;
}

int Vhl_Poke_BYTE_Zel(int handlezel, usint offset, BYTE* data) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    b2drmWriteByteToDpr(ZelAddress(handlezel, offset), *data, kByteName, ZelSlot(handlezel));
    return 0;
}

int Vhl_Peek_WORD_Zel(int handlezel, usint offset, usint* data) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    *data = ZelReadWord(handlezel, EvenOffset(offset), kWordName);
    return 0;
}

int Vhl_Poke_WORD_Zel(int handlezel, usint offset, usint* data) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    ZelWriteWord(handlezel, EvenOffset(offset), *data, kWordName);
    return 0;
}

int Vhl_Peek_DWORD_Zel(int handlezel, usint offset, uint* data) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    if (!ZelInsideBank(offset, sizeof(uint))) return ZEL_EINVAL;
    *data = b2drmReadDWordFromDpr(ZelAddress(handlezel, offset), kDwordName, ZelSlot(handlezel));
    return 0;
}

int Vhl_Poke_DWORD_Zel(int handlezel, usint offset, uint data) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    if (!ZelInsideBank(offset, sizeof(uint))) return ZEL_EINVAL;
    b2drmWriteDWordToDpr(ZelAddress(handlezel, offset), data, kDwordName, ZelSlot(handlezel));
    return 0;
}

int Vhl_Peek_Word_Buffer_Zel(int handlezel, usint offset, BYTE* buffer, usint size) {
    return TransferBuffer(handlezel, offset, buffer, size, Direction::Peek);
}

int Vhl_Poke_Word_Buffer_Zel(int handlezel, usint offset, BYTE* buffer, usint size) {
    return TransferBuffer(handlezel, offset, buffer, size, Direction::Poke);
}
