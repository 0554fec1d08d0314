// The remote-access error table: every text byte-exact, the vendor-status
// range, the per-thread fallback text and the copying function's limits.
#include "Host2Dpr_Error.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <thread>

namespace {

// One expected row: the constant from the header next to a separately typed number, so a
// renumbered constant shows up as a mismatch instead of moving the expectation along with it.
struct Entry {
    int constant;
    // Spelling of the constant, used in failure messages and to check the bracketed suffix of the
    // text.
    const char* name;
    // Written as a literal. This value, not the constant, is what gets passed to Print_Error_RIMO.
    int code;
    // Compared byte for byte, so spelling, quotes and spacing must match the library exactly. Each
    // text ends in its constant's name in square brackets.
    const char* text;
};

// The # operator turns the constant's name into a string, so value and spelling come from one
// token and cannot drift apart within a row. Code and text stay hand-written. The macro is
// undefined right after the table to keep so short a name from leaking into the tests.
#define E(name, code, text) {name, #name, code, text}

// Written out from the documented table, not taken from the library.
const Entry kTable[] = {
    E(eSuccessfulCompletion, 0, "Successful Completion [eSuccessfulCompletion]"),
    E(ekerneltimeout, -1038, "Timeout expired before interrupt occurred [ekerneltimeout]"),
    E(ekappluey, -3100, "Something went Kappluey [ekappluey]"),
    E(eUnsupportedFeature, -3199, "This feature is not supported [eUnsupportedFeature]"),
    E(eDevNotReady, -3231, "Device not ready error (either was not opened or is not connected) [eDevNotReady]"),
    E(eBadHandle, -3233, "Bad (Vornhal-assigned) USB Device handle [eBadHandle]"),
    E(eReadHeaderMismatch, -3234, "ReadRequest header and ReadReply header do NOT match [eReadHeaderMismatch]"),
    E(eDeviceNotConnected, -3235, "Rimo device is not connected [eDeviceNotConnected]"),
    E(eNoUsbDevicesFound, -3236, "NO USB Rimo devices are connected [eNoUsbDevicesFound]"),
    E(eDeviceTooMany, -3237, "Attempt to initialize too many devices; this device not initialized [eDeviceTooMany]"),
    E(eEomClearNotSupported, -3238, "'Mesage-Read with EOM-Clear' not supported in local Vhl-Tarn Family devices [eEomClearNotSupported]"),
    E(eFifoRWNotSupported, -3239, "'Rimo Multi FIFO reads/writes into buffer' are not supported [eFifoRWNotSupported]"),
    E(eBadRDHandle, -3240, "Bad Vornhal b2drm remoteDevices handle [eBadRDHandle]"),
    E(eMsgLoopThread, -3241, "Error creating the Message-Monitor msg-loop thread [eMsgLoopThread]"),
    E(emsgmonwinreg, -3242, "Message-Monitor window-class registration failed [emsgmonwinreg]"),
    E(emsgmonwincreate, -3243, "Message-Monitor window creation failed [emsgmonwincreate]"),
    E(eDevChangeNotifyReg, -3244, "Message-Monitor window device-interface change-notification registration failed [eDevChangeNotifyReg]"),
    E(eWriteTimeout, -3245, "A timeout error occurred while attempting a buffer-write [eWriteTimeout]"),
    E(eWriteIo, -3246, "Error (other than timeout) occurred attempting to write to a buffer [eWriteIo]"),
    E(eReadTimeout, -3247, "A timeout error occurred while attempting a buffer-read [eReadTimeout]"),
    E(eReadIo, -3248, "Error (other than timeout) occurred attempting to read a buffer [eReadIo]"),
    E(eLibK3_InitDevLst, -3251, "Error initializing UsbK3 device list (call to function LstK_Init failed) [eLibK3_InitDevLst]"),
    E(eLibK3_EmptyDevLst, -3252, "UsbK3 device list is empty [eLibK3_EmptyDevLst]"),
    E(eLibK3_InitUsbDev, -3253, "Error initializing the UsbK3 device (call to function usbApi.Init failed) [eLibK3_InitUsbDev]"),
    E(eLibK3_NoVidPidFound, -3254, "Device with matching VidPid NOT found [eLibK3_NoVidPidFound]"),
    E(eLibK3_NoInstanceIdFound, -3255, "Device matched VidPid, but matching InstanceId not found [eLibK3_NoInstanceIdFound]"),
    E(eLibK3_NoInterfaceClaimed, -3256, "Could not claim an interface for VidPid-matched device [eLibK3_NoInterfaceClaimed]"),
    E(eLibK3_SetReadTimeout, -3257, "Could not set the Read (EP_IN) timeout [eLibK3_SetReadTimeout]"),
    E(eLibK3_SetWriteTimeout, -3258, "Could not set the Write (EP_OUT) timeout [eLibK3_SetWriteTimeout]"),
    E(eLibFt_SetTimeouts, -3261, "Error setting interface read/write timeouts [eLibFt_SetTimeouts]"),
    E(eNet_InvalidIpAddr, -3262, "Invalid IP Address was specified [eNet_InvalidIpAddr]"),
    E(eNet_InvalidMacAddr, -3263, "Invalid MAC Address was specified [eNet_InvalidMacAddr]"),
    E(eInvalidRimoMod4Status, -3264, "Invalid Rimo Bank4 Status (pRimoModuleFour->Status) [eInvalidRimoMod4Status]"),
    E(eRimoProgrammingFailed, -3265, "Failed the attempt to reprogram the Rimo device [eRimoProgrammingFailed]"),
    E(eUsb_NoVidSpecified, -3266, "No Vendor ID specified [eUsb_NoVidSpecified]"),
    E(eUsb_NoPidSpecified, -3267, "No Product ID specified [eUsb_NoPidSpecified]"),
    E(eUsb_NoSerNumSpecified, -3268, "No serial number specified [eUsb_NoSerNumSpecified]"),
    E(eInvalidUsbSerStrParam, -3269, "Attempted to construct a Usb Serial Num string based on invalid input [eInvalidUsbSerStrParam]"),
    E(eSetTimeoutError, -3270, "Error attempting to set send/recv timeouts [eSetTimeoutError]"),
    E(eOpenInvalidSocket, -3271, "Invalid socket when trying to create a socket [eOpenInvalidSocket]"),
    E(eGetHostInvalidSocket, -3272, "Invalid socket when trying to get the host name [eGetHostInvalidSocket]"),
    E(eBindInvalidSocket, -3273, "Invalid socket when trying to call bind [eBindInvalidSocket]"),
    E(eCloseInvalidSocket, -3274, "Invalid socket when trying to close the socket [eCloseInvalidSocket]"),
    E(eWriteSocketError, -3275, "Invalid socket when trying to send a packet [eWriteSocketError]"),
    E(ePartialWrite, -3276, "Send-packet call only sent part of the data [ePartialWrite]"),
    E(eNoPktReceived, -3277, "No new packet received trying to retrieve a new packet [eNoPktReceived]"),
    E(eReadSocketError, -3278, "Invalid socket when trying to retrieve a new packet [eReadSocketError]"),
    E(eZeroBytePayloadPkt, -3279, "Empty packet received when trying to receive network data [eZeroBytePayloadPkt]"),
    E(eReceivedFewerBytePkt, -3280, "Recv-packet call returned fewer bytes than expected/requested [eReceivedFewerBytePkt]"),
    E(eReceivedGreaterBytePkt, -3281, "Recv-packet call returned more bytes than expected/requested [eReceivedGreaterBytePkt]"),
    E(eSocketReadError, -3282, "Select call for reading returned an error [eSocketReadError]"),
    E(eConnectFailed, -3283, "Error reading a Rimo board register, hence declare the connection attempt FAILED [eConnectFailed]"),
    E(eReadReplyTimeout, -3284, "Read request sent, but timed out while waiting for the read-reply [eReadReplyTimeout]"),
    E(eReadPacketTimeout, -3285, "NIC Select function timed out while waiting for a read [eReadPacketTimeout]"),
    E(eDeviceNotListedAsRimo, -3286, "Device number is not listed in Registry or is not listed as Rimo device [eDeviceNotListedAsRimo]"),
    E(eMissingUsbRegData, -3287, "USB Rimo device missing data in Registry [eMissingUsbRegData]"),
    E(eUsbRimoDeviceNotFound, -3288, "Could not connect to the specified USB Rimo device [eUsbRimoDeviceNotFound]"),
    E(eUsbRimoIntChanConnect, -3289, "Could not connect to the USB interrupt channel; entire connection aborted [eUsbRimoIntChanConnect]"),
    E(eMissingNetRegData, -3290, "NET Rimo device missing data in Registry [eMissingNetRegData]"),
    E(eNetRimoDeviceNotFound, -3291, "Could not connect to the specified NET Rimo device [eNetRimoDeviceNotFound]"),
    E(eNetRimoIntChanConnect, -3292, "Could not connect to the NET interrupt channel; entire connection aborted [eNetRimoIntChanConnect]"),
    E(eInvalidRimoConnectType, -3293, "Invalid Rimo connection type (ie not 'NET', 'USB2XX', or 'USB3XX') [eInvalidRimoConnectType]"),
    E(eUsbRimoMultipleDevsAsStar, -3294, "Could not connect to USB Rimo. Serial# is '*', but multiple devs found - run VhlConfig to config [eUsbRimoMultipleDevsAsStar]"),
    E(eVhlRegKeyNotFound, -3295, "Could not LOCATE the Vornhal Device's registry key [eVhlRegKeyNotFound]"),
    E(eVhlRegKeyNotOpened, -3296, "Could not OPEN the Vornhal Device's registry key [eVhlRegKeyNotOpened]"),
    E(eVhlRegValNotRead, -3297, "Could not READ the Vornhal Device's registry value [eVhlRegValNotRead]"),
    E(eVhlRegInvalidVal, -3298, "The Vornhal Device's registry value is INVALID [eVhlRegInvalidVal]"),
    E(eVhlRegKeyNotCreated, -3299, "Could not CREATE the Vornhal Device's registry key [eVhlRegKeyNotCreated]"),
    E(eVhlRegValNotWritten, -3300, "Could not WRITE the Vornhal Device's registry value [eVhlRegValNotWritten]"),
    E(iIntRequestRcvd, -3301, "Info: WaitForInterrupt Request Received [iIntRequestRcvd]"),
    E(iIntCancelRcvd, -3302, "Info: Cancel WaitForInterrupt Request Received [iIntCancelRcvd]"),
    E(iGetIntCountRcvd, -3303, "Info: GetInterruptCount Request Received [iGetIntCountRcvd]"),
    E(eIntReplyMismatch, -3304, "Header/Data mismatch in interrupt reply [eIntReplyMismatch]"),
    E(eCreateEventFailed, -3305, "Failed attempt to create a Windows Event [eCreateEventFailed]"),
    E(eFunctionNotImplemented, -3311, "Function has not been implemented (yet) [eFunctionNotImplemented]"),
    E(eVhlRegValNotDeleted, -3315, "Could not DELETE the Vornhal Device's registry value [eVhlRegValNotDeleted]"),
    E(eNonRimoDeviceListedAsRimo, -3400, "Device number is incorrectly listed as Rimo device [eNonRimoDeviceListedAsRimo]"),
};

#undef E

// A vendor status has two numbers: the header constant holds the small positive status, while the
// error table is queried with -3100 minus that status. This row stores only the positive form and
// the test derives the negative one.
struct VendorStatus {
    int member;
    int status;
    // The name without the leading e of the constant, because that is how it appears between the
    // brackets of the text.
    const char* name;
};

// Covers 1 to 32 except 29, which has no text and so is checked apart. Status 0 is left out too:
// -3100 - 0 is -3100, which already belongs to ekappluey in the main table.
const VendorStatus kVendorStatuses[] = {
    {eFT_INVALID_HANDLE, 1, "FT_INVALID_HANDLE"},
    {eFT_DEVICE_NOT_FOUND, 2, "FT_DEVICE_NOT_FOUND"},
    {eFT_DEVICE_NOT_OPENED, 3, "FT_DEVICE_NOT_OPENED"},
    {eFT_IO_ERROR, 4, "FT_IO_ERROR"},
    {eFT_INSUFFICIENT_RESOURCES, 5, "FT_INSUFFICIENT_RESOURCES"},
    {eFT_INVALID_PARAMETER, 6, "FT_INVALID_PARAMETER"},
    {eFT_INVALID_BAUD_RATE, 7, "FT_INVALID_BAUD_RATE"},
    {eFT_DEVICE_NOT_OPENED_FOR_ERASE, 8, "FT_DEVICE_NOT_OPENED_FOR_ERASE"},
    {eFT_DEVICE_NOT_OPENED_FOR_WRITE, 9, "FT_DEVICE_NOT_OPENED_FOR_WRITE"},
    {eFT_FAILED_TO_WRITE_DEVICE, 10, "FT_FAILED_TO_WRITE_DEVICE"},
    {eFT_EEPROM_READ_FAILED, 11, "FT_EEPROM_READ_FAILED"},
    {eFT_EEPROM_WRITE_FAILED, 12, "FT_EEPROM_WRITE_FAILED"},
    {eFT_EEPROM_ERASE_FAILED, 13, "FT_EEPROM_ERASE_FAILED"},
    {eFT_EEPROM_NOT_PRESENT, 14, "FT_EEPROM_NOT_PRESENT"},
    {eFT_EEPROM_NOT_PROGRAMMED, 15, "FT_EEPROM_NOT_PROGRAMMED"},
    {eFT_INVALID_ARGS, 16, "FT_INVALID_ARGS"},
    {eFT_NOT_SUPPORTED, 17, "FT_NOT_SUPPORTED"},
    {eFT_NO_MORE_ITEMS, 18, "FT_NO_MORE_ITEMS"},
    {eFT_TIMEOUT, 19, "FT_TIMEOUT"},
    {eFT_OPERATION_ABORTED, 20, "FT_OPERATION_ABORTED"},
    {eFT_RESERVED_PIPE, 21, "FT_RESERVED_PIPE"},
    {eFT_INVALID_CONTROL_REQUEST_DIRECTION, 22, "FT_INVALID_CONTROL_REQUEST_DIRECTION"},
    {eFT_INVALID_CONTROL_REQUEST_TYPE, 23, "FT_INVALID_CONTROL_REQUEST_TYPE"},
    {eFT_IO_PENDING, 24, "FT_IO_PENDING"},
    {eFT_IO_INCOMPLETE, 25, "FT_IO_INCOMPLETE"},
    {eFT_HANDLE_EOF, 26, "FT_HANDLE_EOF"},
    {eFT_BUSY, 27, "FT_BUSY"},
    {eFT_NO_SYSTEM_RESOURCES, 28, "FT_NO_SYSTEM_RESOURCES"},
    {eFT_DEVICE_NOT_CONNECTED, 30, "FT_DEVICE_NOT_CONNECTED"},
    {eFT_INCORRECT_DEVICE_PATH, 31, "FT_INCORRECT_DEVICE_PATH"},
    {eFT_OTHER_ERROR, 32, "FT_OTHER_ERROR"},
};

// Builds the expected text for an unknown code, for example "No such error -3232". Nothing follows
// the number, so an added newline in the library's text would fail the comparison.
std::string Fallback(int code) { return "No such error " + std::to_string(code); }

// Checks each row in three ways: constant against number, library text against expected text, and
// expected text against its own name. The last one guards the table here against copy mistakes and
// does not call the library.
TEST(RemoteErrorTable, EveryCodeHasItsTextAndNamedConstant) {
    for (const Entry& e : kTable) {
        // The expectations do not stop the loop, so several rows can fail in one run; the trace
        // tells which code each failure belongs to.
        SCOPED_TRACE(e.code);
        EXPECT_EQ(e.constant, e.code) << e.name;
        // Compares characters, not pointers, so it does not matter where the library keeps its
        // strings.
        EXPECT_STREQ(Print_Error_RIMO(e.code), e.text);
        // Cuts off the last strlen(name) + 2 characters, the 2 being the brackets. For ekappluey
        // the text has 35 characters and the name 9, so substr starts at 24 and yields
        // "[ekappluey]". A text shorter than that suffix would wrap the unsigned subtraction and
        // make substr throw, which also fails the test.
        EXPECT_EQ(std::string(e.text).substr(std::strlen(e.text) - std::strlen(e.name) - 2),
                  std::string("[") + e.name + "]");
    }
}

// These texts have no description, only a leading blank and the name in brackets. That blank is
// part of the expected result.
TEST(RemoteErrorTable, VendorStatusesAreABlankAndTheBracketedName) {
    for (const VendorStatus& v : kVendorStatuses) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(v.member, v.status);
        // Status 1 is looked up as -3101 and must give " [FT_INVALID_HANDLE]"; status 32, the
        // last, is looked up as -3132.
        EXPECT_EQ(std::string(Print_Error_RIMO(-3100 - v.status)), std::string(" [") + v.name + "]");
    }
    // Only the numeric values of these two are pinned here. The code derived from 29, -3129, is
    // among the codes expected to give the fallback in the next test.
    EXPECT_EQ(eFT_OK, 0);
    EXPECT_EQ(eFT_DEVICE_LIST_NOT_READY, 29);
}

