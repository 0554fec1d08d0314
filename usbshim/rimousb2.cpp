// The USB 2 shim: handle table, opens, time-outs, transfers and the device
// list over the D2XX functions bound when the library loads.
#include "rimousb2.h"

#include "ShimCommon.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace rimousb;
using namespace ftdi::d2xx;
using ftdi::FT_OK;

namespace {

// Turns open bridge interfaces into small integer handles, each the index of an entry in
// usb2xxDev, and makes its vendor calls through the pointer table ft2. Init_Usb2xx claims an
// entry, opens the interface by serial or description text, resets it, sets its time-outs and only
// then gives out the index. Transfers, purges and time-out changes look the entry up again, and
// Release_Usb2xx closes and frees it. The counting and listing functions need no handle, as they
// read the device list anew. Until a library is bound, ft2 points at fallback functions, so
// callers need no test for a missing one.
struct D2xxCalls {
    ftdi::CreateDeviceInfoListFn* FT2_CreateDeviceInfoList = &NoDevices;
    GetDeviceInfoListFn* FT2_GetDeviceInfoList = &Absent<GetDeviceInfoListFn>::Call;
    ftdi::GetDeviceInfoDetailFn* FT2_GetDeviceInfoDetail = &Absent<ftdi::GetDeviceInfoDetailFn>::Call;
    OpenExFn* FT2_OpenEx = &Absent<OpenExFn>::Call;
    ResetDeviceFn* FT2_ResetDevice = &Absent<ResetDeviceFn>::Call;
    PurgeFn* FT2_Purge = &Absent<PurgeFn>::Call;
    GetDeviceInfoFn* FT2_GetDeviceInfo = &Absent<GetDeviceInfoFn>::Call;
    SetTimeoutsFn* FT2_SetTimeouts = &Absent<SetTimeoutsFn>::Call;
    WriteFn* FT2_Write = &Absent<WriteFn>::Call;
    ReadFn* FT2_Read = &Absent<ReadFn>::Call;
    ftdi::CloseFn* FT2_Close = &Absent<ftdi::CloseFn>::Call;
};

// The initial members are plain function addresses, so ft2 holds them before any code runs. That
// matters because BindVendorLibrary may run ahead of run-time initialisers: a member that needed
// one could overwrite the bound table.
D2xxCalls ft2;

// The shim needs every D2XX function it calls.
__attribute__((constructor)) void BindD2xx() {
    BindVendorLibrary({"librimousb2", VHL_D2XX_LIBRARY, VHL_USB_VENDOR_PATH, "no USB 2 box can be reached"},
                      {Row("FT_CreateDeviceInfoList", ft2.FT2_CreateDeviceInfoList, Need::Required),
                       Row("FT_GetDeviceInfoList", ft2.FT2_GetDeviceInfoList, Need::Required),
                       Row("FT_GetDeviceInfoDetail", ft2.FT2_GetDeviceInfoDetail, Need::Required),
                       Row("FT_OpenEx", ft2.FT2_OpenEx, Need::Required),
                       Row("FT_ResetDevice", ft2.FT2_ResetDevice, Need::Required),
                       Row("FT_Purge", ft2.FT2_Purge, Need::Required),
                       Row("FT_GetDeviceInfo", ft2.FT2_GetDeviceInfo, Need::Required),
                       Row("FT_SetTimeouts", ft2.FT2_SetTimeouts, Need::Required),
                       Row("FT_Write", ft2.FT2_Write, Need::Required),
                       Row("FT_Read", ft2.FT2_Read, Need::Required),
                       Row("FT_Close", ft2.FT2_Close, Need::Required)});
}

constexpr int kEntries = 16;
constexpr unsigned kMaxTransfer = 256;
// Interface A's time-out. A read that gets fewer bytes than it asked for gives up after 50 ms and
// returns what came.
constexpr unsigned kDataTimeoutMs = 50;
// The D2XX value for no time-out. Interface B starts with it, so a read there blocks until the
// requested bytes have arrived.
constexpr unsigned kForever = 0xFFFFFFFF;
// A box's interface A describes it as its 15-character model and " A".
constexpr size_t kInterfaceLetterAt = 16;

// An entry can be allocated without a vendor handle: Init_Usb2xx claims it before the open.
// Release_Usb2xx therefore tests ftHandle before closing.
struct t_DEVINFO_FTDI_USB2xx {
    int allocated;
    FT_HANDLE ftHandle;
};

t_DEVINFO_FTDI_USB2xx usb2xxDev[kEntries];
int usb2xx_instance_inited = 0;
char FT2xx_STATUS_TEXT[20][64];

// The position is the status code: FT_DEVICE_NOT_FOUND is 2 and FT_INVALID_ARGS is 16. A name
// inserted in the middle would shift the traces of all later codes.
constexpr const char* kStatusNames[] = {
    "FT_OK", "FT_INVALID_HANDLE", "FT_DEVICE_NOT_FOUND", "FT_DEVICE_NOT_OPENED", "FT_IO_ERROR",
    "FT_INSUFFICIENT_RESOURCES", "FT_INVALID_PARAMETER", "FT_INVALID_BAUD_RATE",
    "FT_DEVICE_NOT_OPENED_FOR_ERASE", "FT_DEVICE_NOT_OPENED_FOR_WRITE", "FT_FAILED_TO_WRITE_DEVICE",
    "FT_EEPROM_READ_FAILED", "FT_EEPROM_WRITE_FAILED", "FT_EEPROM_ERASE_FAILED", "FT_EEPROM_NOT_PRESENT",
    "FT_EEPROM_NOT_PROGRAMMED", "FT_INVALID_ARGS", "FT_NOT_SUPPORTED", "FT_OTHER_ERROR"};

const char* Name(FT_STATUS status) { return StatusName(FT2xx_STATUS_TEXT, status); }

t_DEVINFO_FTDI_USB2xx* InUse(VHL_USB_HANDLE handle) { return EntryInUse(usb2xxDev, handle); }

// The interface's own serial (box serial + flag) or description (model +
// " " + flag) and the open by it.
FT_STATUS OpenInterface(const char* model, const char* serial, char flag, FT_HANDLE* handle) {
    if (flag != 'A' && flag != 'B') return ftdi::FT_INVALID_ARGS;
    const bool bySerial = std::strcmp(serial, "*") != 0;
    // Room for the longest text plus a space, the letter and the terminator. CopyText is given two
    // bytes less, so the suffix fits even after a text of full length.
    char text[kMaxTextLength + 3];
    if (!CopyText(text, kMaxTextLength + 1, bySerial ? serial : model)) return ftdi::FT_INVALID_ARGS;
    const size_t end = std::strlen(text);
    if (bySerial) {
        text[end] = flag;
        text[end + 1] = '\0';
    } else {
        text[end] = ' ';
        text[end + 1] = flag;
        text[end + 2] = '\0';
    }
    return ft2.FT2_OpenEx(text, bySerial ? ftdi::FT_OPEN_BY_SERIAL_NUMBER : ftdi::FT_OPEN_BY_DESCRIPTION, handle);
}

void TraceDeviceList() {
    if (Debugging()) DisplayUsb2xxDevInfo();
}

FT_STATUS ReadNodes(std::vector<FT_DEVICE_LIST_INFO_NODE>& nodes) {
    return ReadDeviceNodes(ft2.FT2_CreateDeviceInfoList, ft2.FT2_GetDeviceInfoList, nodes);
}

FT_STATUS ReadDetails(std::vector<ListedDevice>& devices) {
    return ReadDeviceDetails(ft2.FT2_CreateDeviceInfoList, ft2.FT2_GetDeviceInfoDetail, devices);
}

bool DescriptionStartsWith(const FT_DEVICE_LIST_INFO_NODE& node, const char* model) {
    const size_t length = std::strlen(model);
    return length <= sizeof node.Description && std::strncmp(node.Description, model, length) == 0;
}

// Both interfaces, A and B, of exactly one box of the model.
BOOL ExactlyOneBoxOf(const char* model) {
    std::vector<FT_DEVICE_LIST_INFO_NODE> nodes;
    if (ReadNodes(nodes) != FT_OK || nodes.empty()) return FALSE;
    const auto count = std::count_if(nodes.begin(), nodes.end(), [model](const FT_DEVICE_LIST_INFO_NODE& n) {
        return n.Type == FT_DEVICE_2232H && DescriptionStartsWith(n, model);
    });
    return count == 2 ? TRUE : FALSE;
}

}  // namespace

