// CRIMOInterface: connecting by registry entry and by address, the memory
// accesses on the wire, the debug log and the registry wrappers, against the
// emulated box over UDP.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "RimoBox.h"

namespace {

using rimotest::Bytes;
using rimotest::kDevice;
using Clock = std::chrono::steady_clock;
using vhltest::OpenSockets;

// Runs CRIMOInterface calls against the emulated box from the RimoBox base. A refusal is checked
// from three sides: the returned code, the state left in the object, and what reached the box or
// the socket table.
class RimoConnect : public rimotest::RimoBox {
protected:
    // The box's NET section and the sections of the table below.
    void WriteSections(const std::string& more) {
        // The added text follows the box's own entry directly, so lines in it before the first
        // section header extend that entry. The registry wrapper test gives the box its DeviceType
        // and HostUDPPort this way.
        vhltest::WriteRegistry(onLink->RegistryEntry() + more);
    }
};

// The code tells where the entry failed: -3286 for a missing section or IsRemote=0, -3293 for an
// unknown connection word, -3295 for an absent key, -3287 for unusable USB values, -3290 for an
// empty address or port 0, and -3291 for an address that cannot be used.
TEST_F(RimoConnect, RegistryEntriesThatCannotReachABoxAreRefused) {
    // The rows with a port use the running box's, so an entry accepted by mistake could reach the
    // box and show in its log.
    const std::string port = std::to_string(DataPort());
    struct Case {
        const char* what;
        std::string section;
        int result;
    };
    // An absent key and an empty value are different cases: a USB entry without Serial_Number
    // gives -3295, while "Serial_Number=" with nothing after it gives -3287.
    const Case cases[] = {
        {"not remote", "IsRemote=0\nConnectType=NET\nIPAddress=127.0.0.1\nUDPPort=" + port + "\n", -3286},
        {"no section", "", -3286},
        {"unknown connection word", "IsRemote=1\nConnectType=SERIAL\n", -3293},
        {"no connection word", "IsRemote=1\n", -3295},
        {"vendor id 0", "IsRemote=1\nConnectType=USB\nVendorID=0\nProductID=6010\nSerial_Number=CVHL0429000042\n",
         -3287},
        {"vendor id not hexadecimal",
         "IsRemote=1\nConnectType=USB3XX\nVendorID=xyz\nProductID=6010\nSerial_Number=CVHLRIMO200042\n", -3287},
        {"product id 0", "IsRemote=1\nConnectType=USB3XX\nVendorID=0403\nProductID=0\nSerial_Number=CVHLRIMO200042\n",
         -3287},
        {"empty serial", "IsRemote=1\nConnectType=USB\nVendorID=0403\nProductID=6010\nSerial_Number=\n", -3287},
        {"no serial key", "IsRemote=1\nConnectType=USB\nVendorID=0403\nProductID=6010\n", -3295},
        {"empty address", "IsRemote=1\nConnectType=NET\nMACAddress=00:11:22:33:44:55\nIPAddress=\nUDPPort=" + port + "\n",
         -3290},
        {"port 0", "IsRemote=1\nConnectType=NET\nMACAddress=00:11:22:33:44:55\nIPAddress=127.0.0.1\nUDPPort=0\n", -3290},
        {"no port key", "IsRemote=1\nConnectType=NET\nMACAddress=00:11:22:33:44:55\nIPAddress=127.0.0.1\n", -3295},
        {"address out of range",
         "IsRemote=1\nConnectType=NET\nMACAddress=00:11:22:33:44:55\nIPAddress=127.0.0.256\nUDPPort=" + port + "\n",
         -3291},
        {"address 0",
         "IsRemote=1\nConnectType=NET\nMACAddress=00:11:22:33:44:55\nIPAddress=0.0.0.0\nUDPPort=" + port + "\n",
         -3291},
    };
    // Counted once before the loop and compared after each row, so a leaked socket is reported
    // under the row that leaked it.
    const int sockets = OpenSockets();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty section text leaves out the [DEV9] header too, which makes "no section" differ
        // from a section without keys.
        WriteSections(c.section.empty() ? "" : "[DEV9]\n" + c.section);
        EXPECT_EQ(rimo->DevConnect_Rimo(9), c.result);
        // Preset to NET so that NONE afterwards must have been written by the call: the query
        // fails with -3235 and still sets its output.
        ConnectionType type = CONNECT_TYPE_NET;
        EXPECT_EQ(rimo->GetThisConnectionType_Rimo(&type), -3235);
        EXPECT_EQ(type, CONNECT_TYPE_NONE);
        EXPECT_EQ(OpenSockets(), sockets);
    }
    EXPECT_TRUE(box->log().entries().empty());
}