// The list takes codes beside single entries, such as -1037 and -1039, codes inside gaps, such as
// -3249 and -3250, and -3133 just past the last vendor status. The int limits show that extreme
// values are formatted like any other.
TEST(RemoteErrorTable, CodesWithoutTextGetTheFallbackWithoutNewline) {
    // Neighbours of real codes: no ranges, exact matches only.
    for (int code : {1, -1, -1037, -1039, -3099, -3129, -3133, -3198, -3200, -3232, -3249, -3250, -3259, -3260,
                     -3306, -3310, -3312, -3316, -3399, -3401, INT_MIN, INT_MAX}) {
        // One side is a std::string, so this compares contents. The returned text is used before
        // the next call, which may overwrite the fallback buffer.
        EXPECT_EQ(Print_Error_RIMO(code), Fallback(code));
    }
}

// Holds a fallback pointer on this thread while another thread asks for two fallbacks of its own.
// A buffer shared between threads would change the text behind the held pointer.
TEST(RemoteErrorTable, FallbackBufferBelongsToTheCallingThread) {
    // No further lookup may be made on this thread before the final check, since it could
    // overwrite the text this pointer refers to.
    const char* mine = Print_Error_RIMO(-5);
    std::string theirs;
    std::thread other([&theirs] {
        const char* text = Print_Error_RIMO(-7);
        Print_Error_RIMO(-3232);  // the thread's own next call reuses only its own buffer
        // Copied while the thread is still running, because its buffer must not be relied on after
        // it ends. The pointer came from the -7 call, but by now it reads as the text for -3232.
        theirs = text;
    });
    // Joining first makes sure both calls of the other thread have happened and that its write to
    // theirs is visible here.
    other.join();
    EXPECT_STREQ(mine, "No such error -5");
    EXPECT_EQ(theirs, "No such error -3232");
}

