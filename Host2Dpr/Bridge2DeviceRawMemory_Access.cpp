// Device-memory access: one road for every register access of the module
// libraries. Slot -1 or a local slot: a volatile access at the address itself.
// Remote slot: a request through the slot's data channel for
// (module, address - base address).
#include <ostream>

#include "Bridge2DeviceRawMemory.h"
#include "Host2Dpr.h"
#include "Host2Dpr_Error.h"
#include "IniOptions.h"

namespace {

// Both command values travel as the last argument of the channel's word-buffer calls. Ordinary
// buffer transfers pass 0 in that place.
const WORD kCmdEomClear = 0x40;  // word-buffer read that clears the end-of-message status
const WORD kCmdFifo = 0x80;      // all elements at one offset

// The ARINC 708 module answers two status reads from the data byte of its last
// interrupt and ignores writes to the two matching registers.
const int kModuleType708 = 7;
// The order matters: b2drmReadWordFromDpr answers the first offset with the low four bits of the
// interrupt byte and the second with the next four. Both are offsets after the slot's base address
// has been subtracted.
const DWORD_PTR kStatus708[2] = {0x0A, 0x40A};
const DWORD_PTR kControl708[2] = {0x0C, 0x40C};

// Callers may name any byte address, so words and double words of module
// memory are accessed as types that need no alignment: one access each, no
// undefined behaviour at an odd address.
typedef WORD __attribute__((aligned(1))) t_DprWord;
typedef DWORD __attribute__((aligned(1))) t_DprDWord;

// Chooses the type through which an element is accessed. Types without a specialisation, such as
// BYTE, are used as they are.
template <typename T> struct DprCell { typedef T type; };
template <> struct DprCell<WORD> { typedef t_DprWord type; };
template <> struct DprCell<DWORD> { typedef t_DprDWord type; };

template <typename T>
volatile typename DprCell<T>::type* DprPointer(DWORD_PTR address) {
    // The volatile result obliges the compiler to perform each access as written. Without it,
    // repeated reads or writes at one address, as the FIFO loops make, could be merged or dropped.
    return reinterpret_cast<volatile typename DprCell<T>::type*>(address);
}

volatile t_DprWord* shortptr2ptr(DWORD_PTR address) { return DprPointer<WORD>(address); }
volatile BYTE* charptr2ptr(DWORD_PTR address) { return DprPointer<BYTE>(address); }

// Where one access goes.
struct Target {
    // For slot -1 nothing is subtracted, so this is the full address. Local accesses use the
    // caller's address instead, because here a local slot's base has already been taken off.
    DWORD_PTR offset;             // logged; sent to the box for a remote slot
    // Null means either a local access or a slot outside the table, so code that finds null must
    // still test `valid` before it touches memory.
    t_RemoteDeviceInfo* remote;   // the entry of a remote slot, else null
    bool valid;                   // false for a slot outside the table: no access at all

