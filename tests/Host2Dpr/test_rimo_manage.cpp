// CRIMOInterface box management against the emulated box's module 4 over
// UDP, USB 2 and USB 3: network settings and their programming handshake,
// identity, revisions, debug level, status, battery and power flags.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "RimoBox.h"

namespace {

using rimotest::Bytes;
using rimotest::Link;
using Clock = std::chrono::steady_clock;

// Module-4 offsets, written out.
constexpr uint32_t kMode = 256;
// Offsets count bytes, not words: the second 16-bit word of the MAC image is read at kMac + 2.
// Writing 1 here sets the programming going, which is why the tests watch for that request.
constexpr uint32_t kStart = 272;
constexpr uint32_t kStatus = 494;
// Bytes 480 to 487 hold four words. The first is padding and the other three carry two address
// bytes each, the earlier byte in the high half, so 00-1A-2B-3C-4D-5E is stored as 0x0000, 0x001A,
// 0x2B3C, 0x4D5E.
constexpr uint32_t kMac = 480;
constexpr uint32_t kIp = 496;

class RimoManage : public rimotest::RimoBoxOnEveryLink {
protected:
    // A box whose programming goes as `m` says.
    void StartProgrammingBox(unsigned runningReads, uint16_t afterGuard, uint16_t afterProgramming) {
        vhlsim::BoxManagement m = rimotest::Management();
        // This many Status reads answer that programming is still running before the box shows
        // statusAfterProgramming; kForever keeps it running.
        m.runningReads = runningReads;
        m.statusAfterGuard = afterGuard;
        m.statusAfterProgramming = afterProgramming;
        // Tests that loop over cases call this once per case, and their expected counts rely on
        // the new box starting with an empty record of programmed networks and requests.
        StartBox(rimotest::Description(m));
        Connect();
    }
    int SetNetInfo(const char* ip, const char* mac) {
        std::string i = ip, m = mac;
        return rimo->SetNetInfo_Rimo(i.data(), m.data());
    }
    // Word reads of Status among the requests.
    size_t StatusReads() const {
        // Little-endian words: 0x0014 for the read, byte offset 0x01EE = 494 (Status), count 1.
        const Bytes read = {0x14, 0x00, 0xEE, 0x01, 0x01, 0x00};
        size_t n = 0;
        for (const Bytes& r : Requests()) n += r == read;
        return n;
    }
};

TEST_P(RimoManage, SetNetInfoWritesTheAddressImagesAndProgramsThem) {
    StartProgrammingBox(2, WAIT_FOR_CMD, WAIT_FOR_CMD);
    // Filling the MAC image with ones shows that the padding word is really written as zero and
    // not just left over.
    box->writeMemory(4, kMac, Bytes(8, 0xFF));
    EXPECT_EQ(SetNetInfo("192.168.1.2", "00-1A-2b-3C-4D-5E"), 0);
    EXPECT_EQ(Words(kIp, 2), (std::vector<uint16_t>{0xC0A8, 0x0102}));
    EXPECT_EQ(Words(kMac, 4), (std::vector<uint16_t>{0x0000, 0x001A, 0x2B3C, 0x4D5E}));
    const std::vector<vhlsim::ProgrammedNetwork> programmed = box->carrier().programmedNetworks();
    ASSERT_EQ(programmed.size(), 1u);
    EXPECT_EQ(programmed[0].ipAddress, 0xC0A80102u);
    EXPECT_EQ(programmed[0].macAddress, (std::array<uint8_t, 6>{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));

    const std::vector<Bytes> requests = Requests();
    ASSERT_GE(requests.size(), 5u);
    // A write to 0x01F0 = 496, two words, each sent low byte first, so 0xC0A8 travels as A8 C0.
    EXPECT_EQ(requests[0], (Bytes{0x1C, 0x00, 0xF0, 0x01, 0x02, 0x00, 0xA8, 0xC0, 0x02, 0x01}));
    EXPECT_EQ(requests[1], (Bytes{0x1C, 0x00, 0xE0, 0x01, 0x04, 0x00, 0x00, 0x00, 0x1A, 0x00, 0x3C, 0x2B, 0x5E, 0x4D}));
    EXPECT_EQ(requests[2], (Bytes{0x1C, 0x00, 0x00, 0x01, 0x01, 0x00, DOWNLOAD_NET_MODE & 0xFF, DOWNLOAD_NET_MODE >> 8}));
    // Status is read between the mode and the start; if it does not show the box waiting for a
    // command, the start request that follows is not sent.
    EXPECT_EQ(requests[3], (Bytes{0x14, 0x00, 0xEE, 0x01, 0x01, 0x00}));
    EXPECT_EQ(requests[4], (Bytes{0x1C, 0x00, 0x10, 0x01, 0x01, 0x00, 0x01, 0x00}));
    // The ready read, two reads of RUNNING, the one that ends it and one more.
    EXPECT_EQ(StatusReads(), 5u);
    EXPECT_EQ(requests.size(), 9u);
}

// Runs the handshake through its endings. Once the start has been written, the expected number of
// Status reads is runningReads + 3: one guard read, the running ones, the one that ends the wait
// and one more, so fifty gives 53. A box that is not ready after the guard gets that single read
// and no start.
TEST_P(RimoManage, TheProgrammingHandshakeReportsHowItEnded) {
    struct Case {
        const char* what;
        unsigned runningReads;
        uint16_t afterGuard;
        uint16_t afterProgramming;
        // -3264 means the box did not become ready and -3265 that Status showed 0xE3 after
        // programming. The other end state tried, 0x0F, gives 0, with no network recorded.
        int result;
        size_t programmed;
        size_t statusReads;
    };
    const Case cases[] = {
        {"done at once", 0, WAIT_FOR_CMD, WAIT_FOR_CMD, 0, 1, 3},
        {"done after fifty polls", 50, WAIT_FOR_CMD, WAIT_FOR_CMD, 0, 1, 53},
        {"box not ready after the guard", 2, 0x0000, WAIT_FOR_CMD, -3264, 0, 1},
        {"programming failed", 2, WAIT_FOR_CMD, 0xE3, -3265, 0, 5},
        {"another state afterwards", 2, WAIT_FOR_CMD, 0x0F, 0, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartProgrammingBox(c.runningReads, c.afterGuard, c.afterProgramming);
        EXPECT_EQ(SetNetInfo("10.0.0.9", "00:11:22:33:44:66"), c.result);
        EXPECT_EQ(box->carrier().programmedNetworks().size(), c.programmed);
        EXPECT_EQ(StatusReads(), c.statusReads);
        // Refused or not, the registers hold the new values.
        EXPECT_EQ(Words(kIp, 2), (std::vector<uint16_t>{0x0A00, 0x0009}));
        EXPECT_EQ(Words(kMac + 2, 3), (std::vector<uint16_t>{0x0011, 0x2233, 0x4466}));
    }
}

// Status never leaves the running state here, so the call has to give up by itself. It then
// returns the same -3264 as for a box that was not ready, after at least four and less than eight
// seconds.
TEST_P(RimoManage, ABoxThatStaysRunningEndsTheWaitInBoundedTime) {
    StartProgrammingBox(vhlsim::BoxManagement::kForever, WAIT_FOR_CMD, WAIT_FOR_CMD);
    const auto start = Clock::now();
    EXPECT_EQ(SetNetInfo("10.0.0.9", "00:11:22:33:44:66"), -3264);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::seconds(4));
    EXPECT_LT(took, std::chrono::seconds(8));
    EXPECT_TRUE(box->carrier().programmedNetworks().empty());
}

TEST_P(RimoManage, AFailedStatusReadIsReportedAndNothingStarts) {
    StartProgrammingBox(2, WAIT_FOR_CMD, WAIT_FOR_CMD);
    // Switched on after StartProgrammingBox, so the connection is made normally and the failure
    // falls within SetNetInfo.
    onLink->failReplies();
    const int rc = SetNetInfo("10.0.0.9", "00:11:22:33:44:66");
    EXPECT_LT(rc, 0);
    EXPECT_NE(rc, -3264);
    for (const Bytes& r : Requests()) EXPECT_NE(r, (Bytes{0x1C, 0x00, 0x10, 0x01, 0x01, 0x00, 0x01, 0x00}));
    // Reads the emulated box directly, not over the failing link.
    EXPECT_EQ(box->readWord(4, kStart), 0);
}

// Both texts are validated before the first request, the IP address first: the pair of a short
// address and "nonsense" gives -3262, not -3263.
TEST_P(RimoManage, AddressTextsAreCheckedBeforeAnythingIsWritten) {
    Connect();
    struct Case {
        const char* ip;
        const char* mac;
        int result;
    };
    // An IP address needs exactly four decimal octets up to 255 with nothing after them. A MAC
    // address needs six hex bytes of at most FF joined by one kind of separator throughout, so
    // 00:11-22 is refused, and 100 in the last place is too large at 0x100 = 256.
    const Case cases[] = {
        {"10.0.0.7", "00:11:22:33:44:55", 0},
        {"10.0.0.7", "00-11-22-33-44-55", 0},
        {"255.255.255.255", "ff:ff:ff:ff:ff:ff", 0},
        {"10.0.0.256", "00:11:22:33:44:55", -3262},
        {"10.0.0.300", "00:11:22:33:44:55", -3262},
        {"10.0.0.7.1", "00:11:22:33:44:55", -3262},
        {"10.0.0.7x", "00:11:22:33:44:55", -3262},
        {"10.0.0", "00:11:22:33:44:55", -3262},
        {"", "00:11:22:33:44:55", -3262},
        {"10.0.0", "nonsense", -3262},
        {"10.0.0.7", "00:11:22:33:44:100", -3263},
        {"10.0.0.7", "00:11:22:33:44:555", -3263},
        {"10.0.0.7", "00:11:22:33:44", -3263},
        {"10.0.0.7", "00:11:22:33:44:55:66", -3263},
        {"10.0.0.7", "00:11:22:33:44:55x", -3263},
        {"10.0.0.7", "00:11-22:33:44:55", -3263},
        {"10.0.0.7", "00:11:22:33:44:5G", -3263},
        {"10.0.0.7", "", -3263},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ip) + " " + c.mac);
        box->log().clear();
        EXPECT_EQ(SetNetInfo(c.ip, c.mac), c.result);
        if (c.result != 0) EXPECT_TRUE(Requests().empty());
        else EXPECT_FALSE(Requests().empty());
    }
    EXPECT_EQ(rimo->SetNetInfo_Rimo(nullptr, nullptr), -3262);
}

