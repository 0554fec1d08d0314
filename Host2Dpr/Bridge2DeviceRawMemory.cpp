// The remote-device table, its start-up object, the access log, registration,
// slot and registry queries, box-feature queries and one-shot accesses.
#include "Bridge2DeviceRawMemory.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>

#include "FileNoFollowBuf.h"
#include "Host2Dpr.h"
#include "Host2Dpr_Error.h"
#include "IniOptions.h"
#include "LinuxNicHost2Dpr.h"
#include "LinuxRegTools.h"
#include "RimoTiming.h"

// The objects of this unit are built in this order (and destroyed in the
// reverse): the access-log stream, the table's start-up object, the locks.
// The start-up object writes to the stream in both its constructor and its
// destructor, so the stream must live in this unit, before it.
static RimoLogFileBuf RimoLogFileBuffer;
static std::ostream RimoLogFileStream(&RimoLogFileBuffer);
std::ostream* RimoLog = nullptr;
bool RimoLog_AlwaysOn_FileIsOpen = false;
bool RimoLog_FileIsOpen = false;
// Held while one whole line goes to RimoLog.
static std::mutex RimoLogLineMutex;

t_RemoteDeviceInfo remoteDevices[NUM_REMOTE_DEVICES];

CInitRemoteDevicesInstance remoteDevicesInit;

CCriticalSectionSynchronization exclusiveIntCount;
CCriticalSectionSynchronization exclusiveRelease;
CCriticalSectionSynchronization exclusiveIntNotifySubscribe;

namespace {

const char* const kRimoLogFileName = "Bridge2DeviceRawMemory.log";
const char* const kIniFileName = "VhlRimoMs.ini";

const DWORD_PTR kOptionsRegOffset = 304;     // OptionsReg of the global register block
const WORD kOptionsEomClearSupported = 0x1;
const WORD kOptionsFifoRWSupported = 0x2;

bool IsHeldRemotely(const t_RemoteDeviceInfo& entry) {
    return entry.allocated == 1 && entry.remoteAccess;
}

// A link in the log's place is refused like a file that cannot be created.
void OpenRimoLog() {
    if (RimoLogFileBuffer.Open(kRimoLogFileName)) {
        RimoLogFileStream.clear();
        RimoLog = &RimoLogFileStream;
    } else {
        std::cerr << "b2drmStartDebug: failed to open " << kRimoLogFileName << " file" << std::endl;
        RimoLog = &std::cout;
    }
}

void CloseRimoLog() {
    RimoLogFileBuffer.Close();
    RimoLog_AlwaysOn_FileIsOpen = false;
    RimoLog_FileIsOpen = false;
    RimoLog = nullptr;
}

void LogStartUpBanner(const char* text) {
    char stamp[32];
    GenDateTimeString(stamp);
    // Written straight: at exit the threads' line buffers are already gone.
    std::lock_guard<std::mutex> lock(RimoLogLineMutex);
    *RimoLog << stamp << text << '\n' << std::endl;
}

// Each thread gathers its access-log text and hands a line over whole when
// it ends (std::endl flushes), so lines of several threads never cut into
// each other. A line begun before a remote access and finished after it
// keeps what that access logged in between, as a direct write would.
class RimoLogLineBuffer : public std::stringbuf {
protected:
    int sync() override {
        std::lock_guard<std::mutex> lock(RimoLogLineMutex);
        if (RimoLog != nullptr) *RimoLog << str() << std::flush;
        str("");
        return 0;
    }
};

// OptionsReg of a remote box; false for a local device or a failed read.
bool ReadBoxOptions(int deviceNumber, WORD* pOptions) {
    if (!IsRemoteDevice(deviceNumber)) return false;
    char name[] = "pRimoModuleFour->OptionsReg";
    *pOptions = 0;
    return b2drmOpenReadWORDClose(deviceNumber, 4, kOptionsRegOffset, name, pOptions,
                                  256 - deviceNumber) >= 0;
}

// Opens a dynamic slot, makes one access through it and releases it. The
// result is the open's code, or the channel's error when the access failed.
template <typename Access>
int OneShotAccess(int deviceNum, int moduleNum, const char* logPrefix, Access access) {
    const WORD device = static_cast<WORD>(deviceNum);
    const WORD module = static_cast<WORD>(moduleNum);
    int slot = -1;
    const int result = b2drmInitRemoteDeviceModule(device, module, &slot);
    if (result < 0) {
        if (RimoLog_AlwaysOn_FileIsOpen)
            RimoLogLine() << logPrefix << "Error connecting to Rimo device " << deviceNum << ": "
                          << Print_Error_RIMO(result) << std::endl;
        return result;
    }
    if (RimoLog_AlwaysOn_FileIsOpen)
        RimoLogLine() << logPrefix << "Successfully connected to Rimo device " << deviceNum
                      << std::endl;
    access(slot);
    const int accessError = b2drmLastAccessError(slot);
    b2drmReleaseRemoteAccessToDevice(device, module, slot);
    return accessError < 0 ? accessError : result;
}

}  // namespace