    bool IsLocal() const { return valid && remote == nullptr; }
    // Call this, Module() and Is708Register only after `remote` was found non-null. The entry must
    // also have its data channel, which is dereferenced here without a test.
    CHost2Dpr& Channel() const { return *remote->pHostToDeviceRawMemory; }
    WORD Module() const { return remote->currentModuleNum; }
    // The channel takes an unsigned offset, so a wider DWORD_PTR loses its upper bits here.
    // Offsets within a module must fit into an unsigned.
    unsigned Offset() const { return static_cast<unsigned>(offset); }
};

// Turns an address and a slot into a destination. With a base address of 0x1000, address 0x140A
// becomes offset 0x40A. The result points into `remoteDevices` and no lock is taken, so the slot
// has to stay open until the access is over.
Target Resolve(DWORD_PTR address, int slot) {
    // This test comes first because -1 also fails the table check below, which would turn a plain
    // local access into no access.
    if (slot == -1) return {address, nullptr, true};
    if (!b2drmIsTableSlot(slot)) return {address, nullptr, false};
    t_RemoteDeviceInfo& entry = remoteDevices[slot];
    return {address - entry.baseAddress, entry.remoteAccess ? &entry : nullptr, true};
}

// Decides whether a single double-word access to a remote slot is split into two words: when box
// and module do not both take 32-bit accesses, or when the option forces it. Only the single
// accesses ask; the DWORD buffer functions hand double words to the channel in either case.
bool UsesTwoWords(const t_RemoteDeviceInfo& entry) {
    return !entry.deviceModule32bitAccess || iniOptions.option_DWordAs2Words != 0;
}

// Compares the whole offset, before it is narrowed for the channel. The array reference in the
// signature admits only tables of exactly two offsets.
bool Is708Register(const Target& target, const DWORD_PTR (&offsets)[2]) {
    return target.remote->moduleType == kModuleType708 &&
           (target.offset == offsets[0] || target.offset == offsets[1]);
}

// --- access-log lines -------------------------------------------------------

template <typename T>
std::ostream& DecHex(std::ostream& out, T value) {
    // Prints 10 as "10, 0xa". The stream is put back to decimal because the base setting sticks
    // and would otherwise turn later counts and values into hex.
    return out << value << ", 0x" << std::hex << value << std::dec;
}

// Leaves the line open: there is no std::endl, so the text is held until this thread next ends a
// line, normally in LogReadEnd after the access. paramName is streamed as a string and must not be
// null while the log is on.
void LogReadStart(const char* unit, const char* paramName, DWORD_PTR offset) {
    std::ostream& out = RimoLogLine() << "b2drm: read " << unit << " (" << paramName << ") offset[ ";
    DecHex(out, offset) << " ] = value [ ";
}

// The unsigned long parameter makes a BYTE print as a number; streamed as it is, it would appear
// as a character.
void LogReadEnd(unsigned long value) {
    DecHex(RimoLogLine(), value) << " ] " << std::endl;
}

// Called before the access, so the line records the request and not its success. It also appears
// for a slot outside the table and for the ARINC 708 writes that are dropped.
void LogWrite(const char* unit, const char* paramName, unsigned long value, DWORD_PTR offset) {
    std::ostream& out = RimoLogLine() << "b2drm: write " << unit << " (" << paramName << ") value[ ";
    DecHex(out, value) << " ] to offset[ ";
    DecHex(out, offset) << " ]" << std::endl;
}

// The fixed pieces around the variable parts of the two log lines of a transfer. The count goes
// between `opening` and `middle`, the parameter name between `middle` and `closing`, and the
// offset follows `closing`.
struct BufferTexts {
    const char* opening;
    const char* middle;
    const char* closing;
    const char* content;
};

const char* const kBufferContent = "           Hex buffer content { ";
const char* const kFifoContent = "           Hex FIFO content { ";

// With 4 words, the name "ctl" and offset 10 the header reads: b2drm: read (4) WORDs from WORD
// Buffer [ctl] starts at offset[ 10, 0xa ].
const BufferTexts kReadWords{"b2drm: read (", ") WORDs from WORD Buffer [", "] starts at offset[ ",
                             kBufferContent};
const BufferTexts kReadDWords{"b2drm: read (", ") DWORDs from DWORD Buffer [",
                              "] starts at offset[ ", kBufferContent};
const BufferTexts kReadBytes{"b2drm: read (", ") bytes from Byte Buffer [", "] starts at offset[ ",
                             kBufferContent};
const BufferTexts kWriteWords{"b2drm: write (", ") words to WORD Buffer [", "] starts at offset[ ",
                              kBufferContent};
const BufferTexts kWriteDWords{"b2drm: write (", ") dwords to DWORD Buffer [",
                               "] starts at offset[ ", kBufferContent};
const BufferTexts kWriteBytes{"b2drm: write (", ") bytes to Byte Buffer [", "] starts at offset[ ",
                              kBufferContent};
const BufferTexts kReadWordsEomClear{"b2drm: read & ClearEOMStatus (", ") WORDs from WORD Buffer [",
                                     "] starts at offset[ ", kBufferContent};
// The FIFO texts say "at offset" and not "starts at offset", since the address does not advance
// during the transfer.
const BufferTexts kReadFifo{"b2drm: read (", ") WORDs from FIFO [", "] at offset[ ", kFifoContent};
const BufferTexts kWriteFifo{"b2drm: write (", ") WORDs to FIFO [", "] at offset[ ", kFifoContent};

void LogBufferHeader(const BufferTexts& texts, unsigned count, const char* paramName,
                     DWORD_PTR offset) {
    std::ostream& out = RimoLogLine() << texts.opening << count << texts.middle << paramName
                                      << texts.closing;
    DecHex(out, offset) << " ]" << std::endl;
}

template <typename T>
void LogBufferContent(const BufferTexts& texts, const T* buffer, unsigned count) {
    // Hex is set once for all elements and taken back before the closing brace. Words 10 and 255
    // give "{ a ff }", and a count of 0 gives empty braces.
    std::ostream& out = RimoLogLine() << texts.content << std::hex;
    for (unsigned i = 0; i < count; ++i) out << static_cast<unsigned long>(buffer[i]) << ' ';
    out << std::dec << '}' << std::endl;
}

// --- buffer transfers -------------------------------------------------------

template <typename T>
void CopyFromDpr(DWORD_PTR address, T* buffer, unsigned count) {
    // One volatile access of the element's own width at a time, in ascending order: word 3 is read
    // at address + 6. A memcpy would promise neither the width nor the order of the accesses to
    // the device.
    for (unsigned i = 0; i < count; ++i) buffer[i] = *DprPointer<T>(address + i * sizeof(T));
}

template <typename T>
void CopyToDpr(DWORD_PTR address, const T* buffer, unsigned count) {
    // The same stepping as in CopyFromDpr, so registers are written from the lowest address
    // upwards and each exactly once.
    for (unsigned i = 0; i < count; ++i) *DprPointer<T>(address + i * sizeof(T)) = buffer[i];
}

// Header line, the transfer, content line. `remote` makes the channel call,
// `local` the access on mapped memory.
template <typename T, typename Remote, typename Local>
void TransferBuffer(const BufferTexts& texts, DWORD_PTR address, T* buffer, unsigned count,
                    const char* paramName, int slot, Remote remote, Local local) {
    const Target target = Resolve(address, slot);
    // Read once, so that the header and the content line are either both written or both left out,
    // even if the flag changes during the transfer.
    const bool log = RimoLog_AlwaysOn_FileIsOpen;
    if (log) LogBufferHeader(texts, count, paramName, target.offset);
    // The remote test comes first; a null `remote` then still needs the `valid` test. For a slot
    // outside the table neither callable runs, and the caller gets no status back.
    if (target.remote != nullptr)
        remote(target);
    else if (target.valid)
        local(log);
    // Printed after the transfer because a read has filled the buffer only by now. Where nothing
    // was transferred, the line shows what the caller already had in the buffer.
    if (log) LogBufferContent(texts, buffer, count);
}

// The FIFO members: as a buffer transfer, with the box's FIFO support probed
// once per slot opening and the outcome in *pErrStatus.
template <typename Remote, typename Local>
void TransferFifo(const BufferTexts& texts, DWORD_PTR address, WORD* buffer, unsigned count,
                  const char* paramName, int slot, int* pErrStatus, Remote remote, Local local) {
    // pErrStatus must point to an int, as it is written on every path. The refusals below return
    // early, leaving the caller's buffer untouched and a header line without a content line in the
    // log.
    const Target target = Resolve(address, slot);
    const bool log = RimoLog_AlwaysOn_FileIsOpen;
    if (log) LogBufferHeader(texts, count, paramName, target.offset);
    *pErrStatus = 0;
    // Unlike TransferBuffer, which passes over a slot outside the table silently, the FIFO
    // functions report it to the caller.
    if (!target.valid) {
        *pErrStatus = eBadRDHandle;
        return;
    }
    if (target.remote != nullptr) {
        t_RemoteDeviceInfo& entry = *target.remote;
        // The answer is kept in the slot's entry, so only the first FIFO transfer pays for the
        // query. The entry has to be reset before the slot serves another box, or the old answer
        // would be reused.
        if (!entry.rimoFifoRWSupport_HasBeenChecked) {
            entry.isRimoFifoRWSupported = b2drmIsRimoFifoRWSupported(entry.currentDeviceNum) == TRUE;
            entry.rimoFifoRWSupport_HasBeenChecked = true;
        }
        // Tested before the request, so a box without FIFO support is never sent the FIFO command
        // from here.
        if (!entry.isRimoFifoRWSupported) {
            *pErrStatus = eFifoRWNotSupported;
            return;
        }
        // The channel call's own result is not used; the status is fetched from the channel
        // straight afterwards, before this thread can make another access that replaces it.
        remote(target);
        *pErrStatus = target.Channel().GetLastError();
    } else {
        // A local FIFO access has no failure to report and leaves the status at the 0 set above.
        local();
    }
    // Takes the elements from the buffer and does not go back to the device, where another FIFO
    // read would consume further data.
    if (log) LogBufferContent(texts, buffer, count);
}

}  // namespace

