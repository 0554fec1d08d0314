// The USB 2 and USB 3 channels through the real shims against boxes attached
// to the stand-in D2XX and D3XX libraries: which box serial "*" names, the
// interrupt-message slots, what the byte streams carry, and replies that
// come late or twice.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BoxOnLink.h"
#include "LinuxNicHost2Dpr.h"
#include "TestSupport.h"
#include "UsbFtd2xx.h"
#include "UsbFtd3xx.h"
#include "emulator/BoxCore.h"
#include "emulator/UdpFrontEnd.h"
#include "usb/UsbBoxes.h"

namespace {

using vhlsim::Channel;
using vhlsim::Fault;
using vhltest::Link;
using Bytes = std::vector<uint8_t>;
using vhltest::Clock;
using vhltest::ElapsedMs;
namespace usb = vhlsim::usb;

BYTE* Text(const char* text) { return reinterpret_cast<BYTE*>(const_cast<char*>(text)); }

// A channel to the box that a BoxOnLink attaches on a USB link.
std::unique_ptr<CHost2Dpr> UsbChannel(Link link, BYTE side = 'A', const char* serial = vhltest::BoxOnLink::kSerial) {
    if (link == Link::Usb3)
        return std::make_unique<CUsbFtd3xx>(0x0403, 0x601F, Text(serial), Text(vhltest::BoxOnLink::kUsb3Model), side);
    return std::make_unique<CUsbFtd2xx>(0x0403, 0x6010, Text(serial), Text(vhltest::BoxOnLink::kUsb2Model), side);
}

// Modules 1 to 3 are a type whose interrupt request offset is 0x7012.
constexpr unsigned kRequest = 0x7012;

vhlsim::CarrierDescription Box(uint32_t commOptions = 1) {
    vhlsim::CarrierDescription d = vhlsim::defaultBoxDescription();
    d.commOptions = commOptions;
    d.moduleInfo = {5, 5, 5, 5, 31, 31, 31, 31};
    return d;
}

std::string AdditionalText(const CHost2Dpr& channel) {
    char text[513];
    channel.GetLastErrorAdditionalDbgInfo(sizeof text, text);
    return text;
}

// ---------------------------------------------------------------------------
// Which box "*" names

struct AttachedUsb2 {
    std::unique_ptr<vhlsim::BoxCore> core;
    std::unique_ptr<usb::AttachedBox> box;
};

AttachedUsb2 AttachUsb2(const std::string& serial, const std::string& model, uint16_t marker) {
    AttachedUsb2 a{std::make_unique<vhlsim::BoxCore>(Box()), nullptr};
    a.core->writeWord(0, 0x10, marker);
    usb::Usb2Listing listing;
    listing.serial = serial;
    listing.model = model;
    a.box = usb::AttachUsb2Box(*a.core, listing);
    return a;
}

TEST(Usb2Star, NamesTheSingleBoxOfAKnownModelOrOpensByDescription) {
    struct Case {
        const char* what;
        std::vector<const char*> models;  // of the attached boxes, serials VR1, VR2, ...
        const char* model;                // asked for with serial "*"
        int result;
        uint16_t marker;                  // word 0x10 of module 0 of the box opened: 1, 2, ...
    };
    const Case cases[] = {
        {"two boxes of the model", {"KOR-429RIMO/Zel", "KOR-429RIMO/Zel"}, "KOR-429RIMO/Zel", -3294, 0},
        {"one 429 box beside a 1553 box", {"VHL-1553RIMO/Qz", "KOR-429RIMO/Zel"}, "KOR-429RIMO/Zel", 0, 2},
        {"the single box of the model", {"KOR-429RIMO/Zel"}, "KOR-429RIMO/Zel", 0, 1},
        {"two USB 1553 devices", {"VHL-1553-USB/Qz", "VHL-1553-USB/Qz"}, "VHL-1553-USB/Qz", -3294, 0},
        {"one USB 1553 device beside a 1553 box", {"VHL-1553RIMO/Qz", "VHL-1553-USB/Qz"}, "VHL-1553-USB/Qz", 0, 2},
        {"a model without presence test", {"VHL-1553RIMO/Qz", "VHL-ANALYSER/Xx"}, "VHL-ANALYSER/Xx", 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<AttachedUsb2> boxes;
        for (size_t i = 0; i < c.models.size(); ++i)
            boxes.push_back(AttachUsb2("VR" + std::to_string(i + 1), c.models[i], static_cast<uint16_t>(i + 1)));
        CUsbFtd2xx channel(0x0403, 0x6010, Text("*"), Text(c.model), 'A');
        EXPECT_EQ(channel.GetLastError(), c.result);
        if (c.result != 0) {
            EXPECT_TRUE(!channel);
            EXPECT_EQ(AdditionalText(channel), "\"VR1\",\"VR2\"");
            for (const AttachedUsb2& b : boxes) EXPECT_FALSE(b.box->isOpen());
            continue;
        }
        ASSERT_FALSE(!channel);
        EXPECT_EQ(channel.ReadWordFromDpr(0, 0x10), c.marker);
    }
}

TEST(Usb3Star, TwoRimo2BoxesAreRefusedBeforeAnyOpen) {
    std::vector<std::unique_ptr<vhlsim::BoxCore>> cores;
    std::vector<std::unique_ptr<usb::AttachedBox>> boxes;
    for (const char* serial : {"R2A", "R2B"}) {
        cores.push_back(std::make_unique<vhlsim::BoxCore>(Box()));
        cores.back()->writeWord(0, 0x10, static_cast<uint16_t>(cores.size()));
        usb::Usb3Listing listing;
        listing.serial = serial;
        boxes.push_back(usb::AttachUsb3Box(*cores.back(), listing));

        const std::unique_ptr<CHost2Dpr> channel = UsbChannel(Link::Usb3, 'A', "*");
        if (boxes.size() == 1) {
            ASSERT_FALSE(!*channel) << channel->GetLastError();
            EXPECT_EQ(channel->ReadWordFromDpr(0, 0x10), 1);
        } else {
            EXPECT_EQ(channel->GetLastError(), -3294);
            EXPECT_EQ(AdditionalText(*channel), "\"R2A\",\"R2B\"");
            for (const auto& b : boxes) EXPECT_FALSE(b->isOpen());
        }
    }
    // Named by its serial, either box opens.
    const std::unique_ptr<CHost2Dpr> second = UsbChannel(Link::Usb3, 'A', "R2B");
    ASSERT_FALSE(!*second);
    EXPECT_EQ(second->ReadWordFromDpr(0, 0x10), 2);
}

// ---------------------------------------------------------------------------
// Interrupt slots

class UsbInterrupts : public ::testing::TestWithParam<Link> {
protected:
    void Start(uint32_t commOptions) {
        channel.reset();
        interrupt.reset();
        box = std::make_unique<vhltest::BoxOnLink>(GetParam(), Box(commOptions), 5);
        channel = UsbChannel(GetParam());
        if (GetParam() == Link::Usb3) {
            interrupt = channel;
        } else {
            interrupt = UsbChannel(GetParam(), 'B');
            interrupt->SetMsgHeaderVersion(channel->GetMsgHeaderVersion());
            interrupt->SetInterruptState(true);
        }
        ASSERT_FALSE(!*channel) << channel->GetLastError();
        ASSERT_FALSE(!*interrupt) << interrupt->GetLastError();
        box->core().log().clear();
    }
    void SetUp() override { Start(1); }
    void TearDown() override {
        interrupt.reset();
        channel.reset();
        box.reset();
    }

    size_t Arms(unsigned module) const {
        return vhltest::BoxOnLink::ByteWrites(box->received(box->interruptRequests()), module, kRequest, 1);
    }
    // Reads of the interrupt side that reached the bridge.
    size_t InterruptReads() const {
        size_t n = 0;
        for (const usb::ReadCall& r : box->usb()->reads()) n += r.channel == Channel::Interrupt;
        return n;
    }
    int Wait(unsigned module, unsigned timeoutMs = 50) {
        int err = 1;
        interrupt->Wait_For_Module_Interrupt(static_cast<WORD>(module), kRequest, timeoutMs, &err);
        return err;
    }
    // A wait for `module` while `raised` interrupts as soon as that wait has armed.
    int WaitRaising(unsigned module, unsigned raised, uint8_t dataByte = 1, unsigned timeoutMs = 2000) {
        const size_t arms = Arms(module);
        std::thread raiser([&] {
            if (box->waitForByteWrites(module, kRequest, 1, arms + 1)) box->core().raiseInterrupt(raised, dataByte);
        });
        const int err = Wait(module, timeoutMs);
        raiser.join();
        return err;
    }

    std::unique_ptr<vhltest::BoxOnLink> box;
    std::shared_ptr<CHost2Dpr> channel;
    std::shared_ptr<CHost2Dpr> interrupt;
};

INSTANTIATE_TEST_SUITE_P(Links, UsbInterrupts, vhltest::kUsbLinks, vhltest::LinkTestName);

TEST_P(UsbInterrupts, SuccessPassesTheDataByteInEitherHeaderVersion) {
    for (uint32_t commOptions : {1u, 0u}) {
        SCOPED_TRACE(commOptions == 1 ? "version 1" : "version 0");
        Start(commOptions);
        ASSERT_EQ(channel->GetMsgHeaderVersion(), commOptions);
        EXPECT_EQ(WaitRaising(1, 1, 0x05), 0x05);
        EXPECT_EQ(WaitRaising(1, 1, 0xA7), 0xA7);
    }
}

// A message of another module stays in its slot; that module's next wait
// takes it without reading.
TEST_P(UsbInterrupts, MessageOfAnotherModuleWaitsForThatModulesWait) {
    EXPECT_EQ(Wait(2), -1038);  // leaves module 2 armed
    ASSERT_TRUE(box->waitForByteWrites(2, kRequest, 1));
    EXPECT_EQ(WaitRaising(1, 2, 0x33), -1038);
    const size_t reads = InterruptReads();
    const size_t arms = Arms(2);
    EXPECT_EQ(Wait(2), 0x33);
    EXPECT_EQ(InterruptReads(), reads);
    // It still arms: the slot held a message, the last wait did not read too little.
    ASSERT_TRUE(box->waitForByteWrites(2, kRequest, 1, arms + 1));
}

// A USB 3 transfer is one message: a wrong one is refused and its slot
// cleared. On the USB 2 byte stream a header the wait did not arm for is no
// message of that module: it is dropped, and the stream stays in step.
TEST_P(UsbInterrupts, WrongMessageIsRefusedAndTheNextOneStillComes) {
    const bool stream = GetParam() == Link::Usb2;
    const struct {
        const char* what;
        size_t index;
        uint8_t mask;
    } cases[] = {{"count 2", 2, 0x03}, {"other offset", 4, 0x01}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        box->core().faults().inject(Fault::alter(c.index, c.mask));
        EXPECT_EQ(WaitRaising(1, 1, 1, stream ? 300 : 2000), stream ? -1038 : -3304);
        const size_t reads = InterruptReads();
        EXPECT_EQ(Wait(1), -1038);  // nothing left in the slot: it reads again
        EXPECT_GT(InterruptReads(), reads);
        EXPECT_EQ(WaitRaising(1, 1, 0x44), 0x44);
    }
}

// Two interrupts of one module, the first in two pieces farther apart than
// a wait's slice, and bytes left over from a message one byte too long:
// each interrupt is reported once, by its own module's wait.
TEST(Usb2Interrupts, MessageInPiecesIsTakenWholeAndNothingIsMisfiled) {
    vhltest::BoxOnLink box(Link::Usb2, Box(), 5);
    const std::unique_ptr<CHost2Dpr> data = UsbChannel(Link::Usb2);
    const std::unique_ptr<CHost2Dpr> interrupt = UsbChannel(Link::Usb2, 'B');
    ASSERT_FALSE(!*data);
    ASSERT_FALSE(!*interrupt);
    interrupt->SetMsgHeaderVersion(data->GetMsgHeaderVersion());
    interrupt->SetInterruptState(true);
    const auto arms = [&] { return vhltest::BoxOnLink::ByteWrites(box.received(Channel::Interrupt), 1, kRequest, 1); };
    // Slices of 50 ms, as the b2drm waits make them, for at most 2 s.
    const auto slicedWait = [&](unsigned module) {
        const Clock::time_point start = Clock::now();
        int err = -1038;
        while (err == -1038 && ElapsedMs(start) < 2000)
            interrupt->Wait_For_Module_Interrupt(static_cast<WORD>(module), kRequest, 50, &err);
        return err;
    };
    const struct {
        const char* what;
        Fault fault;
    } cases[] = {{"in two pieces", Fault::split(4, 80)}, {"one byte too long", Fault::longer(1)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        box.core().faults().inject(c.fault.on(Channel::Interrupt));
        std::atomic<bool> firstTaken{false};
        std::thread raiser([&] {
            if (!box.waitForByteWrites(1, kRequest, 1, arms() + 1)) return;
            box.core().raiseInterrupt(1, 0x51);
            while (!firstTaken) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (box.waitForByteWrites(1, kRequest, 1, arms() + 1)) box.core().raiseInterrupt(1, 0x52);
        });
        EXPECT_EQ(slicedWait(1), 0x51);
        firstTaken = true;
        EXPECT_EQ(slicedWait(1), 0x52);
        raiser.join();
        int err = 1;
        interrupt->Wait_For_Module_Interrupt(2, kRequest, 50, &err);
        EXPECT_EQ(err, -1038);  // module 2 never interrupted
    }
}

// The wait on USB 3 keeps to its own time-out instead of taking the
// interrupt pipe's vendor time-out (here 1000 ms) eleven times.
TEST_P(UsbInterrupts, QuietWaitEndsWithinItsTimeOut) {
    for (unsigned timeoutMs : {50u, 300u}) {
        SCOPED_TRACE(timeoutMs);
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(Wait(1, timeoutMs), -1038);
        EXPECT_GE(ElapsedMs(start), static_cast<long>(timeoutMs) - 5);
        EXPECT_LT(ElapsedMs(start), static_cast<long>(timeoutMs) + 150);
    }
}

TEST(Usb3Interrupts, ShortReadTimesOutAndTheNextWaitDoesNotArmAgain) {
    vhltest::BoxOnLink box(Link::Usb3, Box(), 5);
    const std::unique_ptr<CHost2Dpr> channel = UsbChannel(Link::Usb3);
    ASSERT_FALSE(!*channel);
    box.core().log().clear();
    box.core().faults().inject(Fault::shorter(1));
    std::thread raiser([&] {
        if (box.waitForByteWrites(1, kRequest, 1)) box.core().raiseInterrupt(1);
    });
    int err = 1;
    channel->Wait_For_Module_Interrupt(1, kRequest, 2000, &err);
    raiser.join();
    EXPECT_EQ(err, -1038);
    channel->Wait_For_Module_Interrupt(1, kRequest, 50, &err);
    EXPECT_EQ(err, -1038);
    EXPECT_EQ(vhltest::BoxOnLink::ByteWrites(box.received(Channel::Data), 1, kRequest, 1), 1u);
}

// A short read leaves the module's arm pending; once its message is taken
// from the slot nothing is pending any more, and the next wait arms again.
TEST(Usb3Interrupts, WaitThatTakesAStoredMessageLetsTheNextWaitArm) {
    vhltest::BoxOnLink box(Link::Usb3, Box(), 5);
    const std::unique_ptr<CHost2Dpr> channel = UsbChannel(Link::Usb3);
    ASSERT_FALSE(!*channel);
    const auto arms = [&] { return vhltest::BoxOnLink::ByteWrites(box.received(Channel::Data), 1, kRequest, 1); };
    const auto wait = [&](unsigned module, unsigned timeoutMs) {
        int err = 1;
        channel->Wait_For_Module_Interrupt(static_cast<WORD>(module), kRequest, timeoutMs, &err);
        return err;
    };
    const auto raiseOnArm = [&](size_t armsBefore) {
        return std::thread([&box, armsBefore] {
            if (box.waitForByteWrites(1, kRequest, 1, armsBefore + 1)) box.core().raiseInterrupt(1, 0x21);
        });
    };

    box.core().faults().inject(Fault::shorter(1));  // every message of a USB 3 box leaves on its data channel
    std::thread raiser = raiseOnArm(arms());
    EXPECT_EQ(wait(1, 2000), -1038);  // short: module 1's next wait will not arm
    raiser.join();
    // Module 1's message is read by module 3's wait, and stays stored.
    const size_t manual = arms();
    channel->WriteByteToDpr(1, kRequest, 1, true);
    ASSERT_TRUE(box.waitForByteWrites(1, kRequest, 1, manual + 1));
    box.core().raiseInterrupt(1, 0x21);
    EXPECT_EQ(wait(3, 2000), -1038);
    const size_t before = arms();
    EXPECT_EQ(wait(1, 50), 0x21);
    EXPECT_EQ(arms(), before);  // the stored message answered the pending arm
    raiser = raiseOnArm(before);
    EXPECT_EQ(wait(1, 2000), 0x21);
    raiser.join();
    EXPECT_EQ(arms(), before + 1);
}

// ---------------------------------------------------------------------------
// Streams and replies

// The interface is a byte stream: bytes the bridge took must not be sent twice.
TEST(Usb2Stream, CutWriteReachesTheBoxOnceAndWhole) {
    const struct {
        const char* what;
        std::vector<usb::VendorFault> faults;
    } cases[] = {
        {"the shim sends the rest", {usb::VendorFault::shortWrite(3)}},
        {"the channel sends the rest", {usb::VendorFault::shortWrite(3), usb::VendorFault::shortWrite(0)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vhltest::BoxOnLink box(Link::Usb2, Box(), 5);
        const std::unique_ptr<CHost2Dpr> channel = UsbChannel(Link::Usb2);
        ASSERT_FALSE(!*channel);
        const Bytes before = box.usb()->written(Channel::Data);
        for (const usb::VendorFault& f : c.faults) usb::InjectFault(usb::Bridge::Usb2, f);
        channel->WriteWordToDpr(2, 0x40, 0xBEEF);
        EXPECT_EQ(channel->GetLastError(), 0);
        EXPECT_EQ(channel->ReadWordFromDpr(2, 0x40), 0xBEEF);
        const Bytes write = {0x1A, 0x20, 0x01, 0x00, 0x40, 0x00, 0x00, 0x00, 0xEF, 0xBE};
        const Bytes read = {0x12, 0x20, 0x01, 0x00, 0x40, 0x00, 0x00, 0x00};
        Bytes expected = before;
        expected.insert(expected.end(), write.begin(), write.end());
        expected.insert(expected.end(), read.begin(), read.end());
        EXPECT_EQ(box.usb()->written(Channel::Data), expected);
    }
}

// A message the bridge cuts for good is no success: the box holds a cut request.
TEST(Usb2Stream, WriteThatStaysCutIsAnError) {
    vhltest::BoxOnLink box(Link::Usb2, Box(), 5);
    const std::unique_ptr<CHost2Dpr> channel = UsbChannel(Link::Usb2);
    ASSERT_FALSE(!*channel);
    usb::InjectFault(usb::Bridge::Usb2, usb::VendorFault::shortWrite(3));
    usb::InjectFault(usb::Bridge::Usb2, usb::VendorFault::shortWrite(0, 2));
    channel->WriteWordToDpr(2, 0x40, 0xBEEF);
    EXPECT_EQ(channel->GetLastError(), -3245);
}

// One reply wait is one pipe read of the channel's 50 ms.
TEST(Usb3Replies, ReplyThatNeverComesLeavesTheShimsTimeOutAfterOnePipeTimeOut) {
    vhltest::BoxOnLink box(Link::Usb3, Box(), 5);
    const std::unique_ptr<CHost2Dpr> channel = UsbChannel(Link::Usb3);
    ASSERT_FALSE(!*channel);
    const Clock::time_point start = Clock::now();
    channel->mReadMessageFromDpr(10);
    const long elapsed = ElapsedMs(start);
    EXPECT_EQ(channel->GetLastError(), -3119);
    EXPECT_GE(elapsed, 45);
    EXPECT_LE(elapsed, 150);
}

// ---------------------------------------------------------------------------
// A box that never answers

class SilentUsbBox : public ::testing::TestWithParam<Link> {};
INSTANTIATE_TEST_SUITE_P(Links, SilentUsbBox, vhltest::kUsbLinks, vhltest::LinkTestName);

// Each reply wait keeps to the channel's 50 ms: five sends of ten reply
// reads, as on the network.
TEST_P(SilentUsbBox, AReadFailsWithinTheEnginesBound) {
    vhltest::BoxOnLink box(GetParam(), Box(), 5);
    const std::unique_ptr<CHost2Dpr> channel = UsbChannel(GetParam());
    ASSERT_FALSE(!*channel);
    box.core().faults().inject(Fault::silence().on(Channel::Data));
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(channel->ReadWordFromDpr(2, 0x10), 0);
    const long elapsed = ElapsedMs(start);
    EXPECT_EQ(channel->GetLastError(), GetParam() == Link::Usb3 ? -3119 : -3247);
    EXPECT_GE(elapsed, 2400);
    EXPECT_LE(elapsed, 2800);
    RecordProperty("silent_read_ms", std::to_string(elapsed));
}

// Not one request of the open got a reply: no box is there to speak to. A
// reply of any kind, even one the channel cannot use, keeps the open going.
TEST_P(SilentUsbBox, AnOpenWithoutAnyReplyFailsAndLetsTheBridgeGo) {
    const struct {
        const char* what;
        Fault fault;
        bool opens;
    } cases[] = {{"no reply", Fault::silence(), false}, {"wrong replies only", Fault::alter(0, 0x04, 1000), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vhltest::BoxOnLink box(GetParam(), Box(), 5);
        box.core().faults().inject(c.fault.on(Channel::Data));
        const Clock::time_point start = Clock::now();
        const std::unique_ptr<CHost2Dpr> channel = UsbChannel(GetParam());
        const long elapsed = ElapsedMs(start);
        RecordProperty(std::string("open_ms_") + (c.opens ? "wrong" : "silent"), std::to_string(elapsed));
        EXPECT_LE(elapsed, 5600);
        if (c.opens) {
            EXPECT_FALSE(!*channel);
            EXPECT_EQ(channel->GetMsgHeaderVersion(), 0u);  // the negotiation got nothing it could use
            EXPECT_TRUE(box.usb()->isOpen());
        } else {
            EXPECT_TRUE(!*channel);
            EXPECT_EQ(channel->GetLastError(), -3284);
            EXPECT_FALSE(box.usb()->isOpen());
        }
    }
}

// What came before a request is never its answer: a duplicated or late reply
// to an identical earlier request must not pass for the current one.
class StaleReplies : public ::testing::TestWithParam<Link> {};
INSTANTIATE_TEST_SUITE_P(Links, StaleReplies, vhltest::kEveryLink, vhltest::LinkTestName);

TEST_P(StaleReplies, DuplicatedOrLateReplyIsNotTakenForTheNextRequest) {
    const struct {
        const char* what;
        Fault fault;
    } cases[] = {{"duplicated", Fault::duplicate()}, {"late", Fault::delay(700)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vhltest::BoxOnLink box(GetParam(), Box(), 5);
        std::unique_ptr<CHost2Dpr> channel;
        if (GetParam() == Link::Net)
            channel = std::make_unique<CLinuxNicHost2Dpr>("127.0.0.1", box.udp()->dataPort(), "0.0.0.0", WORD{0});
        else
            channel = UsbChannel(GetParam());
        ASSERT_FALSE(!*channel);
        box.core().writeWord(2, 0x10, 0x1111);
        box.core().log().clear();
        box.core().faults().inject(c.fault.on(Channel::Data));
        EXPECT_EQ(channel->ReadWordFromDpr(2, 0x10), 0x1111);
        ASSERT_TRUE(box.waitForSent(2));  // both copies of the reply
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        box.core().writeWord(2, 0x10, 0x2222);
        EXPECT_EQ(channel->ReadWordFromDpr(2, 0x10), 0x2222);
        EXPECT_EQ(channel->GetLastError(), 0);
        box.core().writeWord(2, 0x12, 0x3333);
        EXPECT_EQ(channel->ReadWordFromDpr(2, 0x12), 0x3333);  // and the stream is in step
    }
}

}  // namespace
