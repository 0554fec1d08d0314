// Device registry queries. Nothing is cached: each value query opens and
// parses the registry file, so an edit of the file counts from the next query.
#include "LinuxRegTools.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "Host2Dpr_Error.h"
#include "ini.h"

namespace {

// Looks up device settings in an INI file and turns them into numbers, texts, connection types and
// yes/no answers. The typed queries go through GetRegVal_SZ or GetRegVal_DWORD, which hand
// ReadValue a small reader for the value's kind. ReadValue does the shared work under regLock:
// open, locate section and key, read, close. A query needing several values takes the lock once
// per value, so the file may change between them.
const char* const kRegistryPath = "/etc/VornhalDevices.ini";
constexpr int kFieldSize = 255;   // 254 characters of a value and the terminator

// The one handle of the registry reader; open only inside a value query.
ini_fd_t inifd = nullptr;
// Queries from several threads would share inifd; one at a time.
std::mutex regLock;

// The caller must hold regLock. A handle still open is closed first so it does not leak; after a
// failed open inifd is null, and the next value query tries again.
bool OpenLocked(const char* name) {
    if (inifd) ini_close(inifd);
    inifd = ini_open(name, "r", "");
    return inifd != nullptr;
}

// The caller must hold regLock. Resetting inifd to null makes a second close harmless and tells
// ReadValue to open the file anew.
void CloseLocked() {
    if (inifd) {
        ini_close(inifd);
        inifd = nullptr;
    }
}

// Selects key pValName of section "DEV<deviceNumber>" and reads it with read.
template <class Read>
int ReadValue(int deviceNumber, const char* pValName, Read read) {
    std::lock_guard<std::mutex> guard(regLock);
    // A handle left open by OpenIniFile is used as it is. Since the paths below all close it, it
    // serves one query, and the next one opens kRegistryPath.
    if (!inifd && !OpenLocked(kRegistryPath)) return eVhlRegKeyNotOpened;
    // Large enough for any 32-bit number: "DEV-2147483648" takes 14 characters and the terminator.
    char heading[32];
    std::snprintf(heading, sizeof heading, "DEV%d", deviceNumber);
    if (ini_locateHeading(inifd, heading) != 0 || ini_locateKey(inifd, pValName) != 0) {
        CloseLocked();
        return eVhlRegKeyNotFound;
    }
    // Runs with regLock held, so a reader must not start another query: the mutex is not
    // recursive. The result is kept until the handle is closed.
    const bool ok = read(inifd);
    CloseLocked();
    return ok ? 0 : eVhlRegValNotRead;
}

// Copies a value into a caller's 255-character field, zero-filling the rest.
void CopyField(char* pField, const char* value) { std::strncpy(pField, value, kFieldSize); }

}  // namespace