int b2drmLastAccessError(int remoteModuleHandle) {
    // Slot -1 ends here too, so plain local access reports 0.
    if (!b2drmIsTableSlot(remoteModuleHandle)) return 0;
    const t_RemoteDeviceInfo& entry = remoteDevices[remoteModuleHandle];
    // As Resolve: only an entry with remote access uses its channel.
    if (!entry.remoteAccess || entry.pHostToDeviceRawMemory == nullptr) return 0;
    // This is the channel's own member, not the Windows function of that name. Ask right after the
    // access in question, since a later one through the same slot can change the answer.
    return entry.pHostToDeviceRawMemory->GetLastError();
}

// ---------------------------------------------------------------------------
// Single accesses

BYTE b2drmReadByteFromDpr(DWORD_PTR offsetAddress, const char* paramName, int remoteModuleHandle) {
    const Target target = Resolve(offsetAddress, remoteModuleHandle);
    const bool log = RimoLog_AlwaysOn_FileIsOpen;
    if (log) LogReadStart("Byte", paramName, target.offset);
    // Also the result for a slot outside the table, where no access is made. The caller cannot
    // tell it from a register that holds 0.
    BYTE value = 0;
    if (target.remote != nullptr)
        value = target.Channel().ReadByteFromDpr(target.Module(), target.Offset());
    else if (target.valid)
        value = *charptr2ptr(offsetAddress);
    if (log) LogReadEnd(value);
    return value;
}

