// The 512-byte global register block of a carrier board or a Rimo box: bank 4
// of a local board, module 4 of a remote box. A hardware format: offsets,
// widths and reserved words are fixed. All registers are little-endian.
#ifndef VHL_TARNGLOBALREGS_H
#define VHL_TARNGLOBALREGS_H

#include "WinTypes.h"

#include <assert.h>
#include <stddef.h>

// Bank of the block on a local board, the module code that selects it, and
// the bank whose interrupt is the timer interrupt.
#define GLOBALREG_BANK 4
#define MODULE_4_CODE 0xFFFF
#define VHLTARN_MODULE_TIMER 4

// boardSigId: bits 15..8 the board family, bits 3..0 the DIP-switch setting.
#define VHLTARNPCI_BOARDIDMASK 0x0F
#define VHLTARNPCI_BOARDSIGMASK 0xFF00

// softwareReset: 1 << bank resets that module; this value all time tags.
#define VHLTARNPCI_GLOBAL_TTAG_RESET 0x10

// Module information words.
#define VHLTARNPCI_MODULEINFOMASK 0x1F
#define VHLTARNPCI_MODULETYPE_32BITACCESS_FLAG 0x20
#define VHLTARNPCI_MODULETYPEMASK 0x3F

// clocksourceSelect
#define VHLTARN_INTERNAL_CLOCK 0
#define VHLTARN_EXTERNAL_CLOCK 1

// IRcommand status
#define IRIG_TIME_AVAIL 0x400

// Bit numbers in TMcontrol
#define TM_STARTBIT 0
#define TM_RELOADBIT 1
#define TM_INTERRUPTBIT 2
#define TM_GLOBRESETBIT 3

// featureRegister
#define FEATURE_REG_MODULE_INTERRUPT_COUNTERS 1
#define FEATURE_REG_REPETITIVE_DMA 2

// IRIG-B generator
#define IRIG_GENERATOR_PRESENT_BIT 0x8000
#define IRIG_GENERATOR_RUNNING_BITS 11

// Rimo box: Start command values and Status states.
#define START 1
#define STOP 0
#define WAIT_FOR_CMD 0x9F
#define RUNNING 0x8F
// Written to Mode before new network settings; the box's management
// firmware takes a Start only after it.
#define DOWNLOAD_NET_MODE 0x4E45

// Fixed identification word in BoardID; nothing in the libraries reads it.
#define BOARD_ID 0x52494D4Fu

// Bits of t_BatteryInfo.powerStatus
#define POWERSTATUS_POWERPORT_HASCHARGER_FLAG 0x0001
#define POWERSTATUS_POWERPORT_EXCEEDSSAFECHARGERCURRENT_FLAG 0x0002
#define POWERSTATUS_POWERPORT_HASPCUSB_FLAG 0x0004
#define POWERSTATUS_POWERPORT_EXCEEDSSAFEPCUSBCURRENT_FLAG 0x0008
#define POWERSTATUS_POWERPORT_HASPOWER_FLAG 0x0010
#define POWERSTATUS_POWERPORT_EXCEEDSSAFECURRENT_FLAG 0x0020
#define POWERSTATUS_COMMPORT_HASPOWER_FLAG 0x0040
#define POWERSTATUS_COMMPORT_EXCEEDSSAFECURRENT_FLAG 0x0080
#define POWERSTATUS_COMMPORT_ENUMERATED_FLAG 0x0100
#define POWERSTATUS_POWERPORT_ENUMERATED_FLAG 0x0200
#define POWERSTATUS_POWERPORT_HASDEDICATEDCHARGER_FLAG 0x0400
#define POWERSTATUS_COMMPORT_SUSPENDED_FLAG 0x0800
#define POWERSTATUS_BATTERY_INSTALLED_FLAG 0x4000

typedef struct {
    WORD request;
    WORD avgCurrent;
    WORD remainingCapacity;
    WORD fullCapacity;
    WORD status;
    WORD relativeCharge;
    WORD cycleCount;
    WORD temperature;
    WORD powerStatus;
    WORD BatteryDate;
    WORD BatterySerialNum;
    WORD voltage;
    WORD batteryType;
    WORD reserved[3];
} t_BatteryInfo;

