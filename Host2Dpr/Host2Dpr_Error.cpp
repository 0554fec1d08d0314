// The remote-access error table: one constant text per code.
#include "Host2Dpr_Error.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

// Turns a numeric error code into readable text, either as a pointer or as a copy in the caller's
// buffer. Codes and texts sit in one constant table that is searched from the top at each lookup,
// so no set-up call is needed. Print_Error_RIMO does the search and, for a code without an entry,
// builds a fallback text in a buffer that belongs to the calling thread. Get_Error_String_RIMO
// calls it and copies the result, so both give the same wording. That per-thread buffer is the
// only state that changes here.
struct ErrorText {
    // The search key, compared for exact equality. Vendor rows compute it from the base code:
    // eFT_IO_ERROR is 4, so its row holds -3100 - 4 = -3104. Codes must stay unique across the
    // table, because the search stops at the first match and a second row with the same code would
    // never be reached.
    int code;
    // A string literal, so it lives as long as the program and its pointer can be handed out
    // without a copy. The vendor rows start with a space before the bracket, and callers receive
    // that space as part of the text.
    const char* text;
};

// Vendor statuses s are reported as -3100 - s; their texts are only the name.
// Status 29 has no text.
constexpr ErrorText kErrorTexts[] = {
    {eSuccessfulCompletion, "Successful Completion [eSuccessfulCompletion]"},
    {ekerneltimeout, "Timeout expired before interrupt occurred [ekerneltimeout]"},
    {ekappluey, "Something went Kappluey [ekappluey]"},
    {ekappluey - eFT_INVALID_HANDLE, " [FT_INVALID_HANDLE]"},
    {ekappluey - eFT_DEVICE_NOT_FOUND, " [FT_DEVICE_NOT_FOUND]"},
    {ekappluey - eFT_DEVICE_NOT_OPENED, " [FT_DEVICE_NOT_OPENED]"},
    {ekappluey - eFT_IO_ERROR, " [FT_IO_ERROR]"},
    {ekappluey - eFT_INSUFFICIENT_RESOURCES, " [FT_INSUFFICIENT_RESOURCES]"},
    {ekappluey - eFT_INVALID_PARAMETER, " [FT_INVALID_PARAMETER]"},
    {ekappluey - eFT_INVALID_BAUD_RATE, " [FT_INVALID_BAUD_RATE]"},
    {ekappluey - eFT_DEVICE_NOT_OPENED_FOR_ERASE, " [FT_DEVICE_NOT_OPENED_FOR_ERASE]"},
    {ekappluey - eFT_DEVICE_NOT_OPENED_FOR_WRITE, " [FT_DEVICE_NOT_OPENED_FOR_WRITE]"},
    {ekappluey - eFT_FAILED_TO_WRITE_DEVICE, " [FT_FAILED_TO_WRITE_DEVICE]"},
    {ekappluey - eFT_EEPROM_READ_FAILED, " [FT_EEPROM_READ_FAILED]"},
    {ekappluey - eFT_EEPROM_WRITE_FAILED, " [FT_EEPROM_WRITE_FAILED]"},
    {ekappluey - eFT_EEPROM_ERASE_FAILED, " [FT_EEPROM_ERASE_FAILED]"},
    {ekappluey - eFT_EEPROM_NOT_PRESENT, " [FT_EEPROM_NOT_PRESENT]"},
    {ekappluey - eFT_EEPROM_NOT_PROGRAMMED, " [FT_EEPROM_NOT_PROGRAMMED]"},
    {ekappluey - eFT_INVALID_ARGS, " [FT_INVALID_ARGS]"},
    {ekappluey - eFT_NOT_SUPPORTED, " [FT_NOT_SUPPORTED]"},
    {ekappluey - eFT_NO_MORE_ITEMS, " [FT_NO_MORE_ITEMS]"},
    {ekappluey - eFT_TIMEOUT, " [FT_TIMEOUT]"},
    {ekappluey - eFT_OPERATION_ABORTED, " [FT_OPERATION_ABORTED]"},
    {ekappluey - eFT_RESERVED_PIPE, " [FT_RESERVED_PIPE]"},
    {ekappluey - eFT_INVALID_CONTROL_REQUEST_DIRECTION, " [FT_INVALID_CONTROL_REQUEST_DIRECTION]"},
    {ekappluey - eFT_INVALID_CONTROL_REQUEST_TYPE, " [FT_INVALID_CONTROL_REQUEST_TYPE]"},
    {ekappluey - eFT_IO_PENDING, " [FT_IO_PENDING]"},
    {ekappluey - eFT_IO_INCOMPLETE, " [FT_IO_INCOMPLETE]"},
    {ekappluey - eFT_HANDLE_EOF, " [FT_HANDLE_EOF]"},
    {ekappluey - eFT_BUSY, " [FT_BUSY]"},
    {ekappluey - eFT_NO_SYSTEM_RESOURCES, " [FT_NO_SYSTEM_RESOURCES]"},
    {ekappluey - eFT_DEVICE_NOT_CONNECTED, " [FT_DEVICE_NOT_CONNECTED]"},
    {ekappluey - eFT_INCORRECT_DEVICE_PATH, " [FT_INCORRECT_DEVICE_PATH]"},
    {ekappluey - eFT_OTHER_ERROR, " [FT_OTHER_ERROR]"},
    {eUnsupportedFeature, "This feature is not supported [eUnsupportedFeature]"},
    {eDevNotReady, "Device not ready error (either was not opened or is not connected) [eDevNotReady]"},
    {eBadHandle, "Bad (Vornhal-assigned) USB Device handle [eBadHandle]"},
    {eReadHeaderMismatch, "ReadRequest header and ReadReply header do NOT match [eReadHeaderMismatch]"},
    {eDeviceNotConnected, "Rimo device is not connected [eDeviceNotConnected]"},
    {eNoUsbDevicesFound, "NO USB Rimo devices are connected [eNoUsbDevicesFound]"},
    {eDeviceTooMany, "Attempt to initialize too many devices; this device not initialized [eDeviceTooMany]"},
    {eEomClearNotSupported,
     "'Mesage-Read with EOM-Clear' not supported in local Vhl-Tarn Family devices [eEomClearNotSupported]"},
    {eFifoRWNotSupported, "'Rimo Multi FIFO reads/writes into buffer' are not supported [eFifoRWNotSupported]"},
    {eBadRDHandle, "Bad Vornhal b2drm remoteDevices handle [eBadRDHandle]"},
    {eMsgLoopThread, "Error creating the Message-Monitor msg-loop thread [eMsgLoopThread]"},
    {emsgmonwinreg, "Message-Monitor window-class registration failed [emsgmonwinreg]"},
    {emsgmonwincreate, "Message-Monitor window creation failed [emsgmonwincreate]"},
    {eDevChangeNotifyReg,
     "Message-Monitor window device-interface change-notification registration failed [eDevChangeNotifyReg]"},
    {eWriteTimeout, "A timeout error occurred while attempting a buffer-write [eWriteTimeout]"},
    {eWriteIo, "Error (other than timeout) occurred attempting to write to a buffer [eWriteIo]"},
    {eReadTimeout, "A timeout error occurred while attempting a buffer-read [eReadTimeout]"},
    {eReadIo, "Error (other than timeout) occurred attempting to read a buffer [eReadIo]"},
    {eLibK3_InitDevLst, "Error initializing UsbK3 device list (call to function LstK_Init failed) [eLibK3_InitDevLst]"},
    {eLibK3_EmptyDevLst, "UsbK3 device list is empty [eLibK3_EmptyDevLst]"},
    {eLibK3_InitUsbDev,
     "Error initializing the UsbK3 device (call to function usbApi.Init failed) [eLibK3_InitUsbDev]"},
    {eLibK3_NoVidPidFound, "Device with matching VidPid NOT found [eLibK3_NoVidPidFound]"},
    {eLibK3_NoInstanceIdFound, "Device matched VidPid, but matching InstanceId not found [eLibK3_NoInstanceIdFound]"},
    {eLibK3_NoInterfaceClaimed, "Could not claim an interface for VidPid-matched device [eLibK3_NoInterfaceClaimed]"},
    {eLibK3_SetReadTimeout, "Could not set the Read (EP_IN) timeout [eLibK3_SetReadTimeout]"},
    {eLibK3_SetWriteTimeout, "Could not set the Write (EP_OUT) timeout [eLibK3_SetWriteTimeout]"},
    {eLibFt_SetTimeouts, "Error setting interface read/write timeouts [eLibFt_SetTimeouts]"},
    {eNet_InvalidIpAddr, "Invalid IP Address was specified [eNet_InvalidIpAddr]"},
    {eNet_InvalidMacAddr, "Invalid MAC Address was specified [eNet_InvalidMacAddr]"},
    {eInvalidRimoMod4Status, "Invalid Rimo Bank4 Status (pRimoModuleFour->Status) [eInvalidRimoMod4Status]"},
    {eRimoProgrammingFailed, "Failed the attempt to reprogram the Rimo device [eRimoProgrammingFailed]"},
    {eUsb_NoVidSpecified, "No Vendor ID specified [eUsb_NoVidSpecified]"},
    {eUsb_NoPidSpecified, "No Product ID specified [eUsb_NoPidSpecified]"},
    {eUsb_NoSerNumSpecified, "No serial number specified [eUsb_NoSerNumSpecified]"},
    {eInvalidUsbSerStrParam,
     "Attempted to construct a Usb Serial Num string based on invalid input [eInvalidUsbSerStrParam]"},
    {eSetTimeoutError, "Error attempting to set send/recv timeouts [eSetTimeoutError]"},
    {eOpenInvalidSocket, "Invalid socket when trying to create a socket [eOpenInvalidSocket]"},
    {eGetHostInvalidSocket, "Invalid socket when trying to get the host name [eGetHostInvalidSocket]"},
    {eBindInvalidSocket, "Invalid socket when trying to call bind [eBindInvalidSocket]"},
    {eCloseInvalidSocket, "Invalid socket when trying to close the socket [eCloseInvalidSocket]"},
    {eWriteSocketError, "Invalid socket when trying to send a packet [eWriteSocketError]"},
    {ePartialWrite, "Send-packet call only sent part of the data [ePartialWrite]"},
    {eNoPktReceived, "No new packet received trying to retrieve a new packet [eNoPktReceived]"},
    {eReadSocketError, "Invalid socket when trying to retrieve a new packet [eReadSocketError]"},
    {eZeroBytePayloadPkt, "Empty packet received when trying to receive network data [eZeroBytePayloadPkt]"},
    {eReceivedFewerBytePkt, "Recv-packet call returned fewer bytes than expected/requested [eReceivedFewerBytePkt]"},
    {eReceivedGreaterBytePkt,
     "Recv-packet call returned more bytes than expected/requested [eReceivedGreaterBytePkt]"},
    {eSocketReadError, "Select call for reading returned an error [eSocketReadError]"},
    {eConnectFailed,
     "Error reading a Rimo board register, hence declare the connection attempt FAILED [eConnectFailed]"},
    {eReadReplyTimeout, "Read request sent, but timed out while waiting for the read-reply [eReadReplyTimeout]"},
    {eReadPacketTimeout, "NIC Select function timed out while waiting for a read [eReadPacketTimeout]"},
    {eDeviceNotListedAsRimo,
     "Device number is not listed in Registry or is not listed as Rimo device [eDeviceNotListedAsRimo]"},
    {eMissingUsbRegData, "USB Rimo device missing data in Registry [eMissingUsbRegData]"},
    {eUsbRimoDeviceNotFound, "Could not connect to the specified USB Rimo device [eUsbRimoDeviceNotFound]"},
    {eUsbRimoIntChanConnect,
     "Could not connect to the USB interrupt channel; entire connection aborted [eUsbRimoIntChanConnect]"},
    {eMissingNetRegData, "NET Rimo device missing data in Registry [eMissingNetRegData]"},
    {eNetRimoDeviceNotFound, "Could not connect to the specified NET Rimo device [eNetRimoDeviceNotFound]"},
    {eNetRimoIntChanConnect,
     "Could not connect to the NET interrupt channel; entire connection aborted [eNetRimoIntChanConnect]"},
    {eInvalidRimoConnectType,
     "Invalid Rimo connection type (ie not 'NET', 'USB2XX', or 'USB3XX') [eInvalidRimoConnectType]"},
    {eUsbRimoMultipleDevsAsStar,
     "Could not connect to USB Rimo. Serial# is '*', but multiple devs found - run VhlConfig to config "
     "[eUsbRimoMultipleDevsAsStar]"},
    {eVhlRegKeyNotFound, "Could not LOCATE the Vornhal Device's registry key [eVhlRegKeyNotFound]"},
    {eVhlRegKeyNotOpened, "Could not OPEN the Vornhal Device's registry key [eVhlRegKeyNotOpened]"},
    {eVhlRegValNotRead, "Could not READ the Vornhal Device's registry value [eVhlRegValNotRead]"},
    {eVhlRegInvalidVal, "The Vornhal Device's registry value is INVALID [eVhlRegInvalidVal]"},
    {eVhlRegKeyNotCreated, "Could not CREATE the Vornhal Device's registry key [eVhlRegKeyNotCreated]"},
    {eVhlRegValNotWritten, "Could not WRITE the Vornhal Device's registry value [eVhlRegValNotWritten]"},
    {iIntRequestRcvd, "Info: WaitForInterrupt Request Received [iIntRequestRcvd]"},
    {iIntCancelRcvd, "Info: Cancel WaitForInterrupt Request Received [iIntCancelRcvd]"},
    {iGetIntCountRcvd, "Info: GetInterruptCount Request Received [iGetIntCountRcvd]"},
    {eIntReplyMismatch, "Header/Data mismatch in interrupt reply [eIntReplyMismatch]"},
    {eCreateEventFailed, "Failed attempt to create a Windows Event [eCreateEventFailed]"},
    {eFunctionNotImplemented, "Function has not been implemented (yet) [eFunctionNotImplemented]"},
    {eVhlRegValNotDeleted, "Could not DELETE the Vornhal Device's registry value [eVhlRegValNotDeleted]"},
    {eNonRimoDeviceListedAsRimo, "Device number is incorrectly listed as Rimo device [eNonRimoDeviceListedAsRimo]"},
};