extern "C" {

void Init_USB2xx_Error_Text(void) {
    FillStatusNames(FT2xx_STATUS_TEXT, kStatusNames);
}

int Init_Usb2xx(const char* pDeviceTypeString, const char* pSerialNum, char dataOrIntFlag, int maxDevIdLen,
                char* pDeviceIdString, VHL_USB_HANDLE* pEUHandle, int maxAltSerNumsStringLen,
                char* pAltSerNumsString) {
    // Filled before anything can fail, so the traces of the open and of any later release find
    // their names.
    Init_USB2xx_Error_Text();
    const int index = ClaimEntry(usb2xxDev, usb2xx_instance_inited);
    if (index < 0) return kTooManyDevices;
    t_DEVINFO_FTDI_USB2xx* const entry = &usb2xxDev[index];
    TraceDeviceList();

    FT_HANDLE handle = nullptr;
    FT_STATUS status = OpenInterface(pDeviceTypeString, pSerialNum, dataOrIntFlag, &handle);
    if (status != FT_OK) {
        Trace("FT_OpenEx failed to open the interface, with status = %d\n", static_cast<int>(status));
        // Only "not found" fills the list of alternatives; after other failures pAltSerNumsString
        // is left as the caller passed it.
        if (status == ftdi::FT_DEVICE_NOT_FOUND) GetUsb2xxDevSerNums(maxAltSerNumsStringLen, pAltSerNumsString);
        // The entry was claimed before the open, so each failure from here on must give it back or
        // the table would lose a place.
        Release_Usb2xx(index);
        return MapStatus(status);
    }
    // Stored before the next vendor call, so that Release_Usb2xx on the failure paths below also
    // closes the handle.
    entry->ftHandle = handle;

    status = ft2.FT2_ResetDevice(handle);
    if (status != FT_OK) {
        Trace("Interface failed to reset, with status = %d\n", static_cast<int>(status));
        Release_Usb2xx(index);
        return MapStatus(status);
    }
    status = ft2.FT2_Purge(handle, FT_PURGE_RX | FT_PURGE_TX);
    // Unlike a failed reset, a failed purge is only traced and the open goes on.
    if (status != FT_OK) Trace("Interface failed to purge its buffers, with status = %d\n", static_cast<int>(status));

    ULONG device = 0;
    DWORD deviceId = 0;
    char serial[256] = {};
    char description[64] = {};
    status = ft2.FT2_GetDeviceInfo(handle, &device, &deviceId, serial, description, nullptr);
    // The call is not told the buffer sizes, so the last byte of each is forced to zero before the
    // texts are printed with %s.
    serial[sizeof serial - 1] = '\0';
    description[sizeof description - 1] = '\0';
    // The upper half of deviceId is the vendor and the lower half the product: 0x04036010 with
    // serial "1234A" gives "Vid_0403&Pid_6010#1234A", cut to fit maxDevIdLen. A null pointer or a
    // length of 0 skips the text, and missing device information does not fail the open.
    if (pDeviceIdString && maxDevIdLen > 0) {
        if (status == FT_OK)
            std::snprintf(pDeviceIdString, static_cast<size_t>(maxDevIdLen), "Vid_%04x&Pid_%04x#%s",
                          deviceId >> 16, deviceId & 0xFFFF, serial);
        else
            pDeviceIdString[0] = '\0';
    }
    if (status == FT_OK) {
        Trace("\nInterface opened successfully:\n");
        Trace(" ftHandle=0x%08X\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle)));
        Trace(" VID&PID=0x%08X\n", deviceId);
        Trace(" SerialNumber=%s\n", serial);
        Trace(" Description=%s\n", description);
    } else {
        Trace("Interface opened successfully, but could not obtain interface info\n");
    }
    Trace("\n");
    TraceDeviceList();

    // A handle whose time-outs could not be set is not given out: the
    // caller sees a failure and would never release it.
    const int result = SetRWTimeouts_Usb2xx(index, dataOrIntFlag == 'A' ? kDataTimeoutMs : kForever);
    if (result != 0) {
        Release_Usb2xx(index);
        return result;
    }
    *pEUHandle = index;
    return 0;
}

int Release_Usb2xx(VHL_USB_HANDLE EUHandle) {
    t_DEVINFO_FTDI_USB2xx* entry = InUse(EUHandle);
    if (!entry) return kBadHandle;
    int result = 0;
    if (entry->ftHandle) {
        const FT_STATUS status = ft2.FT2_Close(entry->ftHandle);
        if (status != FT_OK) {
            result = MapStatus(status);
            Trace("Error %s encountered when trying to close the Interface\n", Name(status));
        } else {
            Trace("\nInterface closed successfully:\n");
        }
    }
    // Freed even when the close failed, so the handle number can be given out again and a second
    // release of it gets kBadHandle.
    FreeEntry(*entry);
    TraceDeviceList();
    return result;
}

int SetRWTimeouts_Usb2xx(VHL_USB_HANDLE EUHandle, unsigned rwTimeoutsMillisec) {
    t_DEVINFO_FTDI_USB2xx* entry = InUse(EUHandle);
    if (!entry) return kBadHandle;
    const FT_STATUS status = ft2.FT2_SetTimeouts(entry->ftHandle, rwTimeoutsMillisec, rwTimeoutsMillisec);
    if (status != FT_OK) {
        Trace("SetRWTimeouts_Usb2xx Error %s: unable to set the Interface timeouts\n", Name(status));
        // The vendor's status goes only to the trace; callers get this one code for any refusal.
        return kTimeoutsNotSet;
    }
    Trace("SetRWTimeouts_Usb2xx Success: Interface Timeouts are set to %u ms\n", rwTimeoutsMillisec);
    return 0;
}

int Write_BUF_SIZE_Usb2xx(VHL_USB_HANDLE EUHandle, const unsigned char* pBuffer, unsigned numCharsToWrite,
                          unsigned* pNumCharsWritten) {
    t_DEVINFO_FTDI_USB2xx* entry = InUse(EUHandle);
    if (!entry) return kBadHandle;
    // Longer messages are cut, not split: a request for 300 bytes sends the first 256 and reports
    // at most 256.
    const unsigned n = std::min(numCharsToWrite, kMaxTransfer);
    unsigned char message[kMaxTransfer];
    std::memcpy(message, pBuffer, n);
    // Nothing on the stream marks where a message starts, so what the bridge
    // did not take is sent after what it did, never the message again.
    unsigned total = 0;
    // With n = 100 and a first write that takes 60, the second pass sends 40 bytes from position
    // 60. With n = 0 nothing is sent and the result is 0.
    while (total < n) {
        DWORD written = 0;
        const FT_STATUS status = ft2.FT2_Write(entry->ftHandle, message + total, n - total, &written);
        if (status != FT_OK) {
            *pNumCharsWritten = total;
            Trace("error writing to FTDI device\n");
            return MapStatus(status);
        }
        // A successful write that took nothing ends the loop, which could otherwise spin without
        // end.
        if (written == 0) break;
        // The cap keeps total from passing n; beyond it, the unsigned n - total would wrap to a
        // huge length.
        total += std::min<unsigned>(written, n - total);
    }
    *pNumCharsWritten = total;
    return 0;
}

int Read_BUF_SIZE_Usb2xx(VHL_USB_HANDLE EUHandle, unsigned char* pBuffer, unsigned maxCharsToRead,
                         unsigned* pNumCharsRead) {
    t_DEVINFO_FTDI_USB2xx* entry = InUse(EUHandle);
    if (!entry) return kBadHandle;
    const unsigned n = std::min(maxCharsToRead, kMaxTransfer);
    // Only the first n bytes are cleared, so after a short read the tail of that range is zero and
    // not left from an earlier message.
    std::memset(pBuffer, 0, n);
    *pNumCharsRead = 0;
    DWORD read = 0;
    // One call, with no retry: a time-out arrives as FT_OK with a smaller count, so callers must
    // compare *pNumCharsRead with what they need.
    const FT_STATUS status = ft2.FT2_Read(entry->ftHandle, pBuffer, n, &read);
    if (status != FT_OK) {
        Trace("error reading from FTDI device\n");
        return MapStatus(status);
    }
    *pNumCharsRead = std::min<unsigned>(read, n);
    return 0;
}

int Purge_Usb2xx(VHL_USB_HANDLE EUHandle) {
    t_DEVINFO_FTDI_USB2xx* entry = InUse(EUHandle);
    if (!entry) return kBadHandle;
    // Only the receive side is emptied; bytes waiting to be sent stay queued. Init_Usb2xx clears
    // both.
    const FT_STATUS status = ft2.FT2_Purge(entry->ftHandle, FT_PURGE_RX);
    return status == FT_OK ? 0 : MapStatus(status);
}

BOOL HowManyUsb2xxDevicesPresent(int* numdevices) {
    *numdevices = 0;
    std::vector<FT_DEVICE_LIST_INFO_NODE> nodes;
    if (ReadNodes(nodes) != FT_OK) return FALSE;
    *numdevices = static_cast<int>(std::count_if(nodes.begin(), nodes.end(), [](const FT_DEVICE_LIST_INFO_NODE& n) {
        // Counting the A interfaces alone makes each box count once. A box with only its B
        // interface listed is not counted.
        return n.Type == FT_DEVICE_2232H && n.Description[kInterfaceLetterAt] == 'A';
    }));
    return TRUE;
}

BOOL IsMoreThanOneUsb2xxDevicePresent(void) {
    int count = 0;
    // The result is not needed: an unreadable list leaves count at 0, which answers FALSE.
    HowManyUsb2xxDevicesPresent(&count);
    return count > 1 ? TRUE : FALSE;
}

BOOL IsExactlyOneRimoQzDevicePresent(void) { return ExactlyOneBoxOf("VHL-1553RIMO/Qz"); }
BOOL IsExactlyOneRimoZelDevicePresent(void) { return ExactlyOneBoxOf("KOR-429RIMO/Zel"); }
BOOL IsExactlyOneUsbGorlDevicePresent(void) { return ExactlyOneBoxOf("VHL-BrisGORL-II"); }
BOOL IsExactlyOne1553UsbQzDevicePresent(void) { return ExactlyOneBoxOf("VHL-1553-USB/Qz"); }

int GetUsb2xxDevSerNums(int maxAltSerNumsListLen, char* pAltSerNumsList) {
    std::vector<ListedDevice> devices;
    const FT_STATUS status = ReadDetails(devices);
    std::vector<std::string> serials;
    // The serial of interface A without its letter is the box's own: "1234A" is listed as "1234".
    // Skipping the B serials keeps each box from appearing twice.
    for (const ListedDevice& d : devices)
        if (d.type == FT_DEVICE_2232H && !d.serial.empty() && d.serial.back() == 'A')
            serials.push_back(d.serial.substr(0, d.serial.size() - 1));
    return WriteSerialList(status, serials, "No Vornhal USB2xx devices found.", maxAltSerNumsListLen,
                           pAltSerNumsList);
}

BOOL IsUsb2xxDevicePresent(uint16_t vendorId, uint16_t productId, const char* pSerialNum) {
    if (!pSerialNum || !*pSerialNum) return FALSE;
    std::vector<ListedDevice> devices;
    if (ReadDetails(devices) != FT_OK) return FALSE;
    // Widened before the shift, because a 16-bit value would be promoted to a signed int and could
    // overflow. 0x0403 and 0x6010 give 0x04036010, the layout of the listed id.
    const DWORD id = (DWORD{vendorId} << 16) | productId;
    const std::string serial = pSerialNum;
    for (const ListedDevice& d : devices) {
        if (d.id != id) continue;
        // Either interface is enough, so a box with only one listed still counts as present.
        if (serial == "*" || d.serial == serial + 'A' || d.serial == serial + 'B') return TRUE;
    }
    return FALSE;
}

void DisplayUsb2xxDevInfo(void) {
    // The debug option is not tested here; TraceDeviceList does that for the calls made during
    // opens and releases.
    std::vector<ListedDevice> devices;
    const FT_STATUS status = ReadDetails(devices);
    PrintDeviceList("=  USB2xx Devices  =\n", status, devices);
}

}  // extern "C"