std::ostream& RimoLogStream() {
    thread_local RimoLogLineBuffer buffer;
    thread_local std::ostream stream(&buffer);
    return stream;
}

std::ostream& RimoLogLine() {
    char prefix[128];
    GenRunningNDeltaString(prefix);
    return RimoLogStream() << prefix;
}

// ---------------------------------------------------------------------------
// Start-up object

CInitRemoteDevicesInstance::CInitRemoteDevicesInstance() {
    for (int i = 0; i < NUM_REMOTE_DEVICES; ++i) InitRDevInstanceEntry(i);

    InitOptions();
    std::snprintf(iniOptions.iniFileName, sizeof iniOptions.iniFileName, "%s", kIniFileName);
    LoadIniOptions();

    RimoLog_AlwaysOn_FileIsOpen = false;
    RimoLog_FileIsOpen = false;
    if (iniOptions.option_Debug_AlwaysOn == 1) b2drmStartDebug(-1);
    if (RimoLog_AlwaysOn_FileIsOpen) LogStartUpBanner("b2drm: Beginning CInitRemoteDevicesInstance()");
}

CInitRemoteDevicesInstance::~CInitRemoteDevicesInstance() {
    if (RimoLog_AlwaysOn_FileIsOpen)
        LogStartUpBanner("b2drm: Wrapping up ~CInitRemoteDevicesInstance()");
    if (iniOptions.option_Debug_AlwaysOn == 1) b2drmStopDebug(-1);
    SaveIniOptions();
}

void CInitRemoteDevicesInstance::InitRDevInstanceEntry(int index) {
    t_RemoteDeviceInfo& entry = remoteDevices[index];
    entry.currentDeviceNum = REMOTE_FREE_NUM;
    entry.currentModuleNum = REMOTE_FREE_NUM;
    entry.allocated = 0;
    entry.connectCount = 0;
    entry.moduleType = REMOTE_NO_MODULE_TYPE;
    entry.deviceModule32bitAccess = false;
    entry.baseAddress = 0;
    entry.remoteAccess = false;
    entry.isNetConnection = false;
    entry.isUsb2xxConnection = false;
    entry.isUsb3xxConnection = false;
    entry.deviceTypeStr[0] = '\0';
    entry.isRimoFifoRWSupported = false;
    entry.rimoFifoRWSupport_HasBeenChecked = false;
    entry.vendorId = 0;
    entry.productId = 0;
    std::memset(entry.serialNumStr, 0, sizeof entry.serialNumStr);
    entry.remoteIpAddress = 0;
    entry.remoteUdpPort = 0;
    entry.localIpAddress = 0;
    entry.localUdpPort = 0;
    entry.pHostToDeviceRawMemory = nullptr;
    entry.pHostToDeviceInterrupt = nullptr;
    entry.debugOn = false;
    entry.hIntNotifyThread = nullptr;
    entry.intNotifyThreadId = 0;
    // hThread, intThreadParams.cv, .mutex and .signaled are set by the multiple wait before use.
    entry.intThreadParams.handle = -1;
    // A multiple wait on another thread may still clear these flags of its
    // (already ended) notification thread after a release.
    __atomic_store_n(&entry.intThreadParams.subscribe, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&entry.intThreadParams.running, 0, __ATOMIC_RELEASE);
    entry.intThreadParams.hEvent = nullptr;
    entry.lastInterruptDataByte = -1;
}