// The length counts the terminator: with 10, nine characters of "Something went..." fit, giving
// "Something", and with 1 only the terminator is written. Truncation is not reported, as the
// return value is 0 in every case. Known texts and the fallback follow the same limit.
TEST(RemoteErrorString, CopiesAtMostLengthMinusOneAndTerminates) {
    struct Case {
        int code;
        int length;
        const char* expected;
    };
    const Case cases[] = {
        {-3100, 10, "Something"},
        {-3100, 1, ""},
        {-3100, 255, "Something went Kappluey [ekappluey]"},
        {-3231, 2000, "Device not ready error (either was not opened or is not connected) [eDevNotReady]"},
        {-3232, 8, "No such"},
        {-3232, 100, "No such error -3232"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        SCOPED_TRACE(c.length);
        // One byte more than the function is told about, all filled with 'x'. For length 10,
        // indexes 0 to 9 may be written and index 10 is the guard.
        std::string buffer(static_cast<size_t>(c.length) + 1, 'x');
        EXPECT_EQ(Get_Error_String_RIMO(c.code, c.length, buffer.data()), 0);
        // Reads up to the first terminator, since the string object keeps its full size whatever
        // was copied. If the function left out the terminator, the remaining 'x' bytes would show
        // up here and fail the comparison.
        EXPECT_STREQ(buffer.c_str(), c.expected);
        EXPECT_EQ(buffer[static_cast<size_t>(c.length)], 'x') << "wrote past the given length";
    }
}

// Zero and negative lengths leave no room even for a terminator, so the buffer must stay
// untouched, yet the call still returns 0. INT_MIN matters because subtracting one from it
// overflows an int, so the length has to be tested before any such arithmetic.
TEST(RemoteErrorString, LengthBelowOneWritesNothing) {
    for (int length : {0, -1, INT_MIN}) {
        // Refilled on each pass, so a write made for one length cannot be mistaken for another's.
        char buffer[4] = {'x', 'x', 'x', 'x'};
        EXPECT_EQ(Get_Error_String_RIMO(-3100, length, buffer), 0);
        // The array has no terminator, so its size is given explicitly and all four bytes are
        // compared.
        EXPECT_EQ(std::string(buffer, sizeof buffer), "xxxx") << length;
    }
}

}  // namespace
