// Discrete I/O module library: the module's register block, the instance
// table `carddiscr`, and the function interface (open and release, channels,
// triggers, waveforms, I/O, pending bits, the time-tagged FIFO, IRIG time
// tags, interrupts and error texts). A handle is an index into `carddiscr`.
// Every register access goes through the remote-access word functions with
// the instance's slot `remoteDevHandle`.
#ifndef VHL_VHLDISCR_H
#define VHL_VHLDISCR_H

#include "WinTypes.h"
#include "tarn_errors.h"
#include "vhltarn.h"

#include <assert.h>
#include <stddef.h>
#include <stdint.h>

// ---------------------------------------------------------------------------
// Codes of the discrete library. The kernel-driver and carrier codes
// (-1001 to -1041) come from tarn_errors.h; the library returns them, and
// those of the remote-access library, unchanged.
enum {
    einval = -2,
    sim_no_mem = -5,
    enoid = -25,
    etimeoutreset = -26,
    ewrngmodule = -27,
    enomodule = -28,
    ebadhandle = -33,
    eboardtoomany = -36,
    efeature_not_supported_DISCR = -37,
    ebaddisnum = -500,
    estarted = -501,
    edisFIFOempty = -502,
    edesig = -503,
    estopped = -504,
    eNoIrigModeSet_DISCR = -505,
    eIrigTimetagSet_DISCR = -506,
    eDisableChannelNotSupported = -507,
    eChannelDisabled = -508,
    eFixedModeDiscrDirection = -509,
    eExternalTrigNotSupported = -510
};

#define MAX_DISCR_HANDLES 257       // handles 0 to 256
#define DISCR_SIMULATED_DEVICE 0xFFFF  // device number of a module simulated in host memory
#define VHL_DISCR_HWREV_429_DIO 0x1D   // hwrev of the discrete block of a 429 board

// Bit numbers of `features`; the register reads 0xFFFF where it does not exist.
#define FEATURE_TIMETAG3A_BIT 0
#define FEATURE_EXTERNAL_TRIGGER_BIT 1
#define FEATURE_IRIGB_TTAG_BIT 2
#define FEATURE_WAVEFORM_BIT 3
#define FEATURE_FIXED_MODE_BIT 4
#define FEATURE_DISABLED_DISCRETES_BIT 5
#define FEATURE_REGISTER_UNDEFINED 0xFFFF

// 2-bit fixed-direction codes of `fixedConfig`, eight channels per word.
#define FIXED_CODE_OFF 0
#define FIXED_CODE_INPUT 1
#define FIXED_CODE_OUTPUT 2
#define FIXED_CODE_FREE 3

// Fixed modes of a module, as Get_Fixed_Discretes_Mode_DISCR reports them.
#define FIXEDMODE_CONFIG_I0 0  // ten free channels
#define FIXEDMODE_CONFIG_I1 1  // ten fixed inputs
#define FIXEDMODE_CONFIG_I2 2  // four fixed outputs, six fixed inputs
#define FIXEDMODE_CONFIG_I3 3  // six fixed outputs, four fixed inputs
#define FIXEDMODE_CONFIG_I4 4  // ten fixed outputs
#define FIXEDMODE_CONFIG_OTHER 99

// Channel designations.
#define INDISCRETE 0
#define OUTDISCRETE 1
#define OFFDISCRETE 2
#define INDISCRETE_FIXED 4
#define OUTDISCRETE_FIXED 5
#define OFFDISCRETE_FIXED 6

// Channel configuration values.
#define CONFIG_THRESH_TTL 0
#define CONFIG_THRESH_AVIONICS 2
#define CONFIG_DEBOUNCE_DISABLE 0
#define CONFIG_DEBOUNCE_ENABLE 4
#define CONFIG_WAVEFORM_DISABLE 0
#define CONFIG_WAVEFORM_ENABLE 1
#define WAVEFORM_CLK_MICROSEC 0
#define WAVEFORM_CLK_MILLISEC 1

// Triggers and trigger destinations.
#define TRIG_OFF 0
#define TRIG_RISING 1
#define TRIG_FALLING 2
#define TRIG_CHANGE 3
#define DEST_NONE 0
#define DEST_INTERRUPT 1
#define DEST_EXT_TRIG 2

#define ENABLE 1
#define DISABLE 0

