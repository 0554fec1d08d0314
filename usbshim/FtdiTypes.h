// The parts of the FTDI D2XX and D3XX interfaces that the shims call, as the
// shims rely on them: the vendor functions' types, their records and
// constants. The shims reach the functions only through pointers bound at
// load time; the stand-ins in sim/usb define them with these types.
#ifndef VHL_USBSHIM_FTDITYPES_H
#define VHL_USBSHIM_FTDITYPES_H

#include <cstddef>
#include <cstdint>

namespace ftdi {

using FT_HANDLE = void*;
using FT_STATUS = uint32_t;
using ULONG = uint32_t;
using DWORD = uint32_t;

constexpr FT_STATUS FT_OK = 0;
constexpr FT_STATUS FT_INVALID_HANDLE = 1;
constexpr FT_STATUS FT_DEVICE_NOT_FOUND = 2;
constexpr FT_STATUS FT_DEVICE_NOT_OPENED = 3;
constexpr FT_STATUS FT_IO_ERROR = 4;
constexpr FT_STATUS FT_INVALID_PARAMETER = 6;
constexpr FT_STATUS FT_INVALID_ARGS = 16;
constexpr FT_STATUS FT_TIMEOUT = 19;            // D3XX only
constexpr FT_STATUS FT_OPERATION_ABORTED = 20;  // D3XX only
constexpr FT_STATUS FT_DEVICE_NOT_CONNECTED = 30;  // D3XX only

constexpr DWORD FT_OPEN_BY_SERIAL_NUMBER = 1;
constexpr DWORD FT_OPEN_BY_DESCRIPTION = 2;

// The calls both libraries share, with the same arguments.
using CreateDeviceInfoListFn = FT_STATUS(DWORD* count);
using GetDeviceInfoDetailFn = FT_STATUS(DWORD index, DWORD* flags, DWORD* type, DWORD* id, DWORD* locId,
                                        void* serial, void* description, FT_HANDLE* handle);
using CloseFn = FT_STATUS(FT_HANDLE handle);

namespace d2xx {

constexpr ULONG FT_DEVICE_2232H = 6;
constexpr ULONG FT_PURGE_RX = 1;
constexpr ULONG FT_PURGE_TX = 2;
constexpr size_t kSerialSize = 16;
constexpr size_t kDescriptionSize = 64;

struct FT_DEVICE_LIST_INFO_NODE {
    ULONG Flags;
    ULONG Type;
    ULONG ID;
    DWORD LocId;
    char SerialNumber[kSerialSize];
    char Description[kDescriptionSize];
    FT_HANDLE ftHandle;
};

using GetDeviceInfoListFn = FT_STATUS(FT_DEVICE_LIST_INFO_NODE* nodes, DWORD* count);
using OpenExFn = FT_STATUS(void* arg, DWORD flags, FT_HANDLE* handle);
using ResetDeviceFn = FT_STATUS(FT_HANDLE handle);
using PurgeFn = FT_STATUS(FT_HANDLE handle, ULONG mask);
using GetDeviceInfoFn = FT_STATUS(FT_HANDLE handle, ULONG* device, DWORD* id, char* serial, char* description,
                                  void* reserved);
using SetTimeoutsFn = FT_STATUS(FT_HANDLE handle, ULONG readMs, ULONG writeMs);
using WriteFn = FT_STATUS(FT_HANDLE handle, void* buffer, DWORD length, DWORD* written);
using ReadFn = FT_STATUS(FT_HANDLE handle, void* buffer, DWORD length, DWORD* read);

}  // namespace d2xx

namespace d3xx {

constexpr ULONG FT_DEVICE_601 = 601;
constexpr size_t kSerialSize = 16;
constexpr size_t kDescriptionSize = 32;

struct FT_DEVICE_LIST_INFO_NODE {
    ULONG Flags;
    ULONG Type;
    ULONG ID;
    DWORD LocId;
    char SerialNumber[kSerialSize];
    char Description[kDescriptionSize];
    FT_HANDLE ftHandle;
};

using GetDeviceInfoListFn = FT_STATUS(FT_DEVICE_LIST_INFO_NODE* nodes, DWORD* count);
using CreateFn = FT_STATUS(void* arg, DWORD flags, FT_HANDLE* handle);
using SetPipeTimeoutFn = FT_STATUS(FT_HANDLE handle, uint8_t pipe, ULONG ms);
using EnableGPIOFn = FT_STATUS(FT_HANDLE handle, uint32_t mask, uint32_t direction);
using WriteGPIOFn = FT_STATUS(FT_HANDLE handle, uint32_t mask, uint32_t level);
using WritePipeFn = FT_STATUS(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer, ULONG length, ULONG* transferred,
                              void* overlapped);
using ReadPipeExFn = FT_STATUS(FT_HANDLE handle, uint8_t fifo, uint8_t* buffer, ULONG length, ULONG* transferred,
                               DWORD timeoutMs);
using AbortPipeFn = FT_STATUS(FT_HANDLE handle, uint8_t pipe);
using FlushPipeFn = FT_STATUS(FT_HANDLE handle, uint8_t pipe);

}  // namespace d3xx

}  // namespace ftdi

#endif
