// The D2XX functions that the USB 2 shim calls, played by the USB 2 boxes of
// the registry. Built as libftd2xx.so for tests only; a variant build
// defining VHL_STANDIN_WITHOUT_<function> leaves that function out, as a
// vendor library lacking it would.
#include "FtdiTypes.h"
#include "usb/StandInCalls.h"

using namespace ftdi;
using namespace ftdi::d2xx;
using namespace vhlsim::usb;

extern "C" {
// The definitions further down get C linkage from these declarations, but only if their parameters
// match. A definition with other parameters would be a separate C++ overload, and the plain name
// would stay undefined.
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

// The cast has no run-time check; it relies on the registry finding only USB 2 boxes for kBridge.
// An unknown handle gives null, which callers must test. The shared pointer keeps the box alive
// until the vendor call is over.
std::shared_ptr<Usb2Box> Opened(FT_HANDLE handle, size_t* iface) {
    return std::static_pointer_cast<Usb2Box>(Registry::instance().find(kBridge, handle, iface));
}

}  // namespace

FT_STATUS FT_CreateDeviceInfoList(DWORD* count) { return CountDevices(kBridge, count); }

FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* nodes, DWORD* count) {
    return ListDevices(kBridge, nodes, count);
}

// The caller passes bare pointers without sizes, so its buffers must hold kSerialSize and
// kDescriptionSize bytes.
FT_STATUS FT_GetDeviceInfoDetail(DWORD index, DWORD* flags, DWORD* type, DWORD* id, DWORD* locId, void* serial,
                                 void* description, FT_HANDLE* handle) {
    return DeviceDetail(kBridge, index, flags, type, id, locId, serial, kSerialSize, description, kDescriptionSize,
                        handle);
}

FT_STATUS FT_OpenEx(void* arg, DWORD flags, FT_HANDLE* handle) { return OpenDevice(kBridge, arg, flags, handle); }

FT_STATUS FT_Close(FT_HANDLE handle) { return CloseDevice(kBridge, handle); }

// Changes nothing in the box and only tells whether it is still plugged in. An injected status
// comes back before the handle is looked at, so it shows even for an invalid one.
FT_STATUS FT_ResetDevice(FT_HANDLE handle) {
    if (FT_STATUS s = Injected(kBridge, Call::ResetDevice)) return s;
    size_t iface = 0;
    const auto box = Opened(handle, &iface);
    return box ? box->checkPlugged() : FT_INVALID_HANDLE;
}

FT_STATUS FT_Purge(FT_HANDLE handle, ULONG mask) {
    if (FT_STATUS s = Injected(kBridge, Call::Purge)) return s;
    size_t iface = 0;
    const auto box = Opened(handle, &iface);
    return box ? box->purge(iface, mask) : FT_INVALID_HANDLE;
}

#ifndef VHL_STANDIN_WITHOUT_FT_GetDeviceInfo
FT_STATUS FT_GetDeviceInfo(FT_HANDLE handle, ULONG* device, DWORD* id, char* serial, char* description, void*) {
    if (FT_STATUS s = Injected(kBridge, Call::GetDeviceInfo)) return s;
    size_t iface = 0;
    const auto box = Opened(handle, &iface);
    if (!box) return FT_INVALID_HANDLE;
    if (FT_STATUS s = box->checkPlugged()) return s;
    FillEntry(box->row(iface), nullptr, device, id, nullptr, serial, kSerialSize, description, kDescriptionSize,
              nullptr);
    return FT_OK;
}
#endif

// The write time-out is ignored, because a write to the box never waits for the host's data to be
// consumed.
FT_STATUS FT_SetTimeouts(FT_HANDLE handle, ULONG readMs, ULONG /*writeMs*/) {
    if (FT_STATUS s = Injected(kBridge, Call::SetTimeouts)) return s;
    size_t iface = 0;
    const auto box = Opened(handle, &iface);
    return box ? box->setTimeouts(iface, readMs) : FT_INVALID_HANDLE;
}

// The count is zeroed before anything can fail, so each error path reports 0 bytes. A short write
// is no error: it returns FT_OK, and only the count shows that fewer bytes were taken.
FT_STATUS FT_Write(FT_HANDLE handle, void* buffer, DWORD length, DWORD* written) {
    *written = 0;
    size_t accepted = 0;
    if (FT_STATUS s = WriteFault(kBridge, &accepted)) return s;
    size_t iface = 0;
    const auto box = Opened(handle, &iface);
    if (!box) return FT_INVALID_HANDLE;
    return box->write(iface, static_cast<const uint8_t*>(buffer), length, accepted, written);
}

// An injected failure returns before the box is asked, so waiting bytes stay for the next read and
// the box records no read.
FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, DWORD length, DWORD* read) {
    *read = 0;
    if (FT_STATUS s = Injected(kBridge, Call::Read)) return s;
    size_t iface = 0;
    const auto box = Opened(handle, &iface);
    return box ? box->read(iface, static_cast<uint8_t*>(buffer), length, read) : FT_INVALID_HANDLE;
}