extern "C" {

int GetRegVal_SZ(int deviceNumber, const char* pValName, int valValSz_Size, char* pValVal_SZ) {
    // A negative size becomes 0 here; cast directly to size_t it would turn into a huge capacity.
    const size_t size = valValSz_Size > 0 ? static_cast<size_t>(valValSz_Size) : 0;
    return ReadValue(deviceNumber, pValName,
                     [&](ini_fd_t fd) { return ini_readString(fd, pValVal_SZ, size) >= 0; });
}

int GetRegVal_DWORD(int deviceNumber, const char* pValName, DWORD* pValVal_DWORD) {
    return ReadValue(deviceNumber, pValName, [&](ini_fd_t fd) {
        int value = 0;
        if (ini_readInt(fd, &value) != 0) return false;
        *pValVal_DWORD = static_cast<DWORD>(value);
        return true;
    });
}

// A failed query gives FALSE, as does any number other than 1.
BOOL IsRemoteDevice(int deviceNumber) {
    DWORD isRemote = 0;
    return GetRegVal_DWORD(deviceNumber, "IsRemote", &isRemote) == 0 && isRemote == 1;
}

// Existence is judged by a readable IsRemote key, whatever its number; a section without that key
// counts as absent.
BOOL IsDeviceKeyExist(int deviceNumber) {
    DWORD isRemote = 0;
    return GetRegVal_DWORD(deviceNumber, "IsRemote", &isRemote) == 0;
}

int GetConnectionType(int deviceNumber, ConnectionType* pRimoType) {
    static const struct {
        const char* word;
        ConnectionType type;
    } kTypes[] = {{"USB", CONNECT_TYPE_USB}, {"USB3XX", CONNECT_TYPE_USB3XX}, {"NET", CONNECT_TYPE_NET}};
    char word[kFieldSize];
    if (int rc = GetRegVal_SZ(deviceNumber, "ConnectType", kFieldSize, word)) return rc;
    // The whole word must match, including case: "usb" or "USB2XX" ends in
    // eInvalidRimoConnectType, with *pRimoType left unchanged.
    for (const auto& t : kTypes) {
        if (std::strcmp(word, t.word) == 0) {
            *pRimoType = t.type;
            return 0;
        }
    }
    return eInvalidRimoConnectType;
}

int GetDeviceTypeReg(int deviceNumber, char* pDeviceType) {
    // Cleared first so that a failed query leaves an empty text.
    pDeviceType[0] = '\0';
    char type[kFieldSize];
    if (int rc = GetRegVal_SZ(deviceNumber, "DeviceType", kFieldSize, type)) return rc;
    std::memcpy(pDeviceType, type, std::strlen(type) + 1);
    return 0;
}

// Outputs are written after all three reads succeed, so an error leaves them untouched. Both text
// buffers need 255 bytes, because CopyField pads to the full width. The port keeps its low 16
// bits: 65537 would become 1.
int GetNetInfo(int deviceNumber, char* pMacAddress, char* pIpAddress, WORD* pUdpPort) {
    char mac[kFieldSize];
    char ip[kFieldSize];
    DWORD port = 0;
    int rc = GetRegVal_SZ(deviceNumber, "MACAddress", kFieldSize, mac);
    if (rc == 0) rc = GetRegVal_SZ(deviceNumber, "IPAddress", kFieldSize, ip);
    if (rc == 0) rc = GetRegVal_DWORD(deviceNumber, "UDPPort", &port);
    if (rc != 0) return rc;
    CopyField(pMacAddress, mac);
    CopyField(pIpAddress, ip);
    *pUdpPort = static_cast<WORD>(port & 0xFFFF);
    return 0;
}

int GetNetInfoEx(int deviceNumber, char* pMacAddress, char* pIpAddress, WORD* pUdpPort, WORD* pHostUdpPort) {
    if (int rc = GetNetInfo(deviceNumber, pMacAddress, pIpAddress, pUdpPort)) return rc;
    DWORD hostPort = 0;
    // The host port is optional: any failure to read it yields 0 and the call still succeeds.
    if (GetRegVal_DWORD(deviceNumber, "HostUDPPort", &hostPort) != 0) hostPort = 0;
    *pHostUdpPort = static_cast<WORD>(hostPort & 0xFFFF);
    return 0;
}

int GetUsbInfo(int deviceNumber, char* pVendorId, char* pProductId, char* pSerialNum) {
    char vendor[kFieldSize];
    char product[kFieldSize];
    char serial[kFieldSize];
    int rc = GetRegVal_SZ(deviceNumber, "VendorID", kFieldSize, vendor);
    if (rc == 0) rc = GetRegVal_SZ(deviceNumber, "ProductID", kFieldSize, product);
    if (rc == 0) rc = GetRegVal_SZ(deviceNumber, "Serial_Number", kFieldSize, serial);
    if (rc != 0) return rc;
    CopyField(pVendorId, vendor);
    CopyField(pProductId, product);
    CopyField(pSerialNum, serial);
    return 0;
}

BOOL IsDebugModuleEnabled(int deviceNumber, int moduleNumber) {
    // Modules are bits of a mask, so the shift below must stay within 0 to 31. With
    // DebugTheseModules = 5 (binary 101), modules 0 and 2 are enabled.
    if (moduleNumber < 0 || moduleNumber > 31) return FALSE;
    DWORD modules = 0;
    return GetRegVal_DWORD(deviceNumber, "DebugTheseModules", &modules) == 0 && ((modules >> moduleNumber) & 1u);
}

BOOL IsDebugDeviceEnabled(int deviceNumber) {
    DWORD modules = 0;
    return GetRegVal_DWORD(deviceNumber, "DebugTheseModules", &modules) == 0 && modules != 0;
}

int SetRegVal_SZ(int, const char*, const char*) { return 0; }
int SetRegVal_DWORD(int, const char*, DWORD) { return 0; }
int GetSharedUsbInfo(int, char*, WORD*) { return 0; }
int SetSharedUsbInfo(int, const char*, WORD) { return 0; }

BOOL OpenIniFile(const char* name) {
    std::lock_guard<std::mutex> guard(regLock);
    return OpenLocked(name);
}

void CloseIniFile(void) {
    std::lock_guard<std::mutex> guard(regLock);
    CloseLocked();
}

}  // extern "C"