// Shared by both functions: it sizes the fallback buffer and caps the copy made for a caller. The
// table texts are all well below this limit, so at present only a short caller buffer cuts one
// off. A longer text added later would still come back whole from Print_Error_RIMO but be cut by
// Get_Error_String_RIMO.
constexpr std::size_t kTextBufferSize = 255;  // the longest copy is 254 characters

}  // namespace

// Returns a pointer that the caller must neither free nor write through. For a code in the table
// it points to constant text and stays good; for another code it points to the thread's buffer,
// which the next unknown code on the same thread overwrites. A caller that keeps the text of an
// unknown code must therefore copy it. The result is never null, so it can go straight into a
// format call.
extern "C" const char* Print_Error_RIMO(int errorNum) {
    // A plain linear scan, which needs no sorted table: rows may be added in whatever order reads
    // best. The lambda captures the code by value and compares it with each row until one is
    // equal.
    const auto found = std::find_if(std::begin(kErrorTexts), std::end(kErrorTexts),
                                    [errorNum](const ErrorText& entry) { return entry.code == errorNum; });
    // The end iterator means that no row matched and must not be dereferenced. Status 29, for
    // instance, arrives as -3129, has no row, and falls through to the text built below.
    if (found != std::end(kErrorTexts)) return found->text;

    // One buffer per thread, kept after the function returns, which is what makes returning its
    // address valid. An automatic array would be gone by then, and a plain static one could be
    // overwritten by another thread while this one is still reading its text.
    thread_local char noSuchError[kTextBufferSize];
    // The number is kept in the text so that an unlisted code can still be traced. The longest
    // result, for -2147483648, is 14 + 11 = 25 characters plus the terminator, far below the
    // buffer size.
    std::snprintf(noSuchError, sizeof noSuchError, "No such error %d", errorNum);
    return noSuchError;
}

// Gets its text from Print_Error_RIMO, so known and unknown codes need no separate handling here.
// pErrorString must point to at least errStringLen writable bytes when that length is 1 or more.
// The return value is 0 on every path: it tells the caller neither that the code was unknown nor
// that the text was cut.
extern "C" int Get_Error_String_RIMO(int errorNum, int errStringLen, char* pErrorString) {
    // No room even for the terminator: writing anything would overrun.
    if (errStringLen < 1) return 0;
    // The cast is sound only after the check above, since a negative length would turn into a huge
    // unsigned one. The smaller of the two sizes wins: a length of 300 gives 255 bytes, a length
    // of 10 gives 10, which leaves room for "Successfu" and the terminator when the code is 0.
    const std::size_t room = std::min(static_cast<std::size_t>(errStringLen), kTextBufferSize);
    // snprintf cuts the text to room - 1 characters and still terminates it, which strncpy would
    // not do for a text that is too long. Passing the text as an argument to "%s" keeps a percent
    // sign in it from being read as a format. The copy also outlives the thread's fallback buffer
    // being reused.
    std::snprintf(pErrorString, room, "%s", Print_Error_RIMO(errorNum));
    return 0;
}
