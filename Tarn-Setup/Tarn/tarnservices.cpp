// Board services that read and write the global register block and module
// memory for a caller naming only a device number: peek and poke, resets,
// the time-tag clock source, whole-box opening and the capability questions.
#include "vhltarn.h"

#include "Bridge2DeviceRawMemory.h"
#include "deviceio.h"
#include "tarn_errors.h"
#include "tarnboard.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace {

using tarnboard::BankOf;
using tarnboard::BankRange;
using tarnboard::BoardTypeCode;
using tarnboard::kBoxGlobalModule;
using tarnboard::kNoRegisterName;
using tarnboard::LocalBoard;
using tarnboard::OnLocalBoard;
using tarnboard::PeekHandle;
using tarnboard::ResetHandle;

// The remote write takes this name together with the byte offset. A local board is written through
// the struct field and needs neither.
constexpr char kSoftwareResetName[] = "pRimoModuleFour->softwareReset";
constexpr char kClockSourceName[] = "pRimoModuleFour->clocksourceSelect";

// Taken from the struct layout, so a remote write reaches the same register that regs() names on a
// local board.
constexpr DWORD_PTR kSoftwareResetOffset = offsetof(t_globalRegsTarn, softwareReset);
constexpr DWORD_PTR kClockSourceOffset = offsetof(t_globalRegsTarn, clocksourceSelect);

// The words [offset & ~1, + count) of the global block of an open local board.
int GlobalWords(WORD device, DWORD_PTR offset, int count, volatile WORD** words) {
    volatile BYTE* p = nullptr;
    // Clearing bit 0 rounds an odd offset down to its word: offset 5 with count 3 asks for the 6
    // bytes from offset 4. The request covers the whole run, so a caller may index words[0] to
    // words[count - 1].
    int rc = BankRange(device, GLOBALREG_BANK, offset & ~DWORD_PTR{1}, 2 * static_cast<DWORD_PTR>(count), &p);
    // *words is not set on this path, so callers must return before using it.
    if (rc != 0) return rc;
    *words = reinterpret_cast<volatile WORD*>(p);
    return 0;
}

// Both reset calls below end here. The value is a mask that replaces the whole softwareReset
// register, by one open-write-close exchange for a Rimo device and through the mapped struct
// otherwise. The local store has no status of its own, so it reports 0.
int WriteSoftwareReset(WORD device, WORD value) {
    if (IsRimoFamilyDevice_Tarn(device))
        return b2drmOpenWriteWORDClose(device, kBoxGlobalModule, kSoftwareResetOffset, kSoftwareResetName, value,
                                       ResetHandle(device));
    return OnLocalBoard(device, [value](const LocalBoard& board) {
        board.regs().softwareReset = value;
        return 0;
    });
}

// The VhlPAK boards have no selectable time-tag source.
bool IsVhlPak(const LocalBoard& board) {
    // Reads the type from the registers of the board already opened, so this works only inside an
    // OnLocalBoard call.
    WORD type = BoardTypeCode(board.regs());
    return type == VHLPAK_BRDTYPE_1553QZ || type == VHLPAK_BRDTYPE_429ZEL;
}

// Gate for the three DMA questions below: a type missing here gets FALSE, FALSE and a buffer size
// of 0. A type added to kRepetitiveDma must stand here too, or it is turned away before that table
// is searched.
constexpr WORD kDmaBoards[] = {
    VHLTARN_BRDTYPE_PCIE,         VHLWEMB_BRDTYPE_PCIE,       VHL_BRDTYPE_1394PCIE,
    VHL_BRDTYPE_664PCIE,          VHLYORV_BRDTYPE_PCIE_VPX,   VHLPAK_BRDTYPE_1553QZ,
    VHLPAK_BRDTYPE_429ZEL,        VHLTARN_BRDTYPE_PCIE64,     VHLPALI_BRDTYPE_PCIEHC,
    VHLPALI_BRDTYPE_PCIE,         VHLPALI_BRDTYPE_1553QZ_XMC, VHLPALI_BRDTYPE_1553QZ_CCXMC,
    VHLPALI_BRDTYPE_PCIE_VPX,
};

bool IsDmaBoard(WORD type) {
    return std::find(std::begin(kDmaBoards), std::end(kDmaBoards), type) != std::end(kDmaBoards);
}

// Boards whose repeated transfers came with an interface revision above
// `aboveRevision` (-1: every revision).
struct RepetitiveDma {
    WORD type;
    // Signed on purpose: the WORD revision is promoted to int for the comparison, so even revision
    // 0 is above -1.
    int aboveRevision;
};

