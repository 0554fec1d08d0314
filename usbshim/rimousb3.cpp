// The USB 3 shim: handle table, opens, pipe time-outs, transfers, GPIO and
// the device list over the D3XX functions bound when the library loads.
#include "rimousb3.h"

#include "RimoTiming.h"
#include "ShimCommon.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace rimousb;
using namespace ftdi::d3xx;
using ftdi::FT_OK;

namespace {

// A purge without FT_FlushPipe discards nothing: the channel's header check
// passes over a stale reply, where draining FIFO 0 would hold up every
// request by a pipe time-out.
FT_STATUS KeepPipe(FT_HANDLE, uint8_t) { return FT_OK; }

struct D3xxCalls {
    ftdi::CreateDeviceInfoListFn* FT3_CreateDeviceInfoList = &NoDevices;
    GetDeviceInfoListFn* FT3_GetDeviceInfoList = &Absent<GetDeviceInfoListFn>::Call;
    ftdi::GetDeviceInfoDetailFn* FT3_GetDeviceInfoDetail = &Absent<ftdi::GetDeviceInfoDetailFn>::Call;
    CreateFn* FT3_Create = &Absent<CreateFn>::Call;
    SetPipeTimeoutFn* FT3_SetPipeTimeout = &Absent<SetPipeTimeoutFn>::Call;
    EnableGPIOFn* FT3_EnableGPIO = &Absent<EnableGPIOFn>::Call;
    WriteGPIOFn* FT3_WriteGPIO = &Absent<WriteGPIOFn>::Call;
    WritePipeFn* FT3_WritePipe = &Absent<WritePipeFn>::Call;
    ReadPipeExFn* FT3_ReadPipeEx = &Absent<ReadPipeExFn>::Call;
    AbortPipeFn* FT3_AbortPipe = &Absent<AbortPipeFn>::Call;
    FlushPipeFn* FT3_FlushPipe = &KeepPipe;
    ftdi::CloseFn* FT3_Close = &Absent<ftdi::CloseFn>::Call;
};

// The initial values are constant function addresses, so they are in place before the constructor
// function below runs and cannot overwrite what it binds.
D3xxCalls ft3;

// FT_FlushPipe came with Purge_Usb3xx, beyond the calls the shim is built
// on; a library without it still serves every box.
__attribute__((constructor)) void BindD3xx() {
    BindVendorLibrary({"librimousb3", VHL_D3XX_LIBRARY, VHL_USB_VENDOR_PATH, "no USB 3 box can be reached"},
                      {Row("FT_CreateDeviceInfoList", ft3.FT3_CreateDeviceInfoList, Need::Required),
                       Row("FT_GetDeviceInfoList", ft3.FT3_GetDeviceInfoList, Need::Required),
                       Row("FT_GetDeviceInfoDetail", ft3.FT3_GetDeviceInfoDetail, Need::Required),
                       Row("FT_Create", ft3.FT3_Create, Need::Required),
                       Row("FT_SetPipeTimeout", ft3.FT3_SetPipeTimeout, Need::Required),
                       Row("FT_EnableGPIO", ft3.FT3_EnableGPIO, Need::Required),
                       Row("FT_WriteGPIO", ft3.FT3_WriteGPIO, Need::Required),
                       Row("FT_WritePipe", ft3.FT3_WritePipe, Need::Required),
                       Row("FT_ReadPipeEx", ft3.FT3_ReadPipeEx, Need::Required),
                       Row("FT_AbortPipe", ft3.FT3_AbortPipe, Need::Required),
                       Row("FT_Close", ft3.FT3_Close, Need::Required),
                       Row("FT_FlushPipe", ft3.FT3_FlushPipe, Need::Optional)});
}

// A handle is an index into the table, so valid handles run from 0 to 7.
constexpr int kEntries = 8;
// Must stay a multiple of 4: lengths are clamped to this first and rounded up afterwards, so 221
// becomes 224 and still fits the transfer buffers.
constexpr unsigned kMaxTransfer = 224;
// The bridge may hand back more than asked: room for that, never the caller's buffer.
constexpr unsigned kReadSlack = 24;
// Counts the first attempt too. With 50 ms on the reply pipe, a silent FIFO 0 holds
// Read_BUF_SIZE_Usb3xx for about 550 ms.
constexpr int kReadCalls = 11;
constexpr unsigned kPipeTimeoutMs = 50;
constexpr uint8_t kRequestPipe = 0x02;
constexpr uint8_t kInterruptOutPipe = 0x03;
// An IN pipe id is this base plus the FIFO number: FIFO 0 is 0x82 and FIFO 1 is 0x83. The top bit
// marks the device-to-host direction in a USB endpoint address.
constexpr uint8_t kReplyPipe = 0x82;
constexpr uint8_t kInterruptPipe = 0x83;
constexpr uint32_t kGpio0 = 1;
constexpr uint32_t kGpioBoth = 3;
// A bit mask like the pin mask it is passed with: mask 3 with direction 1 makes GPIO 0 an output
// and GPIO 1 an input.
constexpr uint32_t kGpioOutput = 1;
const char kModel[] = "VHL-RIMO2";

// State of one open bridge. The entry is claimed before the vendor open, so ftHandle holds a
// usable handle only once Init_Usb3xx has stored it.
struct t_DEVINFO_FTDI_USB3xx {
    int allocated;
    FT_HANDLE ftHandle;
    int isUSB3;
    int isInterrupt;
    uint8_t a_pucNumReadEP;
    uint8_t a_pucNumWriteEP;
    // Indexed by FIFO number and filled by GetEP; ReadPipeOf uses it to find the pipe to abort or
    // flush.
    uint8_t a_pucReadEP[4];
    uint8_t a_pucWriteEP[4];
    uint16_t a_puwReadMPS[4];
    uint16_t a_puwWriteMPS[4];
};

t_DEVINFO_FTDI_USB3xx usb3xxDev[kEntries];
int usb3xx_instance_inited = 0;
char FT3xx_STATUS_TEXT[33][64];

// The position is the vendor status value, so the order matters. The empty string holds place 29,
// which keeps FT_DEVICE_NOT_CONNECTED at 30 and FT_OTHER_ERROR at 32, the last of the 33 rows.
constexpr const char* kStatusNames[] = {
    "FT_OK", "FT_INVALID_HANDLE", "FT_DEVICE_NOT_FOUND", "FT_DEVICE_NOT_OPENED", "FT_IO_ERROR",
    "FT_INSUFFICIENT_RESOURCES", "FT_INVALID_PARAMETER", "FT_INVALID_BAUD_RATE",
    "FT_DEVICE_NOT_OPENED_FOR_ERASE", "FT_DEVICE_NOT_OPENED_FOR_WRITE", "FT_FAILED_TO_WRITE_DEVICE",
    "FT_EEPROM_READ_FAILED", "FT_EEPROM_WRITE_FAILED", "FT_EEPROM_ERASE_FAILED", "FT_EEPROM_NOT_PRESENT",
    "FT_EEPROM_NOT_PROGRAMMED", "FT_INVALID_ARGS", "FT_NOT_SUPPORTED", "FT_NO_MORE_ITEMS", "FT_TIMEOUT",
    "FT_OPERATION_ABORTED", "FT_RESERVED_PIPE", "FT_INVALID_CONTROL_REQUEST_DIRECTION",
    "FT_INVALID_CONTROL_REQUEST_TYPE", "FT_IO_PENDING", "FT_IO_INCOMPLETE", "FT_HANDLE_EOF", "FT_BUSY",
    "FT_NO_SYSTEM_RESOURCES", "", "FT_DEVICE_NOT_CONNECTED", "FT_INCORRECT_DEVICE_PATH", "FT_OTHER_ERROR"};

// Reads the table that Init_USB3xx_Error_Text fills; Init_Usb3xx calls that first, before any
// status can be printed for an open bridge.
const char* Name(FT_STATUS status) { return StatusName(FT3xx_STATUS_TEXT, status); }

// Gives null for a handle that is out of range or not in use; the exported calls that take a
// handle turn that into kBadHandle before touching the bridge.
t_DEVINFO_FTDI_USB3xx* InUse(VHL_USB_HANDLE handle) { return EntryInUse(usb3xxDev, handle); }

// Adds 3 and clears the two low bits: 5 becomes 8, while 8 stays 8 and 0 stays 0.
unsigned RoundUp4(unsigned n) { return (n + 3) & ~3u; }

// The IN pipe behind a read FIFO.
uint8_t ReadPipeOf(const t_DEVINFO_FTDI_USB3xx& entry, uint8_t fifo) {
    // A FIFO number beyond the four table entries gets its id by the same sum GetEP uses, so the
    // array is not read past its end.
    return fifo < std::size(entry.a_pucReadEP) ? entry.a_pucReadEP[fifo] : static_cast<uint8_t>(kReplyPipe + fifo);
}

// Nodes carry the description, which is what counting by model needs; ReadDetails supplies the
// device type that the serial list filters on.
FT_STATUS ReadNodes(std::vector<FT_DEVICE_LIST_INFO_NODE>& nodes) {
    return ReadDeviceNodes(ft3.FT3_CreateDeviceInfoList, ft3.FT3_GetDeviceInfoList, nodes);
}

FT_STATUS ReadDetails(std::vector<ListedDevice>& devices) {
    return ReadDeviceDetails(ft3.FT3_CreateDeviceInfoList, ft3.FT3_GetDeviceInfoDetail, devices);
}

// One transfer from FIFO pipeType, with up to `calls` FT_ReadPipeEx calls
// while the FIFO stays silent.
int ReadTransfer(VHL_USB_HANDLE EUHandle, unsigned char* pBuffer, unsigned maxCharsToRead, unsigned* pNumCharsRead,
                 unsigned pipeType, int calls) {
    t_DEVINFO_FTDI_USB3xx* entry = InUse(EUHandle);
    if (!entry) return kBadHandle;
    // The length is rounded before the slack is added: a caller asking for 10 bytes gets n = 12,
    // and the bridge is asked for 36.
    const unsigned n = RoundUp4(std::min(maxCharsToRead, kMaxTransfer));
    *pNumCharsRead = 0;
    // FT_ReadPipeEx takes the FIFO number, while the abort further down takes the pipe id, hence
    // ReadPipeOf there.
    const uint8_t fifo = static_cast<uint8_t>(pipeType);
    uint8_t transfer[kMaxTransfer + kReadSlack];
    ULONG received = 0;
    FT_STATUS status;
    int made = 0;
    // Only a time-out repeats the read; any other status ends the loop at once. The counter is
    // raised before the comparison, so calls = 1 makes exactly one read and calls = 11 at most
    // eleven.
    do {
        received = 0;
        status = ft3.FT3_ReadPipeEx(entry->ftHandle, fifo, transfer, n + kReadSlack, &received, 0);
    } while (status == ftdi::FT_TIMEOUT && ++made < calls);
    if (status != FT_OK) {
        // Only the pipe that failed: the other FIFO may have a reader of its own.
        ft3.FT3_AbortPipe(entry->ftHandle, ReadPipeOf(*entry, fifo));
        // The read's own status is returned, not the abort's. A time-out is status 19, which maps
        // to -3119.
        return MapStatus(status);
    }
    // Three limits apply: what arrived, what the caller has room for and what the local buffer
    // holds. If 36 bytes arrive for a caller with room for 10, then 10 are copied and the other 26
    // are dropped, not kept for the next read.
    const unsigned copied = std::min<unsigned>({received, maxCharsToRead, static_cast<unsigned>(sizeof transfer)});
    std::memcpy(pBuffer, transfer, copied);
    *pNumCharsRead = copied;
    return 0;
}

}  // namespace