// A result of 0 alone would not show a working channel, so the test also reads a word through it
// and compares it with the box's 0x5508.
TEST_F(RimoConnect, ANetEntryConnectsToTheBoxItNames) {
    ASSERT_EQ(rimo->DevConnect_Rimo(kDevice), 0);
    ConnectionType type = CONNECT_TYPE_NONE;
    EXPECT_EQ(rimo->GetThisConnectionType_Rimo(&type), 0);
    EXPECT_EQ(type, CONNECT_TYPE_NET);
    WORD boardType = 0;
    EXPECT_EQ(rimo->PeekWORD_Rimo(4, 0x32, &boardType), 0);
    EXPECT_EQ(boardType, 0x5508);
}

// Covers too few and too many fields, a trailing character, a field above 255, the zero address
// and a host name; "localhost" is refused, not resolved.
TEST_F(RimoConnect, AddressTextsThatNameNoBoxOpenNoSocket) {
    const char* const cases[] = {"", "127.0.0", "127.0.0.1.2", "127.0.0.1x", "127.0.0.300", "0.0.0.0",
                                 "localhost"};
    const int sockets = OpenSockets();
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        // The connect call takes a modifiable char pointer, so the constant text is copied into a
        // string whose buffer can be passed.
        std::string ip = text;
        EXPECT_EQ(rimo->NETConnect_Rimo(ip.data(), static_cast<eRimoUDPport>(DataPort())), -3291);
        WORD data = 0x1234;
        // The failed connect must leave the object unconnected, which a following access shows by
        // its -3235.
        EXPECT_EQ(rimo->PeekWORD_Rimo(4, 0x32, &data), -3235);
        EXPECT_EQ(OpenSockets(), sockets);
    }
    EXPECT_TRUE(box->log().entries().empty());
}

// The address is good but the box does not answer. The caller gets the same -3291 as for a bad
// address; the underlying -3283 appears in the debug log.
TEST_F(RimoConnect, ASilentPortFailsTheConnectWithinItsTime) {
    box->faults().inject(vhlsim::Fault::silence());
    // Debugging starts before the connect because the lines under test are written while the
    // connect fails.
    rimo->RimoStartDebug("rimo.log");
    char ip[] = "127.0.0.1";
    const auto start = Clock::now();
    EXPECT_EQ(rimo->NETConnect_Rimo(ip, static_cast<eRimoUDPport>(DataPort())), -3291);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    char message[256];
    rimo->GetLastH2DErrorMsg_Rimo(message);
    EXPECT_STREQ(message, "<CHost2Dpr object does not exist>");
    rimo->RimoStopDebug();

    // Read after RimoStopDebug has closed the stream. The size is asserted first because both
    // lines are indexed below.
    const std::vector<std::string> lines = vhltest::Lines(vhltest::ReadFile("rimo.log"));
    ASSERT_EQ(lines.size(), 2u);
    const std::string head = "Failed to initialize NET Data-Channel connection [IP=127.0.0.1, UDP Port=" +
                             std::to_string(DataPort()) + "] because: errorNum=-3283 ";
    // Compares the fixed beginning, which includes the port in use. The error text after it is not
    // pinned down; the next check requires that there is some.
    EXPECT_EQ(lines[0].substr(0, head.size()), head);
    EXPECT_GT(lines[0].size(), head.size());
    EXPECT_EQ(lines[1], "MAKE SURE YOUR FIREWALL IS OFF !!!!!");
}

