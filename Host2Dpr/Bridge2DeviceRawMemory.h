// The remote-device table and the b2drm functions: every register access of
// the module libraries goes through a slot of `remoteDevices`, straight to
// mapped memory for a local board or through a channel to a Rimo box.
#ifndef VHL_BRIDGE2DEVICERAWMEMORY_H
#define VHL_BRIDGE2DEVICERAWMEMORY_H

#include <pthread.h>
#include <stdbool.h>

#include "WinTypes.h"

#define NUM_REMOTE_DEVICES 574          // slots 0 to 573; -1 means plain local access
#define REMOTE_DYNAMIC_SLOT_FIRST 300   // slots handed out by b2drmInitRemoteDeviceModule
#define REMOTE_DYNAMIC_SLOT_LAST 573
#define REMOTE_WHOLE_BOX_SLOT_BASE 258  // b2drmOpenRimoDevice: 258 + device, module 4
#define REMOTE_FREE_NUM 0xFFFE          // device and module number of a free slot
#define REMOTE_NO_MODULE_TYPE 31        // module type of a free slot

#ifdef __cplusplus
class CHost2Dpr;
#else
typedef struct CHost2Dpr CHost2Dpr;
#endif

// Parameters of the notification thread of a multiple-interrupt wait.
typedef struct {
    int handle;            // the slot; -1 when free
    BOOL subscribe;        // the thread keeps waiting while TRUE
    BOOL running;          // set by the thread while it runs
    HANDLE hEvent;         // event of another platform; only reset
    pthread_cond_t* cv;    // condition variable of the waiting caller
    pthread_mutex_t* mutex;  // its mutex, held while signaled is set and cv signalled
    BOOL signaled;         // the thread saw an interrupt
} t_InterruptThreadParams;

typedef struct {
    WORD currentDeviceNum;          // REMOTE_FREE_NUM when free
    WORD currentModuleNum;          // as the opener gave it (4 = global register block)
    WORD allocated;                 // 1 while open (local or remote)
    int connectCount;               // opens not yet released
    int moduleType;                 // 5-bit module type; 0 for module 4; 31 when free
    bool deviceModule32bitAccess;   // box and module both take 32-bit accesses
    DWORD_PTR baseAddress;          // subtracted from every address to form the offset
    bool remoteAccess;              // accesses go to the remote box
    bool isNetConnection;
    bool isUsb2xxConnection;
    bool isUsb3xxConnection;
    char deviceTypeStr[256];        // registry value DeviceType
    bool isRimoFifoRWSupported;     // cached answer of b2drmIsRimoFifoRWSupported
    bool rimoFifoRWSupport_HasBeenChecked;
    WORD vendorId;
    WORD productId;
    char serialNumStr[26];          // "*" = the single attached box
    DWORD remoteIpAddress;          // the UDP channel keeps its own addresses
    WORD remoteUdpPort;
    DWORD localIpAddress;
    WORD localUdpPort;
    CHost2Dpr* pHostToDeviceRawMemory;  // data channel; null for local entries
    CHost2Dpr* pHostToDeviceInterrupt;  // interrupt channel; the data channel over USB 3
    bool debugOn;                   // this entry has the per-device access log open
    HANDLE hIntNotifyThread;        // of another platform; only reset
    DWORD intNotifyThreadId;        // of another platform; only reset
    pthread_t hThread;              // notification thread of the multiple-interrupt wait
    t_InterruptThreadParams intThreadParams;
    int lastInterruptDataByte;      // data byte of the last type-7 interrupt; -1 = none
} t_RemoteDeviceInfo;

