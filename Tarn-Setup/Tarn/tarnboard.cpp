/*
 * Turns a module number into a bank and reaches its words on either kind of device. Rimo-family
 * devices take a one-shot remote access. Others go through a LocalBoard, which opens, maps and
 * verifies the board, lets one bounds-checked access run and closes the device on destruction.
 */
#include "tarnboard.h"

#include "Bridge2DeviceRawMemory.h"
#include "deviceio.h"
#include "tarn_errors.h"
#include "vhltarn.h"

namespace tarnboard {

// Bank 4 is the global block, so later modules sit one bank higher: module 3 gives bank 3, module
// 4 gives bank 5.
int BankOf(WORD module) {
    if (module == MODULE_4_CODE) return GLOBALREG_BANK;
    if (module < 4) return module;
    if (module < MAX_MODULES_ON_BOARD) return module + 1;
    return -1;
}

WORD BoardTypeCode(const volatile t_globalRegsTarn& regs) {
    WORD type = regs.boardType;
    return type != 0 ? type : static_cast<WORD>(regs.boardSigId & VHLTARNPCI_BOARDSIGMASK);
}

int BankRange(WORD device, int bank, DWORD_PTR offset, DWORD_PTR bytes, volatile BYTE** p) {
    void* base = nullptr;
    int rc = MapMemory(device, &base, bank);
    if (rc != 0) return rc;
    unsigned long length = 0;
    rc = GetBankRamSize(device, &length, bank);
    if (rc != 0) return rc;
    // Comparing the remainder avoids the wrap that offset + bytes could suffer. In a 512-byte
    // bank, 2 bytes at 510 pass and at 511 are refused.
    if (offset > length || length - offset < bytes) return ekernelbadparam;
    *p = static_cast<volatile BYTE*>(base) + offset;
    return 0;
}

char kNoRegisterName[] = "";

int PeekModuleWord(WORD device, WORD module, DWORD_PTR offset, WORD* data) {
    int bank = BankOf(module);
    if (bank < 0) return emodnum;
    if (IsRimoFamilyDevice_Tarn(device))
        return b2drmOpenReadWORDClose(device, bank, offset, kNoRegisterName, data, PeekHandle(device));
    return OnLocalBoard(device, [&](const LocalBoard&) { return ReadBankValue(device, bank, offset, data); });
}

int PokeModuleWord(WORD device, WORD module, DWORD_PTR offset, WORD data) {
    int bank = BankOf(module);
    if (bank < 0) return emodnum;
    if (IsRimoFamilyDevice_Tarn(device))
        return b2drmOpenWriteWORDClose(device, bank, offset, kNoRegisterName, data, PeekHandle(device));
    return OnLocalBoard(device, [&](const LocalBoard&) { return WriteBankValue(device, bank, offset, data); });
}

LocalBoard::LocalBoard(WORD device) : mDevice(device) {
    mResult = OpenKernelDevice(device);
    if (mResult != 0) return;
    // Set before mapping, so the destructor also closes a device whose mapping or verification
    // failed.
    mOpen = true;
    void* p = nullptr;
    mResult = MapMemory(device, &p, GLOBALREG_BANK);
    if (mResult != 0) return;
    mRegs = static_cast<t_globalRegsTarn*>(p);
    mResult = VerifyTarnSeriesBoard(mRegs);
}

LocalBoard::~LocalBoard() {
    if (mOpen) CloseKernelDevice(mDevice);
}

// Needs result() == 0 and a module of 0 to 7; module 5 reads element 1 of the second group.
WORD LocalBoard::moduleInfoWord(WORD module) const {
    return module < 4 ? regs().moduleInfo[module] : regs().moduleInfoSecondGroup[module - 4];
}

}  // namespace tarnboard
