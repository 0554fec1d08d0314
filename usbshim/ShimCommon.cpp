#include "ShimCommon.h"

#include "FormatText.h"
#include "IniOptions.h"
#include "RimoTiming.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace rimousb {

namespace {

void Emit(bool stamp, const std::string& text) {
    if (stamp)
        TimeStampFPrint("%s", text.c_str());
    else
        JustFPrint("%s", text.c_str());
}

// A text the vendor wrote into a buffer of that size, terminated or not.
std::string Bounded(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// What ReportUnusableLibrary says; empty while the library is bound or
// absent. Written only while the shim loads. Plain static storage, so it is
// ready before and after every other static of the shim.
char gUnusableLine[PATH_MAX + 512];
const char* gShim = "";
std::atomic<bool> gReported{false};

// From each folder of searchPath first, then by the dynamic loader's search.
// Null when it is nowhere.
void* OpenVendorLibrary(const char* fileName, const char* searchPath) {
    std::string path = searchPath ? searchPath : "";
    size_t start = 0;
    while (start < path.size()) {
        // Clamping npos to the path's length lets the last folder end the loop; npos + 1 would
        // wrap to 0 and start over. For "/a::/b" the starts are 0, 3 and 4, and the empty part at
        // 3 is skipped, as it would otherwise mean the root folder.
        const size_t end = std::min(path.find(':', start), path.size());
        if (end > start) {
            const std::string candidate = path.substr(start, end - start) + "/" + fileName;
            if (void* lib = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return lib;
        }
        start = end + 1;
    }
    return dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
}

// The file the loader took, so the user learns which copy is at fault.
std::string LoadedFrom(void* library, const char* fileName) {
    link_map* map = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name) return map->l_name;
    return fileName;
}

}  // namespace

// The cap is applied before the cast, so a huge status cannot overflow: 2 gives -3102, 16 gives
// -3116 and 5000 gives -3150.
int MapStatus(FT_STATUS status) { return -3100 - static_cast<int>(std::min<FT_STATUS>(status, 50)); }

void BindVendorLibrary(const VendorLibrary& library, std::initializer_list<VendorCall> calls) {
    void* lib = OpenVendorLibrary(library.fileName, library.searchPath);
    if (!lib) return;
    std::vector<void*> found;
    std::string lacking;
    for (const VendorCall& call : calls) {
        found.push_back(dlsym(lib, call.name));
        if (!found.back() && call.need == Need::Required)
            lacking += (lacking.empty() ? "" : ", ") + std::string(call.name);
    }
    if (!lacking.empty()) {
        // Left loaded: a vendor library may run threads of its own from the
        // moment it loads.
        std::string line = std::string(library.shim) + ": " + LoadedFrom(lib, library.fileName) + " lacks " +
                           lacking + "; " + library.unusable;
        line.resize(std::min(line.size(), sizeof gUnusableLine - 2));
        std::memcpy(gUnusableLine, line.data(), line.size());
        std::memcpy(gUnusableLine + line.size(), "\n", 2);
        gShim = library.shim;
        return;
    }
    size_t i = 0;
    for (const VendorCall& call : calls) {
        if (found[i]) call.assign(call.slot, found[i]);
        ++i;
    }
}

void ReportUnusableLibrary() {
    if (!gUnusableLine[0] || gReported.exchange(true)) return;
    std::fputs(gUnusableLine, stderr);
    // A time-stamped line is cut short: the whole text follows it unstamped.
    if (!Debugging()) return;
    Print(true, "%s: vendor library not used", gShim);
    Print(false, "%s", gUnusableLine);
}

bool CopyText(char* dst, size_t dstSize, const char* src) {
    // Reads at most dstSize bytes of src. With dstSize 16, 15 characters fit beside the terminator
    // and 16 are refused; with dstSize 0 nothing is written.
    const size_t length = strnlen(src, dstSize);
    if (length == dstSize) {
        if (dstSize) dst[0] = '\0';
        return false;
    }
    std::memcpy(dst, src, length + 1);
    return true;
}

bool Debugging() { return iniOptions.option_Debug_FTInterface == 1; }

void Trace(const char* format, ...) {
    if (!Debugging()) return;
    va_list args;
    va_start(args, format);
    const std::string text = vhltext::FormatV(format, args);
    va_end(args);
    Emit(true, text);
}

void Print(bool stamp, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = vhltext::FormatV(format, args);
    va_end(args);
    Emit(stamp, text);
}

FT_STATUS ReadDeviceDetails(ftdi::CreateDeviceInfoListFn* create, ftdi::GetDeviceInfoDetailFn* detail,
                            std::vector<ListedDevice>& devices) {
    devices.clear();
    DWORD count = 0;
    const FT_STATUS status = create(&count);
    if (status != ftdi::FT_OK) return status;
    for (DWORD i = 0; i < count; ++i) {
        // Larger than either library's fields, zeroed, so a text it leaves
        // unterminated still ends inside.
        char serial[64] = {};
        char description[128] = {};
        ListedDevice d;
        d.index = i;
        // A skipped entry leaves a gap in the indexes: if entry 1 fails, entry 2 becomes the
        // second record but keeps index 2.
        if (detail(i, &d.flags, &d.type, &d.id, &d.locId, serial, description, &d.handle) != ftdi::FT_OK) continue;
        d.serial = Bounded(serial, sizeof serial);
        d.description = Bounded(description, sizeof description);
        devices.push_back(std::move(d));
    }
    return ftdi::FT_OK;
}

void PrintDeviceList(const char* banner, FT_STATUS listStatus, const std::vector<ListedDevice>& devices) {
    if (listStatus != ftdi::FT_OK) {
        Print(true, "Error creating the device list.\n");
        return;
    }
    Print(false, "====================\n");
    Print(false, "%s", banner);
    Print(false, "====================\n");
    for (size_t i = 0; i < devices.size(); ++i) {
        const ListedDevice& d = devices[i];
        if (i) Print(false, "\n");
        // Shows the library's index, not the position in the vector, which differs once an entry
        // was left out.
        Print(true, "Dev/Interface %d:\n", static_cast<int>(d.index));
        Print(false, " Flags=0x%08X\n", d.flags);
        Print(false, " Type=0x%08X\n", d.type);
        Print(false, " ID=0x%08X\n", d.id);
        Print(false, " LocId=0x%08X\n", d.locId);
        Print(false, " SerialNumber=%s\n", d.serial.c_str());
        Print(false, " Description=%s\n", d.description.c_str());
        Print(false, " ftHandle=0x%x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(d.handle)));
    }
    Print(false, "====================\n\n");
}

int WriteSerialList(FT_STATUS listStatus, const std::vector<std::string>& serials, const char* noneText,
                    int maxLength, char* out) {
    std::string text;
    if (listStatus != ftdi::FT_OK) {
        text = "Error creating the device list.";
    } else if (serials.empty()) {
        text = noneText;
    } else {
        for (const std::string& serial : serials) text += (text.empty() ? "\"" : ",\"") + serial + "\"";
    }
    // A maxLength of 0 or less leaves out untouched, and 1 stores just the terminator. With 5, the
    // list "AB","CD" is cut to "AB" with its quotes.
    if (maxLength > 0) {
        const size_t kept = std::min(text.size(), static_cast<size_t>(maxLength) - 1);
        std::memcpy(out, text.data(), kept);
        out[kept] = '\0';
    }
    // Cutting the text does not change the result; only the listing's status does.
    return listStatus == ftdi::FT_OK ? 0 : MapStatus(listStatus);
}

}  // namespace rimousb
