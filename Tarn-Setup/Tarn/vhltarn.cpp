/*
 * Identifies carrier boards and the modules in their positions, turning register codes into names,
 * access widths, families and time-tag values through two constant tables. The identification
 * calls split on whether the device is remote: a local board is opened and its registers read on
 * the spot, while a Rimo box answers from a process-wide array that Lookup_Rimo_Info_Tarn fills on
 * first use. Get_TarnModule_Info does the main decoding, and both the Vhl-style record and the
 * 64-bit time-tag read start from its result. A filled cache entry is not read from the box again,
 * so a clock-source change has to be reported through RememberClockSource.
 */
#include "vhltarn.h"

#include "Bridge2DeviceRawMemory.h"
#include "deviceio.h"
#include "tarn_errors.h"
#include "tarnboard.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

using tarnboard::BoardTypeCode;
using tarnboard::LocalBoard;
using tarnboard::PeekHandle;
using tarnboard::ReadBankValue;

// ---------------------------------------------------------------------------
// Code tables

struct BoardKind {
    WORD code;
    const char* name;
    int positions;
};

// FindBoard takes the first row whose code matches, so a code should appear once. Names need not
// be unique: "VHL-1553PMC-Qz" stands for a board of 4 positions and for another of 6.
// Get_TarnBoard_Name copies these strings without a length check, so a name longer than the
// present maximum of 22 characters would raise the buffer size callers must provide.
constexpr BoardKind kBoards[] = {
    {VHL_BRDTYPE_429PCMCIA, "KOR-429PCMCIA", 1},
    {VHL_BRDTYPE_1553PCMCIA, "VHL-1553PCMCIA-B (QRL)", 1},
    {VHL_BRDTYPE_1553PCMCIAEP, "VHL-1553PCMCIA-EP", 1},
    {VHL_BRDTYPE_1553PCMCIAQZ, "VHL-1553PCMCIA-Qz", 2},
    {VHL_BRDTYPE_1394PCI, "VHL-1394PCI", 3},
    {VHLTARN_BRDTYPE_PCI, "VHL-TarnPCI", 4},
    {VHLTARN_BRDTYPE_CPCI, "VHL-TarncPCI", 4},
    {VHLTARN_BRDTYPE_QRL_PCI, "VHL-1553PCI-QRL", 4},
    {VHLTARN_BRDTYPE_QRL_CPCI, "VHL-1553cPCI-QRL", 4},
    {VHLTARN_BRDTYPE_QRL_PMC, "VHL-1553PMC-QRL", 4},
    {VHLTARN_BRDTYPE_429_PMC, "KOR-429PMC-Zel", 2},
    {VHLWEMB_BRDTYPE_PCI, "VHL-WembPCI", 2},
    {VHLTARN_BRDTYPE_P104P, "VHL-TarnP104Plus", 5},
    {VHLTARN_BRDTYPE_PCIHC, "VHL-TarnPCI-HC", 2},
    {VHLTARN_BRDTYPE_708_PMC, "VHL-708PMC", 2},
    {VHLTARN_BRDTYPE_1553QZ_PMC, "VHL-1553PMC-Qz", 4},
    {VHLTARN_BRDTYPE_DISCR_PCI, "VHL-DiscretePCI", 4},
    {VHL_BRDTYPE_MPCI, "KOR-429mPCI-Zel", 1},
    {VHL_BRDTYPE_RIMO, "VHL-RIMO", 3},
    {VHL_BRDTYPE_QELN, "VHL-RRIMO", 3},
    {VHL_BRDTYPE_USB_INLINE, "VHL-USB", 1},
    {VHL_BRDTYPE_RIMO2, "VHL-RIMO2", 4},
    {VHL_BRDTYPE_QELN2, "VHL-RRIMO2", 4},
    {VHLPALI_BRDTYPE_CPCI, "VHL-PalicPCI", 7},
    {VHLPALI_BRDTYPE_1553QZ_PMC, "VHL-1553PMC-Qz", 6},
    {VHL_BRDTYPE_MGORL, "QJ-mGORL-1553-SER", 2},
    {VHL_BRDTYPE_GORL, "QJ-BrisGORL-II", 4},
    {VHL_BRDTYPE_1394PCIE, "VHL-1394PCIe", 3},
    {VHLTARN_BRDTYPE_PCIE, "VHL-TarnPCIe", 4},
    {VHLPAK_BRDTYPE_1553QZ, "VHL-1553VhlPAK-Qz", 2},
    {VHLPAK_BRDTYPE_429ZEL, "VHL-429VhlPAK-Zel", 1},
    {MINIPCIE_BRDTYPE_1553QZ, "VHL-1553mPCIe-Qz", 1},
    {MINIPCIE_BRDTYPE_429ZEL, "KOR-429mPCIe-Zel", 1},
    {VHLWEMB_BRDTYPE_PCIE, "VHL-WembPCIe", 2},
    {VHLTARN_BRDTYPE_PCIEHC, "VHL-TarnPCIeHC", 2},
    {VHLTARN_BRDTYPE_DISCR_PCIE, "VHL-DiscretePCIe", 4},
    {MINIPCIE_BRDTYPE_1553DQZ, "VHL-1553mPCIeD-Qz", 2},
    {VHLPAK_BRDTYPE_708MPCIE, "VHL-708mPCIe", 2},
    {VHLYORV_BRDTYPE_PCIE_VPX, "VHL-YorvccVPX", 4},
    {VHLTARN_BRDTYPE_PCIE64, "VHL-TarnPCIe64", 4},
    {VHL_BRDTYPE_664PCIE, "VHL-664PCIe", 6},
    {VHLPALI_BRDTYPE_PCIE, "VHL-PaliPCIe", 8},
    {VHLPALI_BRDTYPE_PCIEHC, "VHL-PaliPCIeHC", 4},
    {VHL_BRDTYPE_PALIP104E, "VHL-PaliPCIe104", 5},
    {VHLPALI_BRDTYPE_1553QZ_XMC, "VHL-1553XMC-Qz", 6},
    {VHLPALI_BRDTYPE_CCXMC, "VHL-PaliccXMC", 8},
    {VHLPALI_BRDTYPE_1553QZ_CCXMC, "VHL-1553ccXMC-Qz", 8},
    {VHLPALI_BRDTYPE_PCIE_VPX, "VHL-PaliVPX", 6},
};