// The variables hold recognisable patterns so that a write by a refused access would show. The
// connection type query is the exception and sets NONE. Disconnecting without a connection
// succeeds.
TEST_F(RimoConnect, EveryAccessBeforeConnectingIsRefusedAndLeavesItsOutput) {
    WORD word = 0xA5A5;
    BYTE byte = 0x5A;
    WORD words[2] = {0xA5A5, 0xA5A5};
    ConnectionType type = CONNECT_TYPE_NET;
    EXPECT_EQ(rimo->PeekWORD_Rimo(4, 0, &word), -3235);
    EXPECT_EQ(rimo->PokeWORD_Rimo(4, 0, 1), -3235);
    EXPECT_EQ(rimo->PeekBYTE_Rimo(4, 0, &byte), -3235);
    EXPECT_EQ(rimo->PokeBYTE_Rimo(4, 0, 1), -3235);
    EXPECT_EQ(rimo->PeekWORDBuffer_Rimo(4, 2, 0, words), -3235);
    EXPECT_EQ(rimo->PokeWORDBuffer_Rimo(4, 2, 0, words), -3235);
    EXPECT_EQ(rimo->GetThisConnectionType_Rimo(&type), -3235);
    EXPECT_EQ(word, 0xA5A5);
    EXPECT_EQ(byte, 0x5A);
    EXPECT_EQ(words[0], 0xA5A5);
    EXPECT_EQ(words[1], 0xA5A5);
    EXPECT_EQ(type, CONNECT_TYPE_NONE);
    char message[256];
    rimo->GetLastH2DErrorMsg_Rimo(message);
    EXPECT_STREQ(message, "<CHost2Dpr object does not exist>");
    EXPECT_EQ(rimo->Disconnect_Rimo(), 0);
}

TEST_F(RimoConnect, AccessesPutTheirRequestsOnTheWire) {
    Connect();
    box->writeWord(2, 0x10, 0xBEEF);
    // Words are little-endian in the box's memory: the bytes 11 22 33 44 at 0x20 read as the words
    // 0x2211 and 0x4433, and the byte at 0x21 is 0x22.
    box->writeMemory(3, 0x20, {0x11, 0x22, 0x33, 0x44});
    WORD word = 0;
    BYTE byte = 0;
    WORD read[2] = {};
    WORD written[2] = {0x1111, 0x2222};
    EXPECT_EQ(rimo->PeekWORD_Rimo(2, 0x10, &word), 0);
    EXPECT_EQ(rimo->PokeWORD_Rimo(4, 0x1DE, 0x1234), 0);
    EXPECT_EQ(rimo->PeekBYTE_Rimo(3, 0x21, &byte), 0);
    EXPECT_EQ(rimo->PokeBYTE_Rimo(1, 0x20, 0xAB), 0);
    EXPECT_EQ(rimo->PeekWORDBuffer_Rimo(3, 2, 0x20, read), 0);
    EXPECT_EQ(rimo->PokeWORDBuffer_Rimo(0, 2, 0x100, written), 0);
    EXPECT_EQ(word, 0xBEEF);
    EXPECT_EQ(byte, 0x22);
    EXPECT_EQ(read[0], 0x2211);
    EXPECT_EQ(read[1], 0x4433);

    // In these requests the first byte holds the module in its low three bits, 0x08 for a write
    // and 0x10 for word access: 0x1C is a word write to module 4. After a zero byte come the
    // offset and the count, both little-endian, so 0x1DE is DE 01. The count is in words for word
    // access: the last request has count 2 and four data bytes.
    const std::vector<Bytes> expected = {
        {0x12, 0x00, 0x10, 0x00, 0x01, 0x00},
        {0x1C, 0x00, 0xDE, 0x01, 0x01, 0x00, 0x34, 0x12},
        {0x03, 0x00, 0x21, 0x00, 0x01, 0x00},
        {0x09, 0x00, 0x20, 0x00, 0x01, 0x00, 0xAB},
        {0x13, 0x00, 0x20, 0x00, 0x02, 0x00},
        {0x18, 0x00, 0x00, 0x01, 0x02, 0x00, 0x11, 0x11, 0x22, 0x22},
    };
    // The box logs on its own side of the connection, so the test waits for the six requests
    // before comparing them, in order.
    ASSERT_TRUE(WaitForRequests(expected.size()));
    EXPECT_EQ(Requests(), expected);
    EXPECT_EQ(box->readWord(4, 0x1DE), 0x1234);
    EXPECT_EQ(box->readMemory(1, 0x20, 1), Bytes{0xAB});
    EXPECT_EQ(box->readWord(0, 0x100), 0x1111);
    // Offsets count bytes, so the second word of the buffer written at 0x100 lies at 0x102.
    EXPECT_EQ(box->readWord(0, 0x102), 0x2222);
}