typedef struct {
    WORD boardSigId;                 // 0x000
    WORD softwareReset;              // 0x002
    WORD interruptStatus;            // 0x004
    WORD interruptReset;             // 0x006
    WORD moduleInfo[4];              // 0x008, modules 0..3
    WORD clocksourceSelect;          // 0x010
    WORD reserved;                   // 0x012
    WORD IRcommand;                  // 0x014
    WORD IRsecondsOfDay;             // 0x016
    WORD IRdaysHours;                // 0x018
    WORD IRminsSecs;                 // 0x01A
    WORD IRcontrol1;                 // 0x01C
    WORD IRcontrol2;                 // 0x01E
    WORD fpgaRevision;               // 0x020
    WORD TMprescale;                 // 0x022
    WORD TMpreload;                  // 0x024
    WORD TMcontrol;                  // 0x026
    WORD TMcounter;                  // 0x028
    WORD reserved_2[4];              // 0x02A
    WORD boardType;                  // 0x032
    WORD boardInfo;                  // 0x034
    WORD reserved_3;                 // 0x036
    WORD moduleInfoSecondGroup[4];   // 0x038, modules 4..7
    WORD reserved_4[12];             // 0x040
    WORD moduleIntCounters[5];       // 0x058, modules 0..4
    WORD featureRegister;            // 0x062
    WORD reserved_5[38];             // 0x064
    WORD IRGenPreloadSec;            // 0x0B0
    WORD IRGenPreloadHourMin;        // 0x0B2
    WORD IRGenPreloadDay;            // 0x0B4
    WORD IRGenPreloadCtrlLo;         // 0x0B6
    WORD IRGenPreloadCtrlHi;         // 0x0B8
    WORD IRGenPreloadSbsLo;          // 0x0BA
    WORD IRGenPreloadSbsHi;          // 0x0BC
    WORD reserved_6;                 // 0x0BE
    WORD IRGenStart;                 // 0x0C0
    WORD reserved_7[7];              // 0x0C2
    WORD IRGenReadSec;               // 0x0D0
    WORD IRGenReadMin;               // 0x0D2
    WORD IRGenReadHour;              // 0x0D4
    WORD IRGenReadDay;               // 0x0D6
    WORD IRGenReadCtrlLo;            // 0x0D8
    WORD IRGenReadCtrlHi;            // 0x0DA
    WORD IRGenReadSbsLo;             // 0x0DC
    WORD IRGenReadSbsHi;             // 0x0DE
    WORD reserved_8[16];             // 0x0E0
    // From here on the registers of a Rimo box.
    volatile WORD Mode;              // 0x100
    volatile WORD reserved_9;        // 0x102
    volatile DWORD CommOptions;      // 0x104, bits 2..0: header version offered
    volatile WORD reserved_10[3];    // 0x108
    volatile WORD SerialNumber;      // 0x10E
    volatile WORD Start;             // 0x110
    volatile WORD reserved_11[5];    // 0x112
    volatile WORD VhlTarnFwRevMajor; // 0x11C
    volatile WORD VhlTarnFwRevMinor; // 0x11E
    volatile WORD reserved_12[8];    // 0x120
    volatile WORD OptionsReg;        // 0x130
    volatile WORD reserved_13[7];    // 0x132
    volatile t_BatteryInfo BatteryInfo;  // 0x140
    volatile WORD reserved_14[63];   // 0x160
    volatile WORD DebugLevel;        // 0x1DE
    // Bytes of the address: the words at 0x1E2, 0x1E4, 0x1E6, high byte first.
    volatile DWORD MACaddress[2];    // 0x1E0
    volatile WORD reserved_15[3];    // 0x1E8
    volatile WORD Status;            // 0x1EE
    // Octets: high, low byte of the word at 0x1F0, then of the word at 0x1F2.
    volatile DWORD IPaddress;        // 0x1F0
    volatile DWORD reserved_16[2];   // 0x1F4
    volatile DWORD BoardID;          // 0x1FC
} t_globalRegsTarn;

