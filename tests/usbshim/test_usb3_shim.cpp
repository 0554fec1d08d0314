// The USB 3 shim against the stand-in D3XX library, each attached box served
// by a box core; transfers, pipe time-outs and GPIO are checked on the stand-in.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ShimFixture.h"
#include "TestSupport.h"
#include "rimousb3.h"

namespace {

using shimtest::Bytes;
using vhltest::operator+;
using vhlsim::Channel;
using vhlsim::usb::Bridge;
using vhlsim::usb::Call;
using vhlsim::usb::GpioWrite;
using vhlsim::usb::InjectFault;
using vhlsim::usb::Usb3Listing;
using vhlsim::usb::VendorFault;
using Clock = std::chrono::steady_clock;

// The model that the presence count goes by. The serial list goes by the bridge type instead, so
// the cases below vary the two separately.
const std::string kRimo2 = "VHL-RIMO2";

// The defaults describe a bridge that passes both filters, so a case names just the property it
// changes, such as type 600 or another model.
Usb3Listing Box(const std::string& serial, const std::string& model = kRimo2, uint32_t type = 601) {
    Usb3Listing l;
    l.serial = serial;
    l.model = model;
    l.type = type;
    return l;
}

// Rounds the length up to a multiple of four with zero bytes, the form in which the shim hands a
// message to the pipe. The 9 bytes of kArm become (9 + 3) & ~3 = 12, the 6 bytes of kBoardTypeRead
// become 8, and a length of 8 stays 8.
Bytes Padded(Bytes b) {
    b.resize((b.size() + 3) & ~size_t{3}, 0);
    return b;
}

// Hands Release_Usb3xx to the base fixture, whose TearDown calls it for each handle that Open
// kept. The result is ignored there, so a test may release a handle itself and the second call
// does no harm to its outcome.
class Usb3Shim : public shimtest::ShimFixture {
protected:
    Usb3Shim() : ShimFixture(Release_Usb3xx) {}

    // Opens through the shim and returns its code. The caller's handle value goes in and comes
    // back out even after a refusal, so a test that passes in 77 can see whether a failed open
    // wrote to it. Without a handle argument the start value is -1.
    int Open(const std::string& model, const std::string& serial, char flag, int* handle = nullptr) {
        int h = handle ? *handle : -1;
        char deviceId[200] = "untouched";
        // Set afresh on each call, so that a list of serials left by an earlier open cannot
        // satisfy a later check.
        std::strcpy(mAltSerials, "untouched");
        const int rc = Init_Usb3xx(model.c_str(), serial.c_str(), flag, sizeof deviceId, deviceId, &h,
                                   sizeof mAltSerials, mAltSerials);
        // The shim is expected to leave the device id buffer alone, on success as well as on
        // failure.
        EXPECT_STREQ(deviceId, "untouched");
        // A handle is registered for release only after a successful open. A refused one may still
        // hold the caller's marker value, which could be the number of somebody else's entry.
        if (rc == 0) Keep(h);
        if (handle) *handle = h;
        return rc;
    }
    int OpenBox(const std::string& serial) {
        int h = -1;
        EXPECT_EQ(Open(kRimo2, serial, 'A', &h), 0);
        return h;
    }
    // Passes the vector's length as the request. The count that comes back is that of the padded
    // transfer, so it can exceed bytes.size().
    static int Write(int h, const Bytes& bytes, unsigned* written) {
        return Write_BUF_SIZE_Usb3xx(h, bytes.data(), static_cast<unsigned>(bytes.size()), written);
    }

