// The remote-device table: free state, registration, slot and registry
// queries, the dynamic allocator, the protection of held slots, the open and
// release bookkeeping, and the start-up object with the options file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <cctype>
#include <string>
#include <vector>

#include "Bridge2DeviceRawMemory.h"
#include "FakeBoxChannel.h"
#include "IniOptions.h"
#include "TestSupport.h"

namespace {

// Each section stands for one case of the queries. DEV2 has no DeviceType, DEV3 is a complete USB
// entry, DEV4 has the other USB connection type, and DEV7 has an IsRemote value that is neither 0
// nor 1. DEV9 is left out on purpose, as the tests use it as the undefined device.
const char kRegistry[] =
    "[DEV1]\nIsRemote=0\nDeviceType=VHL-TARN\n"
    "[DEV2]\nIsRemote=1\nConnectType=NET\nIPAddress=127.0.0.1\nUDPPort=5000\n"
    "[DEV3]\nIsRemote=1\nConnectType=USB\nDeviceType=VHL-RIMO1\nVendorID=0403\nProductID=6010\n"
    "Serial_Number=VR000123\n"
    "[DEV4]\nIsRemote=1\nConnectType=USB3XX\n"
    "[DEV7]\nIsRemote=2\n";

// This compares far more fields than a plain look at the allocated flag, because the next user of
// a slot inherits what is left in it. The serial number is compared over its full length, so
// characters left behind the terminator count as well.
bool IsFree(int slot) {
    const t_RemoteDeviceInfo& e = remoteDevices[slot];
    static const char zeros[sizeof e.serialNumStr] = {};
    return e.currentDeviceNum == 0xFFFE && e.currentModuleNum == 0xFFFE && e.allocated == 0 &&
           e.connectCount == 0 && e.moduleType == 31 && !e.remoteAccess && !e.isNetConnection &&
           !e.isUsb2xxConnection && !e.isUsb3xxConnection && e.baseAddress == 0 &&
           e.deviceTypeStr[0] == '\0' && !e.isRimoFifoRWSupported &&
           !e.rimoFifoRWSupport_HasBeenChecked &&
           std::memcmp(e.serialNumStr, zeros, sizeof zeros) == 0 &&
           e.pHostToDeviceRawMemory == nullptr && e.pHostToDeviceInterrupt == nullptr &&
           !e.debugOn && e.intThreadParams.handle == -1 && e.lastInterruptDataByte == -1;
}

}  // namespace

// The free values include 0xFFFE, 31 and -1, so a table that was merely zeroed would fail.
// Something has to have written each entry before the first test uses it.
TEST(RemoteTable, EverySlotIsFreeAfterStartUp) {
    for (int slot = 0; slot < NUM_REMOTE_DEVICES; ++slot) EXPECT_TRUE(IsFree(slot)) << slot;
}

