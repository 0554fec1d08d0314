// librimousb2: a small handle-based interface over the FTDI D2XX library for
// the FT2232H USB 2 bridge of the remote boxes. Interface A of a box's bridge
// carries register requests and replies, interface B interrupt messages. The
// library keeps a table of 16 open interfaces, opens one by the box's serial
// number or by its model description, sets time-outs, moves messages of at
// most 256 bytes and counts and lists the attached boxes.
//
// The library has no options of its own: it reads
// iniOptions.option_Debug_FTInterface of the loading program and writes its
// traces (only when that option is 1) with the program's TimeStampFPrint and
// JustFPrint, so every program that loads it exports those three symbols
// (cmake/VhlUsbShims.cmake arranges that for every target linking the shim).
//
// The vendor library is not linked: it is opened with dlopen when the shim
// loads, by the file name and search path fixed at build time
// (VHL_D2XX_LIBRARY, default "libftd2xx.so", and VHL_USB_VENDOR_PATH, default
// empty: the dynamic loader's own search, LD_LIBRARY_PATH included). Without
// it the device list is empty and every other vendor call answers "device not
// found": counts are 0, lists say no device is attached, opens fail with
// -3102. A library that lacks one of the D2XX calls the shim makes is not
// used either; the first shim call that reaches the vendor layer then writes
// one line naming the library file and the missing calls to standard error,
// and as a trace. Tests bind the stand-in in sim/usb by putting its folder on
// LD_LIBRARY_PATH.
//
// Results: 0 or a negative code of the remote-access error table; a vendor
// status s becomes -3100 - min(s, 50). BOOL results are TRUE or FALSE.
#ifndef VHL_RIMOUSB2_H
#define VHL_RIMOUSB2_H

#include <stdint.h>

#include "WinTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int VHL_USB_HANDLE;

// Opens interface dataOrIntFlag ('A' data, 'B' interrupt) of the box with
// serial pSerialNum, or, for serial "*", the interface whose description is
// pDeviceTypeString followed by " A" or " B". The serial and the model are
// at most 256 characters; a longer one, or another flag, gives -3116.
// pDeviceIdString receives "Vid_%04x&Pid_%04x#<interface serial>" (at most
// maxDevIdLen characters with the terminator; empty when the bridge cannot
// tell). When no such interface is attached the result is -3102 and
// pAltSerNumsString holds the serial numbers that are (as
// GetUsb2xxDevSerNums). Interface A starts with 50 ms time-outs, B with none.
int Init_Usb2xx(const char* pDeviceTypeString, const char* pSerialNum, char dataOrIntFlag, int maxDevIdLen,
                char* pDeviceIdString, VHL_USB_HANDLE* pEUHandle, int maxAltSerNumsStringLen,
                char* pAltSerNumsString);
// 0, -3233 (handle outside 0 to 15 or not in use), or the close's status;
// the entry is free afterwards in every case.
int Release_Usb2xx(VHL_USB_HANDLE EUHandle);
// Read and write time-out alike; 0xFFFFFFFF waits for ever. 0, -3233 or -3261.
int SetRWTimeouts_Usb2xx(VHL_USB_HANDLE EUHandle, unsigned rwTimeoutsMillisec);
// Writes min(numCharsToWrite, 256) bytes. The bridge is a byte stream: when it
// takes only part of them, the rest is written after them until it is all
// sent or a write makes no progress; *pNumCharsWritten is the total taken,
// and a short total with result 0 is for the caller to compare.
int Write_BUF_SIZE_Usb2xx(VHL_USB_HANDLE EUHandle, const unsigned char* pBuffer, unsigned numCharsToWrite,
                          unsigned* pNumCharsWritten);
// Reads up to min(maxCharsToRead, 256) bytes, zeroing them first; when the
// read time-out runs out the result is 0 with fewer bytes (0 when none came).
int Read_BUF_SIZE_Usb2xx(VHL_USB_HANDLE EUHandle, unsigned char* pBuffer, unsigned maxCharsToRead,
                         unsigned* pNumCharsRead);
// Discards, without waiting, what the interface has received and not yet
// been read, so a late reply is never taken for the answer to the next
// request. 0, -3233 or the mapped status.
int Purge_Usb2xx(VHL_USB_HANDLE EUHandle);

// Boxes attached (one per bridge whose interface A describes a 15-character
// model); FALSE when the device list cannot be read.
BOOL HowManyUsb2xxDevicesPresent(int* numdevices);
BOOL IsMoreThanOneUsb2xxDevicePresent(void);
// TRUE when both interfaces of exactly one box of the model are attached:
// "VHL-1553RIMO/Qz", "KOR-429RIMO/Zel", "VHL-BrisGORL-II", "VHL-1553-USB/Qz".
BOOL IsExactlyOneRimoQzDevicePresent(void);
BOOL IsExactlyOneRimoZelDevicePresent(void);
BOOL IsExactlyOneUsbGorlDevicePresent(void);
BOOL IsExactlyOne1553UsbQzDevicePresent(void);
// "\"S1\",\"S2\"" for the attached boxes, or "No Vornhal USB2xx devices
// found."; cut to maxAltSerNumsListLen - 1 characters and terminated. A device
// list that cannot be built gives "Error creating the device list." and
// -3100 - status.
int GetUsb2xxDevSerNums(int maxAltSerNumsListLen, char* pAltSerNumsList);
// TRUE when an interface of the box with that serial ("*": any box) and those
// USB ids is attached.
BOOL IsUsb2xxDevicePresent(uint16_t vendorId, uint16_t productId, const char* pSerialNum);
// Writes the device list to the timing log.
void DisplayUsb2xxDevInfo(void);
// Fills the table of vendor status names that the traces print.
void Init_USB2xx_Error_Text(void);

#ifdef __cplusplus
}
#endif

#endif
