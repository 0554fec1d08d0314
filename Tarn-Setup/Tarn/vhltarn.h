// Board services of the carrier library for a caller that names a device
// number: what a device is and what sits in its module positions (board and
// module identification), the cache of identification data of Rimo boxes,
// peek and poke of the global register block and of module memory, module and
// time-tag resets, the time-tag clock source, whole-box opening and the
// capability questions. Local boards are reached through the kernel-device
// layer, opened and closed on every call; Rimo boxes through the
// remote-access library, one connection per call.
#ifndef VHL_VHLTARN_H
#define VHL_VHLTARN_H

#include "WinTypes.h"
#include "tarnglobalregs.h"

#include <assert.h>
#include <stddef.h>
#include <stdint.h>

typedef int64_t int64;

// ---------------------------------------------------------------------------
// Board type codes: the boardType register, or boardSigId & 0xFF00 when it
// reads 0.
#define VHL_BRDTYPE_429PCMCIA 0x000B
#define VHL_BRDTYPE_1553PCMCIA 0x000C
#define VHL_BRDTYPE_1553PCMCIAEP 0x000D
#define VHL_BRDTYPE_1553PCMCIAQZ 0x0014
#define VHL_BRDTYPE_1394PCI 0x1394
#define VHLTARN_BRDTYPE_PCI 0x9000
#define VHLTARN_BRDTYPE_CPCI 0x9001
#define VHLTARN_BRDTYPE_QRL_PCI 0x9002
#define VHLTARN_BRDTYPE_QRL_CPCI 0x9003
#define VHLTARN_BRDTYPE_QRL_PMC 0x9004
#define VHLTARN_BRDTYPE_429_PMC 0x9005
#define VHLWEMB_BRDTYPE_PCI 0x9006
#define VHLTARN_BRDTYPE_P104P 0x9007
#define VHLTARN_BRDTYPE_PCIHC 0x9008
#define VHLTARN_BRDTYPE_708_PMC 0x9009
#define VHLTARN_BRDTYPE_1553QZ_PMC 0x900A
#define VHLTARN_BRDTYPE_DISCR_PCI 0x900D
#define VHL_BRDTYPE_MPCI 0x9011
#define MINIPCI_BRDTYPE_429ZEL 0x9011
#define VHL_BRDTYPE_RIMO 0x5502
#define VHL_BRDTYPE_QELN 0x5505
#define VHL_BRDTYPE_USB_INLINE 0x5507
#define VHL_BRDTYPE_RIMO2 0x5508
#define VHL_BRDTYPE_QELN2 0x5509
#define VHLPALI_BRDTYPE_CPCI 0xB001
#define VHLPALI_BRDTYPE_1553QZ_PMC 0xB00A
#define VHL_BRDTYPE_MGORL 0x81CC
#define VHL_BRDTYPE_GORL 0x8ACC
#define VHL_BRDTYPE_1394PCIE 0xE394
#define VHLTARN_BRDTYPE_PCIE 0xE900
#define VHLPAK_BRDTYPE_1553QZ 0xE901
#define VHLPAK_BRDTYPE_429ZEL 0xE902
#define MINIPCIE_BRDTYPE_1553QZ 0xE903
#define MINIPCIE_BRDTYPE_429ZEL 0xE904
#define VHLPAK_BRDTYPE_429MPCIE 0xE904
#define VHLWEMB_BRDTYPE_PCIE 0xE906
#define VHLTARN_BRDTYPE_PCIEHC 0xE908
#define VHLTARN_BRDTYPE_DISCR_PCIE 0xE90D
#define MINIPCIE_BRDTYPE_1553DQZ 0xE923
#define VHLPAK_BRDTYPE_708MPCIE 0xE927
#define VHLYORV_BRDTYPE_PCIE_VPX 0xE950
#define VHLTARN_BRDTYPE_PCIE64 0xE964
#define VHL_BRDTYPE_664PCIE 0xE664
#define VHLPALI_BRDTYPE_PCIE 0xEB00
#define VHLPALI_BRDTYPE_PCIEHC 0xEB01
#define VHL_BRDTYPE_PALIP104E 0xEB07
#define VHLPALI_BRDTYPE_1553QZ_XMC 0xEB0A
#define VHLPALI_BRDTYPE_CCXMC 0xEB10
#define VHLPALI_BRDTYPE_1553QZ_CCXMC 0xEB1A
#define VHLPALI_BRDTYPE_PCIE_VPX 0xEB50