const BoardKind* FindBoard(WORD code) {
    for (const BoardKind& b : kBoards)
        if (b.code == code) return &b;
    return nullptr;
}

constexpr char kNoModule[] = "(no module found)";

// What the library knows of a 5-bit module type code.
struct ModuleKind {
    // Also the name searched for "Hmd" or "Jmd" when a local module's ID word does not settle its
    // family.
    const char* name;     // family 4, and modules of one name only
    const char* hmdName;  // family 8
    WORD idAddress;       // module-ID word in the module's bank, 0: none
    WORD ttagAddress;     // time-tag counter in the module's bank, 0: none
    WORD ttagSize;        // bits
};

// For codes with no known module. Without an ID or time-tag address no module memory is read for
// them, yet the size stays 32, unlike the 0 of the two empty codes.
constexpr ModuleKind kUnlisted = {kNoModule, kNoModule, VHLMODID_REGADDR_NONE, VHLMODTTAG_REGADDR_NONE, 32};

// Indexed directly by the 5-bit type code, so the order of rows is the lookup itself and a new
// module must replace the row of its own number. Row 15 names a time-tag address that is defined
// as 0, which makes it count as having no counter.
constexpr ModuleKind kModules[32] = {
    /*  0 */ {kNoModule, kNoModule, VHLMODID_REGADDR_NONE, VHLMODTTAG_REGADDR_NONE, 0},
    /*  1 */ {"Jmd561", "Jmd561", VHLMODID_REGADDR_NONE, VHLMODTTAG_REGADDR_NONE, 32},
    /*  2 */ {"JmdSerial", "JmdSerial", VHLMODID_REGADDR_SER, VHLMODTTAG_REGADDR_SERIAL, 32},
    /*  3 */ {"Jmd1553QRL", "Hmd1553QRL", VHLMODID_REGADDR_QRL, VHLMODTTAG_REGADDR_QRL, 16},
    /*  4 */ {"Jmd429Zel", "Hmd429Zel", VHLMODID_REGADDR_ZEL, VHLMODTTAG_REGADDR_ZEL, 32},
    /*  5 */ {"Jmd1553Qz[S]", "Hmd1553Qz[S]", VHLMODID_REGADDR_QZ, VHLMODTTAG_REGADDR_QZ, 32},
    /*  6 */ {"JmdOSVI", "HmdOSVI", VHLMODID_REGADDR_OSVI, VHLMODTTAG_REGADDR_OSVI, 32},
    /*  7 */ {"Jmd708", "Hmd708", VHLMODID_REGADDR_708, VHLMODTTAG_REGADDR_708, 32},
    /*  8 */ {"Jmd825CAN", "Hmd825CAN", VHLMODID_REGADDR_825CAN, VHLMODTTAG_REGADDR_825CAN, 64},
    /*  9 */ {"JmdH009", "HmdH009", VHLMODID_REGADDR_H009, VHLMODTTAG_REGADDR_H009, 32},
    /* 10 */ {"HmdADDA", "HmdADDA", VHLMODID_REGADDR_ADDA, VHLMODTTAG_REGADDR_ADDA, 64},
    /* 11 */ kUnlisted,
    /* 12 */ {"JmdCAN", "JmdCAN", VHLMODID_REGADDR_NONE, VHLMODTTAG_REGADDR_NONE, 32},
    /* 13 */ {"JmdDiscrete", "HmdDiscrete", VHLMODID_REGADDR_DIO, VHLMODTTAG_REGADDR_DIO, 32},
    /* 14 */ {"JmdETH", "JmdETH", VHLMODID_REGADDR_NONE, VHLMODTTAG_REGADDR_JMDETHERNET, 64},
    /* 15 */ {"HmdMEM", "HmdMEM", VHLMODID_REGADDR_MEM, VHLMODTTAG_REGADDR_MEM, 32},
    /* 16 */ kUnlisted,
    /* 17 */ kUnlisted,
    /* 18 */ {"JmdSerialPlus", "HmdSerial", VHLMODID_REGADDR_SER, VHLMODTTAG_REGADDR_SERIAL_PLUS, 32},
    /* 19 */ kUnlisted,
    /* 20 */ kUnlisted,
    /* 21 */ kUnlisted,
    /* 22 */ kUnlisted,
    /* 23 */ {"Jmd717", "Hmd717", VHLMODID_REGADDR_717, VHLMODTTAG_REGADDR_717, 64},
    /* 24 */ kUnlisted,
    /* 25 */ kUnlisted,
    /* 26 */ {"AFDX-Tx", "Hmd664-Tx", VHLMODID_REGADDR_AFDX, VHLMODTTAG_REGADDR_AFDX, 64},
    /* 27 */ {"ETHPCIe", "ETHPCIe", VHLMODID_REGADDR_NONE, VHLMODTTAG_REGADDR_NONE, 64},
    /* 28 */ {"AFDX-Rx", "Hmd664-Rx", VHLMODID_REGADDR_AFDX, VHLMODTTAG_REGADDR_AFDX, 64},
    /* 29 */ kUnlisted,
    /* 30 */ kUnlisted,
    /* 31 */ {kNoModule, kNoModule, VHLMODID_REGADDR_NONE, VHLMODTTAG_REGADDR_NONE, 0},
};