#ifdef __cplusplus
extern "C" {
#endif

extern t_RemoteDeviceInfo remoteDevices[NUM_REMOTE_DEVICES];

// Table and registration.
int b2drmInitRemoteDeviceModule(WORD deviceNum, WORD moduleNum, int* pRemoteModuleHandle);
int b2drmInitNonRemoteAccessToDevice(WORD deviceNum, WORD moduleNum, int remoteModuleHandle);
void b2drmSetBaseAddress(DWORD_PTR address, int remoteModuleHandle);
void b2drmStartLocalAccessToQz(int remoteModuleHandle);
int b2drmOpenRimoDevice(WORD Device);
void b2drmReleaseRimoDevice(WORD Device);

// Opening and releasing remote access.
int b2drmInitRemoteAccessToDevice(WORD deviceNum, WORD moduleNum, int remoteModuleHandle);
void b2drmReleaseRemoteAccessToDevice(WORD deviceNum, WORD moduleNum, int remoteModuleHandle);

// Queries of a slot.
int b2drmIsRemoteAccessFlag(int remoteModuleHandle);
int b2drmIsRemote(int remoteModuleHandle);
BOOL b2drmIsUSB2xx(int remoteModuleHandle);
BOOL b2drmIsUSB(int remoteModuleHandle);
BOOL b2drmIsUSB3xx(int remoteModuleHandle);

// Registry queries of a device number.
BOOL b2drmIsRemoteDevice(WORD Device);
int b2drmDeviceIsRemote(WORD Device, int remoteModuleHandle);
BOOL b2drmIsDeviceDefined(WORD Device);
BOOL b2drmIsNetDevice(WORD Device);
BOOL b2drmIsUsbDevice(WORD Device);
int b2drmGetDeviceType(WORD Device, char* pDeviceType);

// Box-feature queries.
BOOL b2drmIsCmdClearEOMStatusSupported(int deviceNumber);
BOOL b2drmIsRimoFifoRWSupported(int deviceNumber);
int b2drmIsRemoteDeviceReachable(int deviceNumber);

// One-shot accesses through a dynamic slot; remoteModuleHandle is not used.
int b2drmOpenReadWORDClose(int deviceNum, int moduleNum, DWORD_PTR offset, char* paramName,
                           WORD* pData, int remoteModuleHandle);
int b2drmOpenReadWORDBufferClose(int deviceNum, int moduleNum, DWORD_PTR offset, char* paramName,
                                 WORD* pData, unsigned numWordsToRead, int remoteModuleHandle);
int b2drmOpenWriteWORDClose(int deviceNum, int moduleNum, DWORD_PTR offset, const char* paramName,
                            WORD data, int remoteModuleHandle);
int b2drmOpenWriteWORDBufferClose(int deviceNum, int moduleNum, DWORD_PTR offset,
                                  const char* paramName, WORD* pData, unsigned numWordsToWrite,
                                  int remoteModuleHandle);

// Interface functions without effect.
int b2drmSendGorlCommand(WORD Device, int portNum, char* pQueryText, unsigned timeoutMilliSec,
                         char* pResponseText, int responseTextSize, char* pWinsockErrorText,
                         int winsockErrorTextSize);
int b2drmOpenWRCharBufferClose_H2ND(WORD Device, int portNum, char* pQueryText,
                                    unsigned timeoutMilliSec, char* pResponseText);
int b2drmReadWordBufferFromRimoDevice(WORD Device, WORD Module, DWORD_PTR offsetAddress,
                                      WORD* wordBufferToFill, unsigned numWordsToRead);
int b2drmWriteWordBufferToRimoDevice(WORD Device, WORD Module, DWORD_PTR offsetAddress,
                                     WORD* wordBufferToWrite, unsigned numWordsToWrite);

// Device-memory access. offsetAddress is a pointer for a local access, the
// offset plus the slot's base address for a remote one; paramName only feeds
// the access log.
BYTE b2drmReadByteFromDpr(DWORD_PTR offsetAddress, const char* paramName, int remoteModuleHandle);
WORD b2drmReadWordFromDpr(DWORD_PTR offsetAddress, const char* paramName, int remoteModuleHandle);
DWORD b2drmReadDWordFromDpr(DWORD_PTR offsetAddress, const char* paramName, int remoteModuleHandle);
void b2drmWriteByteToDpr(DWORD_PTR offsetAddress, BYTE dataByte, const char* paramName,
                         int remoteModuleHandle);
void b2drmWriteWordToDpr(DWORD_PTR offsetAddress, WORD dataWord, const char* paramName,
                         int remoteModuleHandle);
void b2drmWriteDWordToDpr(DWORD_PTR offsetAddress, DWORD dataDWord, const char* paramName,
                          int remoteModuleHandle);
void b2drmReadWordBufferFromDpr(DWORD_PTR offsetAddress, WORD* wordBufferToFill,
                                unsigned numWordsToRead, const char* paramName,
                                int remoteModuleHandle);
void b2drmReadDWordBufferFromDpr(DWORD_PTR offsetAddress, DWORD* dwordBufferToFill,
                                 unsigned numDWordsToRead, const char* paramName,
                                 int remoteModuleHandle);
void b2drmReadByteBufferFromDpr(DWORD_PTR offsetAddress, BYTE* byteBufferToFill,
                                unsigned numBytesToRead, const char* paramName,
                                int remoteModuleHandle);
void b2drmWriteWordBufferToDpr(DWORD_PTR offsetAddress, WORD* wordBufferToWrite,
                               unsigned numWordsToWrite, const char* paramName,
                               int remoteModuleHandle);
void b2drmWriteDWordBufferToDpr(DWORD_PTR offsetAddress, DWORD* dwordBufferToWrite,
                                unsigned numDWordsToWrite, const char* paramName,
                                int remoteModuleHandle);
void b2drmWriteByteBufferToDpr(DWORD_PTR offsetAddress, BYTE* byteBufferToWrite,
                               unsigned numBytesToWrite, const char* paramName,
                               int remoteModuleHandle);
void b2drmReadWordBufferFromDpr_AndClearEOMStatus(DWORD_PTR offsetAddress, WORD* wordBufferToFill,
                                                  unsigned numWordsToRead, const char* paramName,
                                                  int remoteModuleHandle);
void b2drmReadWordFifoFromDpr(DWORD_PTR offsetAddress, WORD* wordBufferToFill,
                              unsigned numWordsToRead, const char* paramName,
                              int remoteModuleHandle, int* pErrStatus);
void b2drmWriteWordFifoToDpr(DWORD_PTR offsetAddress, WORD* wordBufferToWrite,
                             unsigned numWordsToWrite, const char* paramName,
                             int remoteModuleHandle, int* pErrStatus);

// Remote interrupt waits and counts.
int b2drmWaitForModuleInterrupt(int remoteModuleHandle, unsigned timeOutInMilliSeconds);
int b2drmStopInterruptWait(int remoteModuleHandle);
int b2drmGetModuleInterruptCount(int remoteModuleHandle, unsigned* pInterruptCount);
int b2drmWait_For_Multiple_Interrupts_Qz(int numints, int* handle_array, unsigned timeout,
                                         unsigned long* pInterrupt_Bitfield);

// Access log Bridge2DeviceRawMemory.log: slot -1 for always-on mode, a slot
// for per-device mode.
void b2drmStartDebug(int remoteModuleHandle);
void b2drmStopDebug(int remoteModuleHandle);
// One "+++ " line; 0, or -3100 while the log is closed.
int b2drmLog_AddLogEntry(char* pLogEntryString);

#ifdef __cplusplus
}  // extern "C"