TEST_P(RimoManage, GetNetInfoReadsTheAddressImages) {
    Connect();
    char ip[RIMO_IP_TEXT_SIZE];
    char mac[RIMO_MAC_TEXT_SIZE];
    eRimoUDPport port = en429UDPport;
    EXPECT_EQ(rimo->GetNetInfo_Rimo(ip, mac, &port), 0);
    EXPECT_STREQ(ip, "10.0.0.7");
    EXPECT_STREQ(mac, "00:11:22:33:44:55");
    EXPECT_EQ(port, enInvalidPort);

    box->writeMemory(4, kIp, {0xFF, 0xFF, 0xFE, 0xFF});
    // The padding word is 0x3412 here and has no effect on the text. The next bytes AB FE form
    // 0xFEAB and print as FE:AB, high half first.
    box->writeMemory(4, kMac, {0x12, 0x34, 0xAB, 0xFE, 0x01, 0x00, 0xDC, 0xBA});
    EXPECT_EQ(rimo->GetNetInfo_Rimo(ip, mac, &port), 0);
    EXPECT_STREQ(ip, "255.255.255.254");
    EXPECT_STREQ(mac, "FE:AB:00:01:BA:DC");
}

TEST_P(RimoManage, IdentityRevisionsDebugLevelAndStatusComeFromModuleFour) {
    Connect();
    WORD serial = 0, major = 0, minor = 0, hwMajor = 0, hwMinor = 0, level = 0, status = 0;
    EXPECT_EQ(rimo->GetVhlSerialNumber_Rimo(&serial), 0);
    EXPECT_EQ(serial, 42);
    EXPECT_EQ(rimo->GetFirmwareRev_Rimo(&major, &minor), 0);
    EXPECT_EQ(major, 3);
    EXPECT_EQ(minor, 17);
    EXPECT_EQ(rimo->GetHardwareRev_Rimo(&hwMajor, &hwMinor), 0);
    EXPECT_EQ(hwMajor, 2);
    EXPECT_EQ(hwMinor, 10);
    EXPECT_EQ(rimo->GetDebugLevel_Rimo(&level), 0);
    EXPECT_EQ(level, 2);
    EXPECT_EQ(rimo->SetDebugLevel_Rimo(7), 0);
    EXPECT_EQ(rimo->GetDebugLevel_Rimo(&level), 0);
    EXPECT_EQ(level, 7);
    EXPECT_EQ(box->readWord(4, 478), 7);
    box->writeWord(4, kStatus, 0x9F);
    EXPECT_EQ(rimo->GetRIMOstatus_Rimo(&status), 0);
    EXPECT_EQ(status, 0x9F);
}