// The mask drops the 32-bit access flag and keeps the index inside the table: code 37, a Qz module
// with 32-bit access, lands on row 5 just as code 5 does.
const ModuleKind& Kind(WORD type5) { return kModules[type5 & VHLTARNPCI_MODULEINFOMASK]; }

// Two codes mean empty: 0 as a register may read, and 31, which the cache also stores for a blank
// position 4 to 7.
bool EmptyPosition(WORD type5) { return type5 == VHLTARN_MODTYPE_NOMOD || type5 == VHLTARN_MODTYPE_NONE; }

// Needs the information word with its flag bit still in place. A type already cut to 5 bits would
// give 16 for every module.
WORD AccessWidth(WORD infoWord) { return (infoWord & VHLTARNPCI_MODULETYPE_32BITACCESS_FLAG) ? 32 : 16; }

char kModuleIdRegisterName[] = "Get_TarnModule_Info";

// ---------------------------------------------------------------------------
// Local boards

// AFDX positions of some boards carry an Ethernet module instead; the word
// at 0x8E of bank 0 tells, whatever position the module occupies.
constexpr DWORD_PTR kEthernetMarkOffset = 0x8E;
constexpr WORD kEthernetMark = 0x8023;

// Rewrites AFDX codes 26 and 28 to 27 when bank 0 carries the mark, and leaves other types alone
// without touching the hardware. Row 27 has neither an ID nor a time-tag address, so the rewrite
// also stops later reads of those words. On a failed read the type is unchanged and the code is
// returned.
int ApplyEthernetVariant(const LocalBoard& board, WORD* type) {
    if (*type != VHLTARN_MODTYPE_AFDX_TX && *type != VHLTARN_MODTYPE_AFDX_RX) return 0;
    WORD mark = 0;
    int rc = ReadBankValue(board.device(), 0, kEthernetMarkOffset, &mark);
    if (rc != 0) return rc;
    if (mark == kEthernetMark) *type = VHLTARN_MODTYPE_ETHERNET;
    return 0;
}

// ---------------------------------------------------------------------------
// Remote-box information cache

t_INSTANCE_VHLRIMOINFO vhlRimoInfo[NUMBOARDS];
// Cleared by the first lookup, after it has put the free marker into each entry.
int m_firsttimeRimoInfo = 1;

// Only the markers are reset. Old identification data stays in the entry, which is why readers
// must check the flags before using it.
void FreeEntry(t_INSTANCE_VHLRIMOINFO& entry) {
    entry.device_num = 0xFFFF;
    entry.allocatedUIhandle = 0;
    entry.validRimoInfo = 0;
}

// Words of a block read from the global registers, addressed by byte offset.
class RegisterWords {
public:
    RegisterWords(const WORD* words, unsigned firstOffset) : mWords(words), mFirst(firstOffset) {}
    // There is no range check: the offset must be even and lie inside the block that was read.
    // With a block starting at 0x100, offset 0x1E2 gives index 0xE2 / 2 = 113.
    WORD at(unsigned offset) const { return mWords[(offset - mFirst) / 2]; }
    unsigned hi(unsigned offset) const { return at(offset) >> 8; }
    unsigned lo(unsigned offset) const { return at(offset) & 0xFF; }

private:
    const WORD* mWords;
    unsigned mFirst;
};

