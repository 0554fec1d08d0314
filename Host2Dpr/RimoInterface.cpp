// Box management over one data channel of the object's own.
#include "RimoInterface.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

#include "FileNoFollowBuf.h"
#include "Host2Dpr_Error.h"
#include "LinuxNicHost2Dpr.h"
#include "UsbChannelSupport.h"
#include "UsbFtd2xx.h"
#include "UsbFtd3xx.h"
#include "rimousb2.h"
#include "rimousb3.h"
#include "vhltarn.h"

// Opens one channel to a box over USB or UDP and turns register reads and writes on it into
// settings, revisions, battery state and serial texts. The three connect methods gather an address
// or USB ids and meet in mTakeChannel, which keeps or deletes the new channel. Register calls go
// through the Peek and Poke methods, whose status is the channel's last error, so a connect must
// succeed before they do anything. Debug lines go to one stream shared by the whole process, while
// each object has its own switch. Serial-number texts and the USB lists work without a connection,
// except where the box itself is asked.
struct t_RimoAccessText {
    const char* name;
    const char* done;    // after "Info: "
    const char* failed;  // after "Error: Failed to "
};

namespace {

// One debug file for the whole process, opened without following a link;
// RimoInterfaceLog is where lines go.
RimoLogFileBuf RimoInterfaceLogFileBuffer;
std::ostream RimoInterfaceLogFileStream(&RimoInterfaceLogFileBuffer);
// Null until some object starts debugging and again after RimoStopDebug; mDebugLine tests it
// before writing, so a line without a destination is dropped.
std::ostream* RimoInterfaceLog = nullptr;

// Offset in bytes of a field within the global register block. A nested member such as
// BatteryInfo.powerStatus works too. The layout of t_globalRegsTarn is thus the register map
// itself: moving a field changes which register is accessed.
#define REG(field) static_cast<unsigned>(offsetof(t_globalRegsTarn, field))

// Module number that addresses the global registers; it goes with the offsets made by REG.
constexpr int kGlobalRegs = 4;
// These ids serve USBConnect_Rimo, which is given just a serial number. DevConnect_Rimo takes its
// ids from the registry instead.
constexpr WORD kRimoVendorId = 0x0403;
constexpr WORD kRimoProductId = 0x6010;
// Holds a 255-character registry field and its terminator. The registry queries are given no
// buffer size, so a smaller array would be overrun by a long entry.
constexpr size_t kRegText = 256;
constexpr int kErrorTextLen = 255;
constexpr int kAdditionalInfoLen = 512;
// The upper half of the low status byte tells a failed programming. For example 0xE3 & 0xF0 is
// 0xE0, a failure, while 0x13 & 0xF0 is 0x10 and passes.
constexpr WORD kStatusErrorMask = 0xF0;
constexpr WORD kStatusError = 0xE0;
// Longer than any programming of the settings takes.
constexpr auto kProgrammingTimeLimit = std::chrono::seconds(5);
constexpr unsigned kShimListSize = 260;
// Room for two shim lists of 260 bytes each.
constexpr size_t kCompositeSize = 520;

// The USB2xx and USB3xx texts below are compared whole with what the shims return, so they must
// match those letter for letter; otherwise a not-found message would be listed as a serial number.
const char* const kNotFoundAll = "No Vornhal USB (2xx or 3xx) devices found.";
const char* const kNotFoundUsb2 = "No Vornhal USB2xx devices found.";
const char* const kNotFoundUsb3 = "No Vornhal USB3xx devices found.";

const t_RimoAccessText kPeekWord = {"PeekWORD_Rimo", "Read WORD from", "read WORD from"};
const t_RimoAccessText kPokeWord = {"PokeWORD_Rimo", "Wrote WORD to", "write WORD to"};
const t_RimoAccessText kPeekByte = {"PeekBYTE_Rimo", "Read BYTE from", "read BYTE from"};
const t_RimoAccessText kPokeByte = {"PokeBYTE_Rimo", "Wrote BYTE to", "write BYTE to"};
const t_RimoAccessText kPeekBuffer = {"PeekWORDBuffer_Rimo", "Read WORD buffer from", "read WORD buffer from"};
const t_RimoAccessText kPokeBuffer = {"PokeWORDBuffer_Rimo", "Wrote WORD buffer to", "write WORD buffer to"};
const t_RimoAccessText kBattery = {"GetRimoBatteryStatus_Rimo", "Read Battery Info from", "read Battery Info from"};

// Stands in when a serial number matches no known prefix; the connect is still tried with this
// model name.
const char* const kModelUnknown = "VHL-Unknown";

// USB models by the first characters of a box's serial number.
struct SerialModel {
    const char* prefix;
    const char* model;
};
// No prefix here is the start of another, so the order of rows does not matter. CVHL15530 and
// CVHL15531 differ in their ninth character, and a shorter prefix such as CVHL1553 would catch
// both.
const SerialModel kSerialModels[] = {
    {"CVHL15530", vhlusb::kModelRimoQz},    {"CVHL0429", vhlusb::kModelRimoZel},
    {"CVHLBris", vhlusb::kModelGorl},       {"CVHL15531", vhlusb::kModel1553UsbQz},
    {"CVHLRIMO2", vhlusb::kModelRimo2},
};

// Serial-number strings by device type; the 1553 USB device's strings carry
// the prefix that USBConnect_Rimo takes for its model.
struct SerialFormat {
    const char* format;
    // True when the format begins with %c for the connector letter. It decides how many arguments
    // are passed to snprintf, so it must agree with the format beside it.
    bool letter;
};
// Indexed by the numeric value of eRimoDeviceType, so the rows must stay in the order of that
// enumeration, and a new device type needs its row at the matching place.
const SerialFormat kSerialFormats[] = {
    {"%cVHL15530%05u", true}, {"%05u", false}, {"%cVHL04290%05u", true}, {"%cVHLBris0%05u", true},
    {"%cVHL15531%05u", true}, {"%cVHLRIMO2%05u", true}, {"%05u", false},
};

// Box models by board type, some told apart by the type of module 0.
constexpr int kAnyModule = -1;
// One row per board type and, where the board type alone does not settle the model, per type of
// module 0. Rows with kAnyModule match on the board type alone.
struct BoardModel {
    WORD boardType;
    int moduleType;
    eRimoDeviceType deviceType;
};
const BoardModel kBoardModels[] = {
    {VHL_BRDTYPE_RIMO, VHLTARN_MODTYPE_QZ, enVhl1553RimoQz},   {VHL_BRDTYPE_RIMO, VHLTARN_MODTYPE_ZEL, enKor429RimoZel},
    {VHL_BRDTYPE_QELN, VHLTARN_MODTYPE_QZ, enVhl1553RRimoQz},  {VHL_BRDTYPE_GORL, kAnyModule, enVhlBrisGorlII},
    {VHL_BRDTYPE_USB_INLINE, kAnyModule, enVhl1553UsbQz},      {VHL_BRDTYPE_RIMO2, kAnyModule, enVhlRimo2},
    {VHL_BRDTYPE_QELN2, kAnyModule, enVhlQeln2},
};

// The power-status bits; each flag is TRUE when its bit is clear.
struct PowerBit {
    WORD mask;
    // Pointer to the member to set, so that one loop can fill the flags from the table.
    bool t_RimoPowerFlags::*flag;
};
const PowerBit kPowerBits[] = {
    {POWERSTATUS_POWERPORT_HASPOWER_FLAG, &t_RimoPowerFlags::flag_PowerPortHasPower},
    {POWERSTATUS_POWERPORT_EXCEEDSSAFECURRENT_FLAG, &t_RimoPowerFlags::flag_PowerPortExceedsSafeCurrent},
    {POWERSTATUS_POWERPORT_EXCEEDSSAFECHARGERCURRENT_FLAG, &t_RimoPowerFlags::flag_PowerPortExceedsSafeChargerCurrent},
    {POWERSTATUS_POWERPORT_EXCEEDSSAFEPCUSBCURRENT_FLAG, &t_RimoPowerFlags::flag_PowerPortExceedsSafePcUsbCurrent},
    {POWERSTATUS_COMMPORT_ENUMERATED_FLAG, &t_RimoPowerFlags::flag_CommPortEnumerated},
    {POWERSTATUS_COMMPORT_HASPOWER_FLAG, &t_RimoPowerFlags::flag_CommPortHasPower},
    {POWERSTATUS_COMMPORT_EXCEEDSSAFECURRENT_FLAG, &t_RimoPowerFlags::flag_CommPortExceedsSafeCurrent},
    {POWERSTATUS_COMMPORT_SUSPENDED_FLAG, &t_RimoPowerFlags::flag_CommPortSuspended},
    {POWERSTATUS_BATTERY_INSTALLED_FLAG, &t_RimoPowerFlags::flag_BatteryInstalled},
};

// The battery bit reads like the other power bits: clear when a battery is in.
bool BatteryInstalled(WORD powerStatus) { return (powerStatus & POWERSTATUS_BATTERY_INSTALLED_FLAG) == 0; }

// Copies text that fits a 20-character member; false for text that does not.
bool CopyMember(char (&member)[20], const char* text) {
    // At most 19 characters fit beside the terminator. The length is tested before the member is
    // touched, so refused text leaves the old contents in place.
    if (text == nullptr || std::strlen(text) >= sizeof member) return false;
    std::memset(member, 0, sizeof member);
    std::memcpy(member, text, std::strlen(text));
    return true;
}

// A hexadecimal id text of the registry; text that does not convert is 0.
WORD HexId(const char* text) {
    unsigned value = 0;
    // The text is read as hexadecimal with or without a 0x prefix: both "0403" and "0x0403" give
    // 0x0403. The cast below keeps the low 16 bits, so "10000" also ends as 0, which
    // DevConnect_Rimo treats as missing.
    if (std::sscanf(text, "%x", &value) != 1) value = 0;
    return static_cast<WORD>(value);
}

// Six numbers of one or two hexadecimal digits joined all by ':' or all by
// '-', nothing else.
bool ParseMac(const char* text, BYTE (&mac)[6]) {
    if (text == nullptr) return false;
    const char* p = text;
    char separator = 0;
    for (int part = 0; part < 6; ++part) {
        if (part > 0) {
            if (separator == 0 && (*p == ':' || *p == '-')) separator = *p;
            if (*p++ != separator) return false;
        }
        unsigned value = 0;
        int digits = 0;
        // Takes one or two digits, so "5" and "05" both give 5 and "1a" gives 1 * 16 + 10 = 26. A
        // third digit is left for the separator test of the next part, or for the final end test,
        // and fails there.
        for (; digits < 2 && std::isxdigit(static_cast<unsigned char>(*p)); ++p, ++digits)
            value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(*p))
                                                           ? *p - '0'
                                                           : std::tolower(static_cast<unsigned char>(*p)) - 'a' + 10);
        if (digits == 0) return false;
        mac[part] = static_cast<BYTE>(value);
    }
    // Anything left after the sixth number, such as a seventh part or a trailing blank, makes the
    // text invalid.
    return *p == '\0';
}

}  // namespace

