// librimousb3: a handle-based interface over the FTDI D3XX library for the
// FT600/FT601 USB 3 bridge of the "VHL-RIMO2" box. One open bridge serves the
// whole remote-access protocol: requests go out on pipe 0x02, replies come
// back on read FIFO 0 (pipe 0x82) and interrupt messages on read FIFO 1
// (pipe 0x83). The library keeps a table of 8 open bridges, opens one by
// serial number or model description, sets the pipe time-outs, moves
// messages of at most 224 bytes (transfers padded to a multiple of 4 bytes),
// counts and lists the attached boxes and pulses the bridge's GPIO 0.
//
// It reads iniOptions.option_Debug_FTInterface of the loading program (traces
// only when it is 1) and carries its own copy of the timing log, bound inside
// the library, so the loading program exports iniOptions
// (cmake/VhlUsbShims.cmake arranges that for every target linking the shim).
//
// The vendor library is not linked: it is opened with dlopen when the shim
// loads, by the file name and search path fixed at build time
// (VHL_D3XX_LIBRARY, default "libftd3xx.so", and VHL_USB_VENDOR_PATH, default
// empty: the dynamic loader's own search, LD_LIBRARY_PATH included). Without
// it the device list is empty and every other vendor call answers "device not
// found": counts are 0, lists say no device is attached, opens fail with
// -3102. A library that lacks one of the D3XX calls the shim is built on is
// not used either; the first shim call that reaches the vendor layer then
// writes one line naming the library file and the missing calls to standard
// error, and as a trace. FT_FlushPipe may be missing (see Purge_Usb3xx).
// Tests bind the stand-in in sim/usb by putting its folder on
// LD_LIBRARY_PATH.
//
// Results: 0 or a negative code of the remote-access error table; a vendor
// status s becomes -3100 - min(s, 50). BOOL results are TRUE or FALSE.
#ifndef VHL_RIMOUSB3_H
#define VHL_RIMOUSB3_H

#include <stdint.h>

#include "WinTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int VHL_USB_HANDLE;

// dataIntFlag of SetRWTimeouts_Usb3xx.
#define DATAINTFLAG_DATA_AND_INTERRUPT 0
#define DATAINTFLAG_DATA 1
#define DATAINTFLAG_INTERRUPT 2
// pipeType of Read_BUF_SIZE_Usb3xx: the read FIFO.
#define PIPETYPE_DATA 0
#define PIPETYPE_INTERRUPT 1

// Opens the bridge with serial pSerialNum (taken whole), or for serial "*"
// the one whose description is pDeviceTypeString; only flag 'A' is accepted
// (one handle serves both directions), any other gives -3116 and no handle.
// The serial and the model are at most 256 characters; a longer one gives
// -3116. An unknown bridge gives -3102 with pAltSerNumsString filled as by
// GetUsb3xxDevSerNums. The data pipes get 50 ms time-outs, the interrupt
// pipes keep the vendor library's; GPIO 0 is driven low, and when that fails
// the result is the mapped status and the bridge is closed again.
// pDeviceIdString is not written.
int Init_Usb3xx(const char* pDeviceTypeString, const char* pSerialNum, char dataOrIntFlag, int maxDevIdLen,
                char* pDeviceIdString, VHL_USB_HANDLE* pEUHandle, int maxAltSerNumsStringLen,
                char* pAltSerNumsString);
// Aborts pipe 0x83 and closes: 0, -3233 (handle outside 0 to 7 or not in
// use) or the close's status; the entry is free afterwards.
int Release_Usb3xx(VHL_USB_HANDLE EUHandle);
// Flags 0 and 1 set 50 ms, whatever rwTimeoutsMillisec says, on pipes 0x82
// and 0x02, flag 0 also on 0x03 and 0x83; flag 2 sets rwTimeoutsMillisec on
// 0x03 and 0x83 (an interrupt wait's own time-out; a FIFO 1 read then lasts
// up to 11 times that). Another flag sets nothing. 0, -3233 or -3261.
int SetRWTimeouts_Usb3xx(VHL_USB_HANDLE EUHandle, unsigned rwTimeoutsMillisec, int dataIntFlag);
// Writes min(numCharsToWrite, 224) bytes on pipe 0x02 as one transfer padded
// with zero bytes to a multiple of 4; *pNumCharsWritten is the count the
// bridge took, padding included. Only numCharsToWrite bytes of pBuffer are read.
int Write_BUF_SIZE_Usb3xx(VHL_USB_HANDLE EUHandle, const unsigned char* pBuffer, unsigned numCharsToWrite,
                          unsigned* pNumCharsWritten);
// Reads one transfer from FIFO pipeType (0 replies, 1 interrupts), asking the
// bridge for the rounded length + 24 bytes and repeating a read that timed
// out, 11 calls in all; at most maxCharsToRead bytes land in pBuffer and
// *pNumCharsRead counts them. A failure aborts the pipe that was read and
// gives the mapped status (-3119 when it stayed silent).
int Read_BUF_SIZE_Usb3xx(VHL_USB_HANDLE EUHandle, unsigned char* pBuffer, unsigned maxCharsToRead,
                         unsigned* pNumCharsRead, unsigned pipeType);
// As Read_BUF_SIZE_Usb3xx, but with one read call: a silent FIFO gives -3119
// after one pipe time-out (50 ms on FIFO 0), so a caller's own retries bound
// how long it waits.
int ReadOnce_BUF_SIZE_Usb3xx(VHL_USB_HANDLE EUHandle, unsigned char* pBuffer, unsigned maxCharsToRead,
                             unsigned* pNumCharsRead, unsigned pipeType);
// Discards, without waiting, what the bridge holds for read FIFO pipeType,
// so a late reply is never taken for the answer to the next request. A D3XX
// library without FT_FlushPipe discards nothing and gives 0: a stale reply is
// then told from the answer only by its header.
// 0, -3233 or the mapped status.
int Purge_Usb3xx(VHL_USB_HANDLE EUHandle, unsigned pipeType);
// One pulse on GPIO 0 (high, then low). 0, or -3233 for a handle not in use.
int trigger_GPIO(VHL_USB_HANDLE EUHandle);

// Boxes whose description begins with "VHL-RIMO2"; FALSE when the device
// list cannot be read.
BOOL HowManyUsb3xxDevicesPresent(int* numdevices);
BOOL IsMoreThanOneUsb3xxDevicePresent(void);
// "\"S1\",\"S2\"" for the attached FT601 bridges, or "No Vornhal USB3xx
// devices found."; cut to maxAltSerNumsListLen - 1 characters and terminated.
// A device list that cannot be built gives "Error creating the device list."
// and -3100 - status.
int GetUsb3xxDevSerNums(int maxAltSerNumsListLen, char* pAltSerNumsList);
// TRUE when pSerialNum occurs in the serial-number list; the ids are not used.
BOOL IsUsb3DevicePresent(uint16_t vendorId, uint16_t productId, const char* pSerialNum);
// Stores pipeType in the entry (nothing reads it). 0 or -3233.
int SetPipeType(VHL_USB_HANDLE EUHandle, int pipeType);
// Writes the device list to the timing log.
void DisplayUsb3xxDevInfo(void);
// Fills the table of vendor status names that the traces print.
void Init_USB3xx_Error_Text(void);
void NOp(void);
// Fills the entry's table of pipe ids and packet sizes. 0 or -3233.
int GetEP(VHL_USB_HANDLE EUHandle);

#ifdef __cplusplus
}
#endif

#endif
