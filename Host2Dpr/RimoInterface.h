// Management of one Rimo remote box: CRIMOInterface connects to the box by
// registry device number, USB serial number or IP address and UDP port over
// a data channel of its own (never the b2drm slot table), reads and writes
// words, bytes and word buffers of the box's memory by module and offset,
// and on module 4, the box's global register block, reads and programs its
// network settings and reads its identity, revisions, status, battery and
// power state. The USB device listing and cable queries ask the two USB
// shim libraries and need no connection.
//
// Results are eRimoStatus values: 0 or a negative remote-access error code.
// One object is used from one thread at a time.
#ifndef VHL_RIMOINTERFACE_H
#define VHL_RIMOINTERFACE_H

#include "Host2Dpr.h"
#include "LinuxRegTools.h"
#include "WinTypes.h"
#include "tarnglobalregs.h"

typedef int eRimoStatus;

enum eRimoUDPport {
    enInvalidPort = 0,
    en1553UDPport = 0x1553,
    en429UDPport = 0x429,
    enGorlIIport = 10000,
    enRimo2port = 10000
};

enum eRimoProtocol { enInvalidProtocol = 0, en1553Protocol = 0x1553, en429Protocol = 0x429 };

enum eUsbConnector { enInvalidConnector = 0, enUsbPowerConnector = 'P', enUsbDataConnector = 'C' };

enum eRimoDeviceType {
    enVhl1553RimoQz = 0,
    enVhl1553RRimoQz = 1,
    enKor429RimoZel = 2,
    enVhlBrisGorlII = 3,
    enVhl1553UsbQz = 4,
    enVhlRimo2 = 5,
    enVhlQeln2 = 6
};

// Interpretation of the power-status word: each flag is TRUE when its bit
// is clear.
typedef struct {
    bool flag_PowerPortHasPower;
    bool flag_PowerPortExceedsSafeCurrent;
    bool flag_PowerPortExceedsSafeChargerCurrent;
    bool flag_PowerPortExceedsSafePcUsbCurrent;
    bool flag_CommPortEnumerated;
    bool flag_CommPortHasPower;
    bool flag_CommPortExceedsSafeCurrent;
    bool flag_CommPortSuspended;
    bool flag_BatteryInstalled;
} t_RimoPowerFlags;

// Buffer sizes the callers provide.
#define RIMO_REG_FIELD_SIZE 255     // each text of the registry wrappers
#define RIMO_CONNECT_TYPE_SIZE 7    // GetRegConnectType
#define RIMO_ERROR_MSG_SIZE 256     // GetLastH2DErrorMsg_Rimo
#define RIMO_IP_TEXT_SIZE 16        // GetNetInfo_Rimo address text
#define RIMO_MAC_TEXT_SIZE 18       // GetNetInfo_Rimo MAC text
#define RIMO_SERIAL_STRING_SIZE 15  // serial-number strings
#define RIMO_SERIAL_LIST_SIZE 45    // ListAllUsbDeviceSerialNums_Rimo, at least

// The debug file that channels of debugging objects log their errors to.
#define RIMO_CHANNEL_LOG_NAME "RimoInterface_HostToRemoteDataChannel.log"

struct t_RimoAccessText;  // wording of an access's debug line

class CRIMOInterface {
public:
    CRIMOInterface();
    ~CRIMOInterface();
    CRIMOInterface(const CRIMOInterface&) = delete;
    CRIMOInterface& operator=(const CRIMOInterface&) = delete;

    // Connecting first closes an open connection. The serial and IP texts
    // are kept in 20-character members: longer texts are refused
    // (-3288, -3291), as is an IP text that is not four decimal numbers
    // 0 to 255 or is 0.0.0.0 (-3291), before any socket is opened.
    eRimoStatus DevConnect_Rimo(int deviceNumber);
    eRimoStatus USBConnect_Rimo(char* pSerialNumUSB);
    eRimoStatus NETConnect_Rimo(char* pIPAddr, eRimoUDPport RimoUDPport);
    // Always 0; also turns this object's debugging off, leaving the shared
    // debug stream open for the other objects.
    eRimoStatus Disconnect_Rimo();

    // Memory of module moduleNum (4: the global register block) at byte
    // offset; -3235 without a connection, else the channel's result.
    eRimoStatus PeekWORD_Rimo(int moduleNum, DWORD_PTR offset, WORD* pData);
    eRimoStatus PokeWORD_Rimo(int moduleNum, DWORD_PTR offset, WORD data);
    eRimoStatus PeekBYTE_Rimo(int moduleNum, DWORD_PTR offset, BYTE* pData);
    eRimoStatus PokeBYTE_Rimo(int moduleNum, DWORD_PTR offset, BYTE data);
    eRimoStatus PeekWORDBuffer_Rimo(int moduleNum, WORD size, DWORD_PTR offset, WORD* pData);
    eRimoStatus PokeWORDBuffer_Rimo(int moduleNum, WORD size, DWORD_PTR offset, WORD* pData);

    eRimoStatus GetThisConnectionType_Rimo(ConnectionType* pRimoType);
    // pErrorMsg: RIMO_ERROR_MSG_SIZE bytes.
    void GetLastH2DErrorMsg_Rimo(char* pErrorMsg);

    // Debug lines go to the named file (standard output when it cannot be
    // opened, or is open already), one file for the whole process. Only a
    // stop closes it: the stop of an object whose debugging is on.
    void RimoStartDebug(const char* pDebugFileName);
    void RimoStopDebug();