// A failed revision query must do two things: return the error, leaving the outputs checked here
// at their marker values, and write a debug line that names the query and spells out the same
// error.
TEST_P(RimoManage, FailedRegisterReadsAreReportedWithTheirDebugLine) {
    Connect();
    rimo->RimoStartDebug("rimo.log");
    onLink->failReplies();
    WORD major = 0xAAAA, minor = 0xBBBB, hwMajor = 0xCCCC, hwMinor = 0xDDDD;
    const int rc = rimo->GetFirmwareRev_Rimo(&major, &minor);
    EXPECT_LT(rc, 0);
    EXPECT_EQ(minor, 0xBBBB);
    EXPECT_EQ(rimo->GetHardwareRev_Rimo(&hwMajor, &hwMinor), rc);
    EXPECT_EQ(hwMajor, 0xCCCC);
    EXPECT_EQ(hwMinor, 0xDDDD);
    rimo->RimoStopDebug();
    const std::string text = vhltest::ReadFile("rimo.log");
    EXPECT_NE(text.find(std::string("Error in GetFirmwareRev_Rimo while attempting to read the Major or Minor "
                                     "Firmware Revision: ") +
                        Print_Error_RIMO(rc) + "\n"),
              std::string::npos);
    EXPECT_NE(text.find(std::string("Error in GetHardwareRev_Rimo while attempting to read the FPGA Revision: ") +
                        Print_Error_RIMO(rc) + "\n"),
              std::string::npos);
}

