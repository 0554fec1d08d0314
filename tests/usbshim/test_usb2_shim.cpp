// The USB 2 shim against the stand-in D2XX library, each attached box served
// by a box core; wire bytes are checked on the stand-in's streams.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "ShimFixture.h"
#include "TestSupport.h"
#include "rimousb2.h"

namespace {

using shimtest::Bytes;
using vhltest::operator+;
using vhlsim::Channel;
using vhlsim::usb::Bridge;
using vhlsim::usb::Call;
using vhlsim::usb::InjectFault;
using vhlsim::usb::Usb2Listing;
using vhlsim::usb::VendorFault;
using Clock = std::chrono::steady_clock;

// Calls the shim's entry points and checks both ends: what the caller gets back, and what the
// attached box or the core behind it recorded. A test attaches its boxes, opens a handle through
// Open or OpenData, transfers, and leaves the release to the fixture. Faults are queued just
// before the call that is to meet them. The expected handle numbers, such as 0 for a first open,
// hold only while earlier tests in the same process have left no entry in use.
const std::string kRimoQz = "VHL-1553RIMO/Qz";
// All three model names have 15 characters. A two-interface FTDI chip adds a space and the
// interface letter to its description, which makes the letter the 17th character; the counting
// test depends on that length.
const std::string kRimoZel = "KOR-429RIMO/Zel";
const std::string kUsbQz = "VHL-1553-USB/Qz";

Usb2Listing Box(const std::string& serial, const std::string& model = kRimoQz) {
    Usb2Listing l;
    l.serial = serial;
    l.model = model;
    return l;
}

class Usb2Shim : public shimtest::ShimFixture {
protected:
    // The fixture calls this release function for each kept handle, also for one the test has
    // already released. The result of that second call is ignored.
    Usb2Shim() : ShimFixture(Release_Usb2xx) {}

    // Init_Usb2xx as the channels call it; the handle is kept for release.
    int Open(const std::string& model, const std::string& serial, char flag, int* handle = nullptr) {
        // The caller's value goes in and whatever the shim leaves comes back, so a test can start
        // with 77 and see whether a refused open wrote a handle.
        int h = handle ? *handle : -1;
        mDeviceId[0] = '\0';
        // The marker shows whether Init_Usb2xx wrote to the list of alternative serials at all.
        std::strcpy(mAltSerials, "untouched");
        const int rc = Init_Usb2xx(model.c_str(), serial.c_str(), flag, sizeof mDeviceId, mDeviceId, &h,
                                   sizeof mAltSerials, mAltSerials);
        // A refused open has no handle to give back, so only a successful one is kept.
        if (rc == 0) Keep(h);
        if (handle) *handle = h;
        return rc;
    }
    int OpenData(const std::string& serial) {
        int h = -1;
        // An ASSERT cannot stand in a function that returns a value. After a failed open the test
        // goes on with the -1 from above, which the shim's calls refuse.
        EXPECT_EQ(Open(kRimoQz, serial, 'A', &h), 0);
        return h;
    }
    static int Write(int h, const Bytes& bytes, unsigned* written) {
        return Write_BUF_SIZE_Usb2xx(h, bytes.data(), static_cast<unsigned>(bytes.size()), written);
    }

    char mDeviceId[200];
    char mAltSerials[513];
};

// moreThanOne goes by the total over all models, while the other three flags look at one model
// each. Two boxes of the same model therefore expect true for the first and false for the rest.
struct CountCase {
    const char* label;
    std::vector<Usb2Listing> boxes;
    int count;
    bool moreThanOne, rimoQz, rimoZel, usbQz;
};

TEST_F(Usb2Shim, CountsBoxesByInterfaceAAndTestsEachModelForExactlyOneBox) {
    const CountCase cases[] = {
        {"no box", {}, 0, false, false, false, false},
        {"one remote 1553 box", {Box("AB12")}, 1, false, true, false, false},
        {"two remote 1553 boxes", {Box("AB12"), Box("CD34")}, 2, true, false, false, false},
        {"a 429 box and a 1553 box", {Box("AB12"), Box("EF56", kRimoZel)}, 2, true, true, true, false},
        {"the USB 1553 device", {Box("GH78", kUsbQz)}, 1, false, false, false, true},
        // A 14-character model has no 'A' at the 17th place: the count cannot see it.
        {"a model of 14 characters", {Box("IJ90", "VHL-1553USB/Qz")}, 0, false, false, false, false},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.label);
        for (const Usb2Listing& l : c.boxes) Attach(l);
        // Starting from -1 proves that a count of 0 was written by the call.
        int count = -1;
        EXPECT_EQ(HowManyUsb2xxDevicesPresent(&count), TRUE);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(IsMoreThanOneUsb2xxDevicePresent(), c.moreThanOne ? TRUE : FALSE);
        EXPECT_EQ(IsExactlyOneRimoQzDevicePresent(), c.rimoQz ? TRUE : FALSE);
        EXPECT_EQ(IsExactlyOneRimoZelDevicePresent(), c.rimoZel ? TRUE : FALSE);
        EXPECT_EQ(IsExactlyOneUsbGorlDevicePresent(), FALSE);
        EXPECT_EQ(IsExactlyOne1553UsbQzDevicePresent(), c.usbQz ? TRUE : FALSE);
        // The next row must count from none, so this row's boxes go now and not at the end of the
        // test.
        Detach();
    }
}