WORD b2drmReadWordFromDpr(DWORD_PTR offsetAddress, const char* paramName, int remoteModuleHandle) {
    const Target target = Resolve(offsetAddress, remoteModuleHandle);
    const bool log = RimoLog_AlwaysOn_FileIsOpen;
    if (log) LogReadStart("Word", paramName, target.offset);
    WORD value = 0;
    if (target.remote != nullptr) {
        // Written by the interrupt wait, possibly on a notification thread.
        const int interruptByte = __atomic_load_n(&target.remote->lastInterruptDataByte, __ATOMIC_RELAXED);
        // With interrupt byte 0xA5, offset 0x0A yields 5 and offset 0x40A yields 0xA, without a
        // request to the box. While no interrupt has been recorded (-1) the read goes to the box
        // as usual. Only this single-word function does this; buffer reads covering the same
        // offsets go to the channel.
        if (interruptByte != -1 && Is708Register(target, kStatus708))
            value = target.offset == kStatus708[0] ? (interruptByte & 0xF)
                                                   : ((interruptByte >> 4) & 0xF);
        else
            value = target.Channel().ReadWordFromDpr(target.Module(), target.Offset());
    } else if (target.valid) {
        value = *shortptr2ptr(offsetAddress);
    }
    if (log) LogReadEnd(value);
    return value;
}

