// Error codes of the remote-access library and their texts. The symbolic name
// of each code is the bracketed name at the end of its text.
#ifndef VHL_HOST2DPR_ERROR_H
#define VHL_HOST2DPR_ERROR_H

// Statuses of the vendor USB bridge libraries, in the vendor's order. The shim
// libraries report a non-zero status s as the code -3100 - s.
enum _FTD_ERRORS {
    eFT_OK = 0,
    eFT_INVALID_HANDLE = 1,
    eFT_DEVICE_NOT_FOUND = 2,
    eFT_DEVICE_NOT_OPENED = 3,
    eFT_IO_ERROR = 4,
    eFT_INSUFFICIENT_RESOURCES = 5,
    eFT_INVALID_PARAMETER = 6,
    eFT_INVALID_BAUD_RATE = 7,
    eFT_DEVICE_NOT_OPENED_FOR_ERASE = 8,
    eFT_DEVICE_NOT_OPENED_FOR_WRITE = 9,
    eFT_FAILED_TO_WRITE_DEVICE = 10,
    eFT_EEPROM_READ_FAILED = 11,
    eFT_EEPROM_WRITE_FAILED = 12,
    eFT_EEPROM_ERASE_FAILED = 13,
    eFT_EEPROM_NOT_PRESENT = 14,
    eFT_EEPROM_NOT_PROGRAMMED = 15,
    eFT_INVALID_ARGS = 16,
    eFT_NOT_SUPPORTED = 17,
    eFT_NO_MORE_ITEMS = 18,
    eFT_TIMEOUT = 19,
    eFT_OPERATION_ABORTED = 20,
    eFT_RESERVED_PIPE = 21,
    eFT_INVALID_CONTROL_REQUEST_DIRECTION = 22,
    eFT_INVALID_CONTROL_REQUEST_TYPE = 23,
    eFT_IO_PENDING = 24,
    eFT_IO_INCOMPLETE = 25,
    eFT_HANDLE_EOF = 26,
    eFT_BUSY = 27,
    eFT_NO_SYSTEM_RESOURCES = 28,
    eFT_DEVICE_LIST_NOT_READY = 29,
    eFT_DEVICE_NOT_CONNECTED = 30,
    eFT_INCORRECT_DEVICE_PATH = 31,
    eFT_OTHER_ERROR = 32
};

enum {
    eSuccessfulCompletion = 0,
    ekerneltimeout = -1038,
    ekappluey = -3100,
    eUnsupportedFeature = -3199,
    eDevNotReady = -3231,
    eBadHandle = -3233,
    eReadHeaderMismatch = -3234,
    eDeviceNotConnected = -3235,
    eNoUsbDevicesFound = -3236,
    eDeviceTooMany = -3237,
    eEomClearNotSupported = -3238,
    eFifoRWNotSupported = -3239,
    eBadRDHandle = -3240,
    eMsgLoopThread = -3241,
    emsgmonwinreg = -3242,
    emsgmonwincreate = -3243,
    eDevChangeNotifyReg = -3244,
    eWriteTimeout = -3245,
    eWriteIo = -3246,
    eReadTimeout = -3247,
    eReadIo = -3248,
    eLibK3_InitDevLst = -3251,
    eLibK3_EmptyDevLst = -3252,
    eLibK3_InitUsbDev = -3253,
    eLibK3_NoVidPidFound = -3254,
    eLibK3_NoInstanceIdFound = -3255,
    eLibK3_NoInterfaceClaimed = -3256,
    eLibK3_SetReadTimeout = -3257,
    eLibK3_SetWriteTimeout = -3258,
    eLibFt_SetTimeouts = -3261,
    eNet_InvalidIpAddr = -3262,
    eNet_InvalidMacAddr = -3263,
    eInvalidRimoMod4Status = -3264,
    eRimoProgrammingFailed = -3265,
    eUsb_NoVidSpecified = -3266,
    eUsb_NoPidSpecified = -3267,
    eUsb_NoSerNumSpecified = -3268,
    eInvalidUsbSerStrParam = -3269,
    eSetTimeoutError = -3270,
    eOpenInvalidSocket = -3271,
    eGetHostInvalidSocket = -3272,
    eBindInvalidSocket = -3273,
    eCloseInvalidSocket = -3274,
    eWriteSocketError = -3275,
    ePartialWrite = -3276,
    eNoPktReceived = -3277,
    eReadSocketError = -3278,
    eZeroBytePayloadPkt = -3279,
    eReceivedFewerBytePkt = -3280,
    eReceivedGreaterBytePkt = -3281,
    eSocketReadError = -3282,
    eConnectFailed = -3283,
    eReadReplyTimeout = -3284,
    eReadPacketTimeout = -3285,
    eDeviceNotListedAsRimo = -3286,
    eMissingUsbRegData = -3287,
    eUsbRimoDeviceNotFound = -3288,
    eUsbRimoIntChanConnect = -3289,
    eMissingNetRegData = -3290,
    eNetRimoDeviceNotFound = -3291,
    eNetRimoIntChanConnect = -3292,
    eInvalidRimoConnectType = -3293,
    eUsbRimoMultipleDevsAsStar = -3294,
    eVhlRegKeyNotFound = -3295,
    eVhlRegKeyNotOpened = -3296,
    eVhlRegValNotRead = -3297,
    eVhlRegInvalidVal = -3298,
    eVhlRegKeyNotCreated = -3299,
    eVhlRegValNotWritten = -3300,
    iIntRequestRcvd = -3301,
    iIntCancelRcvd = -3302,
    iGetIntCountRcvd = -3303,
    eIntReplyMismatch = -3304,
    eCreateEventFailed = -3305,
    eFunctionNotImplemented = -3311,
    eVhlRegValNotDeleted = -3315,
    eNonRimoDeviceListedAsRimo = -3400
};

#ifdef __cplusplus
extern "C" {
#endif

// The text of a code; an unknown code gets "No such error %d" in a buffer of
// the calling thread, valid until that thread's next call.
const char* Print_Error_RIMO(int errorNum);

// Copies the text of a code into the caller's buffer of errStringLen bytes
// (at most 254 characters), always terminated; returns 0. A length below 1
// leaves the buffer untouched.
int Get_Error_String_RIMO(int errorNum, int errStringLen, char* pErrorString);

#ifdef __cplusplus
}
#endif

#endif