    // A member rather than a local of Open, because tests read it after Open has returned.
    char mAltSerials[513];
};

// Count and serial list use different criteria. A type 601 bridge of model OTHER-BOX is listed but
// not counted, and a VHL-RIMO2 of type 600 is counted but not listed. With R2A1 beside it, the
// first gives count 1 and two serials, the second count 2 and one serial.
TEST_F(Usb3Shim, CountsTheRimo2BoxesAndListsTheFt601Serials) {
    struct Case {
        const char* label;
        std::vector<Usb3Listing> boxes;
        int count;
        const char* serials;
    };
    const Case cases[] = {
        {"no box", {}, 0, "No Vornhal USB3xx devices found."},
        {"one box", {Box("R2A1")}, 1, "\"R2A1\""},
        {"two boxes", {Box("R2A1"), Box("R2B2")}, 2, "\"R2A1\",\"R2B2\""},
        {"a bridge of another model", {Box("R2A1"), Box("X1", "OTHER-BOX")}, 1, "\"R2A1\",\"X1\""},
        {"a bridge of another type", {Box("R2A1"), Box("R2C3", kRimo2, 600)}, 2, "\"R2A1\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (const Usb3Listing& l : c.boxes) Attach(l);
        int count = -1;
        EXPECT_EQ(HowManyUsb3xxDevicesPresent(&count), TRUE);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(IsMoreThanOneUsb3xxDevicePresent(), c.count > 1 ? TRUE : FALSE);
        char list[64];
        EXPECT_EQ(GetUsb3xxDevSerNums(sizeof list, list), 0);
        EXPECT_STREQ(list, c.serials);
        // Each case starts from an empty bus; otherwise the boxes of the earlier cases would add
        // to its count and list.
        Detach();
    }
}

TEST_F(Usb3Shim, SerialListIsCutAtTheCallersLengthAndReportsAFailedDeviceList) {
    Attach(Box("R2A1"));
    Attach(Box("R2B2"));
    char list[64];
    // With the buffer full of 'x', a missing terminator after the cut would show up as a longer
    // string.
    std::memset(list, 'x', sizeof list);
    // The length includes the terminator: 9 leaves room for 8 characters, which are the six of
    // "R2A1" with its quotes, the comma and the opening quote of the next serial.
    EXPECT_EQ(GetUsb3xxDevSerNums(9, list), 0);
    EXPECT_STREQ(list, "\"R2A1\",\"");
    EXPECT_EQ(IsUsb3DevicePresent(0, 0, "R2B2"), TRUE);
    EXPECT_EQ(IsUsb3DevicePresent(0, 0, "R2Z9"), FALSE);

    // Three queries follow, and each has to meet the failing device list. The serial query returns
    // the mapped code and puts a message in the list, while the other two can only answer FALSE;
    // the count is still set, to 0.
    InjectFault(Bridge::Usb3, VendorFault::fail(Call::CreateDeviceInfoList, 4, 3));
    EXPECT_EQ(GetUsb3xxDevSerNums(sizeof list, list), -3104);
    EXPECT_STREQ(list, "Error creating the device list.");
    int count = -1;
    EXPECT_EQ(HowManyUsb3xxDevicesPresent(&count), FALSE);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(IsUsb3DevicePresent(0, 0, "R2A1"), FALSE);
}

// Opening R2B2 by serial while R2A1 is attached first shows that the serial decides, not the
// position. The "*" open then takes R2A1, the box still free.
TEST_F(Usb3Shim, OpensBySerialOrModelSetsTheDataPipesAndDrivesGpio0Low) {
    vhlsim::usb::AttachedBox& first = Attach(Box("R2A1"));
    vhlsim::usb::AttachedBox& second = Attach(Box("R2B2"));
    int h = -1;
    ASSERT_EQ(Open(kRimo2, "R2B2", 'A', &h), 0);
    EXPECT_TRUE(second.isOpen());
    EXPECT_FALSE(first.isOpen());
    EXPECT_EQ(second.timeout(0x82), 50);
    EXPECT_EQ(second.timeout(0x02), 50);
    EXPECT_EQ(second.timeout(0x83), -1);
    EXPECT_EQ(second.timeout(0x03), -1);
    // The order matters: first the call that enables the pins (mask 3, value 1), then a write to
    // bit 0 alone that drives it low.
    const std::vector<GpioWrite> gpio = second.gpio();
    ASSERT_EQ(gpio.size(), 2u);
    EXPECT_TRUE(gpio[0].enable);
    EXPECT_EQ(gpio[0].mask, 3u);
    EXPECT_EQ(gpio[0].value, 1u);
    EXPECT_FALSE(gpio[1].enable);
    EXPECT_EQ(gpio[1].mask, 1u);
    EXPECT_EQ(gpio[1].value, 0u);

    // Overwriting h does not lose the first handle, since Open has already put it on the release
    // list.
    ASSERT_EQ(Open(kRimo2, "*", 'A', &h), 0);
    EXPECT_TRUE(first.isOpen());
    EXPECT_EQ(trigger_GPIO(h), 0);
    // The first two entries come from the open, as above. trigger_GPIO adds a pulse of two writes,
    // high and then low, so the line ends in the state that the open left it in.
    const std::vector<GpioWrite> pulse = first.gpio();
    ASSERT_EQ(pulse.size(), 4u);
    EXPECT_EQ(pulse[2].value, 1u);
    EXPECT_EQ(pulse[3].value, 0u);

    EXPECT_EQ(Release_Usb3xx(h), 0);
    EXPECT_FALSE(first.isOpen());
    // Release aborts the interrupt input pipe and leaves the data pipe 0x82 alone.
    EXPECT_EQ(first.abortedPipes(), Bytes{0x83});
}

// One box is attached throughout, so every refusal comes from the arguments. Only the unknown
// serial gets as far as filling in the alternative serials; the -3116 cases leave that buffer
// untouched.
TEST_F(Usb3Shim, RefusedOpensGiveNoHandleAndLeaveTheirEntryFree) {
    vhlsim::usb::AttachedBox& box = Attach(Box("R2A1"));
    const std::string tooLong(257, 'S');
    struct Case {
        const char* label;
        std::string model, serial;
        char flag;
        int code;
        const char* altSerials;
    };
    const Case cases[] = {
        {"flag B", kRimo2, "R2A1", 'B', -3116, "untouched"},
        {"flag C", kRimo2, "R2A1", 'C', -3116, "untouched"},
        {"serial too long for the table", kRimo2, tooLong, 'A', -3116, "untouched"},
        {"model too long for the table", tooLong, "*", 'A', -3116, "untouched"},
        {"unknown serial", kRimo2, "R2Z9", 'A', -3102, "\"R2A1\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        int h = 77;
        EXPECT_EQ(Open(c.model, c.serial, c.flag, &h), c.code);
        EXPECT_EQ(h, 77);
        EXPECT_STREQ(mAltSerials, c.altSerials);
        EXPECT_FALSE(box.isOpen());
    }
    int h = -1;
    EXPECT_EQ(Open(kRimo2, "R2A1", 'A', &h), 0);
    // Handle 0 is the first entry of the table. Had one of the five refused opens kept its entry,
    // this open would get a higher number.
    EXPECT_EQ(h, 0);
}

// The GPIO step comes after the bridge has been opened, so a failure there has to undo the open.
// The retry shows both halves of that: the box can be opened again, and it gets entry 0.
TEST_F(Usb3Shim, AFailedGpioWriteAtOpenGivesANegativeCodeAndClosesTheBridge) {
    vhlsim::usb::AttachedBox& box = Attach(Box("R2A1"));
    InjectFault(Bridge::Usb3, VendorFault::fail(Call::WriteGpio, 4));
    int h = 77;
    EXPECT_EQ(Open(kRimo2, "R2A1", 'A', &h), -3104);
    EXPECT_EQ(h, 77);
    EXPECT_FALSE(box.isOpen());
    EXPECT_EQ(Open(kRimo2, "R2A1", 'A', &h), 0);
    EXPECT_EQ(h, 0);
}

TEST_F(Usb3Shim, TheNinthOpenFindsNoEntry) {
    // Nine boxes for eight entries: R8 exists and is free, so its refusal can come only from the
    // full table and not from a missing device.
    for (int i = 0; i < 9; ++i) Attach(Box("R" + std::to_string(i)));
    for (int i = 0; i < 8; ++i) OpenBox("R" + std::to_string(i));
    EXPECT_EQ(Open(kRimo2, "R8", 'A'), -3237);
}

TEST_F(Usb3Shim, EveryEntryPointRefusesAHandleThatIsNotOpen) {
    Attach(Box("R2A1"));
    const int released = OpenBox("R2A1");
    ASSERT_EQ(Release_Usb3xx(released), 0);
    // One value below the range, the first one past the eight entries (0 to 7), one far beyond,
    // and one that was valid until its release. They share the code -3233, so a caller cannot tell
    // a stale handle from an impossible one.
    for (int h : {-1, 8, 1000, released}) {
        SCOPED_TRACE(h);
        unsigned char buffer[8] = {};
        unsigned n = 0;
        EXPECT_EQ(Release_Usb3xx(h), -3233);
        EXPECT_EQ(SetRWTimeouts_Usb3xx(h, 50, DATAINTFLAG_DATA_AND_INTERRUPT), -3233);
        EXPECT_EQ(Write_BUF_SIZE_Usb3xx(h, buffer, sizeof buffer, &n), -3233);
        EXPECT_EQ(Read_BUF_SIZE_Usb3xx(h, buffer, sizeof buffer, &n, PIPETYPE_DATA), -3233);
        EXPECT_EQ(ReadOnce_BUF_SIZE_Usb3xx(h, buffer, sizeof buffer, &n, PIPETYPE_DATA), -3233);
        EXPECT_EQ(Purge_Usb3xx(h, PIPETYPE_DATA), -3233);
        EXPECT_EQ(trigger_GPIO(h), -3233);
        EXPECT_EQ(SetPipeType(h, 1), -3233);
        EXPECT_EQ(GetEP(h), -3233);
    }
}

// The requested time is used only when the flag names the interrupt pipes alone: 1000 ms for both
// kinds becomes 50 on all four pipes, while 300 ms for interrupts is taken as it is and leaves the
// data pipes at 50.
TEST_F(Usb3Shim, PipeTimeoutsAre50MsExceptAnInterruptWaitsOwn) {
    vhlsim::usb::AttachedBox& box = Attach(Box("R2A1"));
    const int h = OpenBox("R2A1");
    EXPECT_EQ(SetRWTimeouts_Usb3xx(h, 1000, DATAINTFLAG_DATA_AND_INTERRUPT), 0);
    for (uint8_t pipe : {0x02, 0x82, 0x03, 0x83}) EXPECT_EQ(box.timeout(pipe), 50) << int(pipe);
    EXPECT_EQ(SetRWTimeouts_Usb3xx(h, 300, DATAINTFLAG_INTERRUPT), 0);
    EXPECT_EQ(box.timeout(0x83), 300);
    EXPECT_EQ(box.timeout(0x03), 300);
    EXPECT_EQ(box.timeout(0x82), 50);
    // An unknown flag is accepted with 0 but changes nothing, so the interrupt pipe keeps its 300
    // ms.
    EXPECT_EQ(SetRWTimeouts_Usb3xx(h, 700, 7), 0);
    EXPECT_EQ(box.timeout(0x83), 300);
    InjectFault(Bridge::Usb3, VendorFault::fail(Call::SetTimeouts, 1));
    EXPECT_EQ(SetRWTimeouts_Usb3xx(h, 50, DATAINTFLAG_DATA), -3261);
}

// The written count is that of the transfer, not of the message: 10 bytes report 12. A message
// over the limit is cut, not split: of 300 bytes one transfer of 224 goes out, and the call still
// returns 0. A caller has to look at the count to notice.
TEST_F(Usb3Shim, WritesArePaddedWithZerosNotWithTheBytesAfterTheMessage) {
    vhlsim::usb::AttachedBox& box = Attach(Box("R2A1"));
    const int h = OpenBox("R2A1");
    // A buffer exactly as long as the message: reading past it is a fault.
    std::unique_ptr<unsigned char[]> message(new unsigned char[10]);
    for (int i = 0; i < 10; ++i) message[i] = static_cast<unsigned char>(0xF0 + i);
    unsigned written = 0;
    EXPECT_EQ(Write_BUF_SIZE_Usb3xx(h, message.get(), 10, &written), 0);
    EXPECT_EQ(written, 12u);
    const Bytes big(300, 0x5A);
    EXPECT_EQ(Write(h, big, &written), 0);
    EXPECT_EQ(written, 224u);
    const auto transfers = box.transfers();
    ASSERT_EQ(transfers.size(), 2u);
    EXPECT_EQ(transfers[0], (Bytes{0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0, 0}));
    EXPECT_EQ(transfers[1], Bytes(224, 0x5A));
}

// The two reads differ only in how many vendor calls a silent FIFO gets.
using ReadFn = int (*)(VHL_USB_HANDLE, unsigned char*, unsigned, unsigned*, unsigned);
// Lets one test body run over both read functions. The field calls is the number of vendor reads
// made on a silent FIFO before the function gives up: eleven for one, a single one for the other.
struct Reader {
    const char* label;
    ReadFn read;
    size_t calls;
};
const Reader kRead{"Read_BUF_SIZE_Usb3xx", Read_BUF_SIZE_Usb3xx, 11};
const Reader kReadOnce{"ReadOnce_BUF_SIZE_Usb3xx", ReadOnce_BUF_SIZE_Usb3xx, 1};

// The reply has 8 bytes and the caller asks for 6. The shim asks the vendor library for 32, hands
// over 6 and reports 6.
TEST_F(Usb3Shim, AReadAsksForRoomToSpareAndCopiesNoMoreThanTheCallerAsked) {
    vhlsim::usb::AttachedBox& box = Attach(Box("R2A1"));
    const int h = OpenBox("R2A1");
    for (const Reader& r : {kRead, kReadOnce}) {
        SCOPED_TRACE(r.label);
        const size_t reads = box.reads().size();
        unsigned n = 0;
        ASSERT_EQ(Write(h, shimtest::kBoardTypeRead, &n), 0);
        std::unique_ptr<unsigned char[]> reply(new unsigned char[6]);
        EXPECT_EQ(r.read(h, reply.get(), 6, &n, PIPETYPE_DATA), 0);
        EXPECT_EQ(n, 6u);
        // The reply repeats the six bytes of the request and then adds the data word, so its first
        // six bytes equal the request.
        EXPECT_EQ(Bytes(reply.get(), reply.get() + 6), Bytes(shimtest::kBoardTypeRead));
        ASSERT_EQ(box.reads().size(), reads + 1);
        EXPECT_EQ(box.reads().back().asked, 32u);
        const Bytes sent = box.sent(Channel::Data);  // all of it, though 6 bytes were asked for
        ASSERT_GE(sent.size(), shimtest::kBoardTypeReply.size());
        EXPECT_EQ(Bytes(sent.end() - static_cast<long>(shimtest::kBoardTypeReply.size()), sent.end()),
                  shimtest::kBoardTypeReply);

        // The two bytes cut off above (0x08, 0x55) are gone, not kept for later: the next read
        // starts with the first byte of the new reply.
        ASSERT_EQ(Write(h, shimtest::kBoardTypeRead, &n), 0);
        unsigned char whole[16];
        EXPECT_EQ(r.read(h, whole, sizeof whole, &n, PIPETYPE_DATA), 0);
        EXPECT_EQ(Bytes(whole, whole + n), shimtest::kBoardTypeReply);
    }
}

TEST_F(Usb3Shim, ASilentPipeIsReadUntilItsCallsAreSpentThenOnlyThatPipeIsAborted) {
    vhlsim::usb::AttachedBox& box = Attach(Box("R2A1"));
    const int h = OpenBox("R2A1");
    // A short interrupt time-out keeps the interrupt case brief: eleven reads of 5 ms. The data
    // pipe stays at 50 ms, so its full read takes about 550 ms.
    ASSERT_EQ(SetRWTimeouts_Usb3xx(h, 5, DATAINTFLAG_INTERRUPT), 0);
    struct Case {
        const Reader& reader;
        unsigned pipeType;
        uint8_t aborted;
        long atLeastMs, atMostMs;
    };
    // The lower bounds are calls times time-out less a small allowance: 11 * 50 - 10 = 540 ms, 11
    // * 5 - 5 = 50 ms and 50 - 10 = 40 ms. The upper bound of 60000 only catches a hang; the 250
    // ms of the last case tells one try from eleven.
    for (const Case& c : {Case{kRead, PIPETYPE_DATA, 0x82, 11 * 50 - 10, 60000},
                          Case{kRead, PIPETYPE_INTERRUPT, 0x83, 11 * 5 - 5, 60000},
                          // Well short of the eleven time-outs of the other read.
                          Case{kReadOnce, PIPETYPE_DATA, 0x82, 50 - 10, 5 * 50}}) {
        SCOPED_TRACE(std::string(c.reader.label) + " on FIFO " + std::to_string(c.pipeType));
        const size_t reads = box.reads().size();
        const size_t aborts = box.abortedPipes().size();
        unsigned char buffer[16];
        // Starts at 99 so that the check for 0 proves that the shim resets the count on a
        // time-out.
        unsigned n = 99;
        const auto start = Clock::now();
        EXPECT_EQ(c.reader.read(h, buffer, sizeof buffer, &n, c.pipeType), -3119);
        const long elapsed = vhltest::ElapsedMs(start);
        EXPECT_GE(elapsed, c.atLeastMs);
        EXPECT_LE(elapsed, c.atMostMs);
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(box.reads().size() - reads, c.reader.calls);
        const Bytes aborted = box.abortedPipes();
        // Exactly one abort per failed read, on the input pipe of the FIFO that was read; a
        // waiting read on the other FIFO would otherwise be disturbed.
        ASSERT_EQ(aborted.size(), aborts + 1);
        EXPECT_EQ(aborted.back(), c.aborted);
    }
}

TEST_F(Usb3Shim, InterruptMessagesArriveOnFifo1AndRepliesOnFifo0) {
    vhlsim::usb::AttachedBox& box = Attach(Box("R2A1"));
    const int h = OpenBox("R2A1");
    ASSERT_EQ(SetRWTimeouts_Usb3xx(h, 500, DATAINTFLAG_INTERRUPT), 0);
    unsigned n = 0;
    ASSERT_EQ(Write(h, shimtest::kArm, &n), 0);
    EXPECT_EQ(n, 12u);
    // The arming write has to reach the core before the interrupt is raised, and the write's
    // return does not show that it has.
    ASSERT_TRUE(Core().log().waitFor([](const auto& log) { return !log.empty(); }, std::chrono::seconds(2)));
    Core().raiseInterrupt(1, 5);
    ASSERT_EQ(Write(h, shimtest::kBoardTypeRead, &n), 0);

    unsigned char message[16];
    // The interrupt was raised before the board type was requested, yet each read finds its own
    // message, because the two FIFOs are separate. Asking for 9 bytes also leaves off the three
    // padding bytes of the 12 that the box sent.
    EXPECT_EQ(Read_BUF_SIZE_Usb3xx(h, message, 9, &n, PIPETYPE_INTERRUPT), 0);
    EXPECT_EQ(Bytes(message, message + n), shimtest::kInterrupt);
    EXPECT_EQ(Read_BUF_SIZE_Usb3xx(h, message, 8, &n, PIPETYPE_DATA), 0);
    EXPECT_EQ(Bytes(message, message + n), shimtest::kBoardTypeReply);
    EXPECT_EQ(box.sent(Channel::Interrupt), Padded(shimtest::kInterrupt));
    EXPECT_EQ(box.written(), Padded(shimtest::kArm) + Padded(shimtest::kBoardTypeRead));
}

TEST_F(Usb3Shim, BoxFaultsDuplicateOrDelayARepliesPackets) {
    Attach(Box("R2A1"));
    const int h = OpenBox("R2A1");
    unsigned n = 0;
    unsigned char reply[8];

    Core().faults().inject(vhlsim::Fault::duplicate());
    ASSERT_EQ(Write(h, shimtest::kBoardTypeRead, &n), 0);
    // Each copy arrives as a packet of its own, so two reads of 8 bytes return one whole reply
    // each.
    for (int copy = 0; copy < 2; ++copy) {
        ASSERT_EQ(Read_BUF_SIZE_Usb3xx(h, reply, sizeof reply, &n, PIPETYPE_DATA), 0);
        EXPECT_EQ(Bytes(reply, reply + n), shimtest::kBoardTypeReply);
    }

    // Later than the reads' eleven tries of 50 ms.
    Core().faults().inject(vhlsim::Fault::delay(700));
    ASSERT_EQ(Write(h, shimtest::kBoardTypeRead, &n), 0);
    // The first read gives up after about 11 * 50 = 550 ms. The reply comes at about 700 ms,
    // during the second read, which returns it without a new request: a late reply is delivered to
    // whoever reads next.
    EXPECT_EQ(Read_BUF_SIZE_Usb3xx(h, reply, sizeof reply, &n, PIPETYPE_DATA), -3119);
    EXPECT_EQ(Read_BUF_SIZE_Usb3xx(h, reply, sizeof reply, &n, PIPETYPE_DATA), 0);
    EXPECT_EQ(Bytes(reply, reply + n), shimtest::kBoardTypeReply);
}

TEST_F(Usb3Shim, APurgeDropsAReplyThatCameBeforeTheNextRequest) {
    vhlsim::usb::AttachedBox& box = Attach(Box("R2A1"));
    const int h = OpenBox("R2A1");
    unsigned n = 0;
    ASSERT_EQ(Write(h, shimtest::kBoardTypeRead, &n), 0);
    // Waits for the second log entry, after which the reply has been sent. A purge that ran
    // earlier would find nothing to drop, and the read below could then receive the reply.
    ASSERT_TRUE(Core().log().waitFor([](const auto& log) { return log.size() >= 2; }, std::chrono::seconds(2)));
    EXPECT_EQ(box.sent(Channel::Data), shimtest::kBoardTypeReply);
    EXPECT_EQ(Purge_Usb3xx(h, PIPETYPE_DATA), 0);
    unsigned char reply[8];
    EXPECT_EQ(Read_BUF_SIZE_Usb3xx(h, reply, sizeof reply, &n, PIPETYPE_DATA), -3119);
}

// The same handle goes through all the failures in turn. After the unplugging, reads and writes
// give -3130, but listing still succeeds and finds 0 boxes.
TEST_F(Usb3Shim, FailingVendorCallsGiveTheirMappedCodes) {
    vhlsim::usb::AttachedBox& box = Attach(Box("R2A1"));
    const int h = OpenBox("R2A1");
    unsigned n = 0;
    InjectFault(Bridge::Usb3, VendorFault::fail(Call::Write, 4));
    EXPECT_EQ(Write(h, shimtest::kBoardTypeRead, &n), -3104);
    box.unplug();
    EXPECT_EQ(Write(h, shimtest::kBoardTypeRead, &n), -3130);
    unsigned char reply[8];
    EXPECT_EQ(Read_BUF_SIZE_Usb3xx(h, reply, sizeof reply, &n, PIPETYPE_DATA), -3130);
    int count = -1;
    EXPECT_EQ(HowManyUsb3xxDevicesPresent(&count), TRUE);
    EXPECT_EQ(count, 0);
    InjectFault(Bridge::Usb3, VendorFault::fail(Call::Close, 4));
    // The failed close is reported, yet the entry is freed all the same: the second release finds
    // no open handle.
    EXPECT_EQ(Release_Usb3xx(h), -3104);
    EXPECT_EQ(Release_Usb3xx(h), -3233);
}

// SetUp has set option_Debug_FTInterface to 0. The failed abort does not fail the release, which
// returns 0, so the log line is the only trace of it.
TEST_F(Usb3Shim, AFailedAbortAtReleaseIsLoggedEvenWithoutDebugging) {
    Attach(Box("R2A1"));
    const int h = OpenBox("R2A1");
    InjectFault(Bridge::Usb3, VendorFault::fail(Call::AbortPipe, 4));
    EXPECT_EQ(Release_Usb3xx(h), 0);
    EXPECT_NE(vhltest::ReadFile("RimoTiming.log").find("Error FT_IO_ERROR encountered when trying"),
              std::string::npos);
}

}  // namespace