// The string is built from the board type at byte 50, the first module's type at byte 8 and the
// box's serial number, 42. For 0x5502 and 0x5505 the module decides as well: 0x5502 gives a 1553
// string for module 5, a 0429 string for 4 and -3100 for 7.
TEST_P(RimoManage, SerialStringsFollowTheBoxModel) {
    struct Case {
        const char* what;
        uint16_t boardType;
        uint16_t module0;
        int result;
        const char* text;
    };
    const Case cases[] = {
        {"1553 box", 0x5502, 5, 0, "CVHL1553000042"},
        {"429 box", 0x5502, 4, 0, "CVHL0429000042"},
        {"RIMO box with another module", 0x5502, 7, -3100, ""},
        {"1553 box without letter", 0x5505, 5, 0, "00042"},
        {"QELN box with another module", 0x5505, 4, -3100, ""},
        {"GORL box", 0x8ACC, 31, 0, "CVHLBris000042"},
        {"1553 USB device", 0x5507, 31, 0, "CVHL1553100042"},
        {"RIMO2 box", 0x5508, 31, 0, "CVHLRIMO200042"},
        {"QELN2 box", 0x5509, 31, 0, "00042"},
        {"no known box", 0x1234, 5, -3100, ""},
    };
    Connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Changed under a live connection: the string follows the new words without reconnecting,
        // so the query must read them each time.
        box->writeWord(4, 50, c.boardType);
        box->writeWord(4, 8, c.module0);
        char text[RIMO_SERIAL_STRING_SIZE] = {};
        EXPECT_EQ(rimo->GetVhlSerialNumberStr_Rimo(text), c.result);
        EXPECT_STREQ(text, c.text);
    }
}