TEST(RemoteTable, RegistrationAndQueries) {
    vhltest::WriteRegistry(kRegistry);
    struct Case {
        const char* what;
        int result;
        int expected;
    };
    // The calls run while the array is being filled, in the order written, and the results are
    // compared afterwards. Slot 10 is registered in the fourth entry, so the queries on it must
    // stay below that one. Slots 0 to 573 are valid and 574 is the first beyond the table. Slot -1
    // is accepted and counts as local, while lower numbers give an error.
    const Case cases[] = {
        {"register above the table", b2drmInitNonRemoteAccessToDevice(1, 0, 574), -3240},
        {"register negative slot", b2drmInitNonRemoteAccessToDevice(1, 0, -1), -3240},
        {"register a remote device", b2drmInitNonRemoteAccessToDevice(2, 0, 11), -3400},
        {"register local module", b2drmInitNonRemoteAccessToDevice(1, 3, 10), 0},
        {"flag of slot -1", b2drmIsRemoteAccessFlag(-1), 0},
        {"flag of slot -2", b2drmIsRemoteAccessFlag(-2), -3240},
        {"flag above the table", b2drmIsRemoteAccessFlag(574), -3240},
        {"flag of local slot", b2drmIsRemoteAccessFlag(10), 0},
        {"IsRemote of slot -1", b2drmIsRemote(-1), 0},
        {"IsRemote of slot -5", b2drmIsRemote(-5), -3240},
        {"IsRemote above the table", b2drmIsRemote(574), -3240},
        {"IsRemote of a free slot", b2drmIsRemote(11), -3233},
        {"IsRemote of local slot", b2drmIsRemote(10), 0},
        {"USB2 of slot -1", int(b2drmIsUSB2xx(-1)), 0},
        {"USB3 above the table", int(b2drmIsUSB3xx(574)), 0},
        {"remote device", int(b2drmIsRemoteDevice(2)), 1},
        {"local device", int(b2drmIsRemoteDevice(1)), 0},
        {"IsRemote=2 is local", b2drmDeviceIsRemote(7, 99), 0},
        {"device missing from registry", int(b2drmIsRemoteDevice(9)), 0},
        {"defined device", int(b2drmIsDeviceDefined(7)), 1},
        {"undefined device", int(b2drmIsDeviceDefined(9)), 0},
        {"NET device", int(b2drmIsNetDevice(2)), 1},
        {"NET query of USB device", int(b2drmIsNetDevice(3)), 0},
        {"USB device", int(b2drmIsUsbDevice(3)), 1},
        {"USB3XX is not USB", int(b2drmIsUsbDevice(4)), 0},
        {"whole box beyond the table", b2drmOpenRimoDevice(316), -3240},
        {"box reachable", b2drmIsRemoteDeviceReachable(2), 0},
        {"char buffer stub", b2drmOpenWRCharBufferClose_H2ND(2, 0, nullptr, 0, nullptr), -3199},
        {"read buffer stub", b2drmReadWordBufferFromRimoDevice(2, 0, 0, nullptr, 0), -3311},
        {"write buffer stub", b2drmWriteWordBufferToRimoDevice(2, 0, 0, nullptr, 0), -3311},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;

    // The reference shows the live entry, so the count checked after the second registration below
    // needs no new lookup.
    const t_RemoteDeviceInfo& local = remoteDevices[10];
    EXPECT_EQ(local.allocated, 1);
    EXPECT_FALSE(local.remoteAccess);
    EXPECT_EQ(local.currentDeviceNum, 1);
    EXPECT_EQ(local.currentModuleNum, 3);
    EXPECT_EQ(local.connectCount, 1);
    EXPECT_TRUE(IsFree(11));
    // Registering the same module again is allowed and adds a use, just as it does for a remote
    // slot.
    EXPECT_EQ(b2drmInitNonRemoteAccessToDevice(1, 3, 10), 0);
    EXPECT_EQ(local.connectCount, 2);

    // The old content shows whether the function writes the buffer. A failed query has to leave an
    // empty string, not the type of an earlier device.
    char type[256] = "stale";
    EXPECT_EQ(b2drmGetDeviceType(1, type), 0);
    EXPECT_STREQ(type, "VHL-TARN");
    // DEV2 exists but has no DeviceType line, which gives -3295.
    EXPECT_EQ(b2drmGetDeviceType(2, type), -3295);
    EXPECT_STREQ(type, "");

    b2drmSetBaseAddress(0x1234, 574);  // ignored, as is a slot below -1
    b2drmSetBaseAddress(0x1234, -2);
    // Like the calls above it returns nothing to compare. It must come back without touching an
    // entry, since slot 574 lies outside the table.
    b2drmStartLocalAccessToQz(574);
}

TEST(RemoteTable, IsRemoteLogsTheRegistryAnswer) {
    vhltest::WriteRegistry(kRegistry);
    // The option is set before debugging is started so that the query below has a log to write to.
    iniOptions.option_Debug_AlwaysOn = 1;
    b2drmStartDebug(-1);
    ASSERT_EQ(b2drmInitNonRemoteAccessToDevice(1, 0, 10), 0);
    EXPECT_EQ(b2drmIsRemote(10), 0);
    std::string log = vhltest::ReadFile("Bridge2DeviceRawMemory.log");
    // The search text begins with "): ", the end of the line's prefix, so the changing part in
    // front of it does not matter.
    EXPECT_NE(log.find("): b2drmIsRemote: device # [1] in the registry is NOT defined as REMOTE "
                       "device. Maybe it is LOCAL device\n"),
              std::string::npos)
        << log;
}

TEST(DynamicSlots, DeviceNotListedAsRemoteLeavesTheSlotFree) {
    vhltest::WriteRegistry(kRegistry);
    // The odd number is a marker: a failed call must leave the caller's variable alone. Device 1
    // is listed as local and device 9 is not listed, and both give the same error.
    int slot = 4711;
    EXPECT_EQ(b2drmInitRemoteDeviceModule(1, 0, &slot), -3286);
    EXPECT_EQ(b2drmInitRemoteDeviceModule(9, 0, &slot), -3286);
    EXPECT_EQ(slot, 4711);
    EXPECT_TRUE(IsFree(300));
}

// The search for device 2, module 0 has to pass slot 300, whose module is changed below, slot 301
// with another module and slot 305 without remote access, and end at 350. Slots such as 302 are
// free, so the whole range has to be searched for a match before a free slot is taken.
TEST(DynamicSlots, ReusesOnlyAnOpenRemoteEntryOfTheSameModule) {
    vhltest::WriteRegistry(kRegistry);
    FakeBoxChannel box;
    InstallRemoteSlot(300, 2, 0, &box);
    InstallRemoteSlot(301, 2, 1, &box);
    // A local registration of (2, 0) left behind in the range must not be reused.
    remoteDevices[305].allocated = 1;
    remoteDevices[305].currentDeviceNum = 2;
    remoteDevices[305].currentModuleNum = 0;
    InstallRemoteSlot(350, 2, 0, &box);
    // The slot was installed as module 0 and now holds module 3, so only a comparison with the
    // current number keeps it from being reused.
    remoteDevices[300].currentModuleNum = 3;

    int slot = -1;
    ASSERT_EQ(b2drmInitRemoteDeviceModule(2, 0, &slot), 0);
    EXPECT_EQ(slot, 350);
    EXPECT_EQ(remoteDevices[350].connectCount, 2);
    EXPECT_TRUE(IsFree(302));
    EXPECT_EQ(remoteDevices[305].connectCount, 0);
    // The entries are reset directly instead of being released. The last release of a connection
    // deletes its channel, and this one is a local object of the test.
    for (int s : {300, 301, 350}) remoteDevicesInit.InitRDevInstanceEntry(s);
}

TEST(DynamicSlots, FullRangeGivesKappluey) {
    FakeBoxChannel box;
    // All 274 dynamic slots hold module 0, so a request for module 1 finds neither a match nor a
    // free entry.
    for (int s = 300; s <= 573; ++s) InstallRemoteSlot(s, 2, 0, &box);
    int slot = -1;
    EXPECT_EQ(b2drmInitRemoteDeviceModule(2, 1, &slot), -3100);
    EXPECT_EQ(slot, -1);
    for (int s = 300; s <= 573; ++s) remoteDevicesInit.InitRDevInstanceEntry(s);
}

// A slot that holds a remote connection is never taken over by another user.
TEST(HeldSlots, RemoteConnectionIsNotTakenOver) {
    vhltest::WriteRegistry(kRegistry);
    FakeBoxChannel box;
    const int slot = 220;  // timer slot 0, also the 429 slot of handle 120
    InstallRemoteSlot(slot, 2, 4, &box, 0);

    // Four attempts follow: a local registration, a new base address, another module of the same
    // device and another device. None may change the entry, which the checks after them confirm
    // field by field.
    EXPECT_EQ(b2drmInitNonRemoteAccessToDevice(1, 0, slot), -3240);
    b2drmSetBaseAddress(0x8000, slot);
    EXPECT_EQ(b2drmInitRemoteAccessToDevice(2, 1, slot), -3240);
    EXPECT_EQ(b2drmInitRemoteAccessToDevice(1, 4, slot), -3240);
    const t_RemoteDeviceInfo& e = remoteDevices[slot];
    EXPECT_EQ(e.currentModuleNum, 4);
    EXPECT_EQ(e.baseAddress, 0u);
    EXPECT_TRUE(e.remoteAccess);
    EXPECT_EQ(e.pHostToDeviceRawMemory, &box);
    EXPECT_EQ(e.connectCount, 1);

    // The same module shares the entry; each release takes one use off.
    EXPECT_EQ(b2drmInitRemoteAccessToDevice(2, 4, slot), 0);
    EXPECT_EQ(e.connectCount, 2);
    // The count goes from 2 to 1 and no further. One more release would delete the channel, which
    // lives on the stack here, so the entry is reset by hand at the end.
    b2drmReleaseRemoteAccessToDevice(2, 4, slot);
    EXPECT_EQ(e.connectCount, 1);
    EXPECT_EQ(e.pHostToDeviceRawMemory, &box);
    remoteDevicesInit.InitRDevInstanceEntry(slot);
}

TEST(OpenChecks, RegistryErrorsLeaveTheSlotFree) {
    // A missing key gives -3295, as with no ConnectType or no Serial_Number. A key that is present
    // but unusable gives -3287 on USB and -3290 on the network. The lower-case "usb" is refused,
    // so the connection type is compared with its case. The VHL-RIMO2 entry has no vendor or
    // product number and still gives -3293, so the type is checked before those.
    struct Case {
        const char* registry;
        int expected;
    } const cases[] = {
        {"[DEV8]\nIsRemote=0\n", -3286},
        {"[DEV8]\nIsRemote=1\n", -3295},
        {"[DEV8]\nIsRemote=1\nConnectType=usb\n", -3293},
        {"[DEV8]\nIsRemote=1\nConnectType=USB\nDeviceType=VHL-RIMO2\n", -3293},
        {"[DEV8]\nIsRemote=1\nConnectType=USB\nVendorID=0403\nProductID=6010\n", -3295},
        {"[DEV8]\nIsRemote=1\nConnectType=USB\nVendorID=0\nProductID=6010\nSerial_Number=A1\n",
         -3287},
        {"[DEV8]\nIsRemote=1\nConnectType=USB\nVendorID=0403\nProductID=6010\nSerial_Number=\n",
         -3287},
        // 26 characters do not fit the slot's serial-number field with its end.
        {"[DEV8]\nIsRemote=1\nConnectType=USB3XX\nVendorID=0403\nProductID=601F\n"
         "Serial_Number=ABCDEFGHIJKLMNOPQRSTUVWXYZ\n",
         -3287},
        {"[DEV8]\nIsRemote=1\nConnectType=NET\nMACAddress=00:11:22:33:44:55\nIPAddress=\n"
         "UDPPort=5000\n",
         -3290},
        {"[DEV8]\nIsRemote=1\nConnectType=NET\nMACAddress=00:11:22:33:44:55\n"
         "IPAddress=127.0.0.1\nUDPPort=0\n",
         -3290},
    };
    for (const Case& c : cases) {
        vhltest::WriteRegistry(c.registry);
        EXPECT_EQ(b2drmInitRemoteAccessToDevice(8, 0, 100), c.expected) << c.registry;
        EXPECT_TRUE(IsFree(100)) << c.registry;
    }
}

TEST(OpenChecks, SecondModuleOfAUsbBoxSharesTheConnection) {
    vhltest::WriteRegistry(kRegistry);
    // The channel sets this flag when it is deleted, which lets the test see the exact release
    // that ends the connection. For that the channel has to be on the heap.
    bool deleted = false;
    FakeBoxChannel* box = new FakeBoxChannel(&deleted);
    InstallRemoteSlot(300, 3, 0, box);
    t_RemoteDeviceInfo& first = remoteDevices[300];
    // The entry is turned into a USB 2 connection by hand. The vendor, product and serial numbers
    // are those of DEV3 in the registry, so the open below can recognise the box as already
    // connected.
    first.isNetConnection = false;
    first.isUsb2xxConnection = true;
    first.vendorId = 0x0403;
    first.productId = 0x6010;
    std::strcpy(first.serialNumStr, "VR000123");
    first.isRimoFifoRWSupported = true;
    first.rimoFifoRWSupport_HasBeenChecked = true;
    box->SetWord(4, 8 + 2 * 1, 0x0025);  // module 1: type 5, takes 32-bit accesses
    box->SetWord(4, 304, 0x4);           // the box takes them too

    // No USB box is attached here, so the open can only succeed by taking over the channel in slot
    // 300.
    ASSERT_EQ(b2drmInitRemoteAccessToDevice(3, 1, 120), 0);
    const t_RemoteDeviceInfo& second = remoteDevices[120];
    EXPECT_EQ(second.allocated, 1);
    EXPECT_EQ(second.connectCount, 1);
    EXPECT_TRUE(second.remoteAccess);
    EXPECT_TRUE(second.isUsb2xxConnection);
    EXPECT_EQ(second.pHostToDeviceRawMemory, box);
    // Both pointers name the same object, so the last release must delete it just once.
    EXPECT_EQ(second.pHostToDeviceInterrupt, box);
    EXPECT_EQ(second.vendorId, 0x0403);
    EXPECT_STREQ(second.serialNumStr, "VR000123");
    // What slot 300 already knows about the FIFO feature is passed on, which spares the second
    // slot the query.
    EXPECT_TRUE(second.rimoFifoRWSupport_HasBeenChecked);
    EXPECT_EQ(second.moduleType, 5);
    EXPECT_TRUE(second.deviceModule32bitAccess);
    EXPECT_STREQ(second.deviceTypeStr, "VHL-RIMO1");

    // Releasing the first user keeps the connection for the second.
    b2drmReleaseRemoteAccessToDevice(3, 0, 300);
    EXPECT_FALSE(deleted);
    EXPECT_TRUE(IsFree(300));
    b2drmReleaseRemoteAccessToDevice(3, 5, 120);  // wrong module: nothing released
    EXPECT_EQ(second.allocated, 1);
    // This is the last user, so now the channel has to go. The release of slot 300, which held it
    // first, must not have deleted it.
    b2drmReleaseRemoteAccessToDevice(3, 1, 120);
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(IsFree(120));
}

// ---------------------------------------------------------------------------
// Start-up object and options file, seen from a separate program.

namespace {

// The probe is a program of its own because the start-up object does its work before main and
// after it, which cannot be watched from inside a running test. Its output and error text both go
// to probe.out in the working directory, and system returns only after the probe has ended.
std::string RunProbe() {
    const std::string command = std::string(STARTUP_PROBE_PATH) + " > probe.out 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return vhltest::ReadFile("probe.out");
}

// The 16-character date-time stamp, as "2024Dec 6-143005".
bool IsDateTimeStamp(const std::string& text) {
    // The cast matters because isdigit is undefined for negative values, which a plain char may
    // hold. The function does no bounds check and relies on the length having been tested.
    auto digits = [&](size_t from, size_t n) {
        for (size_t i = from; i < from + n; ++i)
            if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
        return true;
    };
    // The length test has to stay first, as the rest reads up to index 15. In "2024Dec 6-143005"
    // the year is at 0 to 3, the month at 4 to 6, the day at 7 and 8 with a blank for a missing
    // tens digit, the dash at 9 and the time from 10 on.
    return text.size() == 16 && digits(0, 4) && std::isupper(static_cast<unsigned char>(text[4])) &&
           std::islower(static_cast<unsigned char>(text[5])) &&
           std::islower(static_cast<unsigned char>(text[6])) &&
           (text[7] == ' ' || digits(7, 1)) && digits(8, 1) && text[9] == '-' && digits(10, 6);
}

}  // namespace

TEST(StartUp, LoadsOptionsBeforeMainAndRewritesThemAtExit) {
    // The file mixes a known option with a line the program does not know. Only the option
    // survives, as the file is written anew at exit and not edited.
    vhltest::WriteFile("VhlRimoMs.ini", "option_DWordAs2Words=1\nmy own line\n");
    EXPECT_EQ(RunProbe(), "option_DWordAs2Words=1 saveIniFile=1 free=1\n");
    const std::string saved = vhltest::ReadFile("VhlRimoMs.ini");
    // Searching backwards from position 0 can only match at the start, so this checks that the
    // file begins with the header line.
    EXPECT_EQ(saved.rfind("; VhlRimoMs options (ini) file\n", 0), 0u) << saved;
    EXPECT_NE(saved.find("\noption_DWordAs2Words=1\n"), std::string::npos);
    EXPECT_EQ(saved.find("my own line"), std::string::npos);
    EXPECT_FALSE(vhltest::FileExists("Bridge2DeviceRawMemory.log"));
}

TEST(StartUp, WritesNoOptionsFileWhenNoneWasFound) {
    // With no file found, the option keeps its 0 and saveIniFile is 0, which is what stops the
    // exit code from creating one.
    EXPECT_EQ(RunProbe(), "option_DWordAs2Words=0 saveIniFile=0 free=1\n");
    EXPECT_FALSE(vhltest::FileExists("VhlRimoMs.ini"));
}

TEST(StartUp, AlwaysOnLogOpensAndClosesWithTheProgram) {
    vhltest::WriteFile("VhlRimoMs.ini", "option_Debug_AlwaysOn=1\n");
    RunProbe();
    const std::vector<std::string> lines = vhltest::Lines(vhltest::ReadFile("Bridge2DeviceRawMemory.log"));
    // The five lines are the opening line, an empty one, the logged word write, the closing line
    // and an empty one. More may lie between them, so the last two are counted from the end.
    ASSERT_GE(lines.size(), 5u);
    const std::string first = lines.front();
    // The stamp takes the first 16 characters and changes from run to run, so only its form is
    // checked, and the text after it is compared exactly.
    EXPECT_TRUE(IsDateTimeStamp(first.substr(0, 16))) << first;
    EXPECT_EQ(first.substr(16), "b2drm: Beginning CInitRemoteDevicesInstance()");
    EXPECT_EQ(lines[1], "");
    EXPECT_NE(lines[2].find("): b2drm: write Word (probe) value[ 7, 0x7 ] to offset[ "),
              std::string::npos)
        << lines[2];
    const std::string last = lines[lines.size() - 2];
    EXPECT_TRUE(IsDateTimeStamp(last.substr(0, 16))) << last;
    EXPECT_EQ(last.substr(16), "b2drm: Wrapping up ~CInitRemoteDevicesInstance()");
    EXPECT_EQ(lines.back(), "");
}