TEST_F(RimoConnect, AFailedAccessReturnsTheChannelsCode) {
    Connect();
    box->faults().inject(vhlsim::Fault::silence());
    WORD word = 0xA5A5;
    const int rc = rimo->PeekWORD_Rimo(4, 0x32, &word);
    EXPECT_LT(rc, 0);
    // Unlike an access before connecting, which leaves the output alone, a read that fails on an
    // open channel sets it to 0.
    EXPECT_EQ(word, 0);
    char message[256];
    rimo->GetLastH2DErrorMsg_Rimo(message);
    // With a channel present the message is the text for the returned code, not the fixed text
    // about a missing object.
    EXPECT_STREQ(message, Print_Error_RIMO(rc));
}

TEST_F(RimoConnect, DebugLinesTellEachAccess) {
    Connect();
    rimo->RimoStartDebug("rimo.log");
    // Stored low byte first, 0xBEEF puts 0xEF at 0x10 and 0xBE at 0x11, which is the value the
    // byte read below must log.
    box->writeWord(4, 0x10, 0xBEEF);
    WORD word = 0;
    BYTE byte = 0;
    WORD words[2] = {1, 2};
    rimo->PeekWORD_Rimo(4, 0x32, &word);
    rimo->PokeWORD_Rimo(4, 0x1DE, 0xAB);
    rimo->PeekBYTE_Rimo(4, 0x11, &byte);
    rimo->PokeBYTE_Rimo(4, 0x1DF, 0x0C);
    rimo->PeekWORDBuffer_Rimo(4, 2, 0x10, words);
    rimo->PokeWORDBuffer_Rimo(4, 2, 0x1DE, words);
    // Injected after the six successful accesses, so that the last two lines are the error forms.
    box->faults().inject(vhlsim::Fault::silence());
    rimo->PeekWORD_Rimo(2, 0x7012, &word);
    rimo->PeekWORDBuffer_Rimo(2, 2, 0x10, words);
    rimo->RimoStopDebug();
    // Numbers appear in upper-case hexadecimal without leading zeros, so 0x0C is logged as 0xC.
    // Buffer lines give the place but no data. The failed word read logs 0x0 although the variable
    // held 0x5508 from the first read.
    const std::vector<std::string> expected = {
        "[PeekWORD_Rimo] Info: Read WORD from [module 4, offset 0x32] = 0x5508",
        "[PokeWORD_Rimo] Info: Wrote WORD to [module 4, offset 0x1DE] = 0xAB",
        "[PeekBYTE_Rimo] Info: Read BYTE from [module 4, offset 0x11] = 0xBE",
        "[PokeBYTE_Rimo] Info: Wrote BYTE to [module 4, offset 0x1DF] = 0xC",
        "[PeekWORDBuffer_Rimo] Info: Read WORD buffer from [module 4, beginning at offset 0x10]",
        "[PokeWORDBuffer_Rimo] Info: Wrote WORD buffer to [module 4, offset 0x1DE]",
        "[PeekWORD_Rimo] Error: Failed to read WORD from [module 2, offset 0x7012] = 0x0",
        "[PeekWORDBuffer_Rimo] Error: Failed to read WORD buffer from [module 2, beginning at offset 0x10]",
    };
    EXPECT_EQ(vhltest::Lines(vhltest::ReadFile("rimo.log")), expected);
    EXPECT_TRUE(vhltest::FileExists(RIMO_CHANNEL_LOG_NAME));
}