DWORD b2drmReadDWordFromDpr(DWORD_PTR offsetAddress, const char* paramName,
                            int remoteModuleHandle) {
    const Target target = Resolve(offsetAddress, remoteModuleHandle);
    const bool log = RimoLog_AlwaysOn_FileIsOpen;
    if (log) LogReadStart("DWord", paramName, target.offset);
    DWORD value = 0;
    // Must come before the plain remote branch, which would otherwise take every remote slot and
    // issue a 32-bit request.
    if (target.remote != nullptr && UsesTwoWords(*target.remote)) {
        // Starting from zero keeps the result defined if the buffer read fills nothing.
        WORD halves[2] = {0, 0};  // low word at the lower offset
        // Passes the original address, not target.offset: the buffer function resolves the slot
        // again, and the base address would be subtracted twice. With the log on, its header and
        // content lines fall between this read's start and end texts.
        b2drmReadWordBufferFromDpr(offsetAddress, halves, 2, paramName, remoteModuleHandle);
        // Halves 0x5678 and 0x1234 combine to 0x12345678. The cast comes before the shift because
        // a WORD is promoted to int, and shifting a set top bit into the sign would overflow.
        value = halves[0] | (static_cast<DWORD>(halves[1]) << 16);
    } else if (target.remote != nullptr) {
        value = target.Channel().ReadDWordFromDpr(target.Module(), target.Offset());
    } else if (target.valid) {
        value = *DprPointer<DWORD>(offsetAddress);
    }
    if (log) LogReadEnd(value);
    return value;
}

void b2drmWriteByteToDpr(DWORD_PTR offsetAddress, BYTE dataByte, const char* paramName,
                         int remoteModuleHandle) {
    const Target target = Resolve(offsetAddress, remoteModuleHandle);
    if (RimoLog_AlwaysOn_FileIsOpen) LogWrite("Byte", paramName, dataByte, target.offset);
    if (target.remote != nullptr)
        target.Channel().WriteByteToDpr(target.Module(), target.Offset(), dataByte, false);
    else if (target.valid)
        *charptr2ptr(offsetAddress) = dataByte;
}

void b2drmWriteWordToDpr(DWORD_PTR offsetAddress, WORD dataWord, const char* paramName,
                         int remoteModuleHandle) {
    const Target target = Resolve(offsetAddress, remoteModuleHandle);
    if (RimoLog_AlwaysOn_FileIsOpen) LogWrite("Word", paramName, dataWord, target.offset);
    if (target.remote != nullptr) {
        // A write to these registers is logged but never sent, whether or not an interrupt has
        // been seen. As the channel is not called, b2drmLastAccessError keeps the result of an
        // earlier access.
        if (!Is708Register(target, kControl708))
            target.Channel().WriteWordToDpr(target.Module(), target.Offset(), dataWord);
    } else if (target.valid) {
        *shortptr2ptr(offsetAddress) = dataWord;
    }
}

void b2drmWriteDWordToDpr(DWORD_PTR offsetAddress, DWORD dataDWord, const char* paramName,
                          int remoteModuleHandle) {
    const Target target = Resolve(offsetAddress, remoteModuleHandle);
    if (RimoLog_AlwaysOn_FileIsOpen) LogWrite("DWord", paramName, dataDWord, target.offset);
    if (target.remote != nullptr && UsesTwoWords(*target.remote)) {
        // 0x12345678 is sent as 0x5678, then 0x1234, the same low-word-first order that
        // b2drmReadDWordFromDpr expects.
        WORD halves[2] = {static_cast<WORD>(dataDWord), static_cast<WORD>(dataDWord >> 16)};
        // As in the read, the unresolved address is handed on so that the base address is
        // subtracted only once.
        b2drmWriteWordBufferToDpr(offsetAddress, halves, 2, paramName, remoteModuleHandle);
    } else if (target.remote != nullptr) {
        target.Channel().WriteDWordToDpr(target.Module(), target.Offset(), dataDWord);
    } else if (target.valid) {
        *DprPointer<DWORD>(offsetAddress) = dataDWord;
    }
}