// Covers offsets 0x00 to 0x3E. The last word used is the information word of position 7 at 0x3E,
// index 31, so the block cannot be made shorter.
constexpr int kLowWords = 32;    // identification, from offset 0
// Covers offsets 0x100 to 0x1FE. The highest word FillExtended uses is 0x1F2, index 121.
constexpr int kHighWords = 128;  // the box's own registers, from 0x100
constexpr unsigned kHighOffset = 0x100;

void FillIdentification(t_INSTANCE_VHLRIMOINFO& entry, const RegisterWords& w) {
    entry.boardSigId = w.at(0x00);
    entry.clocksourceSelect = w.at(0x10);
    entry.fpgaRevision = w.at(0x20);
    entry.boardType = w.at(0x32);
    // The information words lie in two groups of four: positions 0 to 3 at 0x08 to 0x0E, positions
    // 4 to 7 at 0x38 to 0x3E. Position 6, for example, is m = 2 in the second group, at 0x3C.
    for (unsigned m = 0; m < 4; ++m) {
        entry.moduleInfo[m] = w.at(0x08 + 2 * m) & VHLTARNPCI_MODULETYPEMASK;
        WORD second = w.at(0x38 + 2 * m) & VHLTARNPCI_MODULETYPEMASK;
        // A zero in the second group is stored as 31, while a zero in the first group is kept.
        // EmptyPosition accepts both.
        entry.moduleInfo[m + 4] = second != 0 ? second : VHLTARN_MODTYPE_NONE;
    }
}

// Formats into a fixed text field, cut short where the field ends (a firmware
// revision of two five-digit numbers does not fit).
template <size_t N>
__attribute__((format(printf, 2, 3))) void FormatField(char (&field)[N], const char* format, ...) {
    va_list args;
    va_start(args, format);
    // vsnprintf ends the text with a null even when it cuts it: revision 65535.65535 needs 11
    // characters and is stored in the 10-byte field as "65535.655". The size comes from the array
    // type, so a plain pointer does not compile here.
    std::vsnprintf(field, N, format, args);
    va_end(args);
}

void FillExtended(t_INSTANCE_EXTENDED_VHLRIMOINFO& ext, const RegisterWords& w) {
    std::memset(&ext, 0, sizeof ext);
    // The low word comes first in the registers. 0x0002 at 0x104 and 0x0001 at 0x106 give
    // 0x00010002. Widening to UINT before the shift keeps a high word of 0x8000 or more out of the
    // sign bit of an int.
    ext.CommOptions = (UINT{w.at(0x106)} << 16) | w.at(0x104);
    ext.SerialNumber = w.at(0x10E);
    FormatField(ext.RimoControlFwStr, "%d.%d", w.at(0x11C), w.at(0x11E));
    ext.OptionsReg = w.at(0x130);
    // Each word holds two bytes of the address with the high byte first, so 0x0011 prints as
    // "00:11". The four numbers of the IP address below are unpacked in the same order.
    FormatField(ext.MACaddrStr, "%02X:%02X:%02X:%02X:%02X:%02X", w.hi(0x1E2), w.lo(0x1E2), w.hi(0x1E4),
                w.lo(0x1E4), w.hi(0x1E6), w.lo(0x1E6));
    FormatField(ext.IPaddrStr, "%u.%u.%u.%u", w.hi(0x1F0), w.lo(0x1F0), w.hi(0x1F2), w.lo(0x1F2));
}

// The complete cache entry of a box, or a negative code.
int CachedEntry(WORD device, const t_INSTANCE_VHLRIMOINFO** entry) {
    // The first call for a box reads it over the remote connection, so even a simple query can be
    // slow or fail here. The pointer handed out refers to the static array and stays valid after
    // the call.
    int index = Lookup_Rimo_Info_Tarn(device);
    if (index < 0) return index;
    if (!vhlRimoInfo[index].validRimoInfo) return ereadrimodevice;
    *entry = &vhlRimoInfo[index];
    return 0;
}

