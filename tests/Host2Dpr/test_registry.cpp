// Device registry queries over /etc/VornhalDevices.ini (written into the
// test's private /etc overlay).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "LinuxRegTools.h"
#include "TestSupport.h"

using namespace std::string_literals;

namespace {

// Checks the device queries by writing a complete registry file, calling a query with a device
// number and comparing the result code and the outputs. Device n is looked up in section [DEVn],
// and the constants here are the codes the queries are expected to return. The tests share one
// file and each puts its own content there first, so they must not run at the same time on the
// same overlay. Outputs start with marker values to show whether a failed query wrote to them.
constexpr int kInvalidConnectType = -3293;
// The section is absent, or it lacks a key the query requires.
constexpr int kKeyNotFound = -3295;
// The file as a whole is missing or cannot be parsed.
constexpr int kKeyNotOpened = -3296;
// The key is there but its value is no number, or the caller's buffer size is zero or negative.
constexpr int kValNotRead = -3297;
// Size of a text field including its terminator, so at most 254 characters fit.
constexpr size_t kField = 255;

// A caller's field with one guard byte behind it.
struct Field {
    std::vector<char> bytes = std::vector<char>(kField + 1, 'x');
    char* data() { return bytes.data(); }
    // Reads up to the first zero byte, so call it only after a query has written the field; a
    // fresh one holds no terminator.
    std::string text() const { return std::string(bytes.data()); }
    // Includes the guard byte, so it is true only if nothing at all was written.
    bool untouched() const {
        for (char c : bytes)
            if (c != 'x') return false;
        return true;
    }
    // Written as a 255-character field: text, then zero bytes, guard intact.
    bool zeroFilled() const {
        // Starts at the terminator and checks the padding behind it up to the guard.
        for (size_t i = std::strlen(bytes.data()); i < kField; ++i)
            if (bytes[i] != '\0') return false;
        return bytes[kField] == 'x';
    }
};

TEST(Registry, MissingOrUnparsableFile) {
    for (const bool missing : {true, false}) {
        // The second text needs its s suffix: built from a plain literal, the string would end at
        // the NUL and the file would be valid.
        if (missing)
            vhltest::RemoveRegistry();
        else
            vhltest::WriteRegistry("[DEV0]\nIsRemote=1\nConnectType=NET\n\0\n"s);
        SCOPED_TRACE(missing ? "missing" : "NUL byte");
        char buf[kField];
        DWORD dw = 0;
        ConnectionType type = CONNECT_TYPE_NONE;
        Field a, b, c;
        WORD port = 0, host = 0;
        EXPECT_EQ(kKeyNotOpened, GetRegVal_SZ(0, "ConnectType", kField, buf));
        EXPECT_EQ(kKeyNotOpened, GetRegVal_DWORD(0, "IsRemote", &dw));
        EXPECT_EQ(kKeyNotOpened, GetConnectionType(0, &type));
        EXPECT_EQ(kKeyNotOpened, GetDeviceTypeReg(0, a.data()));
        EXPECT_EQ(kKeyNotOpened, GetNetInfoEx(0, b.data(), c.data(), &port, &host));
        EXPECT_EQ(kKeyNotOpened, GetUsbInfo(0, a.data(), b.data(), c.data()));
        // These queries have no way to report an error, so an unreadable file looks the same as a
        // device that is not there.
        EXPECT_FALSE(IsRemoteDevice(0));
        EXPECT_FALSE(IsDeviceKeyExist(0));
        EXPECT_FALSE(IsDebugModuleEnabled(0, 0));
        EXPECT_FALSE(IsDebugDeviceEnabled(0));
    }
}

TEST(Registry, IsRemote) {
    const struct {
        std::string file;
        int device;
        int rc;
        // defined follows the result code, not the section: a [DEV3] holding just ConnectType
        // counts as not existing, while IsRemote=2 exists without being remote.
        BOOL remote, defined;
    } cases[] = {
        {"[dev3]\nisremote = 1\n", 3, 0, TRUE, TRUE},
        {"[DEV3]\r\nIsRemote = 1 \r\n", 3, 0, TRUE, TRUE},
        {"[DEV3]\nIsRemote=2\n", 3, 0, FALSE, TRUE},
        {"[DEV3]\nIsRemote=0x1\n", 3, 0, FALSE, TRUE},   // reads as 0
        {"[DEV3]\nIsRemote=\n", 3, kValNotRead, FALSE, FALSE},
        {"[DEV3]\nIsRemote=yes\n", 3, kValNotRead, FALSE, FALSE},
        {"[DEV3]\nConnectType=NET\n", 3, kKeyNotFound, FALSE, FALSE},
        {"[DEV3]\nIsRemote=1\n", 4, kKeyNotFound, FALSE, FALSE},
        {"[DEV03]\nIsRemote=1\n", 3, kKeyNotFound, FALSE, FALSE},
        {"IsRemote=1\n[DEV3]\n", 3, kKeyNotFound, FALSE, FALSE},
        {"[DEV12]\nIsRemote=1\n[DEV1]\nIsRemote=0\n", 12, 0, TRUE, TRUE},
    };
    for (const auto& c : cases) {
        vhltest::WriteRegistry(c.file);
        // PrintToString escapes the line ends, so the trace shows whether a row used CR LF.
        SCOPED_TRACE(testing::PrintToString(c.file) + " device " + std::to_string(c.device));
        DWORD value = 0;
        EXPECT_EQ(c.rc, GetRegVal_DWORD(c.device, "IsRemote", &value));
        EXPECT_EQ(c.remote, IsRemoteDevice(c.device));
        EXPECT_EQ(c.defined, IsDeviceKeyExist(c.device));
    }
}

// Blanks around the value are dropped, but its case and full length count. An empty value is an
// invalid type here, whereas an empty IsRemote is a value that cannot be read. The key must match
// in full as well: Connect does not stand for ConnectType.
TEST(Registry, ConnectionType) {
    const ConnectionType kUntouched = CONNECT_TYPE_NONE;   // never a result
    const struct {
        const char* line;
        int rc;
        ConnectionType type;
    } cases[] = {
        {"ConnectType=USB", 0, CONNECT_TYPE_USB},
        {"ConnectType =   USB   ", 0, CONNECT_TYPE_USB},
        {"ConnectType=USB3XX", 0, CONNECT_TYPE_USB3XX},
        {"ConnectType=NET", 0, CONNECT_TYPE_NET},
        {"ConnectType=usb", kInvalidConnectType, kUntouched},
        {"ConnectType=USB2XX", kInvalidConnectType, kUntouched},
        {"ConnectType=NET NET", kInvalidConnectType, kUntouched},
        {"ConnectType=", kInvalidConnectType, kUntouched},
        {"Connect=NET", kKeyNotFound, kUntouched},
    };
    for (const auto& c : cases) {
        vhltest::WriteRegistry(std::string("[DEV7]\nIsRemote=1\n") + c.line + "\n");
        ConnectionType type = kUntouched;
        EXPECT_EQ(c.rc, GetConnectionType(7, &type)) << c.line;
        // On an error the caller's variable keeps its earlier value.
        EXPECT_EQ(c.type, type) << c.line;
    }
}

TEST(Registry, NetInfo) {
    // DEV2 lacks the optional HostUDPPort, and DEV3 lacks the required UDPPort.
    vhltest::WriteRegistry(
        "[DEV1]\nMACAddress = 00:11:22:33:44:55\nIPAddress = 192.168.1.20\nUDPPort = 70000\nHostUDPPort = 5000\n"
        "[DEV2]\nMACAddress = aa\nIPAddress = 10.0.0.2\nUDPPort = 6000\n"
        "[DEV3]\nMACAddress = aa\nIPAddress = 10.0.0.3\nHostUDPPort = 1\n");
    {
        Field mac, ip;
        WORD port = 0, host = 0;
        ASSERT_EQ(0, GetNetInfoEx(1, mac.data(), ip.data(), &port, &host));
        EXPECT_EQ("00:11:22:33:44:55", mac.text());
        EXPECT_EQ("192.168.1.20", ip.text());
        EXPECT_TRUE(mac.zeroFilled());
        EXPECT_TRUE(ip.zeroFilled());
        // 70000 - 65536 = 4464; a port that is too large is cut, not refused.
        EXPECT_EQ(4464, port);   // the low 16 bits of 70000
        EXPECT_EQ(5000, host);
    }
    {
        Field mac, ip;
        // host starts at 1234, so the 0 expected below proves that the query writes it.
        WORD port = 0, host = 1234;
        ASSERT_EQ(0, GetNetInfoEx(2, mac.data(), ip.data(), &port, &host));
        EXPECT_EQ(6000, port);
        EXPECT_EQ(0, host);   // no HostUDPPort is no error
        ASSERT_EQ(0, GetNetInfo(2, mac.data(), ip.data(), &port));
        EXPECT_EQ("10.0.0.2", ip.text());
    }
    {
        Field mac, ip;
        WORD port = 77, host = 88;
        // The MAC and IP addresses are present, yet nothing may reach the caller: the outputs are
        // filled only if every required key is found.
        EXPECT_EQ(kKeyNotFound, GetNetInfoEx(3, mac.data(), ip.data(), &port, &host));
        EXPECT_EQ(kKeyNotFound, GetNetInfo(3, mac.data(), ip.data(), &port));
        EXPECT_TRUE(mac.untouched());
        EXPECT_TRUE(ip.untouched());
        EXPECT_EQ(77, port);
        EXPECT_EQ(88, host);
    }
}

// The IDs stay text, so the leading zero of 0403 survives, and the blanks around the serial
// number's asterisk are dropped.
TEST(Registry, UsbInfo) {
    vhltest::WriteRegistry(
        "[DEV5]\nVendorID=0403\nProductID=6010\nSerial_Number= * \n"
        "[DEV6]\nVendorID=0403\nProductID=601f\n");
    Field vid, pid, serial;
    ASSERT_EQ(0, GetUsbInfo(5, vid.data(), pid.data(), serial.data()));
    EXPECT_EQ("0403", vid.text());
    EXPECT_EQ("6010", pid.text());
    EXPECT_EQ("*", serial.text());
    EXPECT_TRUE(serial.zeroFilled());

    // Fresh fields, because those above already hold DEV5's values and could not show an unwanted
    // write.
    Field vid6, pid6, serial6;
    EXPECT_EQ(kKeyNotFound, GetUsbInfo(6, vid6.data(), pid6.data(), serial6.data()));
    EXPECT_TRUE(vid6.untouched());
    EXPECT_TRUE(pid6.untouched());
    EXPECT_TRUE(serial6.untouched());
}

// Values longer than the callers' fields are cut, wherever the line ends.
TEST(Registry, LongValuesAreCut) {
    const std::string type(300, 'T');
    vhltest::WriteRegistry("[DEV0]\nIsRemote=1\nDeviceType=" + type);   // no line end
    // Exactly the field size, so the 300 characters must be cut to 254 plus a terminator.
    std::vector<char> exact(kField);
    ASSERT_EQ(0, GetDeviceTypeReg(0, exact.data()));
    EXPECT_EQ(type.substr(0, 254), std::string(exact.data()));

    // Room for three characters and the terminator.
    char small[4];
    ASSERT_EQ(0, GetRegVal_SZ(0, "DeviceType", sizeof small, small));
    EXPECT_STREQ("TTT", small);
    EXPECT_EQ(kValNotRead, GetRegVal_SZ(0, "DeviceType", 0, small));
    EXPECT_EQ(kValNotRead, GetRegVal_SZ(0, "DeviceType", -5, small));

    Field missing;
    EXPECT_EQ(kKeyNotFound, GetDeviceTypeReg(1, missing.data()));
    // Unlike the network and USB queries, this one leaves an empty string when the device is
    // missing.
    EXPECT_EQ("", missing.text());
}

TEST(Registry, DebugModules) {
    vhltest::WriteRegistry("[DEV2]\nDebugTheseModules=16\n[DEV3]\nDebugTheseModules=0\n");
    // 16 is 1 shifted left by 4, so module 4 is the only one enabled.
    for (int m = 0; m < 32; ++m) EXPECT_EQ(m == 4 ? TRUE : FALSE, IsDebugModuleEnabled(2, m)) << m;
    EXPECT_FALSE(IsDebugModuleEnabled(2, -1));
    // 36 is 32 + 4: a shift count that wrapped at 32 would hit bit 4 and wrongly report TRUE.
    EXPECT_FALSE(IsDebugModuleEnabled(2, 36));
    // One set bit is enough for the device; a zero mask and a missing section both give FALSE.
    EXPECT_TRUE(IsDebugDeviceEnabled(2));
    EXPECT_FALSE(IsDebugDeviceEnabled(3));
    EXPECT_FALSE(IsDebugDeviceEnabled(4));
}

TEST(Registry, EveryQueryReadsTheCurrentFileAndNeverWritesIt) {
    const std::string text = "[DEV0]\nIsRemote=1\n";
    vhltest::WriteRegistry(text);
    EXPECT_TRUE(IsRemoteDevice(0));
    // The setters report success but change nothing, which the comparison of the file below
    // confirms.
    EXPECT_EQ(0, SetRegVal_SZ(0, "IsRemote", "0"));
    EXPECT_EQ(0, SetRegVal_DWORD(0, "IsRemote", 0));
    EXPECT_EQ(0, SetSharedUsbInfo(0, "guid", 1));
    Field guid;
    WORD port = 9;
    // Returns 0 without filling its outputs, so a caller cannot take success to mean that they are
    // set.
    EXPECT_EQ(0, GetSharedUsbInfo(0, guid.data(), &port));
    EXPECT_TRUE(guid.untouched());
    EXPECT_EQ(9, port);
    EXPECT_EQ(text, vhltest::ReadFile("/etc/VornhalDevices.ini"));
    EXPECT_TRUE(IsRemoteDevice(0));

    // The new content counts at once, with no reopening between the queries.
    vhltest::WriteRegistry("[DEV0]\nIsRemote=0\n");
    EXPECT_FALSE(IsRemoteDevice(0));
    EXPECT_TRUE(IsDeviceKeyExist(0));
}

TEST(Registry, OpenAndCloseIniFile) {
    vhltest::WriteRegistry("[DEV0]\nIsRemote=1\n");
    EXPECT_FALSE(OpenIniFile("missing.ini"));
    EXPECT_TRUE(OpenIniFile("/etc/VornhalDevices.ini"));
    // Closing again with nothing open must do no harm, and the query below works without an open
    // file.
    CloseIniFile();
    CloseIniFile();
    EXPECT_TRUE(IsRemoteDevice(0));
}

TEST(Registry, QueriesFromSeveralThreads) {
    vhltest::WriteRegistry("[DEV9]\nIsRemote=1\nConnectType=NET\n");
    // Counted atomically because the four threads share it; the result is checked once, after they
    // have ended.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                ConnectionType type = CONNECT_TYPE_NONE;
                // The tests stop at the first failure, so each of the 400 rounds adds at most one.
                if (!IsRemoteDevice(9) || GetConnectionType(9, &type) != 0 || type != CONNECT_TYPE_NET) ++wrong;
            }
        });
    }
    // The threads use wrong by reference, so they must end before it is read or goes out of scope.
    for (auto& t : threads) t.join();
    EXPECT_EQ(0, wrong.load());
}

}  // namespace