// The bound itself is excluded: with 20 in the first row, revision 20 gives FALSE and revision 21
// gives TRUE.
constexpr RepetitiveDma kRepetitiveDma[] = {
    {VHLTARN_BRDTYPE_PCIE, 20},
    {VHLWEMB_BRDTYPE_PCIE, 16},
    {VHLYORV_BRDTYPE_PCIE_VPX, 21},
    {VHL_BRDTYPE_664PCIE, -1},
};

// Largest block transfer of the DMA boards outside the Pali series; none is
// given for those.
constexpr unsigned long kDmaBufferBytes = 4096;
// Compared after masking with VHLTARNPCI_BOARDSIGMASK, so one value covers the series instead of a
// list of its types.
constexpr WORD kPaliSeries = 0xEB00;

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Peek and poke

int PeekWORD_Tarn(WORD device_num, DWORD_PTR offset, WORD* pData) {
    // The module is fixed to MODULE_4_CODE, the global block. PeekWORDModule_Tarn takes the same
    // path with a module of the caller's choice.
    return tarnboard::PeekModuleWord(device_num, MODULE_4_CODE, offset, pData);
}

int PokeWORD_Tarn(WORD device_num, DWORD_PTR offset, WORD data) {
    return tarnboard::PokeModuleWord(device_num, MODULE_4_CODE, offset, data);
}

int PeekWORDBuffer_Tarn(WORD device_num, DWORD_PTR offset, WORD* pData, int numWordsToRead) {
    // Must come before the cast to unsigned below, which would turn -1 into a huge word count.
    if (numWordsToRead < 0) return ekernelbadparam;
    if (IsRimoFamilyDevice_Tarn(device_num))
        return b2drmOpenReadWORDBufferClose(device_num, kBoxGlobalModule, offset, kNoRegisterName, pData,
                                            static_cast<unsigned>(numWordsToRead), PeekHandle(device_num));
    // The board argument goes unused because GlobalWords finds the range from the device number.
    // The lambda still has to run inside OnLocalBoard, which supplies the open board that
    // GlobalWords relies on.
    return OnLocalBoard(device_num, [&](const LocalBoard&) {
        volatile WORD* words = nullptr;
        int rc = GlobalWords(device_num, offset, numWordsToRead, &words);
        if (rc != 0) return rc;
        // Copies one WORD at a time through the volatile pointer, so each register is read exactly
        // once and in rising order. A count of 0 copies nothing.
        for (int i = 0; i < numWordsToRead; ++i) pData[i] = words[i];
        return 0;
    });
}

// ---------------------------------------------------------------------------
// Resets

int Reset_Module_Tarn(WORD device_num, WORD module_num) {
    // Bounds the module number before it is turned into a bank and used as a shift count.
    if (module_num >= MAX_MODULES_ON_BOARD) return emodnum;
    // The register has one reset bit per bank, and a bank number need not equal the module number,
    // hence BankOf. A module in bank 2, for example, is reset by writing 0x0004.
    return WriteSoftwareReset(device_num, static_cast<WORD>(1u << BankOf(module_num)));
}

int Reset_Timetags_On_All_Modules_Tarn(WORD device_num) {
    return WriteSoftwareReset(device_num, VHLTARNPCI_GLOBAL_TTAG_RESET);
}

// ---------------------------------------------------------------------------
// Time-tag clock source

int Select_Time_Tag_Source_Tarn(WORD device_num, WORD source) {
    // Checked before the device is touched, so an unknown source reaches neither the register nor
    // the cache.
    if (source != VHLTARN_INTERNAL_CLOCK && source != VHLTARN_EXTERNAL_CLOCK) return einvalttagsource;
    if (IsRimoFamilyDevice_Tarn(device_num)) {
        int rc = b2drmOpenWriteWORDClose(device_num, kBoxGlobalModule, kClockSourceOffset, kClockSourceName, source,
                                         ResetHandle(device_num));
        // The box answers later questions from its cache entry.
        if (rc >= 0) vhltarn::RememberClockSource(device_num, source);
        // A failed write leaves the cached source as it was, so Get_Time_Tag_Source_Tarn keeps
        // reporting the earlier one.
        return rc;
    }
    return OnLocalBoard(device_num, [source](const LocalBoard& board) {
        // The cast gives both returns the type int, since a lambda with a deduced return type
        // accepts only one.
        if (IsVhlPak(board)) return static_cast<int>(enotforvhlpak);
        board.regs().clocksourceSelect = source;
        return 0;
    });
}

int Get_Time_Tag_Source_Tarn(WORD device_num, WORD* source) {
    // No exchange with the box takes place here. The answer is what Select_Time_Tag_Source_Tarn
    // remembered or what the cache entry held before.
    if (IsRimoFamilyDevice_Tarn(device_num)) return vhltarn::CachedClockSource(device_num, source);
    return OnLocalBoard(device_num, [source](const LocalBoard& board) {
        if (IsVhlPak(board)) return static_cast<int>(enotforvhlpak);
        // Read once into a local, so the test and the result below use the same register value.
        WORD value = board.regs().clocksourceSelect;
        *source = value == 0xFFFF ? VHLTARN_INTERNAL_CLOCK : value;  // all ones counts as internal
        return 0;
    });
}