// Channel masks: bit n for channel n.
#define DISCR0_BIT 0x001
#define DISCR1_BIT 0x002
#define DISCR2_BIT 0x004
#define DISCR3_BIT 0x008
#define DISCR4_BIT 0x010
#define DISCR5_BIT 0x020
#define DISCR6_BIT 0x040
#define DISCR7_BIT 0x080
#define DISCR8_BIT 0x100
#define DISCR9_BIT 0x200

// Types of the FIFO words, as nextFifoDataType latches them.
#define FIFO_TYPE_LEVELS_LO 0
#define FIFO_TYPE_LEVELS_HI 1
#define FIFO_TYPE_TTAG_LO 2    // IRIG entries: IRIG word 3
#define FIFO_TYPE_TTAG_HI 3    // IRIG entries: IRIG word 2
#define FIFO_TYPE_IRIG_HRMIN 4 // IRIG word 1
#define FIFO_TYPE_IRIG_DAY 5   // IRIG word 0

// Bit 15 of the IRIG day word: no IRIG signal.
#define IRIG_NO_SIGNAL_BIT 0x8000

// ---------------------------------------------------------------------------
// The module's register block: 127 little-endian 16-bit words. Two-word
// registers hold channels 0 to mid-1 in word 0 and mid and up in word 1
// (mid = discreteMidChannelNumber).
typedef struct {
    WORD start;                 // 0x00 write 1 runs, 0 stops; bit 0 read = running
    WORD ioValue[2];            // 0x02 levels (read), output drive (write)
    WORD nextFifoDataVal;       // 0x06 next FIFO word; reading pops it
    WORD nextFifoDataType;      // 0x08 type of the word just read
    WORD fifoUsage;             // 0x0A words in the FIFO
    WORD fifoStatus;            // 0x0C status bits 1, 2, 4, 8
    WORD reset;                 // 0x0E write 1 resets the module
    WORD pending[2];            // 0x10 pending trigger bits
    WORD resetPending[2];       // 0x14 write 1-bits to clear pending bits
    WORD intOnFifo;             // 0x18 1 = interrupt on the FIFO threshold
    WORD intCountVal;           // 0x1A FIFO threshold in words
    WORD hwrev;                 // 0x1C hardware revision
    WORD IRIGselect;            // 0x1E 1 = FIFO entries carry IRIG time tags
    WORD trigEnable[2];         // 0x20
    WORD trigOnRiseOrFall[2];   // 0x24 0 rising, 1 falling
    WORD trigOnChange[2];       // 0x28
    WORD trigDest;              // 0x2C trigger destination; reset handshake word
    WORD reserved3;             // 0x2E
    WORD config[5];             // 0x30 4-bit configuration per channel
    WORD ttaglo3A;              // 0x3A time-tag counter, low word
    WORD ttaghi3A;              // 0x3C time-tag counter, high word
    WORD features;              // 0x3E feature bits; 0xFFFF = not implemented
    WORD intCounter;            // 0x40
    WORD waveFormLo;            // 0x42 square-wave low time
    WORD waveFormHi;            // 0x44 square-wave high time
    WORD waveFormClk;           // 0x46 0 microseconds, 1 milliseconds
    WORD discrDisable[2];       // 0x48 1 = channel disabled
    WORD reserved_b[2];         // 0x4C
    WORD fixedConfig[3];        // 0x50 2-bit fixed-direction code per channel
    WORD reserved_c[53];        // 0x56
    WORD IRIGttag[4];           // 0xC0 IRIG words 3, 2, 1, 0 (day word last)
    WORD reserved_d[5];         // 0xC8
    WORD IrigPreload_seconds;   // 0xD2 BCD seconds in bits 8..15
    WORD IrigPreload_hr_min;    // 0xD4 BCD hours in bits 8..15, minutes in 0..7
    WORD IrigPreload_days;      // 0xD6 three BCD digits
    WORD IrigPreload_load;      // 0xD8 write 1 loads the preset
    WORD reserved_e[17];        // 0xDA
    WORD hmd_id;                // 0xFC 8 = module of the larger carrier family
} t_vhl_discr_reg;

// Decoded IRIG time of a module.
typedef struct {
    WORD days;
    WORD hours;
    WORD minutes;
    WORD seconds;
    DWORD microsecs;
} t_IrigOnModuleTime;