// ---------------------------------------------------------------------------
// Buffer accesses

void b2drmReadWordBufferFromDpr(DWORD_PTR offsetAddress, WORD* wordBufferToFill,
                                unsigned numWordsToRead, const char* paramName,
                                int remoteModuleHandle) {
    // The lambdas capture the parameters by reference, which holds because TransferBuffer calls
    // them before it returns and keeps neither. A count of 0 copies nothing locally but still
    // makes the channel call for a remote slot.
    TransferBuffer(
        kReadWords, offsetAddress, wordBufferToFill, numWordsToRead, paramName, remoteModuleHandle,
        [&](const Target& t) {
            t.Channel().ReadWordBufferFromDpr(t.Module(), t.Offset(), wordBufferToFill,
                                              numWordsToRead, 0);
        },
        [&](bool) { CopyFromDpr(offsetAddress, wordBufferToFill, numWordsToRead); });
}

void b2drmReadDWordBufferFromDpr(DWORD_PTR offsetAddress, DWORD* dwordBufferToFill,
                                 unsigned numDWordsToRead, const char* paramName,
                                 int remoteModuleHandle) {
    TransferBuffer(
        kReadDWords, offsetAddress, dwordBufferToFill, numDWordsToRead, paramName,
        remoteModuleHandle,
        [&](const Target& t) {
            t.Channel().ReadDWordBufferFromDpr(t.Module(), t.Offset(), dwordBufferToFill,
                                               numDWordsToRead, 0);
        },
        [&](bool) { CopyFromDpr(offsetAddress, dwordBufferToFill, numDWordsToRead); });
}

void b2drmReadByteBufferFromDpr(DWORD_PTR offsetAddress, BYTE* byteBufferToFill,
                                unsigned numBytesToRead, const char* paramName,
                                int remoteModuleHandle) {
    // The channel's byte-buffer calls take no command argument, so the end-of-message and FIFO
    // variants exist for words only.
    TransferBuffer(
        kReadBytes, offsetAddress, byteBufferToFill, numBytesToRead, paramName, remoteModuleHandle,
        [&](const Target& t) {
            t.Channel().ReadByteBufferFromDpr(t.Module(), t.Offset(), byteBufferToFill,
                                              numBytesToRead);
        },
        [&](bool) { CopyFromDpr(offsetAddress, byteBufferToFill, numBytesToRead); });
}

void b2drmWriteWordBufferToDpr(DWORD_PTR offsetAddress, WORD* wordBufferToWrite,
                               unsigned numWordsToWrite, const char* paramName,
                               int remoteModuleHandle) {
    // For a remote slot the outcome stays in the channel, where b2drmLastAccessError can fetch it.
    TransferBuffer(
        kWriteWords, offsetAddress, wordBufferToWrite, numWordsToWrite, paramName,
        remoteModuleHandle,
        [&](const Target& t) {
            t.Channel().WriteWordBufferToDpr(t.Module(), t.Offset(), wordBufferToWrite,
                                             numWordsToWrite, 0);
        },
        [&](bool) { CopyToDpr(offsetAddress, wordBufferToWrite, numWordsToWrite); });
}

void b2drmWriteDWordBufferToDpr(DWORD_PTR offsetAddress, DWORD* dwordBufferToWrite,
                                unsigned numDWordsToWrite, const char* paramName,
                                int remoteModuleHandle) {
    TransferBuffer(
        kWriteDWords, offsetAddress, dwordBufferToWrite, numDWordsToWrite, paramName,
        remoteModuleHandle,
        [&](const Target& t) {
            t.Channel().WriteDWordBufferToDpr(t.Module(), t.Offset(), dwordBufferToWrite,
                                              numDWordsToWrite, 0);
        },
        [&](bool) { CopyToDpr(offsetAddress, dwordBufferToWrite, numDWordsToWrite); });
}