// ---------------------------------------------------------------------------
// Capabilities

BOOL IsDMASupported_Tarn(WORD device_num) {
    WORD type = 0;
    // The BOOL result has no room for an error code, so a device whose type can't be read counts
    // as unsupported.
    if (Get_TarnBoard_Type(device_num, &type) != 0) return FALSE;
    return IsDmaBoard(type) ? TRUE : FALSE;
}

// Passes three gates in turn: not a Rimo device, a DMA board type, and an interface revision above
// the bound for that type. A failed query at any gate gives FALSE.
BOOL IsRepetitiveDMASupported_Tarn(WORD device_num) {
    if (IsRimoFamilyDevice_Tarn(device_num)) return FALSE;
    WORD type = 0;
    if (Get_TarnBoard_Type(device_num, &type) != 0 || !IsDmaBoard(type)) return FALSE;
    WORD revision = 0;
    if (Get_TarnInterface_Rev(device_num, &revision) != 0) return FALSE;
    for (const RepetitiveDma& board : kRepetitiveDma)
        if (board.type == type) return revision > board.aboveRevision ? TRUE : FALSE;
    // Reached by DMA boards without a row in the table, whatever their revision.
    return FALSE;
}

BOOL IsPciExpress_Tarn(WORD wBoardType) {
    // Looks only at the type code passed in and opens no device, so it also works for a board that
    // is not present.
    return (wBoardType & VHL_PCIE_HI_NIBBLE_MASK) == VHL_PCIE_BOARDSIGVALUE ? TRUE : FALSE;
}

BOOL IsExpressCard_Tarn(WORD wBoardType) { return IsPciExpress_Tarn(wBoardType); }

#if !VHL_BOARD_SERVICES_OLD
// ---------------------------------------------------------------------------
// Calls the older state lacks

int PeekWORDModule_Tarn(WORD device_num, WORD module_num, DWORD_PTR offset, WORD* pData) {
    return tarnboard::PeekModuleWord(device_num, module_num, offset, pData);
}

int PokeWORDModule_Tarn(WORD device_num, WORD module_num, DWORD_PTR offset, WORD data) {
    return tarnboard::PokeModuleWord(device_num, module_num, offset, data);
}

int PokeWORDBuffer_Tarn(WORD device_num, DWORD_PTR offset, WORD* pData, int numWordsToWrite) {
    // Same guard as in PeekWORDBuffer_Tarn, needed before the cast to unsigned.
    if (numWordsToWrite < 0) return ekernelbadparam;
    if (IsRimoFamilyDevice_Tarn(device_num))
        return b2drmOpenWriteWORDBufferClose(device_num, kBoxGlobalModule, offset, kNoRegisterName, pData,
                                             static_cast<unsigned>(numWordsToWrite), PeekHandle(device_num));
    return OnLocalBoard(device_num, [&](const LocalBoard&) {
        volatile WORD* words = nullptr;
        int rc = GlobalWords(device_num, offset, numWordsToWrite, &words);
        if (rc != 0) return rc;
        // Stores word by word in rising order through the volatile pointer, so no register write
        // is merged or dropped.
        for (int i = 0; i < numWordsToWrite; ++i) words[i] = pData[i];
        return 0;
    });
}

// Whole-box access
int OpenRimoDevice_Tarn(WORD device_num) {
    if (!IsRimoFamilyDevice_Tarn(device_num)) return eunsupportedfeature;
    return b2drmOpenRimoDevice(device_num);
}

void ReleaseRimoDevice_Tarn(WORD device_num) {
    // Other devices are ignored silently, as a void function can't report the eunsupportedfeature
    // that OpenRimoDevice_Tarn returns for them.
    if (IsRimoFamilyDevice_Tarn(device_num)) b2drmReleaseRimoDevice(device_num);
}

int Get_MaxDMABufferSize_Tarn(WORD device_num, unsigned long* pMaxDMABufferSize) {
    *pMaxDMABufferSize = 0;
    WORD type = 0;
    int rc = Get_TarnBoard_Type(device_num, &type);
    if (rc != 0) return rc;
    // Success with a size of 0 therefore has two meanings: the board has no DMA, or it is a Pali
    // board with no size given.
    if (IsDmaBoard(type) && (type & VHLTARNPCI_BOARDSIGMASK) != kPaliSeries) *pMaxDMABufferSize = kDmaBufferBytes;
    return 0;
}

// Ignores its arguments and refuses every device.
int SendGorlCommand_Tarn(WORD, char*, unsigned, char*) { return enotgorldevice; }

#endif

}  // extern "C"