// A board-level word: from the cache for a Rimo box, else read by `local`
// from a local board that verifies.
template <typename Cached, typename Local>
int BoardWord(WORD device, WORD* out, Cached cached, Local local) {
    // The two callables return differently: `cached` gives the value and cannot fail, `local`
    // stores the value itself and returns a code. On a lookup failure or a board that does not
    // verify, *out is not written.
    if (IsRimoFamilyDevice_Tarn(device)) {
        const t_INSTANCE_VHLRIMOINFO* entry = nullptr;
        int rc = CachedEntry(device, &entry);
        if (rc != 0) return rc;
        *out = cached(*entry);
        return 0;
    }
    // The board object lives until `local` has returned, so its registers stay reachable during
    // the read.
    LocalBoard board(device);
    if (board.result() != 0) return board.result();
    return local(board, out);
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Board identification

#if VHL_BOARD_SERVICES_OLD
// The older check knows the board families by the high byte of the type.
int VerifyTarnSeriesBoard(t_globalRegsTarn* globreg) {
    if (!globreg) return ekernelcantmap;
    // Only the high byte counts: type 0xE908 gives 0xE9 and is refused here, 0xE400 gives 0xE4 and
    // is accepted.
    switch (BoardTypeCode(*globreg) >> 8) {
    case 0x40:
    case 0x80:
    case 0xAF:
    case 0xE4:
    case 0xE8:
        return 0;
    default:
        return ekernelnotTarncard;
    }
}
#else
int VerifyTarnSeriesBoard(t_globalRegsTarn* globreg) {
    if (!globreg) return ekernelcantmap;
    // Read as volatile because these are hardware registers. The type is fetched once into a
    // local, so the zero test and the switch judge the same value.
    const volatile t_globalRegsTarn& regs = *globreg;
    WORD type = regs.boardType;
    if (type != 0) {
        // A nonzero type decides alone by its top nibble, without a look at the signature: 0xE908
        // gives 0xE and passes, 0x5502 gives 5 and is refused.
        switch (type >> 12) {
        case 0x4:
        case 0x8:
        case 0xE:
            return 0;
        default:
            return eunrecognizedboard;
        }
    }
    // Reached only when the type register reads 0; the family is then taken from the signature
    // part of boardSigId.
    switch (regs.boardSigId & VHLTARNPCI_BOARDSIGMASK) {
    case 0x9000:
    case 0x9E00:
    case 0xB000:
    case 0xBE00:
    case 0xAF00:
        return 0;
    default:
        return eunrecognizedboard;
    }
}
#endif

BOOL IsRimoFamilyDevice_Tarn(WORD device_num) { return b2drmIsRemoteDevice(device_num); }

// A box yields the type word as cached from offset 0x32. A local board goes through BoardTypeCode,
// which falls back on the signature when the type register reads 0.
int Get_TarnBoard_Type(WORD device_num, WORD* boardtype) {
    return BoardWord(
        device_num, boardtype, [](const t_INSTANCE_VHLRIMOINFO& e) { return e.boardType; },
        [](const LocalBoard& b, WORD* v) {
            *v = BoardTypeCode(b.regs());
            return 0;
        });
}

int Get_TarnBoard_Name(WORD device_num, char* pBoardName) {
    WORD type = 0;
    int rc = Get_TarnBoard_Type(device_num, &type);
    if (rc != 0) {
        // The buffer receives a readable text on failure too, so a caller may print it without
        // testing the code first.
        std::strcpy(pBoardName, "No Board Recognized");
        return rc;
    }
    const BoardKind* board = FindBoard(type);
    if (!board) {
        std::strcpy(pBoardName, "Unrecognized Board");
        return eunrecognizedboard;
    }
    std::strcpy(pBoardName, board->name);
    return 0;
}

int Get_TarnBoard_NumModulesSupported(WORD device_num, int* pNumModsSupported) {
    *pNumModsSupported = 0;
    // The count was zeroed beforehand, so a failed read or an unknown type leaves 0 rather than an
    // old value.
    WORD type = 0;
    int rc = Get_TarnBoard_Type(device_num, &type);
    if (rc != 0) return rc;
    const BoardKind* board = FindBoard(type);
    if (!board) return eunrecognizedboard;
    *pNumModsSupported = board->positions;
    return 0;
}

// The ID shares the boardSigId register with the board signature; the mask separates the two.
int Get_UniqueID_PTarn(WORD device_num, WORD* pwUniqueID) {
    return BoardWord(
        device_num, pwUniqueID,
        [](const t_INSTANCE_VHLRIMOINFO& e) { return static_cast<WORD>(e.boardSigId & VHLTARNPCI_BOARDIDMASK); },
        [](const LocalBoard& b, WORD* v) {
            *v = b.regs().boardSigId & VHLTARNPCI_BOARDIDMASK;
            return 0;
        });
}

int Get_TarnInterface_Rev(WORD device_num, WORD* interface_rev) {
    return BoardWord(
        device_num, interface_rev, [](const t_INSTANCE_VHLRIMOINFO& e) { return e.fpgaRevision; },
        [](const LocalBoard& b, WORD* v) {
            *v = b.regs().fpgaRevision;
            return 0;
        });
}

// ---------------------------------------------------------------------------
// Module identification

int Get_TarnModule_Type(WORD device_num, WORD module_num, WORD* modtype) {
    // Checked before anything else because the position indexes the eight cached information words
    // directly.
    if (module_num >= MAX_MODULES_ON_BOARD) return emodnum;
    return BoardWord(
        device_num, modtype, [module_num](const t_INSTANCE_VHLRIMOINFO& e) { return e.moduleInfo[module_num]; },
        [module_num](const LocalBoard& b, WORD* v) {
            // Keeps the 32-bit access flag, so a 32-bit Qz module is reported as 37 here but as 5
            // by Get_TarnModule_Info.
            WORD type = b.moduleInfoWord(module_num) & VHLTARNPCI_MODULETYPEMASK;
            int rc = ApplyEthernetVariant(b, &type);
            if (rc != 0) return rc;
            *v = type;
            return 0;
        });
}

int Get_TarnModule_Info(WORD device_num, WORD module_num, t_ModuleInfo* pModuleInfo) {
    if (module_num >= MAX_MODULES_ON_BOARD) return emodnum;
    t_ModuleInfo& info = *pModuleInfo;
    // The record is first set to describe an empty position, so the early returns below leave it
    // consistent. Only a bad module number returns before this and leaves it untouched.
    info.moduleType = VHLTARN_MODTYPE_NONE;
    info.moduleFamily = VHLMODINFO_FAMILY_NONE;
    info.numOfBitsAccess = 0;
#if !VHL_BOARD_SERVICES_OLD
    info.timetagSize = 0;
#endif
    std::memset(info.moduleNameStr, 0, sizeof info.moduleNameStr);
    std::strcpy(info.moduleNameStr, kNoModule);
    std::memset(info.reserved, 0, sizeof info.reserved);

    int result = 0;
    bool localIdRead = false;
    WORD moduleId = 0;
    if (IsRimoFamilyDevice_Tarn(device_num)) {
        const t_INSTANCE_VHLRIMOINFO* entry = nullptr;
        result = CachedEntry(device_num, &entry);
        if (result == 0) {
            WORD word = entry->moduleInfo[module_num];
            // The cached word still carries the access flag; it is stripped for the type and used
            // separately for the width.
            info.moduleType = word & VHLTARNPCI_MODULEINFOMASK;
            if (EmptyPosition(info.moduleType)) return 0;
            info.numOfBitsAccess = AccessWidth(word);
            WORD idAddress = Kind(info.moduleType).idAddress;
            if (idAddress != VHLMODID_REGADDR_NONE) {
                // A failed read is reported, not taken for a family-4 module.
                result = b2drmOpenReadWORDClose(device_num, module_num, idAddress, kModuleIdRegisterName,
                                                &moduleId, PeekHandle(device_num));
                // Here and at the common exit only negative codes count as failure. A positive
                // code is kept and returned to the caller along with a filled record.
                if (result >= 0)
                    info.moduleFamily = moduleId == VHLMODID_FLAG_HMD ? VHLMODINFO_FAMILY_HMD : VHLMODINFO_FAMILY_JMD;
            }
        }
    } else {
        LocalBoard board(device_num);
        if (board.result() != 0) return board.result();
        WORD word = board.moduleInfoWord(module_num);
        WORD type = word & VHLTARNPCI_MODULEINFOMASK;
        info.moduleType = type;
        // An empty position ends as success, with the name "(no module found)", width 0 and family
        // 0.
        if (EmptyPosition(type)) return 0;
        int rc = ApplyEthernetVariant(board, &type);
        if (rc != 0) return rc;
        info.moduleType = type;
        // Taken from the original word, since `type` has already lost the flag bit.
        info.numOfBitsAccess = AccessWidth(word);
        // Family 4 is the starting assumption; only an ID word of 8, or the name check further
        // down, changes it to 8.
        info.moduleFamily = VHLMODINFO_FAMILY_JMD;
        WORD idAddress = Kind(type).idAddress;
        if (idAddress != VHLMODID_REGADDR_NONE) {
            result = tarnboard::PeekModuleWord(device_num, module_num, idAddress, &moduleId);
            localIdRead = result == 0;
            if (localIdRead && moduleId == VHLMODID_FLAG_HMD) info.moduleFamily = VHLMODINFO_FAMILY_HMD;
        }
    }
    if (result < 0) return result;

    // Looked up again because the Ethernet rewrite may have moved the module to another row.
    const ModuleKind& kind = Kind(info.moduleType);
    const char* name = info.moduleFamily == VHLMODINFO_FAMILY_HMD ? kind.hmdName : kind.name;
    std::snprintf(info.moduleNameStr, sizeof info.moduleNameStr, "%s", name);
#if !VHL_BOARD_SERVICES_OLD
    info.timetagSize = kind.ttagSize;
#endif

    // Older modules answer neither 8 nor a blank word: their name tells the family.
    if (localIdRead && moduleId != VHLMODID_FLAG_HMD && moduleId != 0 && moduleId != 0xFFFF) {
        // At this point the family is 4, so `name` is from the family-4 column. There only HmdADDA
        // (10) and HmdMEM (15) contain "Hmd" and move to family 8; both columns agree for them, so
        // the stored name stays right. The AFDX names contain neither mark, which leads to the
        // message and leaves family 4.
        if (std::strstr(name, "Hmd")) {
            info.moduleFamily = VHLMODINFO_FAMILY_HMD;
        } else if (!std::strstr(name, "Jmd")) {
            std::fprintf(stderr,
                         "Get_TarnModule_Info: unexpected moduleID 0x%X for device %u module %u \u2014 could not "
                         "determine family from name \"%s\", defaulting to 4\n",
                         unsigned{moduleId}, unsigned{device_num}, unsigned{module_num}, name);
        }
    }
    return result;
}

int Get_VhlModule_Info_Tarn(WORD device_num, WORD module_num, t_VhlModuleInfo* pVhlModuleInfo,
                            char* pModuleNameStr, int moduleNameStrSize) {
    // The buffer is cleared over the size the caller gives: no size, no buffer.
    if (!pModuleNameStr || moduleNameStrSize < 1) return ekernelbadpointer;
    std::memset(pModuleNameStr, 0, static_cast<size_t>(moduleNameStrSize));
    pVhlModuleInfo->moduleType = VHLTARN_MODTYPE_NONE;
    pVhlModuleInfo->moduleFamily = VHLMODINFO_FAMILY_NONE;
    pVhlModuleInfo->numOfBitsAccsess = 0;

    t_ModuleInfo info;
    int rc = Get_TarnModule_Info(device_num, module_num, &info);
    // A positive code counts as success and is turned into 0 at the end. On a negative one the
    // caller keeps the cleared buffer and the empty-position values.
    if (rc < 0) return rc;
    pVhlModuleInfo->moduleType = info.moduleType;
    pVhlModuleInfo->moduleFamily = info.moduleFamily;
    pVhlModuleInfo->numOfBitsAccsess = info.numOfBitsAccess;
    // One byte is held back for the terminator, which the clearing above has already written. With
    // a size of 10, "Hmd1553Qz[S]" is copied as the 9 characters "Hmd1553Qz"; a size of 1 gives an
    // empty string.
    size_t room = static_cast<size_t>(std::min(moduleNameStrSize, MODULEINFO_NAMESTR_SIZE)) - 1;
    std::memcpy(pModuleNameStr, info.moduleNameStr, strnlen(info.moduleNameStr, room));
    return 0;
}

#if !VHL_BOARD_SERVICES_OLD
int Get_TarnModule_Timetag64(WORD device_num, WORD module_num, int64* pModuleTTAG) {
    *pModuleTTAG = 0;
    t_ModuleInfo info;
    int rc = Get_TarnModule_Info(device_num, module_num, &info);
    if (rc != 0) return rc;
    // An empty position, like a module without a counter below, returns 0 with a time tag of 0, so
    // success alone does not prove that a counter was read.
    if (EmptyPosition(info.moduleType)) return 0;
    DWORD_PTR address = Kind(info.moduleType).ttagAddress;
    if (address == VHLMODTTAG_REGADDR_NONE) return 0;

    // Bits 63..48 sit at +8, not +6.
    const DWORD_PTR parts[4] = {address, address + 2, address + 4, address + 8};
    uint64_t value = 0;
    int words = info.timetagSize == 64 ? 4 : 2;
    for (int i = 0; i < words; ++i) {
        WORD w = 0;
        rc = tarnboard::PeekModuleWord(device_num, module_num, parts[i], &w);
        if (rc != 0) return rc;
        // Words arrive from least to most significant. 0x5678, 0x1234, 0x0000, 0x0001 build
        // 0x0001000012345678. The widening before the shift is needed because shifts of 32 and 48
        // do not fit an int.
        value |= uint64_t{w} << (16 * i);
        // The result is published at 32 and at 64 bits only. If the third or fourth word fails,
        // the caller gets the error code while *pModuleTTAG holds the lower 32 bits.
        if (i == 1 || i == 3) *pModuleTTAG = static_cast<int64>(value);
    }
    return 0;
}
#endif

int CheckHmdFlag(WORD device_num, WORD module_num, DWORD_PTR offset, t_ModuleInfo* pModuleInfo) {
    // Bank 4 is not a module's, so positions 4 to 7 use banks 5 to 8.
    int bank = module_num < 4 ? module_num : module_num + 1;
    void* base = nullptr;
    // Maps the bank and reports a failure to do so; the reads below name the device and bank
    // rather than this pointer.
    int rc = MapMemory(device_num, &base, bank);
    if (rc != 0) return rc;
    WORD id = 0;
    // The width must already be in the record, since it selects the size of the bus access. In a
    // 32-bit read the ID is the low half. A record with another width, such as 0 for an empty
    // position, returns success unchanged.
    if (pModuleInfo->numOfBitsAccess == 32) {
        DWORD value = 0;
        rc = ReadBankValue(device_num, bank, offset, &value);
        id = static_cast<WORD>(value);
    } else if (pModuleInfo->numOfBitsAccess == 16) {
        rc = ReadBankValue(device_num, bank, offset, &id);
    } else {
        return 0;
    }
    if (rc != 0) return rc;
    // Only ever raises the family to 8; another ID leaves what the caller had set.
    if (id == VHLMODID_FLAG_HMD) pModuleInfo->moduleFamily = VHLMODINFO_FAMILY_HMD;
    return 0;
}

// ---------------------------------------------------------------------------
// Remote-box information cache

int Lookup_Rimo_Info_Tarn(WORD device_num) {
    if (m_firsttimeRimoInfo) {
        for (t_INSTANCE_VHLRIMOINFO& e : vhlRimoInfo) FreeEntry(e);
        m_firsttimeRimoInfo = 0;
    }
    for (int i = 0; i < NUMBOARDS; ++i) {
        const t_INSTANCE_VHLRIMOINFO& e = vhlRimoInfo[i];
        // Both flags are tested besides the number, so a free entry holding 0xFFFF cannot match a
        // request for that number.
        if (e.allocatedUIhandle && e.validRimoInfo && e.device_num == device_num) return i;
    }
    int index = 0;
    while (index < NUMBOARDS && vhlRimoInfo[index].allocatedUIhandle) ++index;
    // Filled entries are not given back, so once 16 different boxes have been looked up, a further
    // one is refused for the rest of the process.
    if (index == NUMBOARDS) return edevtoomany;

    WORD low[kLowWords];
    // Read into a local buffer before the entry is claimed, so a box that does not answer leaves
    // the table as it was.
    int rc = PeekWORDBuffer_Tarn(device_num, 0, low, kLowWords);
    if (rc < 0) return rc;
    t_INSTANCE_VHLRIMOINFO& entry = vhlRimoInfo[index];
    entry.device_num = device_num;
    // Taken but not yet valid: validRimoInfo is still 0 from FreeEntry and is set only after the
    // second block has arrived.
    entry.allocatedUIhandle = 1;
    FillIdentification(entry, RegisterWords(low, 0));

    WORD high[kHighWords];
    rc = PeekWORDBuffer_Tarn(device_num, kHighOffset, high, kHighWords);
    if (rc < 0) {
        // Gives the slot back, so half-read data is not served and the next call for this box
        // tries both reads again.
        FreeEntry(entry);
        return rc;
    }
    FillExtended(entry.extendedRimoInfo, RegisterWords(high, kHighOffset));
    entry.validRimoInfo = 1;
    return index;
}

int Get_Extended_Rimo_Info(WORD device_num, t_INSTANCE_EXTENDED_VHLRIMOINFO* pExtendedRimoInfo) {
    t_INSTANCE_EXTENDED_VHLRIMOINFO& out = *pExtendedRimoInfo;
    // Zeroed before the checks, so a local device or a failed lookup also leaves a blank record.
    std::memset(&out, 0, sizeof out);
    if (!IsRimoFamilyDevice_Tarn(device_num)) return enotremotedevice;
    const t_INSTANCE_VHLRIMOINFO* entry = nullptr;
    int rc = CachedEntry(device_num, &entry);
    if (rc != 0) return rc;
    const t_INSTANCE_EXTENDED_VHLRIMOINFO& cached = entry->extendedRimoInfo;
    // Copied field by field; the reserved bytes are left at zero.
    out.CommOptions = cached.CommOptions;
    out.SerialNumber = cached.SerialNumber;
    std::memcpy(out.RimoControlFwStr, cached.RimoControlFwStr, sizeof out.RimoControlFwStr);
    out.OptionsReg = cached.OptionsReg;
    std::memcpy(out.MACaddrStr, cached.MACaddrStr, sizeof out.MACaddrStr);
    std::memcpy(out.IPaddrStr, cached.IPaddrStr, sizeof out.IPaddrStr);
    return 0;
}

}  // extern "C"

namespace vhltarn {

// The value is the one read when the entry was filled or the one last passed to
// RememberClockSource, not a fresh register read. *source is untouched on failure.
int CachedClockSource(WORD device, WORD* source) {
    const t_INSTANCE_VHLRIMOINFO* entry = nullptr;
    int rc = CachedEntry(device, &entry);
    if (rc != 0) return rc;
    *source = entry->clocksourceSelect;
    return 0;
}

// Searches the array itself instead of calling Lookup_Rimo_Info_Tarn, so noting a selection does
// not start a remote read. A box without an entry needs no update, since its first lookup reads
// the current source from the registers.
void RememberClockSource(WORD device, WORD source) {
    if (m_firsttimeRimoInfo) return;  // nothing cached yet
    for (t_INSTANCE_VHLRIMOINFO& e : vhlRimoInfo)
        if (e.allocatedUIhandle && e.validRimoInfo && e.device_num == device) e.clocksourceSelect = source;
}

}  // namespace vhltarn
