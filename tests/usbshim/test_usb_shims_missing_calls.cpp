// Both shims over stand-ins that each lack a call the shim needs (D2XX
// FT_GetDeviceInfo, D3XX FT_ReadPipeEx, neither of them used to list or
// open): neither library is used, so the attached boxes cannot be reached,
// and the first call that reaches the vendor layer says why, once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "IniOptions.h"
#include "TestSupport.h"
#include "emulator/BoxCore.h"
#include "rimousb2.h"
#include "rimousb3.h"
#include "usb/UsbBoxes.h"

namespace {

using vhltest::Count;

// The length is compared first because text.size() - end.size() is unsigned: for a shorter text it
// would wrap to a huge position, and compare would throw std::out_of_range.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Both boxes are attached and stay so, which means that a count of 0 and a refused open come from
// the rejected library and not from an empty bus.
TEST(ShimsOverLibrariesLackingACall, ReachNoBoxAndSayOnceWhichCallIsMissing) {
    iniOptions.option_Debug_FTInterface = 1;
    vhlsim::BoxCore usb2Core(vhlsim::defaultBoxDescription());
    vhlsim::BoxCore usb3Core(vhlsim::defaultBoxDescription());
    vhlsim::usb::Usb2Listing usb2;
    usb2.serial = "AB12";
    vhlsim::usb::Usb3Listing usb3;
    usb3.serial = "R2A1";
    const auto usb2Box = vhlsim::usb::AttachUsb2Box(usb2Core, usb2);
    const auto usb3Box = vhlsim::usb::AttachUsb3Box(usb3Core, usb3);

    // The two shims have matching signatures, so function pointers let one loop drive both. The
    // order of the cases matters: line i on standard error is later compared with case i.
    struct Case {
        const char* shim;
        BOOL (*count)(int*);
        int (*init)(const char*, const char*, char, int, char*, VHL_USB_HANDLE*, int, char*);
        const char* model;
        const char* serial;
        const char* none;
        const char* says;  // the end of the shim's line; the folder of the library comes before it
    };
    const Case cases[] = {
        {"librimousb2", HowManyUsb2xxDevicesPresent, Init_Usb2xx, "VHL-1553RIMO/Qz", "AB12",
         "No Vornhal USB2xx devices found.",
         "/without-FT_GetDeviceInfo/libftd2xx.so lacks FT_GetDeviceInfo; no USB 2 box can be reached"},
        {"librimousb3", HowManyUsb3xxDevicesPresent, Init_Usb3xx, "VHL-RIMO2", "R2A1",
         "No Vornhal USB3xx devices found.",
         "/without-FT_ReadPipeEx/libftd3xx.so lacks FT_ReadPipeEx; no USB 3 box can be reached"},
    };

    // Capturing starts before the first call into either shim, since the reason is printed just
    // once and would otherwise be missed.
    testing::internal::CaptureStderr();
    // The second round must get the same answers as the first without printing again. Counting
    // comes first in each round and reports success with 0 boxes; the opens then fail with -3102,
    // by serial as well as by "*".
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.shim) + ", round " + std::to_string(round));
            int count = -1;
            EXPECT_EQ(c.count(&count), TRUE);
            EXPECT_EQ(count, 0);
            for (const char* serial : {c.serial, "*"}) {
                char deviceId[200] = "";
                char serials[513] = "";
                VHL_USB_HANDLE h = 77;
                EXPECT_EQ(c.init(c.model, serial, 'A', sizeof deviceId, deviceId, &h, sizeof serials, serials),
                          -3102);
                EXPECT_EQ(h, 77);
                EXPECT_STREQ(serials, c.none);
            }
        }
    }
    const std::vector<std::string> lines = vhltest::Lines(testing::internal::GetCapturedStderr());
    // Two rounds with three calls per shim leave one line for each shim. The assertion also ends
    // the test before the loop below could index a missing line.
    ASSERT_EQ(lines.size(), 2u);
    const std::string timingLog = vhltest::ReadFile("RimoTiming.log");
    for (size_t i = 0; i < 2; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.shim);
        // rfind with position 0 matches only at the start, so the line must begin with the shim's
        // name followed by an absolute path.
        EXPECT_EQ(lines[i].rfind(std::string(c.shim) + ": /", 0), 0u) << lines[i];
        EXPECT_TRUE(EndsWith(lines[i], c.says)) << lines[i];
        // The log is held to the same rule as standard error: one notice and one copy of the full
        // reason per shim, despite the repeated calls.
        EXPECT_EQ(Count(timingLog, std::string(c.shim) + ": vendor library not used\n"), 1u);
        EXPECT_EQ(Count(timingLog, lines[i] + "\n"), 1u);
    }
    EXPECT_FALSE(usb2Box->isOpen());
    EXPECT_FALSE(usb3Box->isOpen());
}

}  // namespace
