// The D2XX functions that the USB 2 shim calls, played by the USB 2 boxes of
// the registry. Built as libftd2xx.so for tests only.
#include "FtdiTypes.h"
#include "usb/UsbRegistry.h"

#include <algorithm>
#include <cstring>
#include <limits>

using namespace ftdi;
using namespace ftdi::d2xx;
using vhlsim::usb::Bridge;
using vhlsim::usb::Call;
using vhlsim::usb::ListEntry;
using vhlsim::usb::Registry;
using vhlsim::usb::Usb2Box;

extern "C" {
CreateDeviceInfoListFn FT_CreateDeviceInfoList;
GetDeviceInfoListFn FT_GetDeviceInfoList;
GetDeviceInfoDetailFn FT_GetDeviceInfoDetail;
OpenExFn FT_OpenEx;
CloseFn FT_Close;
ResetDeviceFn FT_ResetDevice;
PurgeFn FT_Purge;
GetDeviceInfoFn FT_GetDeviceInfo;
SetTimeoutsFn FT_SetTimeouts;
WriteFn FT_Write;
ReadFn FT_Read;
}

namespace {

constexpr Bridge kBridge = Bridge::Usb2;

Registry& Boxes() { return Registry::instance(); }

// The failing status a test put on the next call of this kind, or FT_OK.
FT_STATUS Injected(Call call) {
    const auto fault = Boxes().takeFault(kBridge, call);
    return fault ? fault->status : FT_OK;
}

void CopyText(char* dst, size_t size, const std::string& text) {
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
}

std::shared_ptr<Usb2Box> Opened(FT_HANDLE handle, size_t* iface) {
    return std::static_pointer_cast<Usb2Box>(Boxes().find(kBridge, handle, iface));
}

}  // namespace

FT_STATUS FT_CreateDeviceInfoList(DWORD* count) {
    if (FT_STATUS s = Injected(Call::CreateDeviceInfoList)) return s;
    *count = static_cast<DWORD>(Boxes().snapshot(kBridge));
    return FT_OK;
}

FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* nodes, DWORD* count) {
    if (FT_STATUS s = Injected(Call::GetDeviceInfoList)) return s;
    const std::vector<ListEntry> rows = Boxes().listed(kBridge);
    const size_t n = std::min<size_t>(rows.size(), *count);
    for (size_t i = 0; i < n; ++i) {
        FT_DEVICE_LIST_INFO_NODE& node = nodes[i];
        node = FT_DEVICE_LIST_INFO_NODE{};
        node.Flags = rows[i].flags;
        node.Type = rows[i].type;
        node.ID = rows[i].id;
        node.LocId = rows[i].locId;
        CopyText(node.SerialNumber, sizeof node.SerialNumber, rows[i].serial);
        CopyText(node.Description, sizeof node.Description, rows[i].description);
        node.ftHandle = rows[i].handle;
    }
    *count = static_cast<DWORD>(n);
    return FT_OK;
}

FT_STATUS FT_GetDeviceInfoDetail(DWORD index, DWORD* flags, DWORD* type, DWORD* id, DWORD* locId, void* serial,
                                 void* description, FT_HANDLE* handle) {
    if (FT_STATUS s = Injected(Call::GetDeviceInfoDetail)) return s;
    const std::vector<ListEntry> rows = Boxes().listed(kBridge);
    if (index >= rows.size()) return FT_DEVICE_NOT_FOUND;
    const ListEntry& e = rows[index];
    if (flags) *flags = e.flags;
    if (type) *type = e.type;
    if (id) *id = e.id;
    if (locId) *locId = e.locId;
    if (serial) CopyText(static_cast<char*>(serial), kSerialSize, e.serial);
    if (description) CopyText(static_cast<char*>(description), kDescriptionSize, e.description);
    if (handle) *handle = e.handle;
    return FT_OK;
}

FT_STATUS FT_OpenEx(void* arg, DWORD flags, FT_HANDLE* handle) {
    if (FT_STATUS s = Injected(Call::Open)) return s;
    return Boxes().open(kBridge, static_cast<const char*>(arg), flags, handle);
}

// A failing close still lets go of the interface, as unplugging would.
FT_STATUS FT_Close(FT_HANDLE handle) {
    const FT_STATUS injected = Injected(Call::Close);
    const FT_STATUS status = Boxes().close(kBridge, handle);
    return injected ? injected : status;
}

FT_STATUS FT_ResetDevice(FT_HANDLE handle) {
    if (FT_STATUS s = Injected(Call::ResetDevice)) return s;
    size_t iface = 0;
    const auto box = Opened(handle, &iface);
    return box ? box->checkPlugged() : FT_INVALID_HANDLE;
}

FT_STATUS FT_Purge(FT_HANDLE handle, ULONG mask) {
    if (FT_STATUS s = Injected(Call::Purge)) return s;
    size_t iface = 0;
    const auto box = Opened(handle, &iface);
    return box ? box->purge(iface, mask) : FT_INVALID_HANDLE;
}

FT_STATUS FT_GetDeviceInfo(FT_HANDLE handle, ULONG* device, DWORD* id, char* serial, char* description, void*) {
    if (FT_STATUS s = Injected(Call::GetDeviceInfo)) return s;
    size_t iface = 0;
    const auto box = Opened(handle, &iface);
    if (!box) return FT_INVALID_HANDLE;
    if (FT_STATUS s = box->checkPlugged()) return s;
    const ListEntry e = box->row(iface);
    if (device) *device = e.type;
    if (id) *id = e.id;
    if (serial) CopyText(serial, kSerialSize, e.serial);
    if (description) CopyText(description, kDescriptionSize, e.description);
    return FT_OK;
}

FT_STATUS FT_SetTimeouts(FT_HANDLE handle, ULONG readMs, ULONG /*writeMs*/) {
    if (FT_STATUS s = Injected(Call::SetTimeouts)) return s;
    size_t iface = 0;
    const auto box = Opened(handle, &iface);
    return box ? box->setTimeouts(iface, readMs) : FT_INVALID_HANDLE;
}

FT_STATUS FT_Write(FT_HANDLE handle, void* buffer, DWORD length, DWORD* written) {
    *written = 0;
    const auto fault = Boxes().takeFault(kBridge, Call::Write);
    if (fault && fault->status) return fault->status;
    size_t iface = 0;
    const auto box = Opened(handle, &iface);
    if (!box) return FT_INVALID_HANDLE;
    const size_t accepted = fault ? fault->accepted : std::numeric_limits<size_t>::max();
    return box->write(iface, static_cast<const uint8_t*>(buffer), length, accepted, written);
}

FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, DWORD length, DWORD* read) {
    *read = 0;
    if (FT_STATUS s = Injected(Call::Read)) return s;
    size_t iface = 0;
    const auto box = Opened(handle, &iface);
    return box ? box->read(iface, static_cast<uint8_t*>(buffer), length, read) : FT_INVALID_HANDLE;
}
