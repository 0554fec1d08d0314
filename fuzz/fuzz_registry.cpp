// Fuzz target of the registry queries: arbitrary contents of
// /etc/VornhalDevices.ini. Runs only under tests/support/run-isolated.sh,
// whose /etc is a throw-away overlay.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "LinuxRegTools.h"

namespace {

const char* const kRegistryPath = "/etc/VornhalDevices.ini";
// Size of the string buffers for the queries that are passed no length and must keep within it on
// their own.
constexpr size_t kField = 255;
// Differs from NUL, so a buffer that was never written counts as unterminated.
constexpr char kUntouched = 'x';

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

// The failure codes that the queries share; any other non-zero result aborts the run, apart from
// the extra code GetConnectionType may give.
bool IsRegistryCode(int rc) { return rc == -3295 || rc == -3296 || rc == -3297; }

// A caller's buffer of exactly the documented size, so that any overrun
// shows up under AddressSanitizer.
struct Buffer {
    explicit Buffer(size_t n) : size(n), bytes(new char[n]) { std::memset(bytes.get(), kUntouched, n); }
    char* get() { return bytes.get(); }
    bool untouched() const {
        for (size_t i = 0; i < size; ++i)
            if (bytes[i] != kUntouched) return false;
        return true;
    }
    // The search stops at size, so a missing terminator is reported without reading past the
    // buffer.
    bool terminated() const { return std::memchr(bytes.get(), '\0', size) != nullptr; }
    size_t size;
    std::unique_ptr<char[]> bytes;
};

void QueryDevice(int device) {
    {
        // The buffer is exactly as long as the size passed, so a value of seven or more characters
        // cannot fit with its terminator.
        Buffer small(7);
        const int rc = GetRegVal_SZ(device, "DeviceType", 7, small.get());
        Check(rc == 0 ? small.terminated() : IsRegistryCode(rc), "GetRegVal_SZ");
    }
    {
        DWORD value = 0;
        const int rc = GetRegVal_DWORD(device, "UDPPort", &value);
        Check(rc == 0 || IsRegistryCode(rc), "GetRegVal_DWORD");
    }
    {
        ConnectionType type = CONNECT_TYPE_NONE;
        const int rc = GetConnectionType(device, &type);
        // Success must have set a real type, and failure must leave CONNECT_TYPE_NONE in place.
        Check(rc == 0 ? type != CONNECT_TYPE_NONE : (rc == -3293 || IsRegistryCode(rc)) && type == CONNECT_TYPE_NONE,
              "GetConnectionType");
    }
    {
        Buffer type(kField);
        const int rc = GetDeviceTypeReg(device, type.get());
        // On failure this query must hand back an empty string, unlike the two below, which must
        // leave their buffers alone.
        Check(rc == 0 ? type.terminated() : IsRegistryCode(rc) && type.get()[0] == '\0', "GetDeviceTypeReg");
    }
    {
        Buffer mac(kField), ip(kField);
        // Starting at 1 makes a stray 0 written on failure visible.
        WORD port = 1, host = 1;
        const int rc = GetNetInfoEx(device, mac.get(), ip.get(), &port, &host);
        // All or nothing: a failure must not leave some of the outputs filled in.
        Check(rc == 0 ? mac.terminated() && ip.terminated()
                      : IsRegistryCode(rc) && mac.untouched() && ip.untouched() && port == 1 && host == 1,
              "GetNetInfoEx");
    }
    {
        Buffer vid(kField), pid(kField), serial(kField);
        const int rc = GetUsbInfo(device, vid.get(), pid.get(), serial.get());
        Check(rc == 0 ? vid.terminated() && pid.terminated() && serial.terminated()
                      : IsRegistryCode(rc) && vid.untouched() && pid.untouched() && serial.untouched(),
              "GetUsbInfo");
    }
    // Checks one direction only: a device may be defined without being remote.
    Check(!IsRemoteDevice(device) || IsDeviceKeyExist(device), "a remote device is defined");
    DWORD mask = 0;
    // An unreadable mask counts as no debugging at all. With mask 0x10 the device and module 4
    // must be enabled, modules 0 and 31 not.
    const bool maskRead = GetRegVal_DWORD(device, "DebugTheseModules", &mask) == 0;
    Check(IsDebugDeviceEnabled(device) == (maskRead && mask != 0), "IsDebugDeviceEnabled");
    for (const int m : {0, 4, 31})
        Check(IsDebugModuleEnabled(device, m) == (maskRead && ((mask >> m) & 1u)), "IsDebugModuleEnabled");
    // One past the last bit of a 32-bit mask: the answer must be FALSE whatever the mask holds.
    Check(IsDebugModuleEnabled(device, 32) == FALSE, "module 32");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* isolated = std::getenv("VHL_ISOLATED");
    // An empty variable counts as unset. Aborting here, before the first input, keeps the real
    // registry file from being overwritten.
    if (!isolated || !*isolated) {
        std::fprintf(stderr, "run under tests/support/run-isolated.sh: this target writes %s\n", kRegistryPath);
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(kRegistryPath, "wb");
    // The fclose result matters because buffered bytes may only reach the file then; a failed
    // write aborts rather than testing other contents than the input.
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) std::abort();
    for (const int device : {0, 1, 255}) QueryDevice(device);
    return 0;
}