TEST_F(Usb2Shim, AFailingDeviceListCountsNothingAndSaysSoInTheSerialList) {
    Attach(Box("AB12"));
    struct Case {
        const char* label;
        Call call;
    };
    for (const Case& c : {Case{"list cannot be built", Call::CreateDeviceInfoList},
                          Case{"list cannot be read", Call::GetDeviceInfoList}}) {
        SCOPED_TRACE(c.label);
        // Status 4 is FT_IO_ERROR. The last argument makes the fault strike twice, once for the
        // count and once for the model test, since each of them asks for the device list anew.
        InjectFault(Bridge::Usb2, VendorFault::fail(c.call, 4, 2));
        int count = -1;
        EXPECT_EQ(HowManyUsb2xxDevicesPresent(&count), FALSE);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(IsExactlyOneRimoQzDevicePresent(), FALSE);
    }
    InjectFault(Bridge::Usb2, VendorFault::fail(Call::CreateDeviceInfoList, 4));
    char list[64];
    // The buffer carries the error text besides the returned code, so a caller that only displays
    // the list still shows the failure.
    EXPECT_EQ(GetUsb2xxDevSerNums(sizeof list, list), -3104);
    EXPECT_STREQ(list, "Error creating the device list.");
}

TEST_F(Usb2Shim, SerialListQuotesEachBoxOnceAndIsCutAtTheCallersLength) {
    char list[64];
    EXPECT_EQ(GetUsb2xxDevSerNums(sizeof list, list), 0);
    EXPECT_STREQ(list, "No Vornhal USB2xx devices found.");

    Attach(Box("AB12"));
    Attach(Box("CD34", kRimoZel));
    struct Case {
        int length;
        const char* expected;
    };
    // The length includes the terminating zero. The whole list has 13 characters, so 14 just holds
    // it, 8 leaves the first seven up to the comma, and 1 leaves only the terminator. A cut list
    // still returns 0.
    for (const Case& c : {Case{64, "\"AB12\",\"CD34\""}, Case{14, "\"AB12\",\"CD34\""}, Case{8, "\"AB12\","},
                          Case{1, ""}}) {
        SCOPED_TRACE(c.length);
        // Overwrites the terminator of the previous row, so the comparison passes only if the shim
        // ends the string itself.
        std::memset(list, 'x', sizeof list);
        EXPECT_EQ(GetUsb2xxDevSerNums(c.length, list), 0);
        EXPECT_STREQ(list, c.expected);
    }
}

