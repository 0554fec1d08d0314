// What the two USB shims share: binding the vendor library when a shim loads
// (a table of the calls each makes, and what to say when one is missing),
// the status mapping, bounded text copies, the traces, reading the device
// list and writing the serial-number list. Compiled into each shim, whose
// export list keeps it private there.
#ifndef VHL_USBSHIM_SHIMCOMMON_H
#define VHL_USBSHIM_SHIMCOMMON_H

#include "FtdiTypes.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace rimousb {

using ftdi::DWORD;
using ftdi::FT_HANDLE;
using ftdi::FT_STATUS;
using ftdi::ULONG;

constexpr int kBadHandle = -3233;
constexpr int kTooManyDevices = -3237;
constexpr int kTimeoutsNotSet = -3261;
constexpr int kInvalidArgs = -3116;  // as FT_INVALID_ARGS maps
constexpr int kDeviceNotFound = -3102;
// The longest serial or model a caller may give.
constexpr size_t kMaxTextLength = 256;

// Whether a shim can do without a vendor function: the calls its interface
// is built on are required; a call beyond them is optional, its slot's
// fallback standing in when the library lacks it.
enum class Need { Required, Optional };

// One row of a shim's binding table: the vendor function's name, the pointer
// the shim reaches it through (holding its fallback until bound) and whether
// the shim needs it.
struct VendorCall {
    const char* name;
    void* slot;
    void (*assign)(void* slot, void* function);
    Need need;
};

template <typename Fn>
VendorCall Row(const char* name, Fn*& slot, Need need) {
    return {name, &slot, [](void* s, void* function) { *static_cast<Fn**>(s) = reinterpret_cast<Fn*>(function); },
            need};
}

struct VendorLibrary {
    const char* shim;        // this shim's name, as its messages begin
    const char* fileName;
    const char* searchPath;  // folders (':'-separated) tried before the dynamic loader's search
    const char* unusable;    // what a library lacking a required call costs
};

// Opens the vendor library RTLD_LOCAL, so its FT_ names never bind anything
// else in the process, and binds the table's calls when it has every
// required one. When it lacks one, nothing is bound, so the shim sees no box
// as without a library, and the first call that reaches a fallback says why
// (ReportUnusableLibrary). Run while the shim loads.
void BindVendorLibrary(const VendorLibrary& library, std::initializer_list<VendorCall> calls);

// Once per process, when the library found lacked a required call: one line
// on standard error naming the library file and the calls, and the same as a
// trace. At load time the program's options and timing log may not be ready
// yet, so the fallbacks say it when first called.
void ReportUnusableLibrary();

// The entry of a vendor function while no library is bound: the call
// answers "device not found".
template <typename Fn>
struct Absent;
template <typename... Args>
struct Absent<FT_STATUS(Args...)> {
    static FT_STATUS Call(Args...) {
        ReportUnusableLibrary();
        return ftdi::FT_DEVICE_NOT_FOUND;
    }
};

// Without a library the device list is empty, so lists and counts say that
// no device is attached.
inline FT_STATUS NoDevices(DWORD* count) {
    ReportUnusableLibrary();
    *count = 0;
    return ftdi::FT_OK;
}

// -3100 - min(s, 50) for a failed status s.
int MapStatus(FT_STATUS status);

// Copies src with its terminator into dst of dstSize bytes; false, with dst
// empty, when it does not fit.
bool CopyText(char* dst, size_t dstSize, const char* src);

bool Debugging();
// A time-stamped line in the timing log when debugging; Print writes one
// whether or not, with or without the stamp. The formatted text is passed on
// as data, never as a format.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Print(bool stamp, const char* format, ...) __attribute__((format(printf, 2, 3)));

// One readable entry of the device list, as FT_GetDeviceInfoDetail gives it.
struct ListedDevice {
    DWORD index = 0;
    DWORD flags = 0;
    DWORD type = 0;
    DWORD id = 0;
    DWORD locId = 0;
    std::string serial;
    std::string description;
    FT_HANDLE handle = nullptr;
};

// Builds the list and reads every entry; entries that cannot be read are left out.
FT_STATUS ReadDeviceDetails(ftdi::CreateDeviceInfoListFn* create, ftdi::GetDeviceInfoDetailFn* detail,
                            std::vector<ListedDevice>& devices);

// Builds the list and reads it whole with FT_GetDeviceInfoList.
template <typename Node>
FT_STATUS ReadDeviceNodes(ftdi::CreateDeviceInfoListFn* create, FT_STATUS (*list)(Node*, DWORD*),
                          std::vector<Node>& nodes) {
    nodes.clear();
    DWORD count = 0;
    FT_STATUS status = create(&count);
    if (status != ftdi::FT_OK || count == 0) return status;
    nodes.resize(count);
    status = list(nodes.data(), &count);
    if (status == ftdi::FT_OK && count < nodes.size()) nodes.resize(count);
    return status;
}

// The device list in the timing log, under its banner.
void PrintDeviceList(const char* banner, FT_STATUS listStatus, const std::vector<ListedDevice>& devices);

// The serial-number list text for the caller's buffer: each serial between
// double quotes, joined by commas, or noneText; on a failed list the error
// text and the mapped status. Cut at maxLength - 1 characters.
int WriteSerialList(FT_STATUS listStatus, const std::vector<std::string>& serials, const char* noneText,
                    int maxLength, char* out);

// The handle tables: an entry is in use while its `allocated` is 1. The first
// claim clears the whole table; a claim gives the index of the first free
// entry, now in use, or -1 when there is none.
template <typename Entry, size_t N>
int ClaimEntry(Entry (&table)[N], int& inited) {
    if (!inited) {
        for (Entry& e : table) e = Entry{};
        inited = 1;
    }
    for (size_t i = 0; i < N; ++i) {
        if (!table[i].allocated) {
            table[i].allocated = 1;
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Gives an entry back: it holds no vendor handle and is free for the next claim.
template <typename Entry>
void FreeEntry(Entry& entry) {
    entry.ftHandle = nullptr;
    entry.allocated = 0;
}

// The entry of a handle that is in the table's range and in use, or null.
template <typename Entry, size_t N>
Entry* EntryInUse(Entry (&table)[N], int handle) {
    if (handle < 0 || static_cast<size_t>(handle) >= N || !table[handle].allocated) return nullptr;
    return &table[handle];
}

// Fills a table of status names, rows without a name left empty.
template <size_t Rows, size_t Width, size_t Names>
void FillStatusNames(char (&table)[Rows][Width], const char* const (&names)[Names]) {
    static_assert(Names <= Rows, "more names than rows");
    for (size_t i = 0; i < Rows; ++i) {
        const char* name = i < Names ? names[i] : "";
        const size_t n = std::min(std::char_traits<char>::length(name), Width - 1);
        std::char_traits<char>::copy(table[i], name, n);
        std::char_traits<char>::assign(table[i] + n, Width - n, '\0');
    }
}

// The name of a status in a table of names, or "" when it has none.
template <size_t Rows, size_t Width>
const char* StatusName(const char (&table)[Rows][Width], FT_STATUS status) {
    return status < Rows ? table[status] : "";
}

}  // namespace rimousb

#endif