extern "C" {

void Init_USB3xx_Error_Text(void) {
    FillStatusNames(FT3xx_STATUS_TEXT, kStatusNames);
}

void NOp(void) {}

// The ids and packet sizes are fixed values, not queried from the bridge: FIFO 0 to 3 map to IN
// pipes 0x82 to 0x85 and OUT pipes 0x02 to 0x05.
int GetEP(VHL_USB_HANDLE EUHandle) {
    t_DEVINFO_FTDI_USB3xx* entry = InUse(EUHandle);
    if (!entry) return kBadHandle;
    entry->a_pucNumReadEP = 4;
    entry->a_pucNumWriteEP = 4;
    for (uint8_t i = 0; i < 4; ++i) {
        entry->a_pucReadEP[i] = static_cast<uint8_t>(kReplyPipe + i);
        entry->a_pucWriteEP[i] = static_cast<uint8_t>(kRequestPipe + i);
        entry->a_puwReadMPS[i] = 512;
        entry->a_puwWriteMPS[i] = 512;
    }
    return 0;
}

// Claims an entry, opens the bridge, then configures it. Each failure after the claim gives the
// entry back, and *pEUHandle is written only on success.
int Init_Usb3xx(const char* pDeviceTypeString, const char* pSerialNum, char dataOrIntFlag, int /*maxDevIdLen*/,
                char* /*pDeviceIdString*/, VHL_USB_HANDLE* pEUHandle, int maxAltSerNumsStringLen,
                char* pAltSerNumsString) {
    Init_USB3xx_Error_Text();
    const int index = ClaimEntry(usb3xxDev, usb3xx_instance_inited);
    if (index < 0) return kTooManyDevices;
    t_DEVINFO_FTDI_USB3xx* const entry = &usb3xxDev[index];
    if (Debugging()) DisplayUsb3xxDevInfo();

    // One handle serves both directions: there is no interrupt interface to open.
    if (dataOrIntFlag != 'A') {
        if (dataOrIntFlag != 'B')
            Trace("FT_OpenEx failed to open the interface, with status = %d\n",
                  static_cast<int>(ftdi::FT_INVALID_ARGS));
        FreeEntry(*entry);
        return kInvalidArgs;
    }
    const bool bySerial = std::strcmp(pSerialNum, "*") != 0;
    char text[kMaxTextLength + 1];
    // The buffer holds 256 characters and the terminator; a longer serial or model is refused
    // here, before the vendor library sees it.
    if (!CopyText(text, sizeof text, bySerial ? pSerialNum : pDeviceTypeString)) {
        FreeEntry(*entry);
        return kInvalidArgs;
    }
    FT_HANDLE handle = nullptr;
    FT_STATUS status =
        ft3.FT3_Create(text, bySerial ? ftdi::FT_OPEN_BY_SERIAL_NUMBER : ftdi::FT_OPEN_BY_DESCRIPTION, &handle);
    // Whatever the vendor status was, a failed open is reported as kDeviceNotFound, and the serial
    // list tells the caller which bridges are attached.
    if (status != FT_OK) {
        FreeEntry(*entry);
        GetUsb3xxDevSerNums(maxAltSerNumsStringLen, pAltSerNumsString);
        return kDeviceNotFound;
    }
    // Must be stored before the calls below, because SetRWTimeouts_Usb3xx and Release_Usb3xx take
    // the index and find the vendor handle through the entry.
    entry->ftHandle = handle;
    GetEP(index);
    SetRWTimeouts_Usb3xx(index, kPipeTimeoutMs, DATAINTFLAG_DATA);
    // The pin has to be enabled as an output before the write that drives it low; only that
    // write's status decides whether the open succeeds.
    ft3.FT3_EnableGPIO(handle, kGpioBoth, kGpioOutput);
    status = ft3.FT3_WriteGPIO(handle, kGpio0, 0);
    // A bridge whose GPIO cannot be driven is not given out: callers test
    // for a negative result, and nobody would release it.
    if (status != FT_OK) {
        // Closes the vendor handle as well as freeing the entry, so FreeEntry alone would not do
        // here. The result stays the status of the GPIO write.
        Release_Usb3xx(index);
        return MapStatus(status);
    }
    *pEUHandle = index;
    return 0;
}

int Release_Usb3xx(VHL_USB_HANDLE EUHandle) {
    t_DEVINFO_FTDI_USB3xx* entry = InUse(EUHandle);
    if (!entry) return kBadHandle;
    Trace("Release_Usb3xx");
    int result = 0;
    // Skips the vendor calls for an entry that was claimed but holds no open bridge; the entry is
    // still freed.
    if (entry->ftHandle) {
        FT_STATUS status = ft3.FT3_AbortPipe(entry->ftHandle, kInterruptPipe);
        // A failed abort is only printed: the close is still tried, and it alone decides the
        // result.
        if (status != FT_OK)
            Print(true, "Error %s encountered when trying to abort the interrupt pipe\n", Name(status));
        LARGE_INTEGER started;
        StartWinTimer(&started);
        status = ft3.FT3_Close(entry->ftHandle);
        if (status != FT_OK) {
            result = MapStatus(status);
            Trace("Error %s encountered when trying to close the Interface\n", Name(status));
        } else {
            Trace("Release_Usb3xx::FT_Close (took %u microsecs)",
                  static_cast<unsigned>(GetElapsedWinTime_MicroSec(&started)));
            Trace("\nInterface closed successfully:\n");
        }
    }
    FreeEntry(*entry);
    return result;
}

int SetRWTimeouts_Usb3xx(VHL_USB_HANDLE EUHandle, unsigned rwTimeoutsMillisec, int dataIntFlag) {
    t_DEVINFO_FTDI_USB3xx* entry = InUse(EUHandle);
    if (!entry) return kBadHandle;
    // Only an interrupt wait, setting its pipes alone, brings its own time-out.
    const unsigned ms = dataIntFlag == DATAINTFLAG_INTERRUPT ? rwTimeoutsMillisec : kPipeTimeoutMs;
    // A failure does not stop the remaining pipes from being set; one failed pipe is enough for
    // kTimeoutsNotSet.
    bool allSet = true;
    const auto set = [&](uint8_t pipe) {
        if (ft3.FT3_SetPipeTimeout(entry->ftHandle, pipe, ms) != FT_OK) allSet = false;
    };
    if (dataIntFlag == DATAINTFLAG_DATA_AND_INTERRUPT || dataIntFlag == DATAINTFLAG_DATA) {
        set(kReplyPipe);
        set(kRequestPipe);
    }
    if (dataIntFlag == DATAINTFLAG_DATA_AND_INTERRUPT || dataIntFlag == DATAINTFLAG_INTERRUPT) {
        set(kInterruptOutPipe);
        set(kInterruptPipe);
    }
    return allSet ? 0 : kTimeoutsNotSet;
}

int Write_BUF_SIZE_Usb3xx(VHL_USB_HANDLE EUHandle, const unsigned char* pBuffer, unsigned numCharsToWrite,
                          unsigned* pNumCharsWritten) {
    t_DEVINFO_FTDI_USB3xx* entry = InUse(EUHandle);
    if (!entry) return kBadHandle;
    // A longer message is cut, not split: of 300 bytes the first 224 are sent and the rest is left
    // to the caller.
    const unsigned n = std::min(numCharsToWrite, kMaxTransfer);
    // The padding comes from here, never from whatever follows the message.
    uint8_t transfer[kMaxTransfer] = {};
    std::memcpy(transfer, pBuffer, n);
    ULONG transferred = 0;
    // A 10-byte message goes out as 12 bytes, so a full write reports 12, not 10. The null last
    // argument asks for a blocking write without an overlapped structure.
    const FT_STATUS status = ft3.FT3_WritePipe(entry->ftHandle, kRequestPipe, transfer, RoundUp4(n), &transferred,
                                               nullptr);
    *pNumCharsWritten = transferred;
    return status == FT_OK ? 0 : MapStatus(status);
}

int Read_BUF_SIZE_Usb3xx(VHL_USB_HANDLE EUHandle, unsigned char* pBuffer, unsigned maxCharsToRead,
                         unsigned* pNumCharsRead, unsigned pipeType) {
    return ReadTransfer(EUHandle, pBuffer, maxCharsToRead, pNumCharsRead, pipeType, kReadCalls);
}

int ReadOnce_BUF_SIZE_Usb3xx(VHL_USB_HANDLE EUHandle, unsigned char* pBuffer, unsigned maxCharsToRead,
                             unsigned* pNumCharsRead, unsigned pipeType) {
    return ReadTransfer(EUHandle, pBuffer, maxCharsToRead, pNumCharsRead, pipeType, 1);
}

int Purge_Usb3xx(VHL_USB_HANDLE EUHandle, unsigned pipeType) {
    t_DEVINFO_FTDI_USB3xx* entry = InUse(EUHandle);
    if (!entry) return kBadHandle;
    // The flush takes a pipe id, so the FIFO number is translated first: 0 flushes 0x82 and 1
    // flushes 0x83.
    const FT_STATUS status = ft3.FT3_FlushPipe(entry->ftHandle, ReadPipeOf(*entry, static_cast<uint8_t>(pipeType)));
    return status == FT_OK ? 0 : MapStatus(status);
}

int trigger_GPIO(VHL_USB_HANDLE EUHandle) {
    t_DEVINFO_FTDI_USB3xx* entry = InUse(EUHandle);
    if (!entry) return kBadHandle;
    // The pulse starts from and returns to the low level that Init_Usb3xx set, so each call gives
    // a new rising edge. The results of both writes are ignored.
    ft3.FT3_WriteGPIO(entry->ftHandle, kGpio0, 1);
    ft3.FT3_WriteGPIO(entry->ftHandle, kGpio0, 0);
    return 0;
}

int SetPipeType(VHL_USB_HANDLE EUHandle, int pipeType) {
    t_DEVINFO_FTDI_USB3xx* entry = InUse(EUHandle);
    if (!entry) return kBadHandle;
    entry->isInterrupt = pipeType;
    return 0;
}

BOOL HowManyUsb3xxDevicesPresent(int* numdevices) {
    *numdevices = 0;
    std::vector<FT_DEVICE_LIST_INFO_NODE> nodes;
    if (ReadNodes(nodes) != FT_OK) return FALSE;
    *numdevices = static_cast<int>(std::count_if(nodes.begin(), nodes.end(), [](const FT_DEVICE_LIST_INFO_NODE& n) {
        // Compares the 9 characters of the model without its terminator, so a description with a
        // suffix after the model still counts.
        return std::strncmp(n.Description, kModel, sizeof kModel - 1) == 0;
    }));
    return TRUE;
}

// An unreadable device list leaves the count at 0, so the answer is then FALSE.
BOOL IsMoreThanOneUsb3xxDevicePresent(void) {
    int count = 0;
    HowManyUsb3xxDevicesPresent(&count);
    return count > 1 ? TRUE : FALSE;
}

// Selects by chip type, not by description as the count does, so the two can differ when another
// FT601 device is attached.
int GetUsb3xxDevSerNums(int maxAltSerNumsListLen, char* pAltSerNumsList) {
    std::vector<ListedDevice> devices;
    const FT_STATUS status = ReadDetails(devices);
    std::vector<std::string> serials;
    for (const ListedDevice& d : devices)
        if (d.type == FT_DEVICE_601) serials.push_back(d.serial);
    return WriteSerialList(status, serials, "No Vornhal USB3xx devices found.", maxAltSerNumsListLen,
                           pAltSerNumsList);
}

BOOL IsUsb3DevicePresent(uint16_t /*vendorId*/, uint16_t /*productId*/, const char* pSerialNum) {
    char list[255];
    // A null serial or a list that could not be built answers FALSE; the null test comes first
    // because strstr needs a real string.
    if (!pSerialNum || GetUsb3xxDevSerNums(sizeof list, list) != 0) return FALSE;
    return std::strstr(list, pSerialNum) ? TRUE : FALSE;
}

// Also called by Init_Usb3xx when debugging is on, before the open, so the log shows what was
// attached even if the open then fails.
void DisplayUsb3xxDevInfo(void) {
    std::vector<ListedDevice> devices;
    const FT_STATUS status = ReadDetails(devices);
    PrintDeviceList("=  USB3xx Devices  =\n", status, devices);
}

}  // extern "C"
