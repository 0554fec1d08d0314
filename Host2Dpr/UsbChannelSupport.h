// What the USB 2 and USB 3 channels do alike: the boxes' model texts,
// keeping the serial and model texts, the additional text of a box that was not found, the
// interrupt-message slots and the wait's log texts. Header-only, so each
// channel's object file stands on its own.
#ifndef VHL_USBCHANNELSUPPORT_H
#define VHL_USBCHANNELSUPPORT_H

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "DprMsgHeader.h"
#include "Host2Dpr.h"
#include "Host2Dpr_Error.h"
#include "IniOptions.h"
#include "RimoTiming.h"
#include "rimousb2.h"

namespace vhlusb {

constexpr int kDeviceNotFound = -3102;  // the shims' code for FT_DEVICE_NOT_FOUND
constexpr int kSerialListLength = 512;
constexpr size_t kTextSize = 256;
constexpr unsigned kSlotSize = 2048;
constexpr unsigned kUsedSlots = 8;  // command word & 7

// Model texts of the USB boxes, as their bridges describe them.
constexpr const char* kModelRimoQz = "VHL-1553RIMO/Qz";
constexpr const char* kModelRimoZel = "KOR-429RIMO/Zel";
constexpr const char* kModelGorl = "VHL-BrisGORL-II";
constexpr const char* kModel1553UsbQz = "VHL-1553-USB/Qz";
constexpr const char* kModelRimo2 = "VHL-RIMO2";  // the one box on the USB 3 bridge

// The USB 2 models whose single attached box serial "*" may name, each with
// the shim's test that exactly one box of it is attached.
struct Usb2Model {
    const char* model;
    BOOL (*exactlyOnePresent)();
};
inline constexpr Usb2Model kUsb2Models[] = {
    {kModelRimoQz, IsExactlyOneRimoQzDevicePresent},
    {kModelRimoZel, IsExactlyOneRimoZelDevicePresent},
    {kModelGorl, IsExactlyOneUsbGorlDevicePresent},
    {kModel1553UsbQz, IsExactlyOne1553UsbQzDevicePresent},
};

// A text of at most 255 characters into a 256-byte member; null stays empty.
inline void CopyText(unsigned char (&to)[kTextSize], const unsigned char* from) {
    std::memset(to, 0, sizeof to);
    if (from == nullptr) return;
    const char* text = reinterpret_cast<const char*>(from);
    std::memcpy(to, text, strnlen(text, sizeof to - 1));
}

inline bool IsText(const unsigned char* text, const char* value) {
    return std::strcmp(reinterpret_cast<const char*>(text), value) == 0;
}

inline unsigned char InterfaceFlag(unsigned char flag) {
    return (flag == 'B' || flag == 'b') ? 'B' : 'A';
}

// The open found no such box: its error line, the list of serials found (as
// data, never as a format) and the additional text holding both.
inline void ReportNotFound(CHost2Dpr& channel, const char* className, const char* initName, const char* serials,
                           char* pInfo, size_t infoSize) {
    char first[128];
    std::snprintf(first, sizeof first, "[%s::mOpen] Error calling %s: Device with requested serial number was not found.",
                  className, initName);
    channel.LogError(first, kDeviceNotFound);
    char second[kSerialListLength + 96];
    std::snprintf(second, sizeof second, "[%s::mOpen] (These serial-numbered devices were found: %s)", className,
                  serials);
    channel.AddToLog("%s", second);
    // Cut to the caller's field.
    const std::string info = std::string(first) + "; " + second;
    const size_t length = std::min(info.size(), infoSize - 1);
    std::memcpy(pInfo, info.data(), length);
    pInfo[length] = '\0';
}

// Stores a received interrupt message of `length` bytes in the slot of its
// module; only what was received is copied.
inline void StoreInterruptMessage(unsigned char (*slots)[kSlotSize], bool* present, const BYTE* message,
                                  unsigned length) {
    const unsigned slot = message[0] & DPR_CMD_MODULE_MASK;
    std::memset(slots[slot], 0, kSlotSize);
    std::memcpy(slots[slot], message, std::min(length, kSlotSize));
    present[slot] = true;
}

inline void ClearSlot(unsigned char* slot, bool* present) {
    std::memset(slot, 0, kSlotSize);
    *present = false;
}

inline bool LogUsbIntTimeouts() { return iniOptions.option_Debug_LogUsbIntTimeouts == 1; }

// A wait that ends without an interrupt, when the options log those; `what`
// says why.
inline void LogWaitWithoutInterrupt(CHost2Dpr& channel, const char* className, unsigned visit, const char* what) {
    if (!LogUsbIntTimeouts()) return;
    char text[200];
    std::snprintf(text, sizeof text, "[%s::mWait_For_Module_Interrupt (%u)] Error: %s [ekerneltimeout]", className,
                  visit, what);
    channel.LogError(text, ekerneltimeout);
}

// Both headers as hexadecimal 16-bit words of the expected header's size.
inline void LogWaitMismatch(CHost2Dpr& channel, const char* className, unsigned visit, const BYTE* expected,
                            const BYTE* received, int headerSize) {
    WORD expectedWords[4] = {};
    WORD receivedWords[4] = {};
    const int words = std::clamp(headerSize, 0, 8) / 2;
    for (int i = 0; i < words; ++i) {
        expectedWords[i] = static_cast<WORD>(expected[2 * i] | (expected[2 * i + 1] << 8));
        receivedWords[i] = static_cast<WORD>(received[2 * i] | (received[2 * i + 1] << 8));
    }
    char expectedText[26];
    char receivedText[26];
    CHost2Dpr::HexWordString(expectedWords, words, expectedText, sizeof expectedText);
    CHost2Dpr::HexWordString(receivedWords, words, receivedText, sizeof receivedText);
    char text[200];
    std::snprintf(text, sizeof text,
                  "[%s::mWait_For_Module_Interrupt (%u)] Error:  Header/Data mismatch in interrupt reply "
                  "[eIntReplyMismatch] - Expected [%s], Received [%s]",
                  className, visit, expectedText, receivedText);
    channel.LogError(text, eIntReplyMismatch);
}

}  // namespace vhlusb

#endif