// ---------------------------------------------------------------------------
// Access log

void b2drmStartDebug(int remoteModuleHandle) {
    if (iniOptions.option_Debug_AlwaysOn != 0) {
        if (remoteModuleHandle != -1 || RimoLog_AlwaysOn_FileIsOpen) return;
        RimoLog_AlwaysOn_FileIsOpen = true;
        OpenRimoLog();
        return;
    }
    if (!b2drmIsTableSlot(remoteModuleHandle)) return;
    remoteDevices[remoteModuleHandle].debugOn = true;
    if (RimoLog_FileIsOpen) return;
    RimoLog_FileIsOpen = true;
    OpenRimoLog();
}

void b2drmStopDebug(int remoteModuleHandle) {
    if (iniOptions.option_Debug_AlwaysOn == 0) {
        if (!b2drmIsTableSlot(remoteModuleHandle) || !remoteDevices[remoteModuleHandle].debugOn)
            return;
        remoteDevices[remoteModuleHandle].debugOn = false;
        for (int slot = 0; slot < NUM_REMOTE_DEVICES; ++slot) {
            if (remoteDevices[slot].debugOn && remoteDevices[slot].allocated == 1) return;
        }
    } else if (remoteModuleHandle != -1) {
        return;
    }
    CloseRimoLog();
}

int b2drmLog_AddLogEntry(char* pLogEntryString) {
    if (!RimoLog_AlwaysOn_FileIsOpen && !RimoLog_FileIsOpen) return ekappluey;
    RimoLogLine() << "+++ " << pLogEntryString << std::endl;
    return 0;
}

// ---------------------------------------------------------------------------
// Table and registration

int b2drmInitRemoteDeviceModule(WORD deviceNum, WORD moduleNum, int* pRemoteModuleHandle) {
    int freeSlot = -1;
    for (int slot = REMOTE_DYNAMIC_SLOT_FIRST; slot <= REMOTE_DYNAMIC_SLOT_LAST; ++slot) {
        t_RemoteDeviceInfo& entry = remoteDevices[slot];
        if (entry.allocated == 1) {
            // Only a remote connection to the same module is shared; a local
            // registration in this range belongs to a fixed-slot user.
            if (entry.remoteAccess && entry.currentDeviceNum == deviceNum &&
                entry.currentModuleNum == moduleNum) {
                ++entry.connectCount;
                *pRemoteModuleHandle = slot;
                return 0;
            }
        } else if (freeSlot < 0) {
            freeSlot = slot;  // a matching open entry may still follow
        }
    }
    if (freeSlot < 0) return ekappluey;

    remoteDevicesInit.InitRDevInstanceEntry(freeSlot);
    const int result = b2drmInitRemoteAccessToDevice(deviceNum, moduleNum, freeSlot);
    if (result >= 0) *pRemoteModuleHandle = freeSlot;
    return result;
}

int b2drmInitNonRemoteAccessToDevice(WORD deviceNum, WORD moduleNum, int remoteModuleHandle) {
    if (!b2drmIsTableSlot(remoteModuleHandle)) return eBadRDHandle;
    if (IsRemoteDevice(deviceNum)) return eNonRimoDeviceListedAsRimo;
    t_RemoteDeviceInfo& entry = remoteDevices[remoteModuleHandle];
    // A slot that holds a remote connection stays with its user.
    if (IsHeldRemotely(entry)) return eBadRDHandle;
    entry.remoteAccess = false;
    entry.currentDeviceNum = deviceNum;
    entry.currentModuleNum = moduleNum;
    entry.pHostToDeviceRawMemory = nullptr;
    entry.pHostToDeviceInterrupt = nullptr;
    entry.allocated = 1;
    ++entry.connectCount;
    return 0;
}