TEST_F(Usb2Shim, PresenceTestMatchesTheUsbIdsAndTheBoxSerial) {
    Attach(Box("AB12"));
    struct Case {
        const char* label;
        uint16_t productId;
        const char* serial;
        BOOL present;
    };
    // The serial must match as a whole: "AB1" is only its beginning and "AB12A" has the interface
    // letter added, and both are refused. The star stands for any serial, an empty one does not.
    const Case cases[] = {
        {"the box", 0x6010, "AB12", TRUE},
        {"any box of those ids", 0x6010, "*", TRUE},
        {"another product id", 0x6011, "AB12", FALSE},
        {"another serial", 0x6010, "AB1", FALSE},
        {"an interface serial", 0x6010, "AB12A", FALSE},
        {"no serial", 0x6010, "", FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(IsUsb2xxDevicePresent(0x0403, c.productId, c.serial), c.present);
    }
}

TEST_F(Usb2Shim, OpensTheInterfaceNamedBySerialAndFlagOrByModelDescription) {
    vhlsim::usb::AttachedBox& qz = Attach(Box("AB12"));
    vhlsim::usb::AttachedBox& zel = Attach(Box("CD34", kRimoZel));

    int h = -1;
    ASSERT_EQ(Open(kRimoQz, "AB12", 'B', &h), 0);
    EXPECT_TRUE(qz.isOpen(Channel::Interrupt));
    EXPECT_FALSE(qz.isOpen(Channel::Data));
    EXPECT_STREQ(mDeviceId, "Vid_0403&Pid_6010#AB12B");
    // The interrupt interface starts with the largest 32-bit time-out, about 49 days in
    // milliseconds, so a reader has to set its own before it waits. The data interface starts with
    // 50 ms.
    EXPECT_EQ(qz.timeout(1), 0xFFFFFFFFL);

    // With a star the model description decides, so the second box is opened although the first
    // stands before it in the list. The handle of the first open is overwritten here but already
    // kept for release.
    ASSERT_EQ(Open(kRimoZel, "*", 'A', &h), 0);
    EXPECT_TRUE(zel.isOpen(Channel::Data));
    EXPECT_FALSE(qz.isOpen(Channel::Data));
    EXPECT_STREQ(mDeviceId, "Vid_0403&Pid_6010#CD34A");
    EXPECT_EQ(zel.timeout(0), 50);

    EXPECT_EQ(Release_Usb2xx(h), 0);
    EXPECT_FALSE(zel.isOpen(Channel::Data));
}

TEST_F(Usb2Shim, RefusedOpensLeaveTheirEntryFree) {
    Attach(Box("AB12"));
    const std::string tooLong(257, 'S');
    struct Case {
        const char* label;
        std::string model, serial;
        char flag;
        int code;
        const char* altSerials;
    };
    // Unusable arguments give -3116 and leave the alternatives alone. A usable but unknown serial
    // or model gives -3102 and lists the serials that are attached.
    const Case cases[] = {
        {"flag C", kRimoQz, "AB12", 'C', -3116, "untouched"},
        {"serial too long for the table", kRimoQz, tooLong, 'A', -3116, "untouched"},
        {"model too long for the table", tooLong, "*", 'A', -3116, "untouched"},
        {"unknown serial", kRimoQz, "ZZ99", 'A', -3102, "\"AB12\""},
        {"unknown model", "VHL-NoSuchBox", "*", 'B', -3102, "\"AB12\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        int h = 77;
        EXPECT_EQ(Open(c.model, c.serial, c.flag, &h), c.code);
        EXPECT_EQ(h, 77);
        EXPECT_STREQ(mAltSerials, c.altSerials);
    }
    // After five refusals the next open still gets entry 0, so none of them used one up.
    int h = -1;
    EXPECT_EQ(Open(kRimoQz, "AB12", 'A', &h), 0);
    EXPECT_EQ(h, 0);
}

TEST_F(Usb2Shim, TheSeventeenthOpenFindsNoEntryUntilOneIsReleased) {
    // Nine boxes with two interfaces each offer 18 opens, more than the 16 entries, so the refusal
    // below comes from the full table and not from a lack of boxes.
    for (int box = 0; box < 9; ++box) Attach(Box("S" + std::to_string(box)));
    for (int i = 0; i < 16; ++i) {
        int h = -1;
        // Two opens per box: i = 5, for example, opens interface B of S2.
        ASSERT_EQ(Open(kRimoQz, "S" + std::to_string(i / 2), i % 2 ? 'B' : 'A', &h), 0);
        EXPECT_EQ(h, i);
    }
    EXPECT_EQ(Open(kRimoQz, "S8", 'A'), -3237);
    // Entry 12 belonged to interface A of S6. The next open takes the freed number, so an old copy
    // of a handle may later name another box.
    EXPECT_EQ(Release_Usb2xx(12), 0);
    int h = -1;
    EXPECT_EQ(Open(kRimoQz, "S8", 'A', &h), 0);
    EXPECT_EQ(h, 12);
}

TEST_F(Usb2Shim, EveryEntryPointRefusesAHandleThatIsNotOpen) {
    Attach(Box("AB12"));
    const int released = OpenData("AB12");
    ASSERT_EQ(Release_Usb2xx(released), 0);
    // -1 and 16 lie just outside the 16 entries and 1000 far outside; the released handle is
    // within range but no longer open.
    for (int h : {-1, 16, 1000, released}) {
        SCOPED_TRACE(h);
        unsigned char buffer[8] = {};
        unsigned n = 0;
        EXPECT_EQ(Release_Usb2xx(h), -3233);
        EXPECT_EQ(SetRWTimeouts_Usb2xx(h, 50), -3233);
        EXPECT_EQ(Write_BUF_SIZE_Usb2xx(h, buffer, sizeof buffer, &n), -3233);
        EXPECT_EQ(Read_BUF_SIZE_Usb2xx(h, buffer, sizeof buffer, &n), -3233);
        EXPECT_EQ(Purge_Usb2xx(h), -3233);
    }
}

TEST_F(Usb2Shim, AWriteSendsAtMost256BytesAndAReadGetsTheReply) {
    vhlsim::usb::AttachedBox& bulk = Attach(Box("AB12"));
    Bytes big(300);
    // The values wrap after 255, so the 44 bytes beyond the limit begin again at 0.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i);
    unsigned written = 0;
    // The call succeeds although it sends only 256 of the 300 bytes. The caller has to compare the
    // count with its length and send the rest itself.
    EXPECT_EQ(Write(OpenData("AB12"), big, &written), 0);
    EXPECT_EQ(written, 256u);
    EXPECT_EQ(bulk.written(Channel::Data), Bytes(big.begin(), big.begin() + 256));

    // A second box keeps the pattern bytes sent above out of the stream that is to carry the
    // request.
    vhlsim::usb::AttachedBox& box = Attach(Box("CD34"));
    const int h = OpenData("CD34");
    EXPECT_EQ(Write(h, shimtest::kBoardTypeRead, &written), 0);
    unsigned char reply[8];
    unsigned read = 0;
    EXPECT_EQ(Read_BUF_SIZE_Usb2xx(h, reply, sizeof reply, &read), 0);
    ASSERT_EQ(read, 8u);
    EXPECT_EQ(Bytes(reply, reply + 8), shimtest::kBoardTypeReply);
    EXPECT_EQ(box.written(Channel::Data), shimtest::kBoardTypeRead);
}

TEST_F(Usb2Shim, AShortWriteIsCompletedWithTheRemainderSoTheBoxSeesTheMessageOnce) {
    vhlsim::usb::AttachedBox& box = Attach(Box("AB12"));
    const int h = OpenData("AB12");

    // The first vendor write takes 5 of the 14 bytes and the shim sends the other 9. Starting
    // again from the first byte would put 5 bytes on the stream twice.
    InjectFault(Bridge::Usb2, VendorFault::shortWrite(5));
    unsigned written = 0;
    EXPECT_EQ(Write(h, shimtest::kEightByteWrite, &written), 0);
    EXPECT_EQ(written, shimtest::kEightByteWrite.size());
    EXPECT_EQ(box.written(Channel::Data), shimtest::kEightByteWrite);
    // The core may handle the message after Write has returned, so its log is awaited before the
    // memory is read.
    ASSERT_TRUE(Core().log().waitFor([](const auto& log) { return !log.empty(); }, std::chrono::seconds(2)));
    EXPECT_EQ(Core().readMemory(0, 0x100, 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));

    // A bridge that takes nothing more leaves the short count to the caller.
    InjectFault(Bridge::Usb2, VendorFault::shortWrite(5));
    // Faults are used up in order: the first attempt takes 5 bytes, the second none, and the shim
    // stops there instead of trying on.
    InjectFault(Bridge::Usb2, VendorFault::shortWrite(0));
    EXPECT_EQ(Write(h, shimtest::kEightByteWrite, &written), 0);
    EXPECT_EQ(written, 5u);
}

TEST_F(Usb2Shim, AReadThatTimesOutGivesNoBytesAndAZeroedBuffer) {
    Attach(Box("AB12"));
    const int h = OpenData("AB12");
    unsigned char buffer[16];
    // 0xAA here and 99 below differ from the expected results, so both the zeroed buffer and the
    // count must come from the call.
    std::memset(buffer, 0xAA, sizeof buffer);
    unsigned read = 99;
    const auto start = Clock::now();
    // A time-out is no error on this bridge: the result is 0 and only the count tells that nothing
    // came.
    EXPECT_EQ(Read_BUF_SIZE_Usb2xx(h, buffer, sizeof buffer, &read), 0);
    // The default limit is 50 ms; the bound is a little lower to allow for the timer's
    // granularity.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(45));
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(Bytes(buffer, buffer + sizeof buffer), Bytes(sizeof buffer, 0));
}

TEST_F(Usb2Shim, TheStreamKeepsNoMessageBoundaries) {
    Attach(Box("AB12"));
    const int h = OpenData("AB12");
    unsigned n = 0;
    ASSERT_EQ(Write(h, shimtest::kBoardTypeRead, &n), 0);
    unsigned char part[8];
    Bytes reply;
    // The first read stops inside the eight-byte reply and the second goes on at the fourth byte,
    // with nothing dropped between them.
    for (unsigned length : {3u, 5u}) {
        ASSERT_EQ(Read_BUF_SIZE_Usb2xx(h, part, length, &n), 0);
        ASSERT_EQ(n, length);
        reply.insert(reply.end(), part, part + n);
    }
    EXPECT_EQ(reply, shimtest::kBoardTypeReply);
}

TEST_F(Usb2Shim, BoxFaultsDuplicateOrDelayARepliesBytesOnTheStream) {
    Attach(Box("AB12"));
    const int h = OpenData("AB12");
    unsigned n = 0;
    unsigned char reply[16];

    Core().faults().inject(vhlsim::Fault::duplicate());
    ASSERT_EQ(Write(h, shimtest::kBoardTypeRead, &n), 0);
    // One read with room for 16 bytes returns both copies of 8, since nothing on the stream marks
    // the end of the first.
    ASSERT_EQ(Read_BUF_SIZE_Usb2xx(h, reply, sizeof reply, &n), 0);
    EXPECT_EQ(Bytes(reply, reply + n), shimtest::kBoardTypeReply + shimtest::kBoardTypeReply);

    // The reply comes after about 200 ms, past the default 50 ms, so the first read finds nothing.
    // It is late, not lost: the longer wait below still gets it, and without a purge a later
    // request could take it for its own answer.
    Core().faults().inject(vhlsim::Fault::delay(200));
    ASSERT_EQ(Write(h, shimtest::kBoardTypeRead, &n), 0);
    ASSERT_EQ(Read_BUF_SIZE_Usb2xx(h, reply, 8, &n), 0);
    EXPECT_EQ(n, 0u);
    ASSERT_EQ(SetRWTimeouts_Usb2xx(h, 1000), 0);
    ASSERT_EQ(Read_BUF_SIZE_Usb2xx(h, reply, 8, &n), 0);
    EXPECT_EQ(Bytes(reply, reply + n), shimtest::kBoardTypeReply);
}

TEST_F(Usb2Shim, InterfaceBCarriesTheArmingWriteAndTheInterruptMessage) {
    vhlsim::usb::AttachedBox& box = Attach(Box("AB12"));
    // The data interface is open but unused, so the last check can show that the interrupt message
    // did not go there.
    OpenData("AB12");
    int h = -1;
    ASSERT_EQ(Open(kRimoQz, "AB12", 'B', &h), 0);
    // Without this a missing interrupt would hang the test on the interface's very long default.
    ASSERT_EQ(SetRWTimeouts_Usb2xx(h, 1000), 0);
    unsigned n = 0;
    ASSERT_EQ(Write(h, shimtest::kArm, &n), 0);
    // The arming write must have reached the core before the interrupt is raised, or the module
    // might not be armed yet.
    ASSERT_TRUE(Core().log().waitFor([](const auto& log) { return !log.empty(); }, std::chrono::seconds(2)));
    Core().raiseInterrupt(1, 5);
    unsigned char message[9];
    ASSERT_EQ(Read_BUF_SIZE_Usb2xx(h, message, sizeof message, &n), 0);
    EXPECT_EQ(Bytes(message, message + n), shimtest::kInterrupt);
    EXPECT_EQ(box.written(Channel::Interrupt), shimtest::kArm);
    EXPECT_TRUE(box.sent(Channel::Data).empty());
}

TEST_F(Usb2Shim, APurgeDropsAReplyThatCameBeforeTheNextRequest) {
    vhlsim::usb::AttachedBox& box = Attach(Box("AB12"));
    const int h = OpenData("AB12");
    unsigned written = 0;
    ASSERT_EQ(Write(h, shimtest::kBoardTypeRead, &written), 0);
    // By the second log entry the reply is on the stream, as the next check confirms. A purge
    // before that could run too early and let the reply in afterwards.
    ASSERT_TRUE(Core().log().waitFor([](const auto& log) { return log.size() >= 2; }, std::chrono::seconds(2)));
    EXPECT_EQ(box.sent(Channel::Data), shimtest::kBoardTypeReply);
    EXPECT_EQ(Purge_Usb2xx(h), 0);
    unsigned char reply[8];
    unsigned read = 99;
    EXPECT_EQ(Read_BUF_SIZE_Usb2xx(h, reply, sizeof reply, &read), 0);
    EXPECT_EQ(read, 0u);
}

TEST_F(Usb2Shim, FailingVendorCallsGiveTheirMappedCodes) {
    vhlsim::usb::AttachedBox& box = Attach(Box("AB12"));
    const int h = OpenData("AB12");
    unsigned char buffer[8] = {};
    unsigned n = 0;

    InjectFault(Bridge::Usb2, VendorFault::fail(Call::Write, 4));
    EXPECT_EQ(Write_BUF_SIZE_Usb2xx(h, buffer, sizeof buffer, &n), -3104);
    InjectFault(Bridge::Usb2, VendorFault::fail(Call::Read, 4));
    EXPECT_EQ(Read_BUF_SIZE_Usb2xx(h, buffer, sizeof buffer, &n), -3104);
    InjectFault(Bridge::Usb2, VendorFault::fail(Call::SetTimeouts, 1));
    EXPECT_EQ(SetRWTimeouts_Usb2xx(h, 20), -3261);

    // An open whose reset or time-outs fail gives no handle and frees its entry.
    for (Call call : {Call::ResetDevice, Call::SetTimeouts}) {
        InjectFault(Bridge::Usb2, VendorFault::fail(call, 4));
        int other = 77;
        // Both steps come after the vendor library has opened the device, so the shim has to close
        // it again. A failed time-out call gives -3261 for status 4 here as it did for status 1
        // above, while the reset's status 4 gives -3104.
        EXPECT_EQ(Open(kRimoQz, "AB12", 'B', &other), call == Call::ResetDevice ? -3104 : -3261);
        EXPECT_EQ(other, 77);
        EXPECT_FALSE(box.isOpen(Channel::Interrupt));
    }

    // Turns on the trace that the last check reads; SetUp sets the option back to 0 for the next
    // test.
    iniOptions.option_Debug_FTInterface = 1;
    InjectFault(Bridge::Usb2, VendorFault::fail(Call::Close, 4));
    // The entry is freed even though the vendor's close fails, so a second release is refused as
    // not open rather than tried again.
    EXPECT_EQ(Release_Usb2xx(h), -3104);
    EXPECT_EQ(Release_Usb2xx(h), -3233);
    EXPECT_NE(vhltest::ReadFile("RimoTiming.log").find("Error FT_IO_ERROR encountered when trying"), std::string::npos);
}

TEST_F(Usb2Shim, AnUnpluggedBoxLeavesTheListAndFailsItsOpenHandle) {
    vhlsim::usb::AttachedBox& box = Attach(Box("AB12"));
    const int h = OpenData("AB12");
    box.unplug();
    int count = -1;
    // A missing box does not make the listing fail: the call succeeds and counts 0.
    EXPECT_EQ(HowManyUsb2xxDevicesPresent(&count), TRUE);
    EXPECT_EQ(count, 0);
    unsigned written = 0;
    // The handle still holds its entry, so the write gets as far as the vendor library and fails
    // with -3104, not with the -3233 of a closed handle.
    EXPECT_EQ(Write(h, shimtest::kBoardTypeRead, &written), -3104);
}

TEST_F(Usb2Shim, SerialNumbersAreTracedAsDataNotAsFormats) {
    // Used as a format, this serial would read and write through arguments nobody passed, so a
    // mistake here can crash the test instead of just failing it.
    Attach(Box("%s%n%s"));
    iniOptions.option_Debug_FTInterface = 1;
    OpenData("%s%n%s");
    DisplayUsb2xxDevInfo();
    const std::string log = vhltest::ReadFile("RimoTiming.log");
    // The trace names the opened interface, hence the A after the box's serial.
    EXPECT_NE(log.find(" SerialNumber=%s%n%sA\n"), std::string::npos);
    EXPECT_NE(log.find("=  USB2xx Devices  =\n"), std::string::npos);
    EXPECT_NE(log.find("SetRWTimeouts_Usb2xx Success"), std::string::npos);
}

}  // namespace