// ---------------------------------------------------------------------------
// USB: channels and the two shims

namespace {

struct UsbCounts {
    int usb2 = 0;
    int usb3 = 0;
};

UsbCounts CountUsbBoxes() {
    // Both counts start at 0 and the results of the two queries are dropped, so a query that
    // writes nothing counts as no boxes.
    UsbCounts n;
    HowManyUsb2xxDevicesPresent(&n.usb2);
    HowManyUsb3xxDevicesPresent(&n.usb3);
    return n;
}

// The channels take their texts as writable bytes but only copy them, cut
// to 255 characters.
CHost2Dpr* NewUsbChannel(bool usb3, WORD vendorId, WORD productId, const char* serial, const char* model) {
    BYTE* serialText = reinterpret_cast<BYTE*>(const_cast<char*>(serial));
    BYTE* modelText = reinterpret_cast<BYTE*>(const_cast<char*>(model));
    // The caller owns the new channel; mConnectUsb passes it straight on to mTakeChannel, which
    // either keeps or deletes it.
    if (usb3) return new CUsbFtd3xx(vendorId, productId, serialText, modelText, 'A');
    return new CUsbFtd2xx(vendorId, productId, serialText, modelText, 'A');
}

// The model of the single attached USB 2 box, or null for none known.
const char* SingleUsb2Model() {
    // The first table entry that reports exactly one box present decides the model.
    for (const vhlusb::Usb2Model& m : vhlusb::kUsb2Models)
        if (m.exactlyOnePresent()) return m.model;
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and connection

CRIMOInterface::CRIMOInterface()
    : mpRimoModuleFour(nullptr),
      mDeviceNum(-1),
      mTypeOfConnection(CONNECT_TYPE_NONE),
      mSerialNumUSB{},
      mIPAddr{},
      mRimoUDPport(enInvalidPort),
      mDebugOn(false),
      mConnected(false),
      mpHostToDeviceRawMemory(nullptr) {}

// Deletes the channel if there is one. The debug stream stays open, because it may still serve
// other objects.
CRIMOInterface::~CRIMOInterface() { Disconnect_Rimo(); }

// Nothing is opened until the registry data is complete. An attempt that fails on the way can
// leave mDeviceNum and mTypeOfConnection filled in, so mConnected alone tells whether a channel
// exists.
eRimoStatus CRIMOInterface::DevConnect_Rimo(int deviceNumber) {
    if (mConnected) Disconnect_Rimo();
    mDeviceNum = deviceNumber;
    if (!IsRemoteDevice(deviceNumber)) return eDeviceNotListedAsRimo;
    if (int rc = GetConnectionType(deviceNumber, &mTypeOfConnection)) return rc;
    // A missing DeviceType leaves the model empty; the connect goes on.
    char model[kRegText] = {};
    GetDeviceTypeReg(deviceNumber, model);

    // Text for debug lines only. Two registry fields of 255 characters and the words around them
    // can exceed its 512 bytes; snprintf then cuts the text, which does not affect the connection.
    char where[kRegText * 2];
    switch (mTypeOfConnection) {
    case CONNECT_TYPE_USB:
    case CONNECT_TYPE_USB3XX: {
        char vendor[kRegText] = {};
        char product[kRegText] = {};
        char serial[kRegText] = {};
        if (int rc = GetUsbInfo(deviceNumber, vendor, product, serial)) return rc;
        const WORD vendorId = HexId(vendor);
        const WORD productId = HexId(product);
        // Id text that is not hexadecimal has become 0 in HexId, so it is reported as missing data
        // just like an absent id.
        if (vendorId == 0 || productId == 0 || serial[0] == '\0') return eMissingUsbRegData;
        std::snprintf(where, sizeof where, "[VID=%s, PID=%s] on deviceNum [%d]", vendor, product, deviceNumber);
        return mConnectUsb(mTypeOfConnection == CONNECT_TYPE_USB3XX, vendorId, productId, serial, model, where);
    }
    case CONNECT_TYPE_NET: {
        char mac[kRegText] = {};
        char ip[kRegText] = {};
        WORD port = 0;
        WORD hostPort = 0;
        if (int rc = GetNetInfoEx(deviceNumber, mac, ip, &port, &hostPort)) return rc;
        // Tests only for missing values. Whether the text is a usable address is settled in
        // mConnectNet, which answers with eNetRimoDeviceNotFound instead of the missing-data code.
        if (ip[0] == '\0' || port == 0) return eMissingNetRegData;
        std::snprintf(where, sizeof where, "[IP=%s, UDP Port=%u] on deviceNum [%d]", ip, port, deviceNumber);
        return mConnectNet(ip, port, where);
    }
    default:
        // Reached by CONNECT_TYPE_NONE and by registry values for which there is no channel class.
        return eInvalidRimoConnectType;
    }
}

// Accepts a serial number of up to 19 characters, or "*" for the one attached box. Null or longer
// text is reported as a device not found, after any earlier connection has already been closed.
eRimoStatus CRIMOInterface::USBConnect_Rimo(char* pSerialNumUSB) {
    if (mConnected) Disconnect_Rimo();
    if (!CopyMember(mSerialNumUSB, pSerialNumUSB)) return eUsbRimoDeviceNotFound;

    const char* model = kModelUnknown;
    if (std::strcmp(pSerialNumUSB, "*") == 0) {
        const UsbCounts n = CountUsbBoxes();
        // With "*" the choice must be unambiguous over both kinds together: one USB2xx and one
        // USB3xx box make 2 and are refused. With exactly one box, a USB2xx model must still be
        // looked up, and an unknown one leaves model null and ends below.
        if (n.usb2 + n.usb3 > 1) return eUsbRimoDeviceNotFound;
        if (n.usb2 == 1) model = SingleUsb2Model();
        else if (n.usb3 == 1) model = vhlusb::kModelRimo2;
        else model = nullptr;
        if (model == nullptr) return eUsbRimoDeviceNotFound;
    } else {
        for (const SerialModel& m : kSerialModels) {
            // Compares only the length of the prefix, so "CVHL0429000042" matches "CVHL0429" and
            // whatever digits follow do not matter.
            if (std::strncmp(pSerialNumUSB, m.prefix, std::strlen(m.prefix)) == 0) {
                model = m.model;
                break;
            }
        }
    }
    // The model text chooses the channel class: one that begins with kModelRimo2 gets the USB3xx
    // channel and any other the USB2xx channel.
    const bool usb3 = std::strncmp(model, vhlusb::kModelRimo2, std::strlen(vhlusb::kModelRimo2)) == 0;
    mTypeOfConnection = usb3 ? CONNECT_TYPE_USB3XX : CONNECT_TYPE_USB2XX;
    char where[64];
    // Always fits: the fixed text takes 27 characters and CopyMember has limited the serial number
    // to 19, which makes 46 of the 63 available.
    std::snprintf(where, sizeof where, "(having USB Serial Number=%s)", pSerialNumUSB);
    return mConnectUsb(usb3, kRimoVendorId, kRimoProductId, pSerialNumUSB, model, where);
}

eRimoStatus CRIMOInterface::NETConnect_Rimo(char* pIPAddr, eRimoUDPport RimoUDPport) {
    if (mConnected) Disconnect_Rimo();
    mRimoUDPport = RimoUDPport;
    // The longest dotted quad has 15 characters, so the 20-byte member is no limit for a valid
    // address. The form of the text is checked later, in mConnectNet.
    if (!CopyMember(mIPAddr, pIPAddr)) return eNetRimoDeviceNotFound;
    mTypeOfConnection = CONNECT_TYPE_NET;
    const WORD port = static_cast<WORD>(RimoUDPport);
    char where[64];
    std::snprintf(where, sizeof where, "[IP=%s, UDP Port=%u]", pIPAddr, port);
    return mConnectNet(pIPAddr, port, where);
}

eRimoStatus CRIMOInterface::mConnectUsb(bool usb3, WORD vendorId, WORD productId, const char* pSerial,
                                        const char* pModel, const char* pWhere) {
    CHost2Dpr* channel = NewUsbChannel(usb3, vendorId, productId, pSerial, pModel);
    return mTakeChannel(channel, eUsbRimoDeviceNotFound, "USB", pWhere);
}

// Address 0 would take replies from any sender, so only a plain box address
// opens a channel.
eRimoStatus CRIMOInterface::mConnectNet(const char* pIPAddr, WORD port, const char* pWhere) {
    unsigned address = 0;
    // IP_Str2UI refuses malformed text itself, but four zeros are a well-formed quad and convert
    // successfully, which is why the value is tested as well as the result.
    if (IP_Str2UI(pIPAddr, &address) != eSuccessfulCompletion || address == 0) {
        mDebugLine("Failed to initialize NET Data-Channel connection %s because: errorNum=%d %s", pWhere,
                   eNet_InvalidIpAddr, Print_Error_RIMO(eNet_InvalidIpAddr));
        return eNetRimoDeviceNotFound;
    }
    return mTakeChannel(new CLinuxNicHost2Dpr(pIPAddr, port, "0.0.0.0", 0), eNetRimoDeviceNotFound, "NET",
                        pWhere);
}

// Takes ownership of pChannel in both outcomes: a working channel becomes mpHostToDeviceRawMemory,
// a failed one is deleted. The caller's failure code is returned in place of the channel's own
// error, which appears only in the debug log. The member is overwritten without a delete, so an
// earlier channel must be disconnected first, as the connect methods do.
eRimoStatus CRIMOInterface::mTakeChannel(CHost2Dpr* pChannel, eRimoStatus failure, const char* pKind,
                                         const char* pWhere) {
    if (!*pChannel) {
        // The error code and texts live in the channel object, so they must be fetched before the
        // delete below.
        const int code = pChannel->GetLastError();
        char text[kErrorTextLen + 1] = {};
        pChannel->GetErrorString(code, kErrorTextLen, text);
        mDebugLine("Failed to initialize %s Data-Channel connection %s because: errorNum=%d %s", pKind, pWhere, code,
                   text);
        if (failure == eNetRimoDeviceNotFound) mDebugLine("MAKE SURE YOUR FIREWALL IS OFF !!!!!");
        if (failure == eUsbRimoDeviceNotFound && code == vhlusb::kDeviceNotFound) {
            char info[kAdditionalInfoLen + 1] = {};
            pChannel->GetLastErrorAdditionalDbgInfo(kAdditionalInfoLen, info);
            mDebugLine("b2drm: b2drmInitRemoteAccessToDevice Additional error info: %s", info);
        }
        delete pChannel;
        return failure;
    }
    mpHostToDeviceRawMemory = pChannel;
    mConnected = true;
    // Covers RimoStartDebug having been called before the connect; when it is called afterwards,
    // it turns on the channel's log itself.
    if (mDebugOn) mpHostToDeviceRawMemory->EnableErrorLog(RIMO_CHANNEL_LOG_NAME);
    return eSuccessfulCompletion;
}

// Can be called without a connection; it then only resets the members. The connection data is
// cleared so that nothing of the old box shows up after a later failed connect.
eRimoStatus CRIMOInterface::Disconnect_Rimo() {
    if (mConnected) {
        mExclusiveDisconnect.Lock();
        delete mpHostToDeviceRawMemory;
        // Cleared before the lock is released, so the next holder of the lock finds null, and
        // deleting null does nothing.
        mpHostToDeviceRawMemory = nullptr;
        mExclusiveDisconnect.Unlock();
    }
    // The debug stream is the process's, and other objects may be writing to
    // it: only RimoStopDebug closes it.
    mDebugOn = false;
    mDeviceNum = -1;
    mTypeOfConnection = CONNECT_TYPE_NONE;
    mRimoUDPport = enInvalidPort;
    std::memset(mSerialNumUSB, 0, sizeof mSerialNumUSB);
    std::memset(mIPAddr, 0, sizeof mIPAddr);
    mConnected = false;
    return eSuccessfulCompletion;
}

// ---------------------------------------------------------------------------
// Memory accesses

void CRIMOInterface::mDebugLine(const char* pFormat, ...) {
    // Both conditions matter: this object's debugging must be on, and the process must still have
    // a stream, which another object's RimoStopDebug can take away.
    if (!mDebugOn || RimoInterfaceLog == nullptr) return;
    char line[1024];
    va_list args;
    va_start(args, pFormat);
    // Lines beyond 1023 characters are cut, not wrapped.
    std::vsnprintf(line, sizeof line, pFormat, args);
    va_end(args);
    *RimoInterfaceLog << line << '\n';
    // Flushed line by line, so the lines already written are not left in the stream's buffer if
    // the program ends abnormally.
    RimoInterfaceLog->flush();
}

// Must directly follow the access it reports, since it reads the channel's last error and another
// channel call could replace that. The format opens the bracket and pTail closes it: a word read
// on module 4 with the tail ", offset 0x10] = 0x5" logs "[PeekWORD_Rimo] Info: Read WORD from
// [module 4, offset 0x10] = 0x5". The returned code is the status of the access itself.
eRimoStatus CRIMOInterface::mLogAccess(const t_RimoAccessText& text, int moduleNum, const char* pTail) {
    const eRimoStatus result = mpHostToDeviceRawMemory->GetLastError();
    if (result == eSuccessfulCompletion)
        mDebugLine("[%s] Info: %s [module %d%s", text.name, text.done, moduleNum, pTail);
    else
        mDebugLine("[%s] Error: Failed to %s [module %d%s", text.name, text.failed, moduleNum, pTail);
    return result;
}

eRimoStatus CRIMOInterface::mLogValueAccess(const t_RimoAccessText& text, int moduleNum, unsigned offset,
                                            unsigned value) {
    char tail[64];
    // With two values of eight hexadecimal digits the tail has 33 characters, well within the
    // array.
    std::snprintf(tail, sizeof tail, ", offset 0x%X] = 0x%X", offset, value);
    return mLogAccess(text, moduleNum, tail);
}

// The value is stored whether or not the read succeeded, so callers must look at the status before
// using it. Without a connection pData is left untouched. The byte read below behaves the same
// way.
eRimoStatus CRIMOInterface::PeekWORD_Rimo(int moduleNum, DWORD_PTR offset, WORD* pData) {
    if (!mConnected) return eDeviceNotConnected;
    // The channel takes 32-bit offsets; the higher bits of a 64-bit DWORD_PTR are dropped here.
    const unsigned at = static_cast<unsigned>(offset);
    *pData = mpHostToDeviceRawMemory->ReadWordFromDpr(static_cast<WORD>(moduleNum), at);
    return mLogValueAccess(kPeekWord, moduleNum, at, *pData);
}

eRimoStatus CRIMOInterface::PokeWORD_Rimo(int moduleNum, DWORD_PTR offset, WORD data) {
    if (!mConnected) return eDeviceNotConnected;
    const unsigned at = static_cast<unsigned>(offset);
    mpHostToDeviceRawMemory->WriteWordToDpr(static_cast<WORD>(moduleNum), at, data);
    return mLogValueAccess(kPokeWord, moduleNum, at, data);
}

eRimoStatus CRIMOInterface::PeekBYTE_Rimo(int moduleNum, DWORD_PTR offset, BYTE* pData) {
    if (!mConnected) return eDeviceNotConnected;
    const unsigned at = static_cast<unsigned>(offset);
    *pData = mpHostToDeviceRawMemory->ReadByteFromDpr(static_cast<WORD>(moduleNum), at);
    return mLogValueAccess(kPeekByte, moduleNum, at, *pData);
}

eRimoStatus CRIMOInterface::PokeBYTE_Rimo(int moduleNum, DWORD_PTR offset, BYTE data) {
    if (!mConnected) return eDeviceNotConnected;
    const unsigned at = static_cast<unsigned>(offset);
    mpHostToDeviceRawMemory->WriteByteToDpr(static_cast<WORD>(moduleNum), at, data, false);
    return mLogValueAccess(kPokeByte, moduleNum, at, data);
}

// The size counts words, not bytes: GetNetInfo_Rimo asks for 2 to get the four bytes of an IP
// address. The logged line gives the start offset but no data.
eRimoStatus CRIMOInterface::PeekWORDBuffer_Rimo(int moduleNum, WORD size, DWORD_PTR offset, WORD* pData) {
    if (!mConnected) return eDeviceNotConnected;
    const unsigned at = static_cast<unsigned>(offset);
    mpHostToDeviceRawMemory->ReadWordBufferFromDpr(static_cast<WORD>(moduleNum), at, pData, size, 0);
    char tail[64];
    std::snprintf(tail, sizeof tail, ", beginning at offset 0x%X]", at);
    return mLogAccess(kPeekBuffer, moduleNum, tail);
}

eRimoStatus CRIMOInterface::PokeWORDBuffer_Rimo(int moduleNum, WORD size, DWORD_PTR offset, WORD* pData) {
    if (!mConnected) return eDeviceNotConnected;
    const unsigned at = static_cast<unsigned>(offset);
    mpHostToDeviceRawMemory->WriteWordBufferToDpr(static_cast<WORD>(moduleNum), at, pData, size, 0);
    char tail[64];
    std::snprintf(tail, sizeof tail, ", offset 0x%X]", at);
    return mLogAccess(kPokeBuffer, moduleNum, tail);
}

// The output is set to CONNECT_TYPE_NONE first, so it holds a defined value even when the call
// fails.
eRimoStatus CRIMOInterface::GetThisConnectionType_Rimo(ConnectionType* pRimoType) {
    *pRimoType = CONNECT_TYPE_NONE;
    if (!mConnected) return eDeviceNotConnected;
    *pRimoType = mTypeOfConnection;
    return eSuccessfulCompletion;
}

// Describes the channel's latest error, so it has to be called before another access replaces it.
// The buffer must hold RIMO_ERROR_MSG_SIZE characters. After a failed connect there is no channel
// left and the fixed text is returned.
void CRIMOInterface::GetLastH2DErrorMsg_Rimo(char* pErrorMsg) {
    if (pErrorMsg == nullptr) return;
    if (mpHostToDeviceRawMemory == nullptr)
        std::snprintf(pErrorMsg, RIMO_ERROR_MSG_SIZE, "%s", "<CHost2Dpr object does not exist>");
    else
        Get_Error_String_RIMO(mpHostToDeviceRawMemory->GetLastError(), kErrorTextLen, pErrorMsg);
}

// ---------------------------------------------------------------------------
// Debug log

void CRIMOInterface::RimoStartDebug(const char* pDebugFileName) {
    // A repeated start is ignored, even with another file name, until RimoStopDebug or
    // Disconnect_Rimo has cleared the flag.
    if (mDebugOn) return;
    mDebugOn = true;
    // The stream is one for the process: while another object holds it
    // open, this start fails and all lines go to standard output.
    bool opened = false;
    if (pDebugFileName != nullptr && !RimoInterfaceLogFileBuffer.IsOpen()) {
        // A stream keeps its error state from earlier writes and would silently discard all output
        // to the newly opened file unless that state is cleared.
        RimoInterfaceLogFileStream.clear();
        opened = RimoInterfaceLogFileBuffer.Open(pDebugFileName);
    }
    if (!opened) {
        std::fprintf(stderr, "RimoStartDebug: failed to open %s file\n", pDebugFileName ? pDebugFileName : "");
        // Changes the destination for the whole process, so lines of another object that is still
        // debugging move to standard output too.
        RimoInterfaceLog = &std::cout;
    } else {
        RimoInterfaceLog = &RimoInterfaceLogFileStream;
    }
    // Without a channel yet, mTakeChannel does this once the connect succeeds.
    if (mpHostToDeviceRawMemory != nullptr) mpHostToDeviceRawMemory->EnableErrorLog(RIMO_CHANNEL_LOG_NAME);
}

void CRIMOInterface::RimoStopDebug() {
    // Disconnect_Rimo also clears mDebugOn, after which this call returns without closing the
    // stream. To close the file, stop debugging before disconnecting.
    if (!mDebugOn) return;
    mDebugOn = false;
    RimoInterfaceLogFileBuffer.Close();
    RimoInterfaceLog = nullptr;
}

// ---------------------------------------------------------------------------
// Registry wrappers

bool CRIMOInterface::GetRegDeviceType(int deviceNumber, char* pDeviceType) {
    // The registry functions return 0 for success, which these wrappers turn into true. Null
    // outputs are refused before the registry file is opened.
    return pDeviceType != nullptr && GetDeviceTypeReg(deviceNumber, pDeviceType) == 0;
}

bool CRIMOInterface::GetRegConnectType(int deviceNumber, char* pConnectType) {
    if (pConnectType == nullptr) return false;
    static const struct {
        ConnectionType type;
        const char* text;
    } kTexts[] = {{CONNECT_TYPE_NET, "NET"}, {CONNECT_TYPE_USB2XX, "USB2xx"}, {CONNECT_TYPE_USB3XX, "USB3xx"}};
    ConnectionType type = CONNECT_TYPE_NONE;
    if (GetConnectionType(deviceNumber, &type) == 0) {
        for (const auto& t : kTexts) {
            if (t.type == type) {
                std::snprintf(pConnectType, RIMO_CONNECT_TYPE_SIZE, "%s", t.text);
                return true;
            }
        }
    }
    // Reached both when the query fails and when the type has no text, as CONNECT_TYPE_NONE has
    // none. The caller then gets three blanks along with false, never an unset buffer.
    std::snprintf(pConnectType, RIMO_CONNECT_TYPE_SIZE, "%s", "   ");
    return false;
}

// Each text buffer must have room for a 255-character registry field and its terminator, as the
// sizes are not passed on. The same holds for the two methods below.
bool CRIMOInterface::GetRegNetInfo(int deviceNumber, char* pMacAddress, char* pIpAddress, WORD* pUdpPort) {
    if (pMacAddress == nullptr || pIpAddress == nullptr || pUdpPort == nullptr) return false;
    return GetNetInfo(deviceNumber, pMacAddress, pIpAddress, pUdpPort) == 0;
}

bool CRIMOInterface::GetRegNetInfoEx(int deviceNumber, char* pMacAddress, char* pIpAddress, WORD* pUdpPort,
                                     WORD* pHostUdpPort) {
    if (pMacAddress == nullptr || pIpAddress == nullptr || pUdpPort == nullptr || pHostUdpPort == nullptr)
        return false;
    return GetNetInfoEx(deviceNumber, pMacAddress, pIpAddress, pUdpPort, pHostUdpPort) == 0;
}

bool CRIMOInterface::GetRegUsbInfo(int deviceNumber, char* pVendorId, char* pProductId, char* pSerialNum) {
    if (pVendorId == nullptr || pProductId == nullptr || pSerialNum == nullptr) return false;
    return GetUsbInfo(deviceNumber, pVendorId, pProductId, pSerialNum) == 0;
}

// ---------------------------------------------------------------------------
// Network settings

eRimoStatus CRIMOInterface::GetNetInfo_Rimo(char* pIPAddr, char* pMACAddr, eRimoUDPport* pRimoUDPport) {
    WORD ip[2] = {};
    if (eRimoStatus rc = PeekWORDBuffer_Rimo(kGlobalRegs, 2, REG(IPaddress), ip)) return rc;
    // The earlier byte of each pair is in the upper half of the word, so a first word of 0x0A14
    // prints as "10.20". The text is already written when the following MAC read fails, so the
    // status decides whether the outputs can be used.
    std::snprintf(pIPAddr, RIMO_IP_TEXT_SIZE, "%d.%d.%d.%d", ip[0] >> 8, ip[0] & 0xFF, ip[1] >> 8, ip[1] & 0xFF);
    WORD mac[4] = {};
    if (eRimoStatus rc = PeekWORDBuffer_Rimo(kGlobalRegs, 4, REG(MACaddress), mac)) return rc;
    // The address occupies the last three of the four words and mac[0] is skipped; SetNetInfo_Rimo
    // writes that word as 0. For example mac[1] = 0x021A prints as "02:1A".
    std::snprintf(pMACAddr, RIMO_MAC_TEXT_SIZE, "%02X:%02X:%02X:%02X:%02X:%02X", mac[1] >> 8, mac[1] & 0xFF,
                  mac[2] >> 8, mac[2] & 0xFF, mac[3] >> 8, mac[3] & 0xFF);
    *pRimoUDPport = enInvalidPort;
    return eSuccessfulCompletion;
}

// Both texts are checked before anything is written: a part out of range
// would program another address and could leave the box unreachable.
eRimoStatus CRIMOInterface::SetNetInfo_Rimo(char* pIPAddr, char* pMACAddr) {
    unsigned ip = 0;
    if (IP_Str2UI(pIPAddr, &ip) != eSuccessfulCompletion) return eNet_InvalidIpAddr;
    BYTE mac[6];
    if (!ParseMac(pMACAddr, mac)) return eNet_InvalidMacAddr;
    // Comes after the text checks, so a malformed address is reported as such even without a
    // connection.
    if (!mConnected) return eDeviceNotConnected;

    // Each word holds two bytes of the address, the earlier one in its upper half.
    WORD ipWords[2] = {static_cast<WORD>(ip >> 16), static_cast<WORD>(ip)};
    // The bytes 0x02 and 0x1A become 0x02 << 8 | 0x1A = 0x021A, the order in which GetNetInfo_Rimo
    // takes them apart.
    WORD macWords[4] = {0, static_cast<WORD>(mac[0] << 8 | mac[1]), static_cast<WORD>(mac[2] << 8 | mac[3]),
                        static_cast<WORD>(mac[4] << 8 | mac[5])};
    if (eRimoStatus rc = PokeWORDBuffer_Rimo(kGlobalRegs, 2, REG(IPaddress), ipWords)) return rc;
    if (eRimoStatus rc = PokeWORDBuffer_Rimo(kGlobalRegs, 4, REG(MACaddress), macWords)) return rc;
    // The new addresses must be in the registers before the mode is chosen and START is given,
    // since START sets off the programming. A failure in between returns at once without starting
    // it.
    if (eRimoStatus rc = PokeWORD_Rimo(kGlobalRegs, REG(Mode), DOWNLOAD_NET_MODE)) return rc;
    WORD status = 0;
    if (eRimoStatus rc = PeekWORD_Rimo(kGlobalRegs, REG(Status), &status)) return rc;
    // START is sent only to a box that reports it is waiting for a command; in any other state the
    // call ends here with the new addresses in the registers but no programming begun.
    if (status != WAIT_FOR_CMD) return eInvalidRimoMod4Status;
    if (eRimoStatus rc = PokeWORD_Rimo(kGlobalRegs, REG(Start), START)) return rc;
    if (eRimoStatus rc = mAwaitProgramming(&status)) return rc;
    if ((status & kStatusErrorMask) == kStatusError) return eRimoProgrammingFailed;
    return eSuccessfulCompletion;
}

// A box that never leaves RUNNING ends the wait with -3264.
eRimoStatus CRIMOInterface::mAwaitProgramming(WORD* pStatus) {
    // Uses the steady clock, so a change of the system time neither shortens nor stretches the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + kProgrammingTimeLimit;
    do {
        if (eRimoStatus rc = PeekWORD_Rimo(kGlobalRegs, REG(Status), pStatus)) return rc;
        // Once the box has left RUNNING the status is read afresh, and this second value is the
        // one SetNetInfo_Rimo judges. If that read fails, its error is returned.
        if (*pStatus != RUNNING) return PeekWORD_Rimo(kGlobalRegs, REG(Status), pStatus);
    } while (std::chrono::steady_clock::now() < deadline);
    return eInvalidRimoMod4Status;
}

// ---------------------------------------------------------------------------
// Identity, revisions, debug level, status

eRimoStatus CRIMOInterface::mRegisterError(const char* pPrefix, eRimoStatus result) {
    // Error codes are negative, so zero and positive results add no line. When the access itself
    // has already logged its failure, this line adds which query it belonged to. The result passes
    // through unchanged.
    if (result < 0) mDebugLine("%s%s", pPrefix, Print_Error_RIMO(result));
    return result;
}

eRimoStatus CRIMOInterface::GetVhlSerialNumber_Rimo(WORD* pVhlSerialNum) {
    return mRegisterError("Error in GetVhlSerialNumber_Rimo while attempting to read the Vornhal serial number: ",
                          PeekWORD_Rimo(kGlobalRegs, REG(SerialNumber), pVhlSerialNum));
}

// A board type of no known box gives -3100, as an unexpected module does.
eRimoStatus CRIMOInterface::GetVhlSerialNumberStr_Rimo(char* pVhlSerialNumStr) {
    WORD serial = 0;
    if (eRimoStatus rc = GetVhlSerialNumber_Rimo(&serial)) return rc;
    WORD boardType = 0;
    if (eRimoStatus rc = PeekWORD_Rimo(kGlobalRegs, REG(boardType), &boardType)) return rc;
    // Here kAnyModule means that module 0 has not been asked yet. As a WORD can never be -1, no
    // module type read from the box is mistaken for it.
    int moduleType = kAnyModule;
    for (const BoardModel& b : kBoardModels) {
        if (b.boardType != boardType) continue;
        // The module type is read only when a matching row needs it, and then once. A
        // VHL_BRDTYPE_RIMO board reads it at its first row; if the type is VHLTARN_MODTYPE_ZEL,
        // that row fails and the second matches with the stored value, giving enKor429RimoZel.
        if (b.moduleType != kAnyModule && moduleType == kAnyModule) {
            WORD info = 0;
            if (eRimoStatus rc = PeekWORD_Rimo(kGlobalRegs, REG(moduleInfo), &info)) return rc;
            moduleType = info;
        }
        if (b.moduleType == kAnyModule || b.moduleType == moduleType)
            return VhlSerNumToUsbSerString(serial, enUsbDataConnector, b.deviceType, pVhlSerialNumStr);
    }
    return ekappluey;
}

// Translates a protocol to the device type that stands for it and leaves the formatting to the
// overload below. Protocols other than these two are refused.
eRimoStatus CRIMOInterface::VhlSerNumToUsbSerString(WORD vhlSerialNum, eUsbConnector rimoUsbConnector,
                                                    eRimoProtocol rimoProtocol, char* pUsbSerialString) {
    switch (rimoProtocol) {
    case en1553Protocol:
        return VhlSerNumToUsbSerString(vhlSerialNum, rimoUsbConnector, enVhl1553RimoQz, pUsbSerialString);
    case en429Protocol:
        return VhlSerNumToUsbSerString(vhlSerialNum, rimoUsbConnector, enKor429RimoZel, pUsbSerialString);
    default:
        return eInvalidUsbSerStrParam;
    }
}

eRimoStatus CRIMOInterface::VhlSerNumToUsbSerString(WORD vhlSerialNum, eUsbConnector rimoUsbConnector,
                                                    eRimoDeviceType rimoDeviceType, char* pUsbSerialString) {
    if (rimoUsbConnector != enUsbPowerConnector && rimoUsbConnector != enUsbDataConnector)
        return eInvalidUsbSerStrParam;
    const int type = static_cast<int>(rimoDeviceType);
    // The type is about to index kSerialFormats, so values outside the table are refused, negative
    // ones included.
    if (type < 0 || type >= static_cast<int>(std::size(kSerialFormats))) return eInvalidUsbSerStrParam;
    const SerialFormat& f = kSerialFormats[type];
    // The connector's numeric value is itself the leading character. Serial number 42 on an
    // enVhl1553RimoQz gives that letter followed by "VHL1553000042". Five digits hold the largest
    // WORD, 65535, so the length of a format's result never varies.
    if (f.letter)
        std::snprintf(pUsbSerialString, RIMO_SERIAL_STRING_SIZE, f.format, static_cast<char>(rimoUsbConnector),
                      unsigned{vhlSerialNum});
    else
        std::snprintf(pUsbSerialString, RIMO_SERIAL_STRING_SIZE, f.format, unsigned{vhlSerialNum});
    return eSuccessfulCompletion;
}

eRimoStatus CRIMOInterface::GetFirmwareRev_Rimo(WORD* pFWrevMajor, WORD* pFWrevMinor) {
    eRimoStatus rc = PeekWORD_Rimo(kGlobalRegs, REG(VhlTarnFwRevMajor), pFWrevMajor);
    // Read only if the major number arrived; otherwise the first error is kept and the minor
    // output stays untouched.
    if (rc == eSuccessfulCompletion) rc = PeekWORD_Rimo(kGlobalRegs, REG(VhlTarnFwRevMinor), pFWrevMinor);
    return mRegisterError(
        "Error in GetFirmwareRev_Rimo while attempting to read the Major or Minor Firmware Revision: ", rc);
}

eRimoStatus CRIMOInterface::GetHardwareRev_Rimo(WORD* pHWrevMajor, WORD* pHWrevMinor) {
    WORD revision = 0;
    const eRimoStatus rc = PeekWORD_Rimo(kGlobalRegs, REG(fpgaRevision), &revision);
    // One register carries both numbers: the low four bits are the minor and the rest the major
    // revision, so 0x123 gives 0x12 and 3. On a failed read the outputs are left alone.
    if (rc == eSuccessfulCompletion) {
        *pHWrevMajor = static_cast<WORD>(revision >> 4);
        *pHWrevMinor = static_cast<WORD>(revision & 0xF);
    }
    return mRegisterError("Error in GetHardwareRev_Rimo while attempting to read the FPGA Revision: ", rc);
}

eRimoStatus CRIMOInterface::GetDebugLevel_Rimo(WORD* pDebugLevel) {
    return mRegisterError("Error in GetDebugLevel_Rimo while attempting to read the Debug Level: ",
                          PeekWORD_Rimo(kGlobalRegs, REG(DebugLevel), pDebugLevel));
}

eRimoStatus CRIMOInterface::SetDebugLevel_Rimo(WORD debugLevel) {
    return mRegisterError("Error in SetDebugLevel_Rimo while attempting to write the Debug Level: ",
                          PokeWORD_Rimo(kGlobalRegs, REG(DebugLevel), debugLevel));
}

eRimoStatus CRIMOInterface::GetRIMOstatus_Rimo(WORD* pRIMOstatus) {
    return mRegisterError("Error in GetRIMOstatus_Rimo while attempting to read the Status: ",
                          PeekWORD_Rimo(kGlobalRegs, REG(Status), pRIMOstatus));
}

// ---------------------------------------------------------------------------
// Battery and power

// A failed read does not count as an answer: the word would read 0.
bool CRIMOInterface::IsBatteryInstalled_Rimo() {
    // False therefore covers three cases: no connection, a failed read and no battery. Callers who
    // must tell them apart need GetRimoBatteryStatus_Rimo and its status.
    if (!mConnected) return false;
    const WORD power = mpHostToDeviceRawMemory->ReadWordFromDpr(kGlobalRegs, REG(BatteryInfo.powerStatus));
    // The error test is essential because the battery bit is clear when a battery is present: a
    // word of 0 from a failed read would count as installed.
    return mpHostToDeviceRawMemory->GetLastError() == eSuccessfulCompletion && BatteryInstalled(power);
}

// Flags of a failed read are all FALSE rather than taken from an unread record.
eRimoStatus CRIMOInterface::GetRimoBatteryStatus_Rimo(t_BatteryInfo* pRimoBatteryStatus,
                                                      t_RimoPowerFlags* pRimoPowerFlags) {
    if (!mConnected) return eDeviceNotConnected;
    // The record is transferred as an array of words, so t_BatteryInfo must match the register
    // layout and its size must be a whole number of words.
    constexpr unsigned kWords = sizeof(t_BatteryInfo) / sizeof(WORD);
    mpHostToDeviceRawMemory->ReadWordBufferFromDpr(kGlobalRegs, REG(BatteryInfo),
                                                   reinterpret_cast<WORD*>(pRimoBatteryStatus), kWords, 0);
    char tail[48];
    std::snprintf(tail, sizeof tail, ", offset 0x%X]", REG(BatteryInfo));
    const eRimoStatus rc = mLogAccess(kBattery, kGlobalRegs, tail);
    // The flags are optional and may be null, whereas the battery record is required. They are
    // derived from the record just read, without another access to the box.
    if (pRimoPowerFlags != nullptr) {
        if (rc == eSuccessfulCompletion) InterpretRimoPowerFlags_RIMO(pRimoBatteryStatus->powerStatus, pRimoPowerFlags);
        else *pRimoPowerFlags = t_RimoPowerFlags{};
    }
    return rc;
}

eRimoStatus CRIMOInterface::GetRimoPowerFlags_Rimo(t_RimoPowerFlags* pRimoPowerFlags) {
    // Without a connection the flags are not touched; only a read that was tried and failed clears
    // them.
    if (!mConnected) return eDeviceNotConnected;
    const WORD power = mpHostToDeviceRawMemory->ReadWordFromDpr(kGlobalRegs, REG(BatteryInfo.powerStatus));
    const eRimoStatus rc = mpHostToDeviceRawMemory->GetLastError();
    if (rc == eSuccessfulCompletion) InterpretRimoPowerFlags_RIMO(power, pRimoPowerFlags);
    else if (pRimoPowerFlags != nullptr) *pRimoPowerFlags = t_RimoPowerFlags{};
    return rc;
}

void CRIMOInterface::InterpretRimoPowerFlags_RIMO(WORD powerStatus, t_RimoPowerFlags* pRimoPowerFlags) {
    if (pRimoPowerFlags == nullptr) return;
    // The bits are inverted: a powerStatus of 0 sets the flags in the table to TRUE, and each set
    // bit turns its own flag FALSE.
    for (const PowerBit& b : kPowerBits) pRimoPowerFlags->*b.flag = (powerStatus & b.mask) == 0;
}

// ---------------------------------------------------------------------------
// Attached USB boxes

eRimoStatus CRIMOInterface::HowManyUsbDevicesPresent_Rimo(int* numUsb2xxDevices, int* numUsb3xxDevices) {
    const UsbCounts n = CountUsbBoxes();
    *numUsb2xxDevices = n.usb2;
    *numUsb3xxDevices = n.usb3;
    return eSuccessfulCompletion;
}

// The shims are asked for whole lists, so a short caller buffer cuts the
// composite and never makes a cut not-found text look like a serial number.
eRimoStatus CRIMOInterface::ListAllUsbDeviceSerialNums_Rimo(unsigned maxSerialNumsLen, char* pSerialNums) {
    std::string composite;
    char list[kShimListSize] = {};
    GetUsb2xxDevSerNums(kShimListSize, list);
    // A shim without boxes returns a sentence instead of an empty list, and that must not enter
    // the composite. The comma is added before it is known whether USB3xx entries follow.
    if (std::strcmp(list, kNotFoundUsb2) != 0) composite.append(list).append(",");
    // Cleared so that the USB2xx list cannot be taken for USB3xx boxes should the second query
    // write nothing.
    std::memset(list, 0, sizeof list);
    GetUsb3xxDevSerNums(kShimListSize, list);
    if (std::strcmp(list, kNotFoundUsb3) != 0) composite.append(list);
    // With USB2xx boxes only, "A,B," becomes "A,B".
    if (!composite.empty() && composite.back() == ',') composite.pop_back();
    // The minimum makes this a pure cut; a shorter composite is not padded.
    composite.resize(std::min(composite.size(), kCompositeSize));

    // Decided before the not-found sentence is put into the composite, since from then on it is no
    // longer empty.
    const eRimoStatus rc = composite.empty() ? eNoUsbDevicesFound : eSuccessfulCompletion;
    if (composite.empty()) composite = kNotFoundAll;
    // A null or zero-length buffer is allowed; the caller then learns from the status alone
    // whether any box is attached.
    if (pSerialNums != nullptr && maxSerialNumsLen > 0)
        std::snprintf(pSerialNums, maxSerialNumsLen, "%s", composite.c_str());
    return rc;
}

bool CRIMOInterface::isAnyDataUsbCableConnected() {
    const UsbCounts n = CountUsbBoxes();
    return n.usb2 > 0 || n.usb3 > 0;
}

bool CRIMOInterface::isMoreThanOneRimoUsbDevice() {
    const UsbCounts n = CountUsbBoxes();
    return n.usb2 + n.usb3 > 1;
}

bool CRIMOInterface::isThisDataUsbCableConnected() {
    // The serial number comes from the connected box itself, so there is no answer without a
    // connection. The connection may also be a network one: the box is then asked over UDP and its
    // text looked for among the attached USB devices.
    if (!mConnected) return false;
    // The longest serial text has 14 characters: the letter, eight fixed characters and five
    // digits.
    char serial[20] = {};
    if (GetVhlSerialNumberStr_Rimo(serial) != eSuccessfulCompletion) return false;
    char list[kShimListSize] = {};
    ListAllUsbDeviceSerialNums_Rimo(kShimListSize - 1, list);
    return std::strstr(list, serial) != nullptr;
}
