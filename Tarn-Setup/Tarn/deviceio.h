// Kernel-device layer of the local carrier boards: the only place that talks
// to the kernel driver. One entry per device number holds the open node, its
// use count and the mapped memory banks.
#ifndef VHL_DEVICEIO_H
#define VHL_DEVICEIO_H

#include "WinTypes.h"
#include "tarnglobalregs.h"

#include <assert.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/ioctl.h>

// Built with VHL_KERNEL_UNIT_OLD this unit is the older state dscpair
// carries: 32 devices, 9 banks, the older driver's multi-device wait, a timed
// device wait that blocks without end and the older last-error query.
#if VHL_KERNEL_UNIT_OLD
#define MAX_DEVICES 32
#define MAX_BANKS 9
#ifndef VHL_OLD_MULTIPLE_WAIT
#define VHL_OLD_MULTIPLE_WAIT 1
#endif
#else
#define MAX_DEVICES 64
#define MAX_BANKS 10
#endif
#define MAX_MODULES 10
#define MAX_MODULES_ON_BOARD 8

// Banks 0..3 and 5..8 hold modules 0..7, bank 4 the global register block,
// bank 9 no module.

// Driver interface: node "/dev/vhlcard%d", ioctl type 'E', requests 1..9.
#define VHL_IOCTL_MAGIC 'E'
#define VHL_IOCTL_MAX 9

// Slots of the multi-device wait record; a wait uses at most 32 of them.
#define VHL_DEVMODPAIR_SLOTS 64
// Slots of the older driver's record, all of them usable.
#define VHL_DEVMODPAIR_SLOTS_OLD 32
// Pairs of one multiple wait.
#define VHL_MAX_WAIT_PAIRS 32

typedef struct tagVhlBankInfo {
    DWORD dwBank;       // set by the caller
    DWORD dwPad0;
    uint64_t dwAddress; // physical address, set by the driver
    DWORD dwLength;     // bank length in bytes, set by the driver
    DWORD dwPad1;
} VhlBankInfo;

typedef struct {
    int nModule;   // bank 0..9
    int timeout;   // milliseconds
    BOOL timedOut; // set by the driver
} VhlIRQRequest;

// One (device, bank) pair of a multiple-interrupt wait: bank 0..9, 255 for
// any interrupt of the device, {-1, -1} an unused entry.
typedef struct {
    int nDevice;
    int nModule;
} t_VhlDevModPair;

typedef struct {
    t_VhlDevModPair DevModPairs[VHL_DEVMODPAIR_SLOTS];
    int numpairs;
    DWORD modulesInterrupting;  // set by the driver: bit i = pair i interrupted
    int timeout;                // milliseconds
    BOOL timedOut;              // set by the driver
} VhlMultipleIRQMultipleDeviceRequest;

// The same wait on the older driver interface, which some deliverables still
// speak.
typedef struct {
    t_VhlDevModPair DevModPairs[VHL_DEVMODPAIR_SLOTS_OLD];
    int numpairs;
    DWORD modulesInterrupting;
    int timeout;
    BOOL timedOut;
} VhlMultipleIRQMultipleDeviceRequestOld;

#define VHL_IOCTL_GET_BANK_INFO _IOWR(VHL_IOCTL_MAGIC, 1, VhlBankInfo)
#define VHL_IOCTL_GET_INTERRUPT_COUNT _IOR(VHL_IOCTL_MAGIC, 2, DWORD)
#define VHL_IOCTL_GET_CHANNEL_INTERRUPT_COUNT _IOWR(VHL_IOCTL_MAGIC, 3, DWORD)
#define VHL_IOCTL_GET_INTERRUPT_CHANNELS _IOR(VHL_IOCTL_MAGIC, 4, BYTE)
#define VHL_IOCTL_GET_IRQ_NUMBER _IOR(VHL_IOCTL_MAGIC, 5, DWORD)
#define VHL_IOCTL_WAIT_FOR_INTERRUPT _IO(VHL_IOCTL_MAGIC, 6)
#define VHL_IOCTL_CALL_ENDIO _IO(VHL_IOCTL_MAGIC, 7)
#define VHL_IOCTL_WAIT_FOR_MODULE_INTERRUPT _IOWR(VHL_IOCTL_MAGIC, 8, VhlIRQRequest)
#define VHL_IOCTL_WAIT_FOR_MULTIPLE_INTERRUPTS _IOWR(VHL_IOCTL_MAGIC, 9, VhlMultipleIRQMultipleDeviceRequest)
#define VHL_IOCTL_WAIT_FOR_MULTIPLE_INTERRUPTS_OLD _IOWR(VHL_IOCTL_MAGIC, 9, VhlMultipleIRQMultipleDeviceRequestOld)