// The highest nibble of a board type tells the bus.
#define VHL_PCIE_HI_NIBBLE_MASK 0xF000
#define VHL_PCIE_BOARDSIGVALUE 0xE000

// ---------------------------------------------------------------------------
// Module type codes: bits 4..0 of a module information word; with bit 5 (the
// 32-bit access flag) they form the 6-bit code.
#define VHLTARN_MODTYPE_NOMOD 0
#define VHLTARN_MODTYPE_561 1
#define VHLTARN_MODTYPE_SERIAL 2
#define VHLTARN_MODTYPE_QRL 3
#define VHLTARN_MODTYPE_ZEL 4
#define VHLTARN_MODTYPE_QZ 5
#define VHLTARN_MODTYPE_OSVI 6
#define VHLTARN_MODTYPE_708 7
#define VHLTARN_MODTYPE_825CAN 8
#define VHLTARN_MODTYPE_H009 9
#define VHLTARN_MODTYPE_ADDA 10
#define VHLTARN_MODTYPE_CAN 12
#define VHLTARN_MODTYPE_DIO 13
#define VHLTARN_MODTYPE_JMDETHERNET 14
#define VHLTARN_MODTYPE_MEM 15
#define VHLTARN_MODTYPE_SERIAL_PLUS 18
#define VHLTARN_MODTYPE_717 23
#define VHLTARN_MODTYPE_AFDX_TX 26
#define VHLTARN_MODTYPE_ETHERNET 27
#define VHLTARN_MODTYPE_AFDX_RX 28
#define VHLTARN_MODTYPE_NONE 31

// 6-bit codes of the 32-bit modules.
#define VHLPALI_MODTYPE_QRL 35
#define VHLPALI_MODTYPE_ZEL 36
#define VHLPALI_MODTYPE_QZ 37
#define VHLPALI_MODTYPE_OSVI 38
#define VHLPALI_MODTYPE_708 39
#define VHLTARN_MODTYPE_CAN825 40
#define VHLPALI_MODTYPE_CAN825 40
#define VHLPALI_MODTYPE_H009 41
#define VHLPALI_MODTYPE_ADDA 42
#define VHLPALI_MODTYPE_CAN_FD 43
#define VHLPALI_MODTYPE_DIO 45
#define VHLPALI_MODTYPE_MEM 47
#define VHLPALI_MODTYPE_SERIAL 50
#define VHLPALI_MODTYPE_OPT 52
#define VHLPALI_MODTYPE_717 55
#define VHLPALI_MODTYPE_664_TX 58
#define VHLPALI_MODTYPE_664_RX 60
#define VHLPALI_MODTYPE_ETH_1 61
#define VHLPALI_MODTYPE_ETH_2 62

// Module families; a family-8 module answers VHLMODID_FLAG_HMD in its ID word.
#define VHLMODINFO_FAMILY_NONE 0
#define VHLMODINFO_FAMILY_JMD 4
#define VHLMODINFO_FAMILY_HMD 8
#define VHLMODID_FLAG_HMD 8

// Byte offsets of the module-ID word in the module's bank (0: none).
#define VHLMODID_REGADDR_NONE 0x0000
#define VHLMODID_REGADDR_SER 0x10FC
#define VHLMODID_REGADDR_QRL 0xFFFA
#define VHLMODID_REGADDR_ZEL 0xFFFC
#define VHLMODID_REGADDR_H009 0xFFFC
#define VHLMODID_REGADDR_QZ 0x70FC
#define VHLMODID_REGADDR_OSVI 0x70FC
#define VHLMODID_REGADDR_708 0x08FC
#define VHLMODID_REGADDR_DIO 0x00FC
#define VHLMODID_REGADDR_825CAN 0x007C
#define VHLMODID_REGADDR_825CAN_FD 0x007C
#define VHLMODID_REGADDR_ADDA 0x007C
#define VHLMODID_REGADDR_MEM 0x007C
#define VHLMODID_REGADDR_717 0x007C
#define VHLMODID_REGADDR_AFDX 0x007C
#define VHLMODID_REGADDR_OPT 0x007C
#define VHLMODID_REGADDR_ETH 0x007C

