// Device registry: /etc/VornhalDevices.ini holds one section "DEV<n>" per
// device number, telling whether the device is a remote box and how to reach
// it. The file is prepared by an outside tool; the library only reads it.
#ifndef VHL_LINUXREGTOOLS_H
#define VHL_LINUXREGTOOLS_H

#include "WinTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    CONNECT_TYPE_NONE = 0,
    CONNECT_TYPE_NET = 1,
    CONNECT_TYPE_USB = 2,
    CONNECT_TYPE_USB2XX = CONNECT_TYPE_USB,
    CONNECT_TYPE_USB3XX = 3
} ConnectionType;

// Every query opens and parses the file, reads one key of section
// "DEV<deviceNumber>" and closes the file again. Text outputs of the typed
// queries are 255-character fields.
int GetRegVal_SZ(int deviceNumber, const char* pValName, int valValSz_Size, char* pValVal_SZ);
int GetRegVal_DWORD(int deviceNumber, const char* pValName, DWORD* pValVal_DWORD);

BOOL IsRemoteDevice(int deviceNumber);
BOOL IsDeviceKeyExist(int deviceNumber);
int GetConnectionType(int deviceNumber, ConnectionType* pRimoType);
int GetDeviceTypeReg(int deviceNumber, char* pDeviceType);
int GetNetInfo(int deviceNumber, char* pMacAddress, char* pIpAddress, WORD* pUdpPort);
int GetNetInfoEx(int deviceNumber, char* pMacAddress, char* pIpAddress, WORD* pUdpPort, WORD* pHostUdpPort);
int GetUsbInfo(int deviceNumber, char* pVendorId, char* pProductId, char* pSerialNum);
BOOL IsDebugModuleEnabled(int deviceNumber, int moduleNumber);
BOOL IsDebugDeviceEnabled(int deviceNumber);

// The registry is never written; these do nothing and return 0.
int SetRegVal_SZ(int deviceNumber, const char* pValName, const char* pValVal_SZ);
int SetRegVal_DWORD(int deviceNumber, const char* pValName, DWORD valVal_DWORD);
int GetSharedUsbInfo(int deviceNumber, char* pSharedGuid, WORD* pSharedUdpPort);
int SetSharedUsbInfo(int deviceNumber, const char* pSharedGuid, WORD sharedUdpPort);

BOOL OpenIniFile(const char* name);
void CloseIniFile(void);

#ifdef __cplusplus
}
#endif

#endif