// The multi-device wait this build issues: the older deliverables are built
// with VHL_OLD_MULTIPLE_WAIT for the older driver.
#ifdef VHL_OLD_MULTIPLE_WAIT
typedef VhlMultipleIRQMultipleDeviceRequestOld VhlMultipleWaitRecord;
#define VHL_IOCTL_MULTIPLE_WAIT VHL_IOCTL_WAIT_FOR_MULTIPLE_INTERRUPTS_OLD
#else
typedef VhlMultipleIRQMultipleDeviceRequest VhlMultipleWaitRecord;
#define VHL_IOCTL_MULTIPLE_WAIT VHL_IOCTL_WAIT_FOR_MULTIPLE_INTERRUPTS
#endif

// Per-device state.
typedef struct {
    void* allocatedMem[MAX_BANKS];          // address-space reservation of the bank's mapping
    void* physMem[MAX_BANKS];               // start of the current mapping (page aligned), NULL when unmapped
    DWORD offsetFromStartOfCard[MAX_BANKS]; // physical address minus that of bank 0
    DWORD dwPhysAdjustFactor[MAX_BANKS];    // offset of the bank in its first page
    uint64_t dwLength[MAX_BANKS];           // bank length plus the adjust factor
    DWORD krnlError;                        // errno of the last failing driver call
    BOOL fDeviceOpen;
    DWORD dwRefCount;
    int iHandle;
    DWORD dwDPRLength;                      // length of bank 0
    DWORD dwDPRType[MAX_BANKS];             // module type code of the module in the bank
} t_devinfo;

#ifdef __cplusplus
extern "C" {
#endif

int OpenKernelDevice(int dev);
int CloseKernelDevice(int dev);
int MapMemory(int dev, void** pMemoryPointer, int iBank);
int UnMapMemory(int dev);
int GetRamSize(int dev, unsigned long* Size);
int GetBankRamSize(int dev, unsigned long* pdwSize, int iBank);
int GetBankPhysAddress(int nDevice, DWORD* pdwAddress, int iBank);
int GetCardType(int nDevice, unsigned long* dwCardType);
int GetBoardType(int nDevice, unsigned short* pwCardType);
int GetDeviceID(int nDevice, WORD* pwDeviceID);
#if VHL_KERNEL_UNIT_OLD
// The saved error of the device as the result.
int Vhl_Get_Last_Kernel_Error(int dev);
#else
int Vhl_Get_Last_Kernel_Error(int dev, DWORD* pkerr);
#endif
int Vhl_Initialize_Interrupt(int nDevice);
int Vhl_Get_Interrupt_Channels(int dev, BYTE* Shadow);
int IsDMASupported(int nDevice);

// 6-bit module type code of position module_num (0..7) of a local board.
int GetModuleType(WORD device_num, WORD module_num, WORD* modtype);

// Interrupt waits. Time-outs in milliseconds, 0xFFFFFFFF without end; banks
// 0..9, 255 for any interrupt of the device.
int Vhl_Wait_For_Interrupt(int dev);
int Vhl_Wait_For_Interrupt_Timeout(int dev, DWORD dwTimeout);
int Vhl_Wait_For_Module_Interrupt(int nDevice, int nModule, DWORD dwTimeout);
// 1..32 (device, bank) pairs; bit i of the bit field = pair i interrupted.
int Vhl_Wait_For_Multiple_Interrupts(int numDevModulePairs, t_VhlDevModPair* DevModPairs, DWORD dwTimeout,
                                     DWORD* pdwInterruptBitfield);

// Interrupt counts kept by the driver, and the board's interrupt number.
int Vhl_Get_Interrupt_Count(int dev, DWORD* pdwCount);
int Vhl_Get_Channel_Interrupt_Count(int dev, unsigned iChannel, DWORD* pdwCount);
int Get_IRQ_Number(int dev, int* iInterrupt);

// Block transfers between pBuffer and bank nModule (0..9) at byte offset
// pAddressOnCard. Repeat codes: 0 plain (the card address advances), 2 and 4
// through a 16- or 32-bit FIFO register, 8 repeated 64-bit units.
int PerformDMARead(int nDevice, int nModule, void* pBuffer, unsigned long dwLengthInBytes, void* pAddressOnCard);
int PerformDMAWrite(int nDevice, int nModule, void* pBuffer, unsigned long dwLengthInBytes, void* pAddressOnCard);
int PerformRepetitiveDMARead(int nDevice, int nModule, void* pBuffer, unsigned long dwLengthInBytes,
                             void* pAddressOnCard, int repeatCode);
int PerformRepetitiveDMAWrite(int nDevice, int nModule, void* pBuffer, unsigned long dwLengthInBytes,
                              void* pAddressOnCard, int repeatCode);

// Kept for source compatibility with the other platform; they do nothing.
int Get_Event_Handle(int dev, HANDLE* phEvent);
int Release_Event_Handle(int dev);
int Release_Event_Handle_For_Module(int nDevice, int nModule);
int DevioGetEventHandle(int dev, HANDLE* phEvent);
int DevioGetEventHandleForModule(int dev, int nModule, HANDLE* phEvent);
int Vhl_Initialize_Interrupt_For_Module(int nDevice, int nModule);
int Vhl_Request_Interrupt_Notification(int dev, int mod, HANDLE hEvent);
int Vhl_Cancel_Interrupt_Notification(int dev, int mod);
BOOL WriteIOByte(int dev, ULONG offset, BYTE value);
BOOL ReadIOByte(int dev, ULONG offset, BYTE* pValue);
int WriteAttributeMemory(int dev, ULONG offset, WORD value);
int ReadAttributeMemory(int dev, ULONG offset, WORD* pValue);
int ChangeCurrentDevice(int i);

#ifdef __cplusplus
}
#endif