TEST_F(RimoConnect, AReconnectDropsTheOldChannelAndTheDebugging) {
    Connect();
    rimo->RimoStartDebug("first.log");
    const int sockets = OpenSockets();
    char ip[] = "127.0.0.1";
    ASSERT_EQ(rimo->NETConnect_Rimo(ip, static_cast<eRimoUDPport>(DataPort())), 0);
    EXPECT_EQ(OpenSockets(), sockets);
    WORD word = 0;
    EXPECT_EQ(rimo->PeekWORD_Rimo(4, 0x32, &word), 0);
    EXPECT_TRUE(vhltest::Lines(vhltest::ReadFile("first.log")).empty());

    // The disconnect left the shared stream open, and a stop with the
    // debugging off does nothing: a new start finds the stream open and
    // sends the lines to standard output.
    rimo->RimoStopDebug();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    rimo->RimoStartDebug("second.log");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "RimoStartDebug: failed to open second.log file\n");
    EXPECT_EQ(rimo->PeekWORD_Rimo(4, 0x32, &word), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[PeekWORD_Rimo] Info: Read WORD from [module 4, offset 0x32] = 0x5508\n");
    EXPECT_FALSE(vhltest::FileExists("second.log"));

    // This stop closes the stream: the next start opens its file.
    rimo->RimoStopDebug();
    rimo->RimoStartDebug("second.log");
    EXPECT_EQ(rimo->PeekWORD_Rimo(4, 0x32, &word), 0);
    rimo->RimoStopDebug();
    rimo->Disconnect_Rimo();
    EXPECT_EQ(OpenSockets(), sockets - 1);
    EXPECT_EQ(vhltest::Lines(vhltest::ReadFile("second.log")),
              std::vector<std::string>{"[PeekWORD_Rimo] Info: Read WORD from [module 4, offset 0x32] = 0x5508"});
    EXPECT_EQ(rimo->PeekWORD_Rimo(4, 0x32, &word), -3235);
}

TEST_F(RimoConnect, ASecondObjectDebuggingMeanwhileSendsTheLinesToStandardOutput) {
    Connect();
    rimo->RimoStartDebug("rimo.log");
    CRIMOInterface other;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    other.RimoStartDebug("other.log");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "RimoStartDebug: failed to open other.log file\n");
    WORD word = 0;
    rimo->PeekWORD_Rimo(4, 0x32, &word);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[PeekWORD_Rimo] Info: Read WORD from [module 4, offset 0x32] = 0x5508\n");
    EXPECT_FALSE(vhltest::FileExists("other.log"));
    // The first object's stop closes the stream; the other then starts afresh.
    rimo->RimoStopDebug();
    other.RimoStopDebug();
    other.RimoStartDebug("other.log");
    EXPECT_TRUE(vhltest::FileExists("other.log"));
    other.RimoStopDebug();
}

// The stream is the process's: one object's disconnect must not close it
// under the others.
TEST_F(RimoConnect, ADisconnectLeavesTheSharedDebugStreamToTheOtherObjects) {
    const std::string line = "[PeekWORD_Rimo] Info: Read WORD from [module 4, offset 0x32] = 0x5508";
    Connect();
    rimo->RimoStartDebug("rimo.log");
    CRIMOInterface other;
    ASSERT_EQ(other.DevConnect_Rimo(kDevice), 0);
    WORD word = 0;
    rimo->PeekWORD_Rimo(4, 0x32, &word);

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    other.RimoStartDebug("other.log");
    other.PeekWORD_Rimo(4, 0x32, &word);
    EXPECT_EQ(other.Disconnect_Rimo(), 0);
    rimo->PeekWORD_Rimo(4, 0x32, &word);
    // The stream is still open: a third object's start cannot open it.
    CRIMOInterface third;
    third.RimoStartDebug("third.log");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "RimoStartDebug: failed to open other.log file\nRimoStartDebug: failed to open third.log file\n");
    // The disconnected object's stop does nothing; the first object's lines
    // still come out.
    other.RimoStopDebug();
    rimo->PeekWORD_Rimo(4, 0x32, &word);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), line + "\n" + line + "\n" + line + "\n");
    EXPECT_FALSE(vhltest::FileExists("third.log"));

    // Only a stop of an object that debugs closes it.
    rimo->RimoStopDebug();
    EXPECT_EQ(vhltest::Lines(vhltest::ReadFile("rimo.log")), std::vector<std::string>{line});
    third.RimoStopDebug();
    third.RimoStartDebug("third.log");
    EXPECT_TRUE(vhltest::FileExists("third.log"));
    third.RimoStopDebug();
}

