// The D3XX functions that the USB 3 shim calls, played by the USB 3 boxes of
// the registry. Built as libftd3xx.so for tests only; a variant build
// defining VHL_STANDIN_WITHOUT_<function> leaves that function out, as a
// vendor library lacking it would.
#include "FtdiTypes.h"
#include "usb/StandInCalls.h"

using namespace ftdi;
using namespace ftdi::d3xx;
using namespace vhlsim::usb;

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

// One handle stands for the whole bridge, so there is no interface index to fetch. The cast relies
// on kBridge in the same way as its USB 2 counterpart.
std::shared_ptr<Usb3Box> Opened(FT_HANDLE handle) {
    return std::static_pointer_cast<Usb3Box>(Registry::instance().find(kBridge, handle));
}

}  // namespace

FT_STATUS FT_CreateDeviceInfoList(DWORD* count) { return CountDevices(kBridge, count); }

FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* nodes, DWORD* count) {
    return ListDevices(kBridge, nodes, count);
}

FT_STATUS FT_GetDeviceInfoDetail(DWORD index, DWORD* flags, DWORD* type, DWORD* id, DWORD* locId, void* serial,
                                 void* description, FT_HANDLE* handle) {
    return DeviceDetail(kBridge, index, flags, type, id, locId, serial, kSerialSize, description, kDescriptionSize,
                        handle);
}

FT_STATUS FT_Create(void* arg, DWORD flags, FT_HANDLE* handle) { return OpenDevice(kBridge, arg, flags, handle); }

FT_STATUS FT_Close(FT_HANDLE handle) { return CloseDevice(kBridge, handle); }

// Stored per pipe address and used by later reads; a read that is already waiting keeps its old
// time-out.
FT_STATUS FT_SetPipeTimeout(FT_HANDLE handle, uint8_t pipe, ULONG ms) {
    if (FT_STATUS s = Injected(kBridge, Call::SetTimeouts)) return s;
    const auto box = Opened(handle);
    return box ? box->setPipeTimeout(pipe, ms) : FT_INVALID_HANDLE;
}

// The injected status is handed to the box instead of being returned at once, so that a failing
// attempt is still recorded. An invalid handle therefore wins over the injected status here,
// though the fault has been used up.
FT_STATUS FT_EnableGPIO(FT_HANDLE handle, uint32_t mask, uint32_t direction) {
    const FT_STATUS injected = Injected(kBridge, Call::EnableGpio);
    const auto box = Opened(handle);
    return box ? box->gpio(true, mask, direction, injected) : FT_INVALID_HANDLE;
}

// The false marks this as a level write in the box's record, where FT_EnableGPIO passes true.
FT_STATUS FT_WriteGPIO(FT_HANDLE handle, uint32_t mask, uint32_t level) {
    const FT_STATUS injected = Injected(kBridge, Call::WriteGpio);
    const auto box = Opened(handle);
    return box ? box->gpio(false, mask, level, injected) : FT_INVALID_HANDLE;
}

FT_STATUS FT_WritePipe(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer, ULONG length, ULONG* transferred, void*) {
    *transferred = 0;
    size_t accepted = 0;
    if (FT_STATUS s = WriteFault(kBridge, &accepted)) return s;
    const auto box = Opened(handle);
    if (!box) return FT_INVALID_HANDLE;
    return box->writePipe(pipe, buffer, length, accepted, transferred);
}

#ifndef VHL_STANDIN_WITHOUT_FT_ReadPipeEx
FT_STATUS FT_ReadPipeEx(FT_HANDLE handle, uint8_t fifo, uint8_t* buffer, ULONG length, ULONG* transferred,
                        DWORD /*timeoutMs*/) {
    *transferred = 0;
    if (FT_STATUS s = Injected(kBridge, Call::Read)) return s;
    const auto box = Opened(handle);
    return box ? box->readPipe(fifo, buffer, length, transferred) : FT_INVALID_HANDLE;
}
#endif

FT_STATUS FT_AbortPipe(FT_HANDLE handle, uint8_t pipe) {
    if (FT_STATUS s = Injected(kBridge, Call::AbortPipe)) return s;
    const auto box = Opened(handle);
    return box ? box->abortPipe(pipe) : FT_INVALID_HANDLE;
}

#ifndef VHL_STANDIN_WITHOUT_FT_FlushPipe
FT_STATUS FT_FlushPipe(FT_HANDLE handle, uint8_t pipe) {
    if (FT_STATUS s = Injected(kBridge, Call::FlushPipe)) return s;
    const auto box = Opened(handle);
    return box ? box->flushPipe(pipe) : FT_INVALID_HANDLE;
}
#endif