#include <iosfwd>

class CCriticalSectionSynchronization;

// Where access-log lines go: the log file, standard output when the file
// could not be created, null while the log is closed.
extern std::ostream* RimoLog;
// Only the always-on flag makes the b2drm functions write their lines.
extern bool RimoLog_AlwaysOn_FileIsOpen;
extern bool RimoLog_FileIsOpen;

// Serialise the release of a slot and an interrupt-count read.
extern CCriticalSectionSynchronization exclusiveIntCount;
extern CCriticalSectionSynchronization exclusiveRelease;
extern CCriticalSectionSynchronization exclusiveIntNotifySubscribe;

// True for a slot of the table (0 to 573).
inline bool b2drmIsTableSlot(int remoteModuleHandle) {
    return remoteModuleHandle >= 0 && remoteModuleHandle < NUM_REMOTE_DEVICES;
}

// What the last access through a remote slot's data channel left: the b2drm
// read and write functions report nothing, and a box that did not answer
// leaves its code there. 0 for a slot outside the table, a local or free
// slot, or one without a data channel.
int b2drmLastAccessError(int remoteModuleHandle);

// For the release of a slot, whatever its transport: b2drmEndInterruptWaits
// closes the slot to new waits (they get -3231), stops the box's pending wait
// and waits, bounded, until the slot's waits and notification threads have
// left its interrupt channel (false when one has not). The release deletes
// the channels only after that, resets the slot, then reopens it.
bool b2drmEndInterruptWaits(int remoteModuleHandle);
void b2drmReopenInterruptWaits(int remoteModuleHandle);

// This thread's access-log line: text written here goes to RimoLog whole,
// under one lock, when the line ends with std::endl. Only while RimoLog is set.
std::ostream& RimoLogStream();
// The same, started with the running-time prefix.
std::ostream& RimoLogLine();

class CInitRemoteDevicesInstance {
public:
    CInitRemoteDevicesInstance();
    ~CInitRemoteDevicesInstance();
    CInitRemoteDevicesInstance(const CInitRemoteDevicesInstance&) = delete;
    CInitRemoteDevicesInstance& operator=(const CInitRemoteDevicesInstance&) = delete;

    // Puts a slot into the free state.
    void InitRDevInstanceEntry(int index);
};

extern CInitRemoteDevicesInstance remoteDevicesInit;
#endif

#endif
