// Opening and releasing remote access: a slot of the remote-device table
// becomes a working connection to one (device, module) of a Rimo box, read
// from the device registry, sharing an open USB connection of the same box.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "Bridge2DeviceRawMemory.h"
#include "Host2Dpr.h"
#include "Host2Dpr_Error.h"
#include "LinuxNicHost2Dpr.h"
#include "LinuxRegTools.h"
#include "UsbChannelSupport.h"
#include "UsbFtd2xx.h"
#include "UsbFtd3xx.h"

namespace {

// Turns a slot of the remote-device table into a usable connection and back into a free one.
// Opening checks the registry, picks one kind of link, then either borrows the channels of another
// open slot (USB only) or creates its own, and last learns the module's type from a partner or
// from the box. The slot's entry is filled in step by step and counts as open only once allocated
// becomes 1; a failure on the way resets it. Releasing counts users down, ends the slot's
// interrupt waits, deletes channels that no other slot holds, and resets the entry.
const size_t kRegTextSize = 255;
const unsigned kModuleInfoOffset = 8;   // module information words of the global register block
const unsigned kOptionsRegOffset = 304;
const WORD kModuleInfoTypeMask = 0x1F;
const WORD kModuleInfo32bit = 0x20;
const WORD kOptionsBox32bit = 0x4;
const WORD kGlobalRegsModule = 4;

// The transports that carry a channel; the creator tests the result with operator!.
CHost2Dpr* NewUsbFtd2xx(WORD vendorId, WORD productId, BYTE* serialNumber, BYTE* deviceType,
                        BYTE dataOrIntFlag) {
    return new CUsbFtd2xx(vendorId, productId, serialNumber, deviceType, dataOrIntFlag);
}

CHost2Dpr* NewUsbFtd3xx(WORD vendorId, WORD productId, BYTE* serialNumber, BYTE* deviceType,
                        BYTE dataOrIntFlag) {
    return new CUsbFtd3xx(vendorId, productId, serialNumber, deviceType, dataOrIntFlag);
}

CHost2Dpr* NewLinuxNicHost2Dpr(const char* destIp, WORD destUdpPort, const char* myIp,
                               WORD myUdpPort) {
    return new CLinuxNicHost2Dpr(destIp, destUdpPort, myIp, myUdpPort);
}

// The null test must come first, because the second half dereferences the channel to call its
// operator!.
bool IsReadyChannel(const CHost2Dpr* channel) { return channel != nullptr && !!*channel; }

int ChannelError(const CHost2Dpr* channel) {
    // Read this before the channel is deleted, since the code lives in the object. A null channel
    // gives eDevNotReady.
    return channel != nullptr ? channel->GetLastError() : eDevNotReady;
}

// Every failure after the registry check leaves the slot free.
int Fail(int slot, int result) {
    // The link functions and the opener recognise failure by a negative value, so a code passed in
    // here has to be negative or the caller would carry on with a slot that was just reset.
    remoteDevicesInit.InitRDevInstanceEntry(slot);
    return result;
}

void DeleteChannels(CHost2Dpr* data, CHost2Dpr* interrupt) {
    // On USB 3 both pointers name one object, so the comparison keeps it from being deleted twice.
    // Null pointers are harmless to delete.
    if (interrupt != data) delete interrupt;
    delete data;
}

// "... Failed to initialize <what><address><label><value>] on deviceNum [...] ...".
void LogConnectFailure(const char* what, const char* address, const char* label,
                       const char* value, WORD deviceNum, WORD moduleNum, int errorNum) {
    RimoLogLine() << "b2drm: b2drmInitRemoteAccessToDevice Failed to initialize " << what << address
                  << label << value << "] on deviceNum [" << unsigned(deviceNum)
                  << "] and to moduleNum [" << unsigned(moduleNum) << "] because: errorNum="
                  << errorNum << ' ' << Print_Error_RIMO(errorNum) << std::endl;
}

bool SameEntry(const t_RemoteDeviceInfo& entry, WORD deviceNum, WORD moduleNum) {
    // Compares numbers only and says nothing about whether the slot is open; callers that care
    // test allocated as well.
    return entry.currentDeviceNum == deviceNum && entry.currentModuleNum == moduleNum;
}

// A partner is an open remote slot on the same kind of link whose connection
// this slot can ride on.
bool IsOpenOnLink(const t_RemoteDeviceInfo& entry, bool t_RemoteDeviceInfo::*link) {
    // The link argument is a pointer to one of the isUsb... flags, so the same test serves USB 2
    // and USB 3. As allocated is set at the very end of a successful open, a slot still being
    // opened is not offered as a partner.
    return entry.allocated == 1 && entry.remoteAccess && entry.*link &&
           entry.pHostToDeviceRawMemory != nullptr;
}

// The first other slot of the same device.
int FindDevicePartner(int slot, WORD deviceNum, bool t_RemoteDeviceInfo::*link) {
    // Searches upwards, so with slots 2 and 5 both open on the device, slot 2 is chosen. The slot
    // being opened is skipped because its entry already carries the device number.
    for (int other = 0; other < NUM_REMOTE_DEVICES; ++other) {
        if (other != slot && remoteDevices[other].currentDeviceNum == deviceNum &&
            IsOpenOnLink(remoteDevices[other], link))
            return other;
    }
    return -1;
}

// The other slot with the highest number on the same kind of link.
int FindLinkPartner(int slot, bool t_RemoteDeviceInfo::*link) {
    // Searches downwards and ignores the device number: with slots 2 and 5 open on this link, slot
    // 5 is chosen. The caller uses the result only when the registry gives the serial number as
    // "*".
    for (int other = NUM_REMOTE_DEVICES - 1; other >= 0; --other) {
        if (other != slot && IsOpenOnLink(remoteDevices[other], link)) return other;
    }
    return -1;
}

// Copies pointers, not channels, so several slots then hold the same objects. No count of holders
// is kept; a release finds out by comparing the data channel pointers of all slots.
void ShareConnection(t_RemoteDeviceInfo& entry, const t_RemoteDeviceInfo& partner) {
    entry.vendorId = partner.vendorId;
    entry.productId = partner.productId;
    std::memcpy(entry.serialNumStr, partner.serialNumStr, sizeof entry.serialNumStr);
    entry.pHostToDeviceRawMemory = partner.pHostToDeviceRawMemory;
    entry.pHostToDeviceInterrupt = partner.pHostToDeviceInterrupt;
}

// USB registry data of a device: ids as hexadecimal text and a serial number
// that fits the slot's field.
struct UsbRegData {
    char vendorIdText[kRegTextSize];
    char productIdText[kRegTextSize];
    char serialNum[kRegTextSize];
    WORD vendorId;
    WORD productId;
};

int ReadUsbRegData(WORD deviceNum, UsbRegData* pData) {
    const int result =
        GetUsbInfo(deviceNum, pData->vendorIdText, pData->productIdText, pData->serialNum);
    if (result < 0) return result;
    // Base 16 reads the text "0403" as 0x0403, which is 1027. Text that does not start with a
    // hexadecimal number yields 0, and the check below refuses it.
    pData->vendorId = static_cast<WORD>(std::strtoul(pData->vendorIdText, nullptr, 16));
    pData->productId = static_cast<WORD>(std::strtoul(pData->productIdText, nullptr, 16));
    const size_t serialLength = std::strlen(pData->serialNum);
    // A serial number as long as the slot's field is refused too, because one byte must remain for
    // the terminating zero. The text "*" passes, and OpenUsbLink gives it a meaning of its own.
    if (pData->vendorId == 0 || pData->productId == 0 || serialLength == 0 ||
        serialLength >= sizeof(t_RemoteDeviceInfo::serialNumStr))
        return eMissingUsbRegData;
    return 0;
}

void StoreUsbIdentity(t_RemoteDeviceInfo& entry, const UsbRegData& usb) {
    entry.vendorId = usb.vendorId;
    entry.productId = usb.productId;
    // The copy below leaves out the terminating zero. It is this fill that ends the text, which
    // works because ReadUsbRegData accepted only a serial number shorter than the field.
    std::memset(entry.serialNumStr, 0, sizeof entry.serialNumStr);
    std::memcpy(entry.serialNumStr, usb.serialNum, std::strlen(usb.serialNum));
}

// Data channel of a USB link; on failure the slot is freed and the code returned.
int OpenUsbDataChannel(int slot, const UsbRegData& usb, bool usb3) {
    // The entry must already hold the device type text and the device and module numbers, since
    // they go into the constructor, the log lines and the channel name.
    t_RemoteDeviceInfo& entry = remoteDevices[slot];
    BYTE* serial = reinterpret_cast<BYTE*>(const_cast<char*>(usb.serialNum));
    BYTE* model = reinterpret_cast<BYTE*>(entry.deviceTypeStr);
    CHost2Dpr* data = usb3 ? NewUsbFtd3xx(usb.vendorId, usb.productId, serial, model, 'A')
                           : NewUsbFtd2xx(usb.vendorId, usb.productId, serial, model, 'A');
    if (!IsReadyChannel(data)) {
        // Taken now because the channel is deleted before the code is used for the return value.
        const int error = ChannelError(data);
        if (RimoLog_AlwaysOn_FileIsOpen) {
            LogConnectFailure("USB Data-Channel connection [VID=", usb.vendorIdText, ", PID=",
                              usb.productIdText, entry.currentDeviceNum, entry.currentModuleNum,
                              error);
            if (error == vhlusb::kDeviceNotFound && data != nullptr) {
                char info[513];
                data->GetLastErrorAdditionalDbgInfo(sizeof info, info);
                RimoLogLine() << "b2drm: b2drmInitRemoteAccessToDevice Additional error info: "
                              << info << std::endl;
            }
        }
        // The slot does not hold the pointer yet, so resetting the entry would not reach this
        // object; it has to be deleted here.
        delete data;
        // The caller sees just two outcomes: several matching devices keep their own code, and
        // every other cause becomes eUsbRimoDeviceNotFound. The original cause appears only in the
        // log line above.
        return Fail(slot, error == eUsbRimoMultipleDevsAsStar ? eUsbRimoMultipleDevsAsStar
                                                              : eUsbRimoDeviceNotFound);
    }
    char name[80];
    std::snprintf(name, sizeof name, "Dev%d_DataChannel", entry.currentDeviceNum);
    data->SetChannelName(name);
    entry.pHostToDeviceRawMemory = data;
    return 0;
}

int OpenUsb2Interrupt(int slot, const UsbRegData& usb) {
    t_RemoteDeviceInfo& entry = remoteDevices[slot];
    CHost2Dpr* data = entry.pHostToDeviceRawMemory;
    // The same device is opened a second time, with 'B' in place of the data channel's 'A', so
    // that USB 2 has a separate object for interrupts.
    CHost2Dpr* interrupt =
        NewUsbFtd2xx(usb.vendorId, usb.productId,
                     reinterpret_cast<BYTE*>(const_cast<char*>(usb.serialNum)),
                     reinterpret_cast<BYTE*>(entry.deviceTypeStr), 'B');
    if (!IsReadyChannel(interrupt)) {
        if (RimoLog_AlwaysOn_FileIsOpen)
            LogConnectFailure("USB Interrupt-Channel connection [VID=", usb.vendorIdText, ", PID=",
                              usb.productIdText, entry.currentDeviceNum, entry.currentModuleNum,
                              ChannelError(interrupt));
        delete interrupt;
        // The data channel was opened just before for this slot alone, so nobody else holds it. It
        // must go before the reset, which would drop the last pointer to it.
        delete data;
        return Fail(slot, eUsbRimoIntChanConnect);
    }
    // The data channel must be open by now, because the interrupt channel takes over its message
    // header version instead of finding one for itself.
    interrupt->SetMsgHeaderVersion(data->GetMsgHeaderVersion());
    char name[80];
    std::snprintf(name, sizeof name, "Dev%d_IntChannel", entry.currentDeviceNum);
    interrupt->SetChannelName(name);
    interrupt->SetInterruptState(true);
    entry.pHostToDeviceInterrupt = interrupt;
    return 0;
}

// USB 2 or USB 3 link: ride on an open connection of the same box, or open
// one. *pPartner is the slot shared with, or -1.
int OpenUsbLink(int slot, bool usb3, int* pPartner) {
    // The entry's device number and link flags must be set before the call. The order of attempts
    // is a slot of the same device, then for serial number "*" an open slot on the same link, and
    // finally a new connection.
    t_RemoteDeviceInfo& entry = remoteDevices[slot];
    bool t_RemoteDeviceInfo::*link =
        usb3 ? &t_RemoteDeviceInfo::isUsb3xxConnection : &t_RemoteDeviceInfo::isUsb2xxConnection;

    *pPartner = FindDevicePartner(slot, entry.currentDeviceNum, link);
    if (*pPartner >= 0) {
        const t_RemoteDeviceInfo& partner = remoteDevices[*pPartner];
        // This path does not read the USB registry data; the ids and serial number come from the
        // partner's entry.
        ShareConnection(entry, partner);
        if (!usb3) {
            entry.isRimoFifoRWSupported = partner.isRimoFifoRWSupported;
            entry.rimoFifoRWSupport_HasBeenChecked = partner.rimoFifoRWSupport_HasBeenChecked;
        }
        return 0;
    }

    UsbRegData usb;
    const int regResult = ReadUsbRegData(entry.currentDeviceNum, &usb);
    if (regResult < 0) return Fail(slot, regResult);

    const int candidate = FindLinkPartner(slot, link);
    // A serial number of "*" names no particular box, so a connection that is already open on this
    // link is used. With a definite serial number the candidate is ignored and a new connection is
    // opened.
    if (candidate >= 0 && std::strcmp(usb.serialNum, "*") == 0) {
        *pPartner = candidate;
        ShareConnection(entry, remoteDevices[candidate]);
        return 0;
    }

    int result = OpenUsbDataChannel(slot, usb, usb3);
    // The slot has already been reset at this point, so the code is only passed on.
    if (result < 0) return result;
    if (usb3) {
        entry.pHostToDeviceInterrupt = entry.pHostToDeviceRawMemory;  // one object, both roles
    } else {
        result = OpenUsb2Interrupt(slot, usb);
        if (result < 0) return result;
    }
    // The registry data is a local of this function, so the slot needs its own copy. A later slot
    // that shares the connection takes its identity from there.
    StoreUsbIdentity(entry, usb);
    return 0;
}

// UDP link, never shared: a data channel to the box's port and an interrupt
// channel to the next port.
int OpenNetLink(int slot) {
    t_RemoteDeviceInfo& entry = remoteDevices[slot];
    const WORD deviceNum = entry.currentDeviceNum;
    const WORD moduleNum = entry.currentModuleNum;
    char macAddress[kRegTextSize];
    char ipAddress[kRegTextSize];
    WORD udpPort = 0;
    WORD hostUdpPort = 0;
    const int regResult = GetNetInfoEx(deviceNum, macAddress, ipAddress, &udpPort, &hostUdpPort);
    if (regResult < 0) return Fail(slot, regResult);
    // Zero is what the port keeps if the registry call leaves it untouched, so it counts as
    // missing, just like an empty address.
    if (ipAddress[0] == '\0' || udpPort == 0) return Fail(slot, eMissingNetRegData);

    // One row per channel, data first. With box port 5000 and host port 6000, the data channel
    // gets box port 5000 and host port 0, and the interrupt channel gets 5001 and 6001. A host
    // port of 0 stays 0 rather than becoming 1.
    struct {
        const char* what;
        WORD boxPort;
        WORD hostPort;
        const char* nameFormat;
        int error;
    } const channels[2] = {
        {"NET Data-Channel connection [IP=", udpPort, 0, "Dev%d_DataChannel",
         eNetRimoDeviceNotFound},
        {"NET Interrupt-Channel connection [IP=", static_cast<WORD>(udpPort + 1),
         static_cast<WORD>(hostUdpPort != 0 ? hostUdpPort + 1 : 0), "Dev%d_IntChannel",
         eNetRimoIntChanConnect},
    };
    CHost2Dpr* opened[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i) {
        CHost2Dpr* channel =
            NewLinuxNicHost2Dpr(ipAddress, channels[i].boxPort, "0.0.0.0", channels[i].hostPort);
        if (!IsReadyChannel(channel)) {
            if (RimoLog_AlwaysOn_FileIsOpen) {
                char port[16];
                std::snprintf(port, sizeof port, "%u", unsigned(channels[i].boxPort));
                LogConnectFailure(channels[i].what, ipAddress, ", UDP Port=", port, deviceNum,
                                  moduleNum, ChannelError(channel));
                (i == 0 ? RimoLogStream() : RimoLogLine())
                    << "b2drm: MAKE SURE YOUR FIREWALL IS OFF !!!!!" << std::endl;
            }
            delete channel;
            // When the interrupt channel fails, this closes the data channel opened in the first
            // round. In the first round the pointer is still null and nothing happens.
            delete opened[0];
            return Fail(slot, channels[i].error);
        }
        char name[80];
        std::snprintf(name, sizeof name, channels[i].nameFormat, deviceNum);
        channel->SetChannelName(name);
        opened[i] = channel;
    }
    opened[1]->SetInterruptState(true);
    // The entry receives the pointers only after both channels are up, so a failure above never
    // leaves it pointing at a deleted object.
    entry.pHostToDeviceRawMemory = opened[0];
    entry.pHostToDeviceInterrupt = opened[1];
    return 0;
}

void EnableChannelLogs(const t_RemoteDeviceInfo& entry) {
    // The names carry device and module, for example DebugDev2Mod1_HostToRemoteDataChannel.log,
    // which keeps the logs of different connections apart.
    char fileName[260];
    std::snprintf(fileName, sizeof fileName, "DebugDev%dMod%d_HostToRemoteDataChannel.log",
                  entry.currentDeviceNum, entry.currentModuleNum);
    entry.pHostToDeviceRawMemory->EnableErrorLog(fileName);
    if (entry.pHostToDeviceInterrupt == nullptr) return;
    std::snprintf(fileName, sizeof fileName, "DebugDev%dMod%d_HostToRemoteIntChannel.log",
                  entry.currentDeviceNum, entry.currentModuleNum);
    entry.pHostToDeviceInterrupt->EnableErrorLog(fileName);
}

// Module type and access width, from the partner or the box's global registers.
void LearnModule(t_RemoteDeviceInfo& entry, int partner) {
    // Sharing a connection is not enough here: the partner may serve another module of the box,
    // whose type would be wrong for this slot. Only the same module number allows the copy, which
    // also saves the two reads below.
    if (partner >= 0 && remoteDevices[partner].currentModuleNum == entry.currentModuleNum) {
        entry.moduleType = remoteDevices[partner].moduleType;
        entry.deviceModule32bitAccess = remoteDevices[partner].deviceModule32bitAccess;
        return;
    }
    // Module 4 is the global register block itself, so it has no information word to look up and
    // gets type 0.
    if (entry.currentModuleNum == kGlobalRegsModule) {
        entry.moduleType = 0;
        return;
    }
    CHost2Dpr& data = *entry.pHostToDeviceRawMemory;
    // The words are two bytes apart: module 3 is described at offset 8 + 2 * 3 = 14, module 5 at
    // 18.
    const WORD info =
        data.ReadWordFromDpr(kGlobalRegsModule, kModuleInfoOffset + 2u * entry.currentModuleNum);
    const WORD options = data.ReadWordFromDpr(kGlobalRegsModule, kOptionsRegOffset);
    entry.moduleType = info & kModuleInfoTypeMask;
    // Wide access needs both sides to agree. An information word of 0x27 gives type 7 and has the
    // 0x20 bit set, but the result is true only if the options word also has 0x4. The type stored
    // above later selects the interrupt offsets.
    entry.deviceModule32bitAccess = (info & kModuleInfo32bit) != 0 && (options & kOptionsBox32bit) != 0;
}

}  // namespace