static_assert(sizeof(t_BatteryInfo) == 32, "t_BatteryInfo is 32 bytes");
static_assert(offsetof(t_BatteryInfo, request) == 0, "request");
static_assert(offsetof(t_BatteryInfo, avgCurrent) == 2, "avgCurrent");
static_assert(offsetof(t_BatteryInfo, remainingCapacity) == 4, "remainingCapacity");
static_assert(offsetof(t_BatteryInfo, fullCapacity) == 6, "fullCapacity");
static_assert(offsetof(t_BatteryInfo, status) == 8, "status");
static_assert(offsetof(t_BatteryInfo, relativeCharge) == 10, "relativeCharge");
static_assert(offsetof(t_BatteryInfo, cycleCount) == 12, "cycleCount");
static_assert(offsetof(t_BatteryInfo, temperature) == 14, "temperature");
static_assert(offsetof(t_BatteryInfo, powerStatus) == 16, "powerStatus");
static_assert(offsetof(t_BatteryInfo, BatteryDate) == 18, "BatteryDate");
static_assert(offsetof(t_BatteryInfo, BatterySerialNum) == 20, "BatterySerialNum");
static_assert(offsetof(t_BatteryInfo, voltage) == 22, "voltage");
static_assert(offsetof(t_BatteryInfo, batteryType) == 24, "batteryType");
static_assert(offsetof(t_BatteryInfo, reserved) == 26, "reserved");