// Byte offsets of the time-tag counter in the module's bank (0: none).
#define VHLMODTTAG_REGADDR_NONE 0x0000
#define VHLMODTTAG_REGADDR_MEM 0x0000
#define VHLMODTTAG_REGADDR_SERIAL 0x1008
#define VHLMODTTAG_REGADDR_SERIAL_PLUS 0x1008
#define VHLMODTTAG_REGADDR_QRL 0x000E
#define VHLMODTTAG_REGADDR_ZEL 0xFF90
#define VHLMODTTAG_REGADDR_QZ 0x7008
#define VHLMODTTAG_REGADDR_OSVI 0x7008
#define VHLMODTTAG_REGADDR_708 0x080C
#define VHLMODTTAG_REGADDR_H009 0xFF86
#define VHLMODTTAG_REGADDR_DIO 0x003A
#define VHLMODTTAG_REGADDR_825CAN 0x0010
#define VHLMODTTAG_REGADDR_ADDA 0x0010
#define VHLMODTTAG_REGADDR_JMDETHERNET 0x0010
#define VHLMODTTAG_REGADDR_717 0x0010
#define VHLMODTTAG_REGADDR_AFDX 0x0010
#define VHLMODTTAG_REGADDR_ETH 0x0010
#define VHLMODTTAG_REGADDR_OPT 0x0010

// Built with VHL_BOARD_SERVICES_OLD the board services are the older state
// dscpair carries: a shorter module record without the time-tag size, the
// older board check, no IRIG-B generator or per-module counters, and none of
// Get_TarnModule_Timetag64, GetIrigYear_Tarn, Get_MaxDMABufferSize_Tarn,
// PeekWORDModule_Tarn, PokeWORDModule_Tarn, PokeWORDBuffer_Tarn,
// OpenRimoDevice_Tarn, ReleaseRimoDevice_Tarn and SendGorlCommand_Tarn.
#if VHL_BOARD_SERVICES_OLD
#define MODULEINFO_NAMESTR_SIZE 30

typedef struct {
    WORD moduleType;
    WORD numOfBitsAccess;
    WORD moduleFamily;
    char moduleNameStr[MODULEINFO_NAMESTR_SIZE];
    WORD reserved[13];
} t_ModuleInfo;
#else
#define MODULEINFO_NAMESTR_SIZE 100

typedef struct {
    WORD moduleType;       // 5-bit code; 0 or 31 for an empty position
    WORD numOfBitsAccess;  // 16 or 32; 0 for an empty position
    WORD moduleFamily;     // 4, 8, or 0 for an empty position
    char moduleNameStr[MODULEINFO_NAMESTR_SIZE];
    WORD timetagSize;      // 16, 32 or 64; 0 for an empty position
    WORD reserved[12];
} t_ModuleInfo;
#endif

typedef struct {
    WORD moduleType;
    WORD numOfBitsAccsess;
    WORD moduleFamily;
    WORD reserved[13];
} t_VhlModuleInfo;

// ---------------------------------------------------------------------------
// Identification data of Rimo boxes, read once per process per box.
#define NUMBOARDS 16

typedef struct {
    UINT CommOptions;
    WORD SerialNumber;
    char RimoControlFwStr[10];  // "major.minor"
    WORD OptionsReg;
    char MACaddrStr[20];        // "00:11:22:33:44:55"
    char IPaddrStr[20];         // "192.168.1.2"
    char reserved[50];
} t_INSTANCE_EXTENDED_VHLRIMOINFO;

typedef struct {
    WORD device_num;            // 0xFFFF in a free entry
    int allocatedUIhandle;      // 1 while the entry is taken
    int validRimoInfo;          // 1 once the entry holds complete data
    WORD boardSigId;
    WORD clocksourceSelect;
    WORD fpgaRevision;
    WORD boardType;
    WORD moduleInfo[8];         // 6-bit codes; an empty position 4..7 is 31
    t_INSTANCE_EXTENDED_VHLRIMOINFO extendedRimoInfo;
} t_INSTANCE_VHLRIMOINFO;