static_assert(sizeof(VhlBankInfo) == 24, "VhlBankInfo is 24 bytes");
static_assert(offsetof(VhlBankInfo, dwBank) == 0, "dwBank");
static_assert(offsetof(VhlBankInfo, dwPad0) == 4, "dwPad0");
static_assert(offsetof(VhlBankInfo, dwAddress) == 8, "dwAddress");
static_assert(offsetof(VhlBankInfo, dwLength) == 16, "dwLength");
static_assert(offsetof(VhlBankInfo, dwPad1) == 20, "dwPad1");

static_assert(sizeof(VhlIRQRequest) == 12, "VhlIRQRequest is 12 bytes");
static_assert(offsetof(VhlIRQRequest, nModule) == 0, "nModule");
static_assert(offsetof(VhlIRQRequest, timeout) == 4, "timeout");
static_assert(offsetof(VhlIRQRequest, timedOut) == 8, "timedOut");

static_assert(sizeof(t_VhlDevModPair) == 8, "t_VhlDevModPair is 8 bytes");
static_assert(offsetof(t_VhlDevModPair, nDevice) == 0, "nDevice");
static_assert(offsetof(t_VhlDevModPair, nModule) == 4, "nModule");

static_assert(sizeof(VhlMultipleIRQMultipleDeviceRequest) == 528, "multi-device wait record is 528 bytes");
static_assert(offsetof(VhlMultipleIRQMultipleDeviceRequest, DevModPairs) == 0, "DevModPairs");
static_assert(offsetof(VhlMultipleIRQMultipleDeviceRequest, numpairs) == 512, "numpairs");
static_assert(offsetof(VhlMultipleIRQMultipleDeviceRequest, modulesInterrupting) == 516, "modulesInterrupting");
static_assert(offsetof(VhlMultipleIRQMultipleDeviceRequest, timeout) == 520, "timeout");
static_assert(offsetof(VhlMultipleIRQMultipleDeviceRequest, timedOut) == 524, "timedOut");

static_assert(sizeof(VhlMultipleIRQMultipleDeviceRequestOld) == 272, "older multi-device wait record is 272 bytes");
static_assert(offsetof(VhlMultipleIRQMultipleDeviceRequestOld, numpairs) == 256, "numpairs");
static_assert(offsetof(VhlMultipleIRQMultipleDeviceRequestOld, modulesInterrupting) == 260, "modulesInterrupting");
static_assert(offsetof(VhlMultipleIRQMultipleDeviceRequestOld, timeout) == 264, "timeout");
static_assert(offsetof(VhlMultipleIRQMultipleDeviceRequestOld, timedOut) == 268, "timedOut");

static_assert(VHL_IOCTL_GET_BANK_INFO == 0xC0184501u, "bank information request");
static_assert(VHL_IOCTL_GET_INTERRUPT_COUNT == 0x80044502u, "interrupt count request");
static_assert(VHL_IOCTL_GET_CHANNEL_INTERRUPT_COUNT == 0xC0044503u, "bank interrupt count request");
static_assert(VHL_IOCTL_GET_INTERRUPT_CHANNELS == 0x80014504u, "interrupt channels request");
static_assert(VHL_IOCTL_GET_IRQ_NUMBER == 0x80044505u, "IRQ number request");
static_assert(VHL_IOCTL_WAIT_FOR_INTERRUPT == 0x4506u, "blocking wait request");
static_assert(VHL_IOCTL_CALL_ENDIO == 0x4507u, "end-of-I/O request");
static_assert(VHL_IOCTL_WAIT_FOR_MODULE_INTERRUPT == 0xC00C4508u, "bank wait request");
static_assert(VHL_IOCTL_WAIT_FOR_MULTIPLE_INTERRUPTS == 0xC2104509u, "multi-device wait request");
static_assert(VHL_IOCTL_WAIT_FOR_MULTIPLE_INTERRUPTS_OLD == 0xC1104509u, "older multi-device wait request");

#endif
