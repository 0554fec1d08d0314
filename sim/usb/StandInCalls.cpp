/*
 * Common bodies for the vendor calls of both bridges, with all lasting state kept in the registry.
 * The device calls first ask the registry for an injected fault; counting, detail and opening
 * return it at once, while closing goes on and reports it afterwards. CountDevices takes the
 * snapshot, so it has to run before the calls that read the list.
 */
#include "usb/StandInCalls.h"

#include <cstring>
#include <limits>

namespace vhlsim::usb {

namespace {

// text cut to fit size bytes with its terminator.
void CopyText(char* dst, size_t size, const std::string& text) {
    // One byte is kept for the terminator: 20 characters into a size of 16 gives 15 and the zero.
    // A size of 0 would wrap around here, so callers must pass at least 1.
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
}

}  // namespace

// Asking can use up one of a fault's planned times, so a vendor call should ask once. FT_OK is
// zero, which lets callers test the result directly.
FT_STATUS Injected(Bridge bridge, Call call) {
    const auto fault = Registry::instance().takeFault(bridge, call);
    return fault ? fault->status : ftdi::FT_OK;
}

// The largest size_t stands for no limit, since the boxes take the smaller of length and accepted.
// With accepted at 10, a write of 64 bytes passes on 10 of them.
FT_STATUS WriteFault(Bridge bridge, size_t* accepted) {
    const auto fault = Registry::instance().takeFault(bridge, Call::Write);
    *accepted = fault ? fault->accepted : std::numeric_limits<size_t>::max();
    return fault ? fault->status : ftdi::FT_OK;
}

void FillEntry(const ListEntry& e, DWORD* flags, DWORD* type, DWORD* id, DWORD* locId, char* serial,
               size_t serialSize, char* description, size_t descriptionSize, FT_HANDLE* handle) {
    if (flags) *flags = e.flags;
    if (type) *type = e.type;
    if (id) *id = e.id;
    if (locId) *locId = e.locId;
    if (serial) CopyText(serial, serialSize, e.serial);
    if (description) CopyText(description, descriptionSize, e.description);
    if (handle) *handle = e.handle;
}

FT_STATUS CountDevices(Bridge bridge, DWORD* count) {
    if (FT_STATUS s = Injected(bridge, Call::CreateDeviceInfoList)) return s;
    *count = static_cast<DWORD>(Registry::instance().snapshot(bridge));
    return ftdi::FT_OK;
}

FT_STATUS DeviceDetail(Bridge bridge, DWORD index, DWORD* flags, DWORD* type, DWORD* id, DWORD* locId,
                       void* serial, size_t serialSize, void* description, size_t descriptionSize,
                       FT_HANDLE* handle) {
    if (FT_STATUS s = Injected(bridge, Call::GetDeviceInfoDetail)) return s;
    const std::vector<ListEntry> rows = Registry::instance().listed(bridge);
    // An empty list refuses index 0 too, so rows[index] below is always within range.
    if (index >= rows.size()) return ftdi::FT_DEVICE_NOT_FOUND;
    FillEntry(rows[index], flags, type, id, locId, static_cast<char*>(serial), serialSize,
              static_cast<char*>(description), descriptionSize, handle);
    return ftdi::FT_OK;
}

FT_STATUS OpenDevice(Bridge bridge, void* text, DWORD flags, FT_HANDLE* handle) {
    if (FT_STATUS s = Injected(bridge, Call::Open)) return s;
    return Registry::instance().open(bridge, static_cast<const char*>(text), flags, handle);
}

FT_STATUS CloseDevice(Bridge bridge, FT_HANDLE handle) {
    const FT_STATUS injected = Injected(bridge, Call::Close);
    const FT_STATUS status = Registry::instance().close(bridge, handle);
    // An injected status hides the one from the registry, even when the registry's close failed as
    // well.
    return injected ? injected : status;
}

}  // namespace vhlsim::usb