#ifdef __cplusplus
extern "C" {
#endif

// Identification. Device numbers are 0 to 255, module positions 0 to 7.
int Get_TarnBoard_Type(WORD device_num, WORD* boardtype);
// pBoardName must hold at least 23 bytes.
int Get_TarnBoard_Name(WORD device_num, char* pBoardName);
int Get_TarnBoard_NumModulesSupported(WORD device_num, int* pNumModsSupported);
int Get_TarnModule_Type(WORD device_num, WORD module_num, WORD* modtype);
int Get_TarnModule_Info(WORD device_num, WORD module_num, t_ModuleInfo* pModuleInfo);
int Get_VhlModule_Info_Tarn(WORD device_num, WORD module_num, t_VhlModuleInfo* pVhlModuleInfo,
                            char* pModuleNameStr, int moduleNameStrSize);
int Get_UniqueID_PTarn(WORD device_num, WORD* pwUniqueID);
int Get_TarnInterface_Rev(WORD device_num, WORD* interface_rev);
int Get_TarnModule_Timetag64(WORD device_num, WORD module_num, int64* pModuleTTAG);
int VerifyTarnSeriesBoard(t_globalRegsTarn* globreg);
BOOL IsRimoFamilyDevice_Tarn(WORD device_num);
// The device must be open already.
int CheckHmdFlag(WORD device_num, WORD module_num, DWORD_PTR offset, t_ModuleInfo* pModuleInfo);

// Index 0 to 15 of the box's cache entry, filled on first use and kept for
// the life of the process.
int Lookup_Rimo_Info_Tarn(WORD device_num);
// The cached extended data of a Rimo box; the record is zeroed first.
int Get_Extended_Rimo_Info(WORD device_num, t_INSTANCE_EXTENDED_VHLRIMOINFO* pExtendedRimoInfo);

// Peek and poke by byte offset (the lowest bit is ignored on a local board).
// Module 0 to 7, or MODULE_4_CODE for the global register block; other module
// numbers give emodnum, and on a local board a word outside the bank gives
// ekernelbadparam.
int PeekWORD_Tarn(WORD device_num, DWORD_PTR offset, WORD* pData);
int PeekWORDModule_Tarn(WORD device_num, WORD module_num, DWORD_PTR offset, WORD* pData);
int PokeWORD_Tarn(WORD device_num, DWORD_PTR offset, WORD data);
int PokeWORDModule_Tarn(WORD device_num, WORD module_num, DWORD_PTR offset, WORD data);
// Words of the global register block.
int PeekWORDBuffer_Tarn(WORD device_num, DWORD_PTR offset, WORD* pData, int numWordsToRead);
int PokeWORDBuffer_Tarn(WORD device_num, DWORD_PTR offset, WORD* pData, int numWordsToWrite);

// Resets of module position 0 to 7, and of the time tags of every module.
int Reset_Module_Tarn(WORD device_num, WORD module_num);
int Reset_Timetags_On_All_Modules_Tarn(WORD device_num);

// Time-tag clock source: VHLTARN_INTERNAL_CLOCK or VHLTARN_EXTERNAL_CLOCK. A
// box answers from its cache entry, which follows its selections.
int Select_Time_Tag_Source_Tarn(WORD device_num, WORD source);
int Get_Time_Tag_Source_Tarn(WORD device_num, WORD* source);

// Remote access to a box's global block held open between calls (remote-access
// slot 258 + device), for callers that make many accesses.
int OpenRimoDevice_Tarn(WORD device_num);
void ReleaseRimoDevice_Tarn(WORD device_num);

// Block-transfer capabilities; sizes in bytes.
BOOL IsDMASupported_Tarn(WORD device_num);
BOOL IsRepetitiveDMASupported_Tarn(WORD device_num);
int Get_MaxDMABufferSize_Tarn(WORD device_num, unsigned long* pMaxDMABufferSize);
// Board types of the PCI Express family.
BOOL IsPciExpress_Tarn(WORD wBoardType);
BOOL IsExpressCard_Tarn(WORD wBoardType);

// Gorl devices are not served: always enotgorldevice.
int SendGorlCommand_Tarn(WORD device_num, char* pCommandText, unsigned timeoutMilliSec, char* pCommandResponse);

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && !defined(SWIG)
// The cache as the other board services see it.
namespace vhltarn {

// The time-tag source the box's cache entry holds (filled on first use), or
// a negative code.
int CachedClockSource(WORD device, WORD* source);
// A source was selected on the box: its cache entry, once filled, follows.
void RememberClockSource(WORD device, WORD source);

}  // namespace vhltarn
#endif

#if VHL_BOARD_SERVICES_OLD
static_assert(sizeof(t_ModuleInfo) == 62, "the older t_ModuleInfo is 62 bytes");
static_assert(offsetof(t_ModuleInfo, reserved) == 36, "reserved");
#else
static_assert(sizeof(t_ModuleInfo) == 132, "t_ModuleInfo is 132 bytes");
static_assert(offsetof(t_ModuleInfo, timetagSize) == 106, "timetagSize");
#endif
static_assert(offsetof(t_ModuleInfo, moduleNameStr) == 6, "moduleNameStr");
static_assert(sizeof(t_VhlModuleInfo) == 32, "t_VhlModuleInfo is 32 bytes");

#endif