// The conversion needs no connection. The connector letter leads, a model prefix follows and the
// serial number is padded to five digits: 65535 fills them all in CVHLRIMO265535 and 7 becomes
// 00007 in CVHLBris000007. Types 1 and 6 give only the five digits, yet type 6 still refuses
// connector 0.
TEST(RimoSerialString, FormatsTakeTheConnectorAndFiveDigits) {
    struct Case {
        WORD serial;
        int connector;
        int type;
        int result;
        const char* text;
    };
    const Case cases[] = {
        {42, 'C', 2, 0, "CVHL0429000042"},    {42, 'P', 0, 0, "PVHL1553000042"},
        {42, 0, 2, -3269, ""},                {42, 'X', 0, -3269, ""},
        {42, 'P', 1, 0, "00042"},             {42, 'C', 6, 0, "00042"},
        {42, 0, 6, -3269, ""},                {42, 'C', 7, -3269, ""},
        {42, 'C', -1, -3269, ""},             {65535, 'C', 5, 0, "CVHLRIMO265535"},
        {7, 'C', 3, 0, "CVHLBris000007"},     {42, 'C', 4, 0, "CVHL1553100042"},
    };
    CRIMOInterface rimo;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.serial) + " " + std::to_string(c.connector) + " " + std::to_string(c.type));
        char text[RIMO_SERIAL_STRING_SIZE] = {};
        EXPECT_EQ(rimo.VhlSerNumToUsbSerString(c.serial, static_cast<eUsbConnector>(c.connector),
                                               static_cast<eRimoDeviceType>(c.type), text),
                  c.result);
        EXPECT_STREQ(text, c.text);
    }
    const struct {
        int protocol;
        int result;
        const char* text;
    } protocols[] = {{0x1553, 0, "CVHL1553000042"}, {0x429, 0, "CVHL0429000042"}, {0, -3269, ""}, {10000, -3269, ""}};
    for (const auto& p : protocols) {
        SCOPED_TRACE(p.protocol);
        char text[RIMO_SERIAL_STRING_SIZE] = {};
        EXPECT_EQ(rimo.VhlSerNumToUsbSerString(42, enUsbDataConnector, static_cast<eRimoProtocol>(p.protocol), text),
                  p.result);
        EXPECT_STREQ(text, p.text);
    }
}

TEST_P(RimoManage, BatteryRecordAndPowerFlagsAreReadWhole) {
    Connect();
    t_BatteryInfo battery{};
    t_RimoPowerFlags flags{};
    EXPECT_EQ(rimo->GetRimoBatteryStatus_Rimo(&battery, &flags), 0);
    const WORD* words = reinterpret_cast<const WORD*>(&battery);
    // Each word of the record has its own number, 0x100 + i, so a shifted or short read shows.
    // Word 8 is the power word that the flag tests set at byte 336, since 320 + 2 * 8 = 336, and
    // is zero here.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(words[i], i == 8 ? 0 : 0x100 + i) << "word " << i;
    // The flags are inverted: a zero bit in the power word means true.
    EXPECT_TRUE(flags.flag_PowerPortHasPower);
    EXPECT_TRUE(flags.flag_BatteryInstalled);
    EXPECT_EQ(Requests(), (std::vector<Bytes>{{0x14, 0x00, 0x40, 0x01, 0x10, 0x00}}));
    EXPECT_EQ(rimo->GetRimoBatteryStatus_Rimo(&battery, nullptr), 0);
}

TEST_P(RimoManage, EachPowerBitClearsItsOwnFlag) {
    using F = t_RimoPowerFlags;
    const struct {
        int bit;
        bool F::*flag;
    } bits[] = {
        {4, &F::flag_PowerPortHasPower},          {5, &F::flag_PowerPortExceedsSafeCurrent},
        {1, &F::flag_PowerPortExceedsSafeChargerCurrent}, {3, &F::flag_PowerPortExceedsSafePcUsbCurrent},
        {8, &F::flag_CommPortEnumerated},         {6, &F::flag_CommPortHasPower},
        {7, &F::flag_CommPortExceedsSafeCurrent}, {11, &F::flag_CommPortSuspended},
        {14, &F::flag_BatteryInstalled},
    };
    Connect();
    // Bits 0, 2, 9, 10, 12, 13 and 15 mean nothing to the flags.
    const WORD uninterpreted = 0xB605;
    // -1 stands for no bit. For set = 0 the word is 0xB605 | 0x10 = 0xB615, and only
    // flag_PowerPortHasPower goes false.
    for (int set = -1; set < 9; ++set) {
        const WORD word = static_cast<WORD>(uninterpreted | (set < 0 ? 0 : 1u << bits[set].bit));
        SCOPED_TRACE(word);
        box->writeWord(4, 336, word);
        t_RimoPowerFlags flags;
        std::memset(&flags, 0xFF, sizeof flags);
        EXPECT_EQ(rimo->GetRimoPowerFlags_Rimo(&flags), 0);
        for (int i = 0; i < 9; ++i) EXPECT_EQ(flags.*bits[i].flag, i != set) << "bit " << bits[i].bit;
        EXPECT_EQ(rimo->IsBatteryInstalled_Rimo(), set != 8);
    }
}