#define DISCR_MODULE_NAME_SIZE 50

typedef struct {
    BOOL allocated;
    int card_addr;                  // device number; 0xFFFF simulated
    char devname[20];
    uint32_t instr;
    void* card_address;
    int module;                     // bank: module number, plus 1 above 3
    int originalModuleNumber;       // module number as the caller gave it
    int intnum;                     // board's interrupt number; 1 remote and simulated
    uint32_t discreteDesigIO;       // bit per channel: 1 = output
    uint32_t discreteDesigFixed;    // 1 = direction fixed by the hardware
    uint32_t discreteDesigEnabled;  // 1 = channel enabled
    uint16_t maxDiscretes;          // 8, 10, 20 or 24
    uint16_t discreteMidChannelNumber;  // first channel of word 1: 8, 10 or 12
    BOOL isRimo;
    int remoteDevHandle;            // slot of remoteDevices; -1 none
    WORD vhlTarnBrdType;
    t_VhlModuleInfo vhlModuleInfo;
    char moduleNameStr[DISCR_MODULE_NAME_SIZE];
    BOOL isFeatureRegisterDefined;
    BOOL isDebounceInternal;
    BOOL isTimetag3ASupported;
    BOOL isExternalTrigSupported;
    BOOL isIrigTtagModeSupported;
    BOOL isIrigModeEnabled;
    BOOL isIrigPresetSupported;
    BOOL isWaveformSupported;
    BOOL isFixedModeSupported;
    int fixedConfig;                // FIXEDMODE_CONFIG_I0..I4 or 99
    BOOL isDisabledDiscretesSupported;
    uint16_t outputShadowReg[2];    // last values written to the ioValue words
    volatile t_vhl_discr_reg* vhl_dioreg;  // mapped (local), host copy (simulated), null (remote)
} t_INSTANCE_DISCR;