    // Registry queries, TRUE when the query succeeded. Every text buffer
    // holds RIMO_REG_FIELD_SIZE bytes (RIMO_CONNECT_TYPE_SIZE for the
    // connection type); a null buffer gives FALSE.
    bool GetRegDeviceType(int deviceNumber, char* pDeviceType);
    bool GetRegConnectType(int deviceNumber, char* pConnectType);
    bool GetRegNetInfo(int deviceNumber, char* pMacAddress, char* pIpAddress, WORD* pUdpPort);
    bool GetRegNetInfoEx(int deviceNumber, char* pMacAddress, char* pIpAddress, WORD* pUdpPort,
                         WORD* pHostUdpPort);
    bool GetRegUsbInfo(int deviceNumber, char* pVendorId, char* pProductId, char* pSerialNum);

    // Network settings: RIMO_IP_TEXT_SIZE and RIMO_MAC_TEXT_SIZE bytes; the
    // port output is always enInvalidPort. SetNetInfo_Rimo takes a dotted
    // address of four numbers 0 to 255 (-3262) and a MAC address of six
    // hexadecimal numbers 0 to FF joined by ':' or '-' (-3263), checked
    // before anything is written, and programs them into the box: -3264
    // when the box is not ready or stays busy for 5 s, -3265 when it
    // reports a failure, or the code of a failed access.
    eRimoStatus GetNetInfo_Rimo(char* pIPAddr, char* pMACAddr, eRimoUDPport* pRimoUDPport);
    eRimoStatus SetNetInfo_Rimo(char* pIPAddr, char* pMACAddr);

    eRimoStatus GetVhlSerialNumber_Rimo(WORD* pVhlSerialNum);
    // pVhlSerialNumStr: RIMO_SERIAL_STRING_SIZE bytes.
    eRimoStatus GetVhlSerialNumberStr_Rimo(char* pVhlSerialNumStr);
    eRimoStatus VhlSerNumToUsbSerString(WORD vhlSerialNum, eUsbConnector rimoUsbConnector,
                                        eRimoProtocol rimoProtocol, char* pUsbSerialString);
    eRimoStatus VhlSerNumToUsbSerString(WORD vhlSerialNum, eUsbConnector rimoUsbConnector,
                                        eRimoDeviceType rimoDeviceType, char* pUsbSerialString);

    eRimoStatus GetFirmwareRev_Rimo(WORD* pFWrevMajor, WORD* pFWrevMinor);
    eRimoStatus GetHardwareRev_Rimo(WORD* pHWrevMajor, WORD* pHWrevMinor);
    eRimoStatus GetDebugLevel_Rimo(WORD* pDebugLevel);
    eRimoStatus SetDebugLevel_Rimo(WORD debugLevel);
    eRimoStatus GetRIMOstatus_Rimo(WORD* pRIMOstatus);

    // FALSE without a connection or when the read fails.
    bool IsBatteryInstalled_Rimo();
    // pRimoPowerFlags may be null; after a failed read the flags are all FALSE.
    eRimoStatus GetRimoBatteryStatus_Rimo(t_BatteryInfo* pRimoBatteryStatus, t_RimoPowerFlags* pRimoPowerFlags);
    eRimoStatus GetRimoPowerFlags_Rimo(t_RimoPowerFlags* pRimoPowerFlags);

    // Attached USB boxes; no connection needed.
    eRimoStatus HowManyUsbDevicesPresent_Rimo(int* numUsb2xxDevices, int* numUsb3xxDevices);
    // pSerialNums: maxSerialNumsLen bytes (RIMO_SERIAL_LIST_SIZE or more);
    // a length of 0 writes nothing.
    eRimoStatus ListAllUsbDeviceSerialNums_Rimo(unsigned maxSerialNumsLen, char* pSerialNums);
    bool isAnyDataUsbCableConnected();
    bool isMoreThanOneRimoUsbDevice();
    bool isThisDataUsbCableConnected();

private:
    void InterpretRimoPowerFlags_RIMO(WORD powerStatus, t_RimoPowerFlags* pRimoPowerFlags);

    // The channel of a connect, handed to mTakeChannel.
    eRimoStatus mConnectUsb(bool usb3, WORD vendorId, WORD productId, const char* pSerial, const char* pModel,
                            const char* pWhere);
    eRimoStatus mConnectNet(const char* pIPAddr, WORD port, const char* pWhere);
    // Keeps a ready channel; otherwise writes the failure lines, deletes it
    // and returns `failure`.
    eRimoStatus mTakeChannel(CHost2Dpr* pChannel, eRimoStatus failure, const char* pKind, const char* pWhere);
    // Debug output: one flushed line, only while debugging.
    void mDebugLine(const char* pFormat, ...) __attribute__((format(printf, 2, 3)));
    // The line of a memory access; returns its result.
    eRimoStatus mLogAccess(const t_RimoAccessText& text, int moduleNum, const char* pTail);
    // The same for a single register: its offset and the value read or written.
    eRimoStatus mLogValueAccess(const t_RimoAccessText& text, int moduleNum, unsigned offset, unsigned value);
    // A register operation's error line when debugging; returns the result.
    eRimoStatus mRegisterError(const char* pPrefix, eRimoStatus result);
    // Reads Status until it leaves RUNNING, for a bounded time.
    eRimoStatus mAwaitProgramming(WORD* pStatus);

    // Kept for the class layout; nothing reads it.
    [[maybe_unused]] t_globalRegsTarn* mpRimoModuleFour;
    int mDeviceNum;
    ConnectionType mTypeOfConnection;
    char mSerialNumUSB[20];
    char mIPAddr[20];
    eRimoUDPport mRimoUDPport;
    bool mDebugOn;
    bool mConnected;
    CCriticalSectionSynchronization mExclusiveDisconnect;
    CHost2Dpr* mpHostToDeviceRawMemory;
};

#endif