TEST_F(RimoConnect, TextsLongerThanTheirMembersAreRefused) {
    // Read as numbers the fields are 127, 0, 0 and 1, the box's own address, so the refusal comes
    // from the text and not from where it points.
    std::string ip = "127.000000000000000000.0.1";
    EXPECT_EQ(rimo->NETConnect_Rimo(ip.data(), static_cast<eRimoUDPport>(DataPort())), -3291);
    // A 14-character serial number with ten letters added, 24 in all. The code is -3288, not the
    // -3287 of an unusable registry value.
    std::string serial = "CVHL0429000042ABCDEFGHIJ";
    EXPECT_EQ(rimo->USBConnect_Rimo(serial.data()), -3288);
    ConnectionType type = CONNECT_TYPE_NET;
    EXPECT_EQ(rimo->GetThisConnectionType_Rimo(&type), -3235);
}

TEST_F(RimoConnect, RegistryWrappersAnswerFromTheRegistry) {
    // The first two keys belong to the box's own section. [DEV7] has no USB keys, yet its
    // connection type can still be read.
    WriteSections(
        "DeviceType=VHL-RIMO2\nHostUDPPort=5000\n"
        "[DEV6]\nIsRemote=1\nConnectType=USB\nVendorID=0403\nProductID=6010\nSerial_Number=CVHL0429000042\n"
        "[DEV7]\nIsRemote=1\nConnectType=USB3XX\n"
        "[DEV8]\nIsRemote=1\nConnectType=SERIAL\n");
    const struct {
        int device;
        bool result;
        const char* text;
    } types[] = {{kDevice, true, "NET"}, {6, true, "USB2xx"}, {7, true, "USB3xx"}, {8, false, "   "}, {9, false, "   "}};
    for (const auto& c : types) {
        SCOPED_TRACE(c.device);
        // The filler shows that a failed lookup writes too: an unknown word and a missing section
        // both leave three spaces.
        char text[RIMO_CONNECT_TYPE_SIZE] = "xxxxxx";
        EXPECT_EQ(rimo->GetRegConnectType(c.device, text), c.result);
        EXPECT_STREQ(text, c.text);
    }
    EXPECT_FALSE(rimo->GetRegConnectType(kDevice, nullptr));

    char a[RIMO_REG_FIELD_SIZE], b[RIMO_REG_FIELD_SIZE], c[RIMO_REG_FIELD_SIZE];
    WORD port = 0, hostPort = 0;
    EXPECT_TRUE(rimo->GetRegDeviceType(kDevice, a));
    EXPECT_STREQ(a, "VHL-RIMO2");
    // Section 6 exists but has no DeviceType key, which is enough for false.
    EXPECT_FALSE(rimo->GetRegDeviceType(6, a));
    EXPECT_TRUE(rimo->GetRegNetInfoEx(kDevice, a, b, &port, &hostPort));
    EXPECT_STREQ(a, "00:11:22:33:44:55");
    EXPECT_STREQ(b, "127.0.0.1");
    EXPECT_EQ(port, DataPort());
    EXPECT_EQ(hostPort, 5000);
    EXPECT_TRUE(rimo->GetRegNetInfo(kDevice, a, b, &port));
    EXPECT_FALSE(rimo->GetRegNetInfo(6, a, b, &port));
    EXPECT_TRUE(rimo->GetRegUsbInfo(6, a, b, c));
    // The ids come back as text, so the leading zero of "0403" is kept.
    EXPECT_STREQ(a, "0403");
    EXPECT_STREQ(b, "6010");
    EXPECT_STREQ(c, "CVHL0429000042");
    EXPECT_FALSE(rimo->GetRegUsbInfo(kDevice, a, b, c));

    // A missing buffer is refused before the registry is asked.
    EXPECT_FALSE(rimo->GetRegDeviceType(kDevice, nullptr));
    EXPECT_FALSE(rimo->GetRegNetInfo(kDevice, nullptr, b, &port));
    EXPECT_FALSE(rimo->GetRegNetInfoEx(kDevice, a, b, &port, nullptr));
    EXPECT_FALSE(rimo->GetRegUsbInfo(6, a, nullptr, c));
}

}  // namespace