void b2drmWriteByteBufferToDpr(DWORD_PTR offsetAddress, BYTE* byteBufferToWrite,
                               unsigned numBytesToWrite, const char* paramName,
                               int remoteModuleHandle) {
    TransferBuffer(
        kWriteBytes, offsetAddress, byteBufferToWrite, numBytesToWrite, paramName,
        remoteModuleHandle,
        [&](const Target& t) {
            t.Channel().WriteByteBufferToDpr(t.Module(), t.Offset(), byteBufferToWrite,
                                             numBytesToWrite);
        },
        [&](bool) { CopyToDpr(offsetAddress, byteBufferToWrite, numBytesToWrite); });
}

void b2drmReadWordBufferFromDpr_AndClearEOMStatus(DWORD_PTR offsetAddress, WORD* wordBufferToFill,
                                                  unsigned numWordsToRead, const char* paramName,
                                                  int remoteModuleHandle) {
    // Has an effect on the buffer for remote slots only. A local call is reported in the log
    // alone, between the header and content lines, so the caller has to know beforehand that the
    // slot is remote.
    TransferBuffer(
        kReadWordsEomClear, offsetAddress, wordBufferToFill, numWordsToRead, paramName,
        remoteModuleHandle,
        [&](const Target& t) {
            t.Channel().ReadWordBufferFromDpr(t.Module(), t.Offset(), wordBufferToFill,
                                              numWordsToRead, kCmdEomClear);
        },
        [](bool log) {
            // Local boards cannot clear the status while reading: nothing is read.
            if (log)
                RimoLogLine() << "b2drm: read & ClearEOMStatus Error: 'Message-Read with "
                                 "EOM-Clear' not supported in local Vhl-Tarn Family devices "
                                 "[eEomClearNotSupported]"
                              << std::endl;
        });
}

void b2drmReadWordFifoFromDpr(DWORD_PTR offsetAddress, WORD* wordBufferToFill,
                              unsigned numWordsToRead, const char* paramName,
                              int remoteModuleHandle, int* pErrStatus) {
    TransferFifo(
        kReadFifo, offsetAddress, wordBufferToFill, numWordsToRead, paramName, remoteModuleHandle,
        pErrStatus,
        [&](const Target& t) {
            t.Channel().ReadWordBufferFromDpr(t.Module(), t.Offset(), wordBufferToFill,
                                              numWordsToRead, kCmdFifo);
        },
        [&] {
            // The address stays the same on every pass: each read takes the next element from the
            // FIFO, so the loop must read exactly numWordsToRead times, in order.
            for (unsigned i = 0; i < numWordsToRead; ++i)
                wordBufferToFill[i] = *shortptr2ptr(offsetAddress);
        });
}

void b2drmWriteWordFifoToDpr(DWORD_PTR offsetAddress, WORD* wordBufferToWrite,
                             unsigned numWordsToWrite, const char* paramName,
                             int remoteModuleHandle, int* pErrStatus) {
    TransferFifo(
        kWriteFifo, offsetAddress, wordBufferToWrite, numWordsToWrite, paramName,
        remoteModuleHandle, pErrStatus,
        [&](const Target& t) {
            t.Channel().WriteWordBufferToDpr(t.Module(), t.Offset(), wordBufferToWrite,
                                             numWordsToWrite, kCmdFifo);
        },
        [&] {
            // All elements go to the one address in buffer order, which is the order in which they
            // enter the FIFO.
            for (unsigned i = 0; i < numWordsToWrite; ++i)
                *shortptr2ptr(offsetAddress) = wordBufferToWrite[i];
        });
}