void b2drmSetBaseAddress(DWORD_PTR address, int remoteModuleHandle) {
    if (!b2drmIsTableSlot(remoteModuleHandle)) return;
    t_RemoteDeviceInfo& entry = remoteDevices[remoteModuleHandle];
    // The offsets of an open remote connection stay as its user set them.
    if (IsHeldRemotely(entry)) return;
    entry.baseAddress = address;
}

void b2drmStartLocalAccessToQz(int remoteModuleHandle) {
    if (!b2drmIsTableSlot(remoteModuleHandle)) return;
    remoteDevices[remoteModuleHandle].remoteAccess = false;
}

int b2drmOpenRimoDevice(WORD Device) {
    return b2drmInitRemoteAccessToDevice(Device, 4, Device + REMOTE_WHOLE_BOX_SLOT_BASE);
}

void b2drmReleaseRimoDevice(WORD Device) {
    b2drmReleaseRemoteAccessToDevice(Device, 4, Device + REMOTE_WHOLE_BOX_SLOT_BASE);
}

// ---------------------------------------------------------------------------
// Queries of a slot

int b2drmIsRemoteAccessFlag(int remoteModuleHandle) {
    if (remoteModuleHandle == -1) return 0;
    if (!b2drmIsTableSlot(remoteModuleHandle)) return eBadRDHandle;
    return remoteDevices[remoteModuleHandle].remoteAccess ? 1 : 0;
}

int b2drmIsRemote(int remoteModuleHandle) {
    if (remoteModuleHandle == -1) return 0;
    if (!b2drmIsTableSlot(remoteModuleHandle)) return eBadRDHandle;
    const t_RemoteDeviceInfo& entry = remoteDevices[remoteModuleHandle];
    if (entry.allocated != 1) return eBadHandle;
    const BOOL remote = IsRemoteDevice(entry.currentDeviceNum);
    if (RimoLog_AlwaysOn_FileIsOpen)
        RimoLogLine() << "b2drmIsRemote: device # [" << entry.currentDeviceNum
                      << (remote ? "] in the registry is defined as REMOTE device (RIMO device)"
                                 : "] in the registry is NOT defined as REMOTE device. Maybe it is "
                                   "LOCAL device")
                      << std::endl;
    return remote ? TRUE : FALSE;
}

BOOL b2drmIsUSB2xx(int remoteModuleHandle) {
    if (!b2drmIsTableSlot(remoteModuleHandle)) return FALSE;
    return remoteDevices[remoteModuleHandle].isUsb2xxConnection ? TRUE : FALSE;
}

BOOL b2drmIsUSB(int remoteModuleHandle) { return b2drmIsUSB2xx(remoteModuleHandle); }