int b2drmInitRemoteAccessToDevice(WORD deviceNum, WORD moduleNum, int remoteModuleHandle) {
    // Must stay ahead of the table access, since the handle is used directly as an index.
    if (!b2drmIsTableSlot(remoteModuleHandle)) return eBadRDHandle;
    const int slot = remoteModuleHandle;
    t_RemoteDeviceInfo& entry = remoteDevices[slot];

    // An open remote connection is never taken over: another module's user
    // is refused, the same module's user shares the entry.
    if (entry.allocated == 1 && entry.remoteAccess) {
        if (!SameEntry(entry, deviceNum, moduleNum)) return eBadRDHandle;
        // Each successful open adds one, so the same number of releases is needed before the
        // connection is let go.
        ++entry.connectCount;
        return 0;
    }

    if (!IsRemoteDevice(deviceNum)) {
        // Only the remote flag is cleared; allocated and the count are left alone, so a local
        // registration in this slot survives the refusal.
        entry.remoteAccess = false;
        return eDeviceNotListedAsRimo;
    }
    // A local registration (never released, holding no connection) gives way.
    entry.allocated = 0;
    entry.connectCount = 0;

    // The link functions read the numbers from the entry, so they are stored before anything is
    // opened. Until allocated is set again, partner searches pass this slot by.
    entry.remoteAccess = true;
    entry.currentDeviceNum = deviceNum;
    entry.currentModuleNum = moduleNum;
    if (IsDebugModuleEnabled(deviceNum, moduleNum)) b2drmStartDebug(slot);

    ConnectionType type = CONNECT_TYPE_NONE;
    const int typeResult = GetConnectionType(deviceNum, &type);
    if (typeResult < 0) return Fail(slot, typeResult);
    // Has to come before the link is chosen: the text decides between the USB kinds below and is
    // handed to the USB channel constructors.
    GetDeviceTypeReg(deviceNum, entry.deviceTypeStr);

    // Cleared first so that exactly one flag is set afterwards. A device registered as plain USB
    // whose model is kModelRimo2 matches no branch and is refused with eInvalidRimoConnectType.
    entry.isNetConnection = false;
    entry.isUsb2xxConnection = false;
    entry.isUsb3xxConnection = false;
    if (type == CONNECT_TYPE_NET)
        entry.isNetConnection = true;
    else if (type == CONNECT_TYPE_USB && std::strcmp(entry.deviceTypeStr, vhlusb::kModelRimo2) != 0)
        entry.isUsb2xxConnection = true;
    else if (type == CONNECT_TYPE_USB3XX)
        entry.isUsb3xxConnection = true;
    else
        return Fail(slot, eInvalidRimoConnectType);
    entry.pHostToDeviceRawMemory = nullptr;
    entry.pHostToDeviceInterrupt = nullptr;

    // Stays -1 for a network link and for a newly opened USB connection; the steps below take that
    // to mean the slot has channels of its own.
    int partner = -1;
    const int linkResult = entry.isNetConnection
                               ? OpenNetLink(slot)
                               : OpenUsbLink(slot, entry.isUsb3xxConnection, &partner);
    // No reset is needed here, because each failing path of the link functions has already gone
    // through Fail.
    if (linkResult < 0) return linkResult;

    // Borrowed channels are left as they are, since their log files were chosen when the partner
    // opened them.
    if (partner < 0 && RimoLog_AlwaysOn_FileIsOpen) EnableChannelLogs(entry);
    LearnModule(entry, partner);

    // Set last, so that other slots can find this one as a partner only when its channels and
    // module type are complete.
    entry.allocated = 1;
    ++entry.connectCount;
    if (partner < 0 && RimoLog_AlwaysOn_FileIsOpen)
        RimoLogLine() << "b2drm: b2drmInitRemoteAccessToDevice succeeded to deviceNum ["
                      << unsigned(deviceNum) << "] and to moduleNum [" << unsigned(moduleNum)
                      << "]" << std::endl;
    return 0;
}

