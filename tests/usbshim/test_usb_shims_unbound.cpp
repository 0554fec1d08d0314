// Both shims on a machine without the vendor libraries: this program is run
// without the stand-ins on its library path, so neither shim finds one.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "IniOptions.h"
#include "rimousb2.h"
#include "rimousb3.h"

namespace {

// No library is not a faulty library: nothing is said about it.
TEST(UnboundShims, SeeNoBoxesAndFailEveryOpenWithDeviceNotFound) {
    iniOptions.option_Debug_FTInterface = 1;
    testing::internal::CaptureStderr();
    int count = -1;
    EXPECT_EQ(HowManyUsb2xxDevicesPresent(&count), TRUE);
    EXPECT_EQ(count, 0);
    count = -1;
    EXPECT_EQ(HowManyUsb3xxDevicesPresent(&count), TRUE);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(IsExactlyOneRimoQzDevicePresent(), FALSE);
    EXPECT_EQ(IsUsb2xxDevicePresent(0x0403, 0x6010, "*"), FALSE);

    struct Case {
        const char* label;
        int (*init)(const char*, const char*, char, int, char*, VHL_USB_HANDLE*, int, char*);
        const char* model;
        const char* none;
    };
    for (const Case& c : {Case{"USB 2", Init_Usb2xx, "VHL-1553RIMO/Qz", "No Vornhal USB2xx devices found."},
                          Case{"USB 3", Init_Usb3xx, "VHL-RIMO2", "No Vornhal USB3xx devices found."}}) {
        SCOPED_TRACE(c.label);
        for (const char* serial : {"*", "AB12"}) {
            char deviceId[200] = "";
            char serials[513] = "";
            VHL_USB_HANDLE h = 77;
            EXPECT_EQ(c.init(c.model, serial, 'A', sizeof deviceId, deviceId, &h, sizeof serials, serials), -3102);
            EXPECT_EQ(h, 77);
            EXPECT_STREQ(serials, c.none);
        }
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The program lends the shims what they import; librimousb3's own timing
// copy stays inside it, so neither copy can stand in for the other.
TEST(UnboundShims, TakeTheirImportsFromTheProgramAndKeepTheirOwnUnitsToThemselves) {
    void* program = dlopen(nullptr, RTLD_NOW);
    ASSERT_NE(program, nullptr);
    for (const char* symbol : {"iniOptions", "TimeStampFPrint", "JustFPrint"})
        EXPECT_NE(dlsym(program, symbol), nullptr) << symbol;

    void* usb3 = dlopen("librimousb3.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(usb3, nullptr);
    EXPECT_NE(dlsym(usb3, "Init_Usb3xx"), nullptr);
    // Looked up from the shim, a timing function is never the shim's own copy.
    for (const char* symbol : {"TimeStampFPrint", "JustFPrint"}) {
        void* found = dlsym(usb3, symbol);
        EXPECT_TRUE(found == nullptr || found == dlsym(program, symbol)) << symbol;
    }
    dlclose(usb3);
    dlclose(program);
}

}  // namespace