// A failed read must not leave stale flags: the ones checked are cleared to false, although they
// start with all bits set.
TEST_P(RimoManage, AFailedBatteryReadReportsNoFlags) {
    Connect();
    onLink->failReplies();
    t_BatteryInfo battery{};
    t_RimoPowerFlags flags;
    std::memset(&flags, 0xFF, sizeof flags);
    EXPECT_LT(rimo->GetRimoBatteryStatus_Rimo(&battery, &flags), 0);
    EXPECT_FALSE(flags.flag_PowerPortHasPower);
    EXPECT_FALSE(flags.flag_BatteryInstalled);
    std::memset(&flags, 0xFF, sizeof flags);
    EXPECT_LT(rimo->GetRimoPowerFlags_Rimo(&flags), 0);
    EXPECT_FALSE(flags.flag_CommPortSuspended);
    EXPECT_FALSE(rimo->IsBatteryInstalled_Rimo());
}

// Without a connection the register operations tried here give -3235 and leave the checked outputs
// as they were, while the yes-or-no queries answer false.
TEST(RimoManageAlone, RegisterOperationsNeedAConnection) {
    CRIMOInterface rimo;
    WORD w = 0xA5A5, v = 0xA5A5;
    char ip[RIMO_IP_TEXT_SIZE] = "untouched", mac[RIMO_MAC_TEXT_SIZE] = "untouched";
    eRimoUDPport port = en429UDPport;
    t_BatteryInfo battery{};
    t_RimoPowerFlags flags{};
    EXPECT_EQ(rimo.GetNetInfo_Rimo(ip, mac, &port), -3235);
    // Well-formed texts, so the result can only come from the missing connection.
    char goodIp[] = "10.0.0.7", goodMac[] = "00:11:22:33:44:55";
    EXPECT_EQ(rimo.SetNetInfo_Rimo(goodIp, goodMac), -3235);
    EXPECT_EQ(rimo.GetVhlSerialNumber_Rimo(&w), -3235);
    EXPECT_EQ(rimo.GetVhlSerialNumberStr_Rimo(ip), -3235);
    EXPECT_EQ(rimo.GetFirmwareRev_Rimo(&w, &v), -3235);
    EXPECT_EQ(rimo.GetHardwareRev_Rimo(&w, &v), -3235);
    EXPECT_EQ(rimo.GetDebugLevel_Rimo(&w), -3235);
    EXPECT_EQ(rimo.SetDebugLevel_Rimo(1), -3235);
    EXPECT_EQ(rimo.GetRIMOstatus_Rimo(&w), -3235);
    EXPECT_EQ(rimo.GetRimoBatteryStatus_Rimo(&battery, &flags), -3235);
    EXPECT_EQ(rimo.GetRimoPowerFlags_Rimo(&flags), -3235);
    EXPECT_FALSE(rimo.IsBatteryInstalled_Rimo());
    EXPECT_FALSE(rimo.isThisDataUsbCableConnected());
    EXPECT_EQ(w, 0xA5A5);
    EXPECT_EQ(v, 0xA5A5);
    EXPECT_STREQ(ip, "untouched");
    EXPECT_STREQ(mac, "untouched");
    EXPECT_EQ(port, en429UDPport);
}

INSTANTIATE_TEST_SUITE_P(Links, RimoManage, vhltest::kEveryLink, vhltest::LinkTestName);

}  // namespace