void b2drmReleaseRemoteAccessToDevice(WORD deviceNum, WORD moduleNum, int remoteModuleHandle) {
    if (!b2drmIsTableSlot(remoteModuleHandle)) return;
    const int slot = remoteModuleHandle;
    t_RemoteDeviceInfo& entry = remoteDevices[slot];

    // Guards against a stale handle: if the slot now belongs to another module, releasing it would
    // cut off that user.
    if (!SameEntry(entry, deviceNum, moduleNum)) {
        if (RimoLog_AlwaysOn_FileIsOpen)
            RimoLogLine() << "b2drm: b2drmReleaseRemoteAccessToDevice ERROR:  remoteModuleHandle "
                             "did not match deviceNum ["
                          << unsigned(deviceNum) << "] and to moduleNum [" << unsigned(moduleNum)
                          << "]. No release was done " << std::endl;
        return;
    }
    // After two opens the count is 2: the first release lowers it to 1 and returns, the second
    // goes on to free the slot.
    if (entry.connectCount > 1) {
        --entry.connectCount;
        return;
    }

    // A USB connection lives while any slot holds its data channel.
    bool unique = true;
    // Network links are never shared, so for them the slot is always the sole holder and the
    // search is skipped.
    if (entry.isUsb2xxConnection || entry.isUsb3xxConnection) {
        for (int other = 0; other < NUM_REMOTE_DEVICES; ++other) {
            if (other != slot &&
                remoteDevices[other].pHostToDeviceRawMemory == entry.pHostToDeviceRawMemory)
                unique = false;
        }
    }

    // Held from the stop of the waits until the slot is reopened, so two releases cannot run these
    // steps at the same time. The waits are ended even if the channels are shared and will live
    // on, because the entry they read is about to be reset.
    exclusiveRelease.Lock();
    // A wait on another thread may be inside the interrupt channel.
    const bool waitsLeft = b2drmEndInterruptWaits(slot);
    if (unique && entry.pHostToDeviceRawMemory != nullptr) {
        if (waitsLeft) {
            // Reached only when every wait has left the slot within the bound, so none of them is
            // still using the interrupt channel.
            DeleteChannels(entry.pHostToDeviceRawMemory, entry.pHostToDeviceInterrupt);
            if (RimoLog_AlwaysOn_FileIsOpen)
                RimoLogLine() << "b2drm: b2drm Release RemoteAccessToDevice deleted the connection to "
                                 "deviceNum ["
                              << unsigned(deviceNum) << "]" << std::endl;
        } else if (RimoLog_AlwaysOn_FileIsOpen) {
            // Kept rather than pulled from under a wait that is still inside.
            RimoLogLine() << "b2drm: b2drm Release RemoteAccessToDevice kept the connection to deviceNum ["
                          << unsigned(deviceNum) << "]: a wait did not leave it in time" << std::endl;
        }
    }
    // Comes after the deletion, which still needs the pointers in the entry, and before the
    // reopening, so that a new wait finds a reset entry and not the old channel.
    remoteDevicesInit.InitRDevInstanceEntry(slot);
    b2drmReopenInterruptWaits(slot);
    exclusiveRelease.Unlock();

    if (RimoLog_AlwaysOn_FileIsOpen)
        RimoLogLine() << "b2drm: b2drm Release RemoteAccessToDevice succeeded to deviceNum ["
                      << unsigned(deviceNum) << "] and to moduleNum [" << unsigned(moduleNum)
                      << "]" << std::endl;
}