static_assert(sizeof(t_globalRegsTarn) == 512, "t_globalRegsTarn is 512 bytes");
static_assert(offsetof(t_globalRegsTarn, boardSigId) == 0x000, "boardSigId");
static_assert(offsetof(t_globalRegsTarn, softwareReset) == 0x002, "softwareReset");
static_assert(offsetof(t_globalRegsTarn, interruptStatus) == 0x004, "interruptStatus");
static_assert(offsetof(t_globalRegsTarn, interruptReset) == 0x006, "interruptReset");
static_assert(offsetof(t_globalRegsTarn, moduleInfo) == 0x008, "moduleInfo");
static_assert(offsetof(t_globalRegsTarn, clocksourceSelect) == 0x010, "clocksourceSelect");
static_assert(offsetof(t_globalRegsTarn, reserved) == 0x012, "reserved");
static_assert(offsetof(t_globalRegsTarn, IRcommand) == 0x014, "IRcommand");
static_assert(offsetof(t_globalRegsTarn, IRsecondsOfDay) == 0x016, "IRsecondsOfDay");
static_assert(offsetof(t_globalRegsTarn, IRdaysHours) == 0x018, "IRdaysHours");
static_assert(offsetof(t_globalRegsTarn, IRminsSecs) == 0x01A, "IRminsSecs");
static_assert(offsetof(t_globalRegsTarn, IRcontrol1) == 0x01C, "IRcontrol1");
static_assert(offsetof(t_globalRegsTarn, IRcontrol2) == 0x01E, "IRcontrol2");
static_assert(offsetof(t_globalRegsTarn, fpgaRevision) == 0x020, "fpgaRevision");
static_assert(offsetof(t_globalRegsTarn, TMprescale) == 0x022, "TMprescale");
static_assert(offsetof(t_globalRegsTarn, TMpreload) == 0x024, "TMpreload");
static_assert(offsetof(t_globalRegsTarn, TMcontrol) == 0x026, "TMcontrol");
static_assert(offsetof(t_globalRegsTarn, TMcounter) == 0x028, "TMcounter");
static_assert(offsetof(t_globalRegsTarn, reserved_2) == 0x02A, "reserved_2");
static_assert(offsetof(t_globalRegsTarn, boardType) == 0x032, "boardType");
static_assert(offsetof(t_globalRegsTarn, boardInfo) == 0x034, "boardInfo");
static_assert(offsetof(t_globalRegsTarn, reserved_3) == 0x036, "reserved_3");
static_assert(offsetof(t_globalRegsTarn, moduleInfoSecondGroup) == 0x038, "moduleInfoSecondGroup");
static_assert(offsetof(t_globalRegsTarn, reserved_4) == 0x040, "reserved_4");
static_assert(offsetof(t_globalRegsTarn, moduleIntCounters) == 0x058, "moduleIntCounters");
static_assert(offsetof(t_globalRegsTarn, featureRegister) == 0x062, "featureRegister");
static_assert(offsetof(t_globalRegsTarn, reserved_5) == 0x064, "reserved_5");
static_assert(offsetof(t_globalRegsTarn, IRGenPreloadSec) == 0x0B0, "IRGenPreloadSec");
static_assert(offsetof(t_globalRegsTarn, IRGenPreloadHourMin) == 0x0B2, "IRGenPreloadHourMin");
static_assert(offsetof(t_globalRegsTarn, IRGenPreloadDay) == 0x0B4, "IRGenPreloadDay");
static_assert(offsetof(t_globalRegsTarn, IRGenPreloadCtrlLo) == 0x0B6, "IRGenPreloadCtrlLo");
static_assert(offsetof(t_globalRegsTarn, IRGenPreloadCtrlHi) == 0x0B8, "IRGenPreloadCtrlHi");
static_assert(offsetof(t_globalRegsTarn, IRGenPreloadSbsLo) == 0x0BA, "IRGenPreloadSbsLo");
static_assert(offsetof(t_globalRegsTarn, IRGenPreloadSbsHi) == 0x0BC, "IRGenPreloadSbsHi");
static_assert(offsetof(t_globalRegsTarn, reserved_6) == 0x0BE, "reserved_6");
static_assert(offsetof(t_globalRegsTarn, IRGenStart) == 0x0C0, "IRGenStart");
static_assert(offsetof(t_globalRegsTarn, reserved_7) == 0x0C2, "reserved_7");
static_assert(offsetof(t_globalRegsTarn, IRGenReadSec) == 0x0D0, "IRGenReadSec");
static_assert(offsetof(t_globalRegsTarn, IRGenReadMin) == 0x0D2, "IRGenReadMin");
static_assert(offsetof(t_globalRegsTarn, IRGenReadHour) == 0x0D4, "IRGenReadHour");
static_assert(offsetof(t_globalRegsTarn, IRGenReadDay) == 0x0D6, "IRGenReadDay");
static_assert(offsetof(t_globalRegsTarn, IRGenReadCtrlLo) == 0x0D8, "IRGenReadCtrlLo");
static_assert(offsetof(t_globalRegsTarn, IRGenReadCtrlHi) == 0x0DA, "IRGenReadCtrlHi");
static_assert(offsetof(t_globalRegsTarn, IRGenReadSbsLo) == 0x0DC, "IRGenReadSbsLo");
static_assert(offsetof(t_globalRegsTarn, IRGenReadSbsHi) == 0x0DE, "IRGenReadSbsHi");
static_assert(offsetof(t_globalRegsTarn, reserved_8) == 0x0E0, "reserved_8");
static_assert(offsetof(t_globalRegsTarn, Mode) == 0x100, "Mode");
static_assert(offsetof(t_globalRegsTarn, reserved_9) == 0x102, "reserved_9");
static_assert(offsetof(t_globalRegsTarn, CommOptions) == 0x104, "CommOptions");
static_assert(offsetof(t_globalRegsTarn, reserved_10) == 0x108, "reserved_10");
static_assert(offsetof(t_globalRegsTarn, SerialNumber) == 0x10E, "SerialNumber");
static_assert(offsetof(t_globalRegsTarn, Start) == 0x110, "Start");
static_assert(offsetof(t_globalRegsTarn, reserved_11) == 0x112, "reserved_11");
static_assert(offsetof(t_globalRegsTarn, VhlTarnFwRevMajor) == 0x11C, "VhlTarnFwRevMajor");
static_assert(offsetof(t_globalRegsTarn, VhlTarnFwRevMinor) == 0x11E, "VhlTarnFwRevMinor");
static_assert(offsetof(t_globalRegsTarn, reserved_12) == 0x120, "reserved_12");
static_assert(offsetof(t_globalRegsTarn, OptionsReg) == 0x130, "OptionsReg");
static_assert(offsetof(t_globalRegsTarn, reserved_13) == 0x132, "reserved_13");
static_assert(offsetof(t_globalRegsTarn, BatteryInfo) == 0x140, "BatteryInfo");
static_assert(offsetof(t_globalRegsTarn, reserved_14) == 0x160, "reserved_14");
static_assert(offsetof(t_globalRegsTarn, DebugLevel) == 0x1DE, "DebugLevel");
static_assert(offsetof(t_globalRegsTarn, MACaddress) == 0x1E0, "MACaddress");
static_assert(offsetof(t_globalRegsTarn, reserved_15) == 0x1E8, "reserved_15");
static_assert(offsetof(t_globalRegsTarn, Status) == 0x1EE, "Status");
static_assert(offsetof(t_globalRegsTarn, IPaddress) == 0x1F0, "IPaddress");
static_assert(offsetof(t_globalRegsTarn, reserved_16) == 0x1F4, "reserved_16");
static_assert(offsetof(t_globalRegsTarn, BoardID) == 0x1FC, "BoardID");

#endif