#ifdef __cplusplus
extern "C" {
#endif

extern t_INSTANCE_DISCR carddiscr[MAX_DISCR_HANDLES];

// Open, reset and release; identification; small getters.
int Init_Module_DISCR(int device_num, int module_num);
int Attach_Module_DISCR(int device_num, int module_num);
int Init_Attach_Discr(int device_num, int module_num, int resetFlag);
int Release_Module_DISCR(int handledio);
int Reset_DISCR(int handledio);
void MarkDiscreteDesig(int handledio);
int Get_HWRev_DISCR(int handledio, WORD* hwRev);
int Get_Time_Tag_DISCR(int handledio, unsigned* ttag);
int Get_Number_Of_Channels_DISCR(int handledio, int* pNumberOfChannels);
int Get_Fixed_Discretes_Mode_DISCR(int handledio, int* pFixedDiscrMode);
int Get_Module_Features_DISCR(int handledio, WORD* pFeatures);
int Get_PtrModuleInstance_DISCR(int handledio, t_INSTANCE_DISCR** ppModuleInstance);
int Get_DiscreteModule_Type_DISCR(WORD device_num, WORD module_num, unsigned* pDiscrModType,
                                  WORD* pVhlTarnModType, BOOL* pHmdFlag, BOOL* p32bitAccessFlag);

// Channel configuration, triggers, waveforms, I/O and pending bits.
int Configure_Discrete_DISCR(int handledio, int discreteNum, int designation, int threshold, int debounce);
int Configure_Input_Discrete_DISCR(int handledio, int discreteNum, int threshold, int debounce);
int Configure_Output_Discrete_DISCR(int handledio, int discreteNum);
int Enable_Discrete_Channel_DISCR(int handledio, int discreteNum, BOOL enableDisableFlag);
int Set_Channel_Waveform_DISCR(int handledio, int discreteNum, int waveformFlag);
int Configure_Module_Waveform_DISCR(int handledio, WORD lowTime, WORD hiTime, WORD clkResolution);
int Discrete_Designation_DISCR(int handledio, int discreteNum);
int Set_Trigger_Destination_DISCR(int handledio, WORD triggerDest);
int Set_Discrete_Trigger_DISCR(int handledio, int discreteNum, int triggerVal);
int Start_Discrete_DISCR(int handledio);
int Stop_Discrete_DISCR(int handledio);
int Is_Discrete_Started_DISCR(int handledio, BOOL* startedFlag);
int Read_Single_Discrete_DISCR(int handledio, int discreteNum, int* discreteVal);
int Read_Register_Discretes_DISCR(int handledio, DWORD* discreteData);
int Write_Single_Discrete_DISCR(int handledio, int discreteNum, int discreteVal);
int Write_Register_Discretes_DISCR(int handledio, DWORD discreteData);
int Is_Discrete_Pending_DISCR(int handledio, int discreteNum, BOOL* pendingVal);
int Read_Pending_Register_DISCR(int handledio, DWORD* pendingregVal);
int Reset_Pending_DISCR(int handledio, DWORD resetVal);
// Raw word access by byte offset (the lowest bit is ignored). An offset past
// the register block (simulated module) or past the mapped bank (local
// module) gives -2: nothing outside the module's memory is read or written.
int Peek_DISCR(int handledio, WORD offset, WORD* val);
int Poke_DISCR(int handledio, WORD offset, WORD val);

// FIFO and IRIG time tags.
int Configure_IRIG_DISCR(int handledio);
int Set_FIFO_Interrupt_DISCR(int handledio, int interruptFlag, WORD entrycount);
int Get_FIFO_Status_DISCR(int handledio, int* fifoStatus);
int Get_FIFO_Usage_DISCR(int handledio, WORD* usage);
int Read_FIFO_Discretes_DISCR(int handledio, DWORD* discreteData, DWORD* timetag);
int Read_FIFO_Discretes_IRIG_DISCR(int handledio, DWORD* discreteData, WORD* timetag1, WORD* timetag2,
                                   WORD* timetag3, WORD* timetag4);
int Read_FIFO_Discretes_IRIGttag_DISCR(int handledio, DWORD* discreteData, t_IrigOnModuleTime* IrigTime);
int Get_ModuleIrigTime_DISCR(int handledio, t_IrigOnModuleTime* IrigTime);
int Get_ModuleIrigTime_BCD_DISCR(int handledio, WORD moduleTime[4]);
int Is_IrigSignal_Present_DISCR(int handledio, WORD* isIrigSignalPresent);
int Preset_IrigTimeTag_DISCR(int handledio, WORD Day, WORD Hour, WORD Minute, WORD Second);
void Convert_IrigTimetag_BCD_to_Decimal_DISCR(WORD moduleTime[4], t_IrigOnModuleTime* IrigTime);
// The two print helpers write at most DISCR_IRIG_TEXT_SIZE bytes (the text
// and its NUL): outString must hold that many.
#define DISCR_IRIG_TEXT_SIZE 64
void PrintIRIGtime_DISCR(t_IrigOnModuleTime* IrigTime, char* outString);
void PrintIRIGtime_BCD_DISCR(WORD ttag1, WORD ttag2, WORD ttag3, WORD ttag4, char* outString);
unsigned BCDtoBinary_DISCR(unsigned BCDvalue);
unsigned BuildBCD_DISCR(unsigned binaryValue, unsigned bitOffset, unsigned numDigits);

// Interrupts. Time-outs in milliseconds; -1038 on a time-out.
int Wait_For_Interrupt_DISCR(int handledio, unsigned timeout);
int Get_Interrupt_Count_DISCR(int handledio, unsigned* Sys_Interrupts_Ptr);
int InitializeInterrupt_DISCR(int handledio);
// 1 to 64 handles; bit i of the field marks handle_array[i] (i mod 32 when
// a remote module takes part).
int Wait_For_Multiple_Interrupts_DISCR(int numints, int* handle_array, unsigned timeout,
                                       unsigned long* pInterrupt_Bitfield);

// Error texts of the discrete, remote-access and carrier codes. The text of
// Print_Error_DISCR is not a copy; an unknown code gets "No such error %d\n"
// in one buffer shared by all threads, valid until the next unknown code.
const char* Print_Error_DISCR(int errorcode);
// Copies at most errlen - 1 characters (and at most 255), always
// terminated; returns 0. A length below 1 leaves the buffer untouched.
int Get_Error_String_DISCR(int errcode, int errlen, char* errstring);

#ifdef __cplusplus
}
#endif

