// The D3XX functions that the USB 3 shim calls, played by the USB 3 boxes of
// the registry. Built as libftd3xx.so for tests only.
#include "FtdiTypes.h"
#include "usb/UsbRegistry.h"

#include <algorithm>
#include <cstring>
#include <limits>

using namespace ftdi;
using namespace ftdi::d3xx;
using vhlsim::usb::Bridge;
using vhlsim::usb::Call;
using vhlsim::usb::ListEntry;
using vhlsim::usb::Registry;
using vhlsim::usb::Usb3Box;

extern "C" {
CreateDeviceInfoListFn FT_CreateDeviceInfoList;
GetDeviceInfoListFn FT_GetDeviceInfoList;
GetDeviceInfoDetailFn FT_GetDeviceInfoDetail;
CreateFn FT_Create;
CloseFn FT_Close;
SetPipeTimeoutFn FT_SetPipeTimeout;
EnableGPIOFn FT_EnableGPIO;
WriteGPIOFn FT_WriteGPIO;
WritePipeFn FT_WritePipe;
ReadPipeExFn FT_ReadPipeEx;
AbortPipeFn FT_AbortPipe;
FlushPipeFn FT_FlushPipe;
}

namespace {

constexpr Bridge kBridge = Bridge::Usb3;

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

std::shared_ptr<Usb3Box> Opened(FT_HANDLE handle) {
    return std::static_pointer_cast<Usb3Box>(Boxes().find(kBridge, handle));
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

FT_STATUS FT_Create(void* arg, DWORD flags, FT_HANDLE* handle) {
    if (FT_STATUS s = Injected(Call::Open)) return s;
    return Boxes().open(kBridge, static_cast<const char*>(arg), flags, handle);
}

// A failing close still lets go of the bridge, as unplugging would.
FT_STATUS FT_Close(FT_HANDLE handle) {
    const FT_STATUS injected = Injected(Call::Close);
    const FT_STATUS status = Boxes().close(kBridge, handle);
    return injected ? injected : status;
}

FT_STATUS FT_SetPipeTimeout(FT_HANDLE handle, uint8_t pipe, ULONG ms) {
    if (FT_STATUS s = Injected(Call::SetTimeouts)) return s;
    const auto box = Opened(handle);
    return box ? box->setPipeTimeout(pipe, ms) : FT_INVALID_HANDLE;
}

FT_STATUS FT_EnableGPIO(FT_HANDLE handle, uint32_t mask, uint32_t direction) {
    const FT_STATUS injected = Injected(Call::EnableGpio);
    const auto box = Opened(handle);
    return box ? box->gpio(true, mask, direction, injected) : FT_INVALID_HANDLE;
}

FT_STATUS FT_WriteGPIO(FT_HANDLE handle, uint32_t mask, uint32_t level) {
    const FT_STATUS injected = Injected(Call::WriteGpio);
    const auto box = Opened(handle);
    return box ? box->gpio(false, mask, level, injected) : FT_INVALID_HANDLE;
}

FT_STATUS FT_WritePipe(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer, ULONG length, ULONG* transferred, void*) {
    *transferred = 0;
    const auto fault = Boxes().takeFault(kBridge, Call::Write);
    if (fault && fault->status) return fault->status;
    const auto box = Opened(handle);
    if (!box) return FT_INVALID_HANDLE;
    const size_t accepted = fault ? fault->accepted : std::numeric_limits<size_t>::max();
    return box->writePipe(pipe, buffer, length, accepted, transferred);
}

FT_STATUS FT_ReadPipeEx(FT_HANDLE handle, uint8_t fifo, uint8_t* buffer, ULONG length, ULONG* transferred,
                        DWORD /*timeoutMs*/) {
    *transferred = 0;
    if (FT_STATUS s = Injected(Call::Read)) return s;
    const auto box = Opened(handle);
    return box ? box->readPipe(fifo, buffer, length, transferred) : FT_INVALID_HANDLE;
}

FT_STATUS FT_AbortPipe(FT_HANDLE handle, uint8_t pipe) {
    if (FT_STATUS s = Injected(Call::AbortPipe)) return s;
    const auto box = Opened(handle);
    return box ? box->abortPipe(pipe) : FT_INVALID_HANDLE;
}

FT_STATUS FT_FlushPipe(FT_HANDLE handle, uint8_t pipe) {
    if (FT_STATUS s = Injected(Call::FlushPipe)) return s;
    const auto box = Opened(handle);
    return box ? box->flushPipe(pipe) : FT_INVALID_HANDLE;
}
