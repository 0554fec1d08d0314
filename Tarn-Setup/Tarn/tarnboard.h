// What the board services share when they reach a device: one call's use of
// a local board (open, global block mapped, board verified, closed at the
// end), bounded accesses of its banks, and the numbers that name a Rimo
// box's global block in the one-shot remote accesses. Internal to the
// carrier library.
#ifndef VHL_TARNBOARD_H
#define VHL_TARNBOARD_H

#include "WinTypes.h"
#include "tarnglobalregs.h"

namespace tarnboard {

// Bank of a module position 0..7; MODULE_4_CODE names the global register
// block. -1 for any other number.
int BankOf(WORD module);

// On a box the global register block is module 4.
constexpr int kBoxGlobalModule = 4;

// The handle arguments the one-shot remote accesses are handed; they take a
// dynamic slot of their own and do not use them.
inline int PeekHandle(WORD device) { return 257 - device; }
inline int ResetHandle(WORD device) { return 256 - device; }
// The register name of a one-shot remote access that names none; they take
// a writable text.
extern char kNoRegisterName[];

// boardType, or the family bits of the signature when it reads 0.
WORD BoardTypeCode(const volatile t_globalRegsTarn& regs);

// Start of [offset, offset + bytes) in a bank of an open device. Offsets come
// from callers: a range outside the bank is refused (ekernelbadparam) rather
// than reached through the mapping's end.
int BankRange(WORD device, int bank, DWORD_PTR offset, DWORD_PTR bytes, volatile BYTE** p);

// A value of width T at offset (rounded down to the width) of a bank of an
// open device.
template <typename T>
int ReadBankValue(WORD device, int bank, DWORD_PTR offset, T* value) {
    volatile BYTE* p = nullptr;
    int rc = BankRange(device, bank, offset & ~DWORD_PTR{sizeof(T) - 1}, sizeof(T), &p);
    if (rc != 0) return rc;
    *value = *reinterpret_cast<volatile T*>(p);
    return 0;
}

template <typename T>
int WriteBankValue(WORD device, int bank, DWORD_PTR offset, T value) {
    volatile BYTE* p = nullptr;
    int rc = BankRange(device, bank, offset & ~DWORD_PTR{sizeof(T) - 1}, sizeof(T), &p);
    if (rc != 0) return rc;
    *reinterpret_cast<volatile T*>(p) = value;
    return 0;
}

// A word of module position 0..7 or of the global block (MODULE_4_CODE), by
// byte offset, on a box or a local board: emodnum for another module number.
int PeekModuleWord(WORD device, WORD module, DWORD_PTR offset, WORD* data);
int PokeModuleWord(WORD device, WORD module, DWORD_PTR offset, WORD data);

// One call's use of a local board: the device opened, bank 4 mapped and the
// board verified; the device is closed again when the call ends.
class LocalBoard {
public:
    explicit LocalBoard(WORD device);
    ~LocalBoard();
    LocalBoard(const LocalBoard&) = delete;
    LocalBoard& operator=(const LocalBoard&) = delete;

    // 0 once the board is open, mapped and verified; else the first error.
    int result() const { return mResult; }
    WORD device() const { return mDevice; }
    volatile t_globalRegsTarn& regs() const { return *mRegs; }
    WORD moduleInfoWord(WORD module) const;

private:
    WORD mDevice;
    bool mOpen = false;
    int mResult;
    t_globalRegsTarn* mRegs = nullptr;
};

// `access` on a local board that opened, mapped and verified; the board's
// error otherwise. The device is closed again either way.
template <typename Access>
int OnLocalBoard(WORD device, Access access) {
    LocalBoard board(device);
    if (board.result() != 0) return board.result();
    return access(board);
}

}  // namespace tarnboard

#endif