BOOL b2drmIsUSB3xx(int remoteModuleHandle) {
    if (!b2drmIsTableSlot(remoteModuleHandle)) return FALSE;
    return remoteDevices[remoteModuleHandle].isUsb3xxConnection ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------
// Registry queries of a device number

BOOL b2drmIsRemoteDevice(WORD Device) { return IsRemoteDevice(Device); }

int b2drmDeviceIsRemote(WORD Device, int /*remoteModuleHandle*/) { return IsRemoteDevice(Device); }

BOOL b2drmIsDeviceDefined(WORD Device) { return IsDeviceKeyExist(Device); }

static BOOL IsRemoteWithConnection(WORD Device, ConnectionType wanted) {
    if (!IsRemoteDevice(Device)) return FALSE;
    ConnectionType type = CONNECT_TYPE_NONE;
    return GetConnectionType(Device, &type) == 0 && type == wanted ? TRUE : FALSE;
}

BOOL b2drmIsNetDevice(WORD Device) { return IsRemoteWithConnection(Device, CONNECT_TYPE_NET); }

BOOL b2drmIsUsbDevice(WORD Device) { return IsRemoteWithConnection(Device, CONNECT_TYPE_USB); }

int b2drmGetDeviceType(WORD Device, char* pDeviceType) {
    return GetDeviceTypeReg(Device, pDeviceType);
}

// ---------------------------------------------------------------------------
// Box-feature queries

BOOL b2drmIsCmdClearEOMStatusSupported(int deviceNumber) {
    WORD options = 0;
    return ReadBoxOptions(deviceNumber, &options) && (options & kOptionsEomClearSupported) ? TRUE
                                                                                          : FALSE;
}

BOOL b2drmIsRimoFifoRWSupported(int deviceNumber) {
    WORD options = 0;
    return ReadBoxOptions(deviceNumber, &options) && (options & kOptionsFifoRWSupported) ? TRUE
                                                                                        : FALSE;
}

int b2drmIsRemoteDeviceReachable(int /*deviceNumber*/) { return 0; }

// ---------------------------------------------------------------------------
// One-shot accesses

int b2drmOpenReadWORDClose(int deviceNum, int moduleNum, DWORD_PTR offset, char* paramName,
                           WORD* pData, int /*remoteModuleHandle*/) {
    return OneShotAccess(deviceNum, moduleNum, "[b2drmOpenReadWORDClose] ", [&](int slot) {
        *pData = b2drmReadWordFromDpr(offset, paramName, slot);
    });
}

int b2drmOpenReadWORDBufferClose(int deviceNum, int moduleNum, DWORD_PTR offset, char* paramName,
                                 WORD* pData, unsigned numWordsToRead, int /*remoteModuleHandle*/) {
    return OneShotAccess(deviceNum, moduleNum, "[b2drmOpenReadWORDClose] ", [&](int slot) {
        b2drmReadWordBufferFromDpr(offset, pData, numWordsToRead, paramName, slot);
    });
}

int b2drmOpenWriteWORDClose(int deviceNum, int moduleNum, DWORD_PTR offset, const char* paramName,
                            WORD data, int /*remoteModuleHandle*/) {
    return OneShotAccess(deviceNum, moduleNum, "[b2drmOpenWriteWORDClose] ", [&](int slot) {
        b2drmWriteWordToDpr(offset, data, paramName, slot);
    });
}

int b2drmOpenWriteWORDBufferClose(int deviceNum, int moduleNum, DWORD_PTR offset,
                                  const char* paramName, WORD* pData, unsigned numWordsToWrite,
                                  int /*remoteModuleHandle*/) {
    return OneShotAccess(deviceNum, moduleNum, "[b2drmOpenWriteWORDClose] ", [&](int slot) {
        b2drmWriteWordBufferToDpr(offset, pData, numWordsToWrite, paramName, slot);
    });
}

// ---------------------------------------------------------------------------
// Interface functions without effect

int b2drmSendGorlCommand(WORD Device, int portNum, char* pQueryText, unsigned timeoutMilliSec,
                         char* pResponseText, int responseTextSize, char* /*pWinsockErrorText*/,
                         int /*winsockErrorTextSize*/) {
    return linuxNicSendGorlCommand(Device, portNum, pQueryText, timeoutMilliSec, pResponseText,
                                   responseTextSize, nullptr, 0);
}

int b2drmOpenWRCharBufferClose_H2ND(WORD, int, char*, unsigned, char*) {
    return eUnsupportedFeature;
}

int b2drmReadWordBufferFromRimoDevice(WORD, WORD, DWORD_PTR, WORD*, unsigned) {
    return eFunctionNotImplemented;
}

int b2drmWriteWordBufferToRimoDevice(WORD, WORD, DWORD_PTR, WORD*, unsigned) {
    return eFunctionNotImplemented;
}