static_assert(sizeof(t_vhl_discr_reg) == 254, "t_vhl_discr_reg is 254 bytes");
static_assert(offsetof(t_vhl_discr_reg, start) == 0x00, "start");
static_assert(offsetof(t_vhl_discr_reg, ioValue) == 0x02, "ioValue");
static_assert(offsetof(t_vhl_discr_reg, nextFifoDataVal) == 0x06, "nextFifoDataVal");
static_assert(offsetof(t_vhl_discr_reg, nextFifoDataType) == 0x08, "nextFifoDataType");
static_assert(offsetof(t_vhl_discr_reg, fifoUsage) == 0x0A, "fifoUsage");
static_assert(offsetof(t_vhl_discr_reg, fifoStatus) == 0x0C, "fifoStatus");
static_assert(offsetof(t_vhl_discr_reg, reset) == 0x0E, "reset");
static_assert(offsetof(t_vhl_discr_reg, pending) == 0x10, "pending");
static_assert(offsetof(t_vhl_discr_reg, resetPending) == 0x14, "resetPending");
static_assert(offsetof(t_vhl_discr_reg, intOnFifo) == 0x18, "intOnFifo");
static_assert(offsetof(t_vhl_discr_reg, intCountVal) == 0x1A, "intCountVal");
static_assert(offsetof(t_vhl_discr_reg, hwrev) == 0x1C, "hwrev");
static_assert(offsetof(t_vhl_discr_reg, IRIGselect) == 0x1E, "IRIGselect");
static_assert(offsetof(t_vhl_discr_reg, trigEnable) == 0x20, "trigEnable");
static_assert(offsetof(t_vhl_discr_reg, trigOnRiseOrFall) == 0x24, "trigOnRiseOrFall");
static_assert(offsetof(t_vhl_discr_reg, trigOnChange) == 0x28, "trigOnChange");
static_assert(offsetof(t_vhl_discr_reg, trigDest) == 0x2C, "trigDest");
static_assert(offsetof(t_vhl_discr_reg, reserved3) == 0x2E, "reserved3");
static_assert(offsetof(t_vhl_discr_reg, config) == 0x30, "config");
static_assert(offsetof(t_vhl_discr_reg, ttaglo3A) == 0x3A, "ttaglo3A");
static_assert(offsetof(t_vhl_discr_reg, ttaghi3A) == 0x3C, "ttaghi3A");
static_assert(offsetof(t_vhl_discr_reg, features) == 0x3E, "features");
static_assert(offsetof(t_vhl_discr_reg, intCounter) == 0x40, "intCounter");
static_assert(offsetof(t_vhl_discr_reg, waveFormLo) == 0x42, "waveFormLo");
static_assert(offsetof(t_vhl_discr_reg, waveFormHi) == 0x44, "waveFormHi");
static_assert(offsetof(t_vhl_discr_reg, waveFormClk) == 0x46, "waveFormClk");
static_assert(offsetof(t_vhl_discr_reg, discrDisable) == 0x48, "discrDisable");
static_assert(offsetof(t_vhl_discr_reg, reserved_b) == 0x4C, "reserved_b");
static_assert(offsetof(t_vhl_discr_reg, fixedConfig) == 0x50, "fixedConfig");
static_assert(offsetof(t_vhl_discr_reg, reserved_c) == 0x56, "reserved_c");
static_assert(offsetof(t_vhl_discr_reg, IRIGttag) == 0xC0, "IRIGttag");
static_assert(offsetof(t_vhl_discr_reg, reserved_d) == 0xC8, "reserved_d");
static_assert(offsetof(t_vhl_discr_reg, IrigPreload_seconds) == 0xD2, "IrigPreload_seconds");
static_assert(offsetof(t_vhl_discr_reg, IrigPreload_hr_min) == 0xD4, "IrigPreload_hr_min");
static_assert(offsetof(t_vhl_discr_reg, IrigPreload_days) == 0xD6, "IrigPreload_days");
static_assert(offsetof(t_vhl_discr_reg, IrigPreload_load) == 0xD8, "IrigPreload_load");
static_assert(offsetof(t_vhl_discr_reg, reserved_e) == 0xDA, "reserved_e");
static_assert(offsetof(t_vhl_discr_reg, hmd_id) == 0xFC, "hmd_id");

static_assert(sizeof(t_IrigOnModuleTime) == 12, "t_IrigOnModuleTime is 12 bytes");
static_assert(offsetof(t_IrigOnModuleTime, microsecs) == 8, "microsecs");

#endif
