// The UDP channel against the box emulator over real sockets on 127.0.0.1;
// wire traffic is checked in the emulator's message log.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "IniOptions.h"
#include "LinuxNicHost2Dpr.h"
#include "TestSupport.h"
#include "emulator/BoxCore.h"
#include "emulator/UdpFrontEnd.h"

namespace {

using vhlsim::Direction;
using vhlsim::Fault;
using Bytes = std::vector<uint8_t>;
using vhltest::operator+;
using vhltest::Clock;
using vhltest::ElapsedMs;

// Module 1 is a type whose interrupt request offset is 0x7012.
constexpr WORD kIntModule = 1;
constexpr unsigned kIntRequest = 0x7012;

// Only bit 0 of commOptions is used here to offer the V1 header: the tests expect V1 for 1, V0 for
// 0, and V0 again for 3 when the board type is 0x5502. Type 5 is written for kIntModule because
// the interrupt tests depend on its request offset being kIntRequest.
vhlsim::CarrierDescription Box(uint32_t commOptions, uint16_t boardType = 0x5508) {
    vhlsim::CarrierDescription d = vhlsim::defaultBoxDescription();
    d.commOptions = commOptions;
    d.boardType = boardType;
    d.moduleInfo[kIntModule] = 5;
    return d;
}

// The channel with its socket state and buffers in reach.
class Channel : public CLinuxNicHost2Dpr {
public:
    using CLinuxNicHost2Dpr::CLinuxNicHost2Dpr;

    int Socket() const { return mSocketDescriptorSaR; }
    WORD MyPort() const { return mMyUdpPort; }
    // Sends without reading the reply, so a test can call mReadMessageFromDpr itself and see the
    // code of a single read, with no resend hiding it. The size isn't checked against
    // mWriteMessage; the caller has to keep the message within that buffer.
    void SendRaw(const Bytes& message) {
        std::memcpy(mWriteMessage, message.data(), message.size());
        mWriteMessageToDpr(static_cast<unsigned>(message.size()));
    }
    void FillReplyBuffer(BYTE value) { std::memset(mReadMessage, value, sizeof mReadMessage); }
    // The range is half open: the byte at `to` is not included, so (0, n) gives the first n bytes.
    Bytes ReplyBuffer(size_t from, size_t to) const { return Bytes(mReadMessage + from, mReadMessage + to); }
};

// Each test gets a new emulator core with a UDP front end on it, and talks to it through channels
// it connects itself. What went over the wire is then read from the core's log, where In means
// sent by the channel and Out means sent by the box.
class UdpChannel : public ::testing::Test {
protected:
    // The front end was built on a reference to the core, so it has to go before the core is
    // replaced; the other order would leave it running on a destroyed object. Tests call this
    // again for a box with other options, and must then connect a new channel, since memory, log
    // and ports belong to the new box.
    void StartBox(const vhlsim::CarrierDescription& d = Box(1)) {
        udp.reset();
        box = std::make_unique<vhlsim::BoxCore>(d);
        udp = std::make_unique<vhlsim::UdpFrontEnd>(*box);
        udp->start(0);
    }
    void SetUp() override { StartBox(); }
    void TearDown() override { udp.reset(); }

    std::unique_ptr<Channel> Connect(uint16_t port) {
        return std::make_unique<Channel>("127.0.0.1", port, "0.0.0.0", WORD{0});
    }
    // The result of the connection isn't tested here, so callers must check !*c before they wait
    // on it. With the log emptied, the first request a test finds there is an arm.
    std::unique_ptr<Channel> InterruptChannel() {
        std::unique_ptr<Channel> c = Connect(udp->interruptPort());
        c->SetInterruptState(true);
        box->log().clear();  // forget the probe and the negotiation
        return c;
    }

    // Returns copies in log order, so a test can compare whole exchanges with == and keep the
    // result after the log is cleared.
    std::vector<Bytes> Traffic(Direction d) const {
        std::vector<Bytes> out;
        for (const vhlsim::LogEntry& e : box->log().entries())
            if (e.direction == d) out.push_back(e.bytes);
        return out;
    }
    std::vector<Bytes> Requests() const { return Traffic(Direction::In); }

    // A wait whose interrupt the box raises as soon as the arm has come in.
    int WaitRaisingOnArm(Channel& c, unsigned timeoutMs) {
        // Must come before the thread starts: an arm left in the log by an earlier wait would
        // satisfy the search at once, and the interrupt would be raised before the new arm.
        box->log().clear();
        // The wait below blocks the calling thread, so the interrupt has to be raised from a
        // second one.
        std::thread raiser([&] {
            const bool armed = box->log().waitFor(
                [](const std::deque<vhlsim::LogEntry>& es) {
                    // The arm starts with 0x29, which holds both bits of 0x28. A word read (0x12)
                    // holds neither, and the interrupt message itself (0x21) only 0x20, so neither
                    // can be taken for an arm.
                    for (const vhlsim::LogEntry& e : es)
                        if (e.direction == Direction::In && e.bytes.size() > 1 && (e.bytes[0] & 0x28) == 0x28)
                            return true;
                    return false;
                },
                std::chrono::seconds(5));
            // Without an arm nothing is raised. The wait then ends by its own time-out and the
            // caller sees that code instead of a hang.
            if (armed) box->raiseInterrupt(kIntModule, 0x5A);
        });
        // Starts at a value none of the callers expects, so a wait that left err untouched would
        // fail their comparison rather than look like a result.
        int err = 1;
        c.Wait_For_Module_Interrupt(kIntModule, kIntRequest, timeoutMs, &err);
        // The thread uses box and the log by reference; joining here means that it is finished
        // before the caller reads the log or injects the next fault.
        raiser.join();
        EXPECT_EQ(c.GetLastError(), err > 0 ? 0 : err);  // a data byte is a success
        return err;
    }

    // Declared before udp so that it is destroyed after it, which the front end's reference to the
    // core requires.
    std::unique_ptr<vhlsim::BoxCore> box;
    std::unique_ptr<vhlsim::UdpFrontEnd> udp;
};

// V1 word read of module 2 at 0x10 (debug byte 0) and its reply for the word 0xBEEF.
const Bytes kWordReadV1 = {0x12, 0x20, 0x01, 0x00, 0x10, 0x00, 0x00, 0x00};
// A reply repeats the request header and appends the data, low byte first: 8 header bytes plus EF
// BE make 10 bytes.
const Bytes kWordReplyV1 = kWordReadV1 + Bytes{0xEF, 0xBE};

TEST(IpText, OnlyPlainDottedQuadsConvert) {
    struct Case {
        const char* text;
        int result;
        unsigned value;
        const char* back;  // IP_UI2Str of the value
    };
    const Case cases[] = {
        {"192.168.1.2", 0, 0xC0A80102u, "192.168.1.2"},
        {"0.0.0.0", 0, 0, "0.0.0.0"},
        {"255.255.255.255", 0, 0xFFFFFFFFu, "255.255.255.255"},
        {"010.0.0.1", 0, 0x0A000001u, "10.0.0.1"},
        {"", -3262, 0, nullptr},
        {"1.2.3", -3262, 0, nullptr},
        {"1.2.3.4.5", -3262, 0, nullptr},
        {"256.1.1.1", -3262, 0, nullptr},
        {"1.2.3.1000", -3262, 0, nullptr},
        {"1.2.3.4x", -3262, 0, nullptr},
        {"1.2.3.4 ", -3262, 0, nullptr},
        {" 1.2.3.4", -3262, 0, nullptr},
        {"1..3.4", -3262, 0, nullptr},
        {"-1.2.3.4", -3262, 0, nullptr},
        {"+1.2.3.4", -3262, 0, nullptr},
        {"localhost", -3262, 0, nullptr},
        {nullptr, -3262, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        // A start value that no case expects shows that the conversion writes its output on
        // failure too: refused text must leave 0, not the old content.
        unsigned value = 0xDEADBEEF;
        EXPECT_EQ(IP_Str2UI(c.text, &value), c.result);
        EXPECT_EQ(value, c.value);
        if (c.back == nullptr) continue;
        char text[16];
        IP_UI2Str(value, sizeof text, text);
        EXPECT_STREQ(text, c.back);
    }
    // Eight bytes leave room for seven characters and the terminator, so the text is cut after
    // "192.168" and still ends in a null.
    char small[8];
    IP_UI2Str(0xC0A80102u, sizeof small, small);
    EXPECT_STREQ(small, "192.168");
}

// In each case one of the two addresses is valid and the other is not, so both the destination and
// the own address are shown to be checked. The port is that of a running box, which leaves the
// text as the only reason to fail.
TEST_F(UdpChannel, MalformedAddressTextFailsTheOpenWithoutTraffic) {
    const struct {
        const char* dest;
        const char* mine;
    } cases[] = {{"", "0.0.0.0"}, {"127.0.0.1x", "0.0.0.0"}, {"127.0.1", "0.0.0.0"},
                 {"127.0.0.256", "0.0.0.0"}, {"127.0.0.1", "0.0.0.300"}, {"127.0.0.1", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dest) + " / " + c.mine);
        Channel channel(c.dest, udp->dataPort(), c.mine, 0);
        EXPECT_TRUE(!channel);
        EXPECT_EQ(channel.GetLastError(), -3262);
        EXPECT_EQ(channel.Socket(), -1);
        // An interrupt wait on it reports the refused arm, not a time-out.
        int err = 0;
        // The wait is given 2000 ms, so an end within 1000 ms can only mean that it returned early
        // on the refused arm.
        const auto start = Clock::now();
        channel.Wait_For_Module_Interrupt(kIntModule, kIntRequest, 2000, &err);
        EXPECT_EQ(err, -3231);
        EXPECT_LT(ElapsedMs(start), 1000);
    }
    EXPECT_TRUE(box->log().entries().empty());
}

// The version isn't known until the box has answered, so the probe and both negotiation reads go
// out with the six-byte V0 header, even when V1 is chosen in the end. The requests are the same in
// all cases; an override changes the choice, not the traffic.
TEST_F(UdpChannel, ProbeAndNegotiationChooseTheHeaderVersion) {
    // In V0 the offset stands in bytes 2 and 3 and the count in bytes 4 and 5, low byte first.
    // This one reads a single byte at offset 0 of module 0; the next two read two words at 0x0104
    // and one word at 0x0032.
    const Bytes probe = {0x00, 0x00, 0x00, 0x00, 0x01, 0x00};
    const Bytes commOptionsRead = {0x14, 0x00, 0x04, 0x01, 0x02, 0x00};
    const Bytes boardTypeRead = {0x14, 0x00, 0x32, 0x00, 0x01, 0x00};
    const Bytes wordReadV0 = {0x12, 0x00, 0x10, 0x00, 0x01, 0x00};
    struct Case {
        const char* what;
        uint32_t commOptions;
        uint16_t boardType;
        // -1 leaves the choice to the negotiation; 0 or 1 forces that version.
        int versionOverride;
        unsigned version;
    };
    const Case cases[] = {
        {"box offers V1", 1, 0x5508, -1, 1},
        {"box offers V0", 0, 0x5508, -1, 0},
        {"a RIMO board type takes the offer back", 3, 0x5502, -1, 0},
        {"override 0 beats the offer", 1, 0x5508, 0, 0},
        {"override 1 on a V0 box", 0, 0x5508, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartBox(Box(c.commOptions, c.boardType));
        // The byte the probe reads. A value other than zero makes it recognisable in the logged
        // reply.
        box->writeMemory(0, 0, {0x77});
        box->writeWord(2, 0x10, 0xBEEF);
        iniOptions.option_MsgHeader_VersionOverride = c.versionOverride;

        std::unique_ptr<Channel> channel = Connect(udp->dataPort());
        ASSERT_FALSE(!*channel) << channel->GetLastError();
        EXPECT_EQ(channel->GetMsgHeaderVersion(), c.version);
        // The option word is sent as four bytes, low byte first. The values in the table fit in
        // the lowest one, so the other three are zero.
        const Bytes commOptions = {static_cast<uint8_t>(c.commOptions), 0, 0, 0};
        const Bytes boardType = {static_cast<uint8_t>(c.boardType), static_cast<uint8_t>(c.boardType >> 8)};
        EXPECT_EQ(Requests(), (std::vector<Bytes>{probe, commOptionsRead, boardTypeRead}));
        EXPECT_EQ(Traffic(Direction::Out), (std::vector<Bytes>{probe + Bytes{0x77}, commOptionsRead + commOptions,
                                                               boardTypeRead + boardType}));

        // The own port was chosen by the system and read back.
        sockaddr_in bound{};
        socklen_t size = sizeof bound;
        ASSERT_EQ(::getsockname(channel->Socket(), reinterpret_cast<sockaddr*>(&bound), &size), 0);
        EXPECT_NE(channel->MyPort(), 0);
        // The socket address holds the port in network byte order, MyPort() in host order, hence
        // the conversion.
        EXPECT_EQ(channel->MyPort(), ntohs(bound.sin_port));

        box->log().clear();
        EXPECT_EQ(channel->ReadWordFromDpr(2, 0x10), 0xBEEF);
        EXPECT_EQ(Requests(), std::vector<Bytes>{c.version == 1 ? kWordReadV1 : wordReadV0});
    }
}

// With destination 0 the first request is already the CommOptions read, but the version is still
// negotiated. The later word read shows that the channel can go on exchanging messages after it
// began without a known address.
TEST_F(UdpChannel, AddressZeroAnswersTheSenderWithoutProbe) {
    box->writeWord(2, 0x10, 0xBEEF);
    // Own address 127.0.0.1: sent to the any-address, the datagrams reach the box there.
    Channel channel(0u, udp->dataPort(), 0x7F000001u, 0);
    ASSERT_FALSE(!channel) << channel.GetLastError();
    EXPECT_EQ(channel.GetMsgHeaderVersion(), 1u);
    const std::vector<Bytes> requests = Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front(), (Bytes{0x14, 0x00, 0x04, 0x01, 0x02, 0x00}));  // CommOptions first
    EXPECT_EQ(channel.ReadWordFromDpr(2, 0x10), 0xBEEF);
}

// The lists follow the six calls in the loop, in their order; a call added or moved there needs
// the same change in both lists.
TEST_F(UdpChannel, ReadsAndWritesGoOutByteExactInBothVersions) {
    struct Case {
        uint32_t commOptions;
        uint32_t dwordOffset;  // the widest the header carries
        std::vector<Bytes> requests;
    };
    // V0 has two offset bytes, so 0x2345 goes out as 45 23. V1 puts the count in bytes 2 and 3, a
    // three-byte offset in bytes 4 to 6 and the debug byte last, so 0x12345 goes out as 45 23 01.
    // In the first byte 0x08 marks a write and 0x10 a word access: 0x1A is a word write to module
    // 2, 0x12 the matching read.
    const Case cases[] = {
        {0, 0x2345,
         {{0x1A, 0x00, 0x10, 0x00, 0x01, 0x00, 0xEF, 0xBE},
          {0x12, 0x00, 0x10, 0x00, 0x01, 0x00},
          {0x0B, 0x01, 0x45, 0x23, 0x01, 0x00, 0x78, 0x56, 0x34, 0x12},
          {0x03, 0x01, 0x45, 0x23, 0x01, 0x00},
          {0x09, 0x00, 0x20, 0x00, 0x03, 0x00, 0x01, 0x02, 0x03},
          {0x01, 0x00, 0x20, 0x00, 0x03, 0x00}}},
        {1, 0x12345,
         {{0x1A, 0x20, 0x01, 0x00, 0x10, 0x00, 0x00, 0x00, 0xEF, 0xBE},
          kWordReadV1,
          {0x0B, 0x21, 0x01, 0x00, 0x45, 0x23, 0x01, 0x00, 0x78, 0x56, 0x34, 0x12},
          {0x03, 0x21, 0x01, 0x00, 0x45, 0x23, 0x01, 0x00},
          {0x09, 0x20, 0x03, 0x00, 0x20, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03},
          {0x01, 0x20, 0x03, 0x00, 0x20, 0x00, 0x00, 0x00}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commOptions);
        StartBox(Box(c.commOptions));
        std::unique_ptr<Channel> channel = Connect(udp->dataPort());
        ASSERT_FALSE(!*channel);
        box->log().clear();

        channel->WriteWordToDpr(2, 0x10, 0xBEEF);
        EXPECT_EQ(channel->ReadWordFromDpr(2, 0x10), 0xBEEF);
        channel->WriteDWordToDpr(3, c.dwordOffset, 0x12345678);
        EXPECT_EQ(channel->ReadDWordFromDpr(3, c.dwordOffset), 0x12345678u);
        const BYTE bytes[3] = {1, 2, 3};
        channel->WriteByteBufferToDpr(1, 0x20, bytes, 3);
        BYTE back[3] = {};
        channel->ReadByteBufferFromDpr(1, 0x20, back, 3);
        EXPECT_EQ(Bytes(back, back + 3), (Bytes{1, 2, 3}));
        EXPECT_EQ(channel->GetLastError(), 0);
        EXPECT_EQ(Requests(), c.requests);
        // Looks into the box memory directly: a byte order wrong in the same way on write and read
        // would cancel out in the read-back above.
        EXPECT_EQ(box->readMemory(3, c.dwordOffset, 4), (Bytes{0x78, 0x56, 0x34, 0x12}));
    }
}

// Each fault spoils one reply and is then used up, so the second, identical request is answered
// normally. The caller sees the right word and no error; only the log shows that a resend took
// place.
TEST_F(UdpChannel, SpoiledReplyCostsOneResend) {
    box->writeWord(2, 0x10, 0xBEEF);
    std::unique_ptr<Channel> channel = Connect(udp->dataPort());
    ASSERT_FALSE(!*channel);
    const struct {
        const char* what;
        Fault fault;
    } cases[] = {
        {"dropped", Fault::drop()},       {"from a foreign sender", Fault::foreign()},
        {"one byte short", Fault::shorter(1)}, {"one byte long", Fault::longer(1)},
        {"empty", Fault::empty()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        box->log().clear();
        box->faults().inject(c.fault);
        EXPECT_EQ(channel->ReadWordFromDpr(2, 0x10), 0xBEEF);
        EXPECT_EQ(channel->GetLastError(), 0);
        EXPECT_EQ(Requests(), (std::vector<Bytes>{kWordReadV1, kWordReadV1}));
    }
}

// Ten reads of 50 ms give up after about 500 ms, so a reply held for 800 ms misses the first send
// and the channel asks again. That leaves one answer too many, which must not be handed to the
// read at 0x20.
TEST_F(UdpChannel, LateReplyIsNotTakenForTheNextRequest) {
    box->writeWord(2, 0x10, 0xBEEF);
    box->writeWord(2, 0x20, 0x1234);
    std::unique_ptr<Channel> channel = Connect(udp->dataPort());
    ASSERT_FALSE(!*channel);
    box->log().clear();
    // Later than the ten reply reads of the first send: the resend is answered too.
    box->faults().inject(Fault::delay(800));
    EXPECT_EQ(channel->ReadWordFromDpr(2, 0x10), 0xBEEF);
    const Bytes secondRead = {0x12, 0x20, 0x01, 0x00, 0x20, 0x00, 0x00, 0x00};
    // Two requests and two replies make four entries. Waiting for them puts the surplus reply on
    // the wire before the next request; otherwise it could still arrive inside that request's
    // window.
    ASSERT_TRUE(box->log().waitFor([](const auto& es) { return es.size() >= 4; }, std::chrono::seconds(2)));
    EXPECT_EQ(channel->ReadWordFromDpr(2, 0x20), 0x1234);
    EXPECT_EQ(channel->GetLastError(), 0);
    EXPECT_EQ(Requests(), (std::vector<Bytes>{kWordReadV1, kWordReadV1, secondRead}));
    EXPECT_EQ(Traffic(Direction::Out), (std::vector<Bytes>{kWordReplyV1, kWordReplyV1, secondRead + Bytes{0x34, 0x12}}));
}

// One register polled while its value changes between reads: whatever the
// network does to a reply, no read answers an older value. The fault's
// messages are all in (or lost) before the next read goes out; a late reply
// that lands inside a newer request's window is the case no header tells
// apart (the benchmark measures it).
TEST_F(UdpChannel, PolledRegisterNeverAnswersAnOlderValue) {
    const struct {
        const char* what;
        uint32_t commOptions;
        // 0 keeps the debug byte fixed, -1 makes it count. With a fixed byte two reads of the
        // register have identical headers, so a stale reply can't be told by its content.
        int debugByte;
    } versions[] = {{"version 0", 0, 0}, {"version 1, fixed debug byte", 1, 0}, {"version 1, counter", 1, -1}};
    const struct {
        const char* what;
        Fault fault;
    } faults[] = {
        {"duplicated once", Fault::duplicate(1, 1)},
        {"duplicated five times", Fault::duplicate(1, 5)},
        {"late past its window", Fault::late(600)},
        {"late inside its window", Fault::late(200)},
        {"lost", Fault::drop()},
    };
    // iniOptions is shared by the whole program, so the value is kept here and put back after the
    // loops.
    const int savedDebugByte = iniOptions.option_MsgHeader_DebugByte;
    for (const auto& v : versions) {
        SCOPED_TRACE(v.what);
        iniOptions.option_MsgHeader_DebugByte = v.debugByte;
        StartBox(Box(v.commOptions));
        std::unique_ptr<Channel> channel = Connect(udp->dataPort());
        ASSERT_FALSE(!*channel);
        // Raised before each read and never reset between faults, so it runs from 0x1001 to 0x1014
        // over five faults of four rounds, and an answer from any earlier read differs from the
        // expected one.
        WORD value = 0x1000;
        for (const auto& f : faults) {
            SCOPED_TRACE(f.what);
            // Injected once per fault, so round 0 meets the fault and the later rounds show
            // whether anything of it is left over.
            box->faults().inject(f.fault.on(vhlsim::Channel::Data));
            for (int round = 0; round < 4; ++round) {
                box->writeWord(2, 0x10, ++value);
                EXPECT_EQ(channel->ReadWordFromDpr(2, 0x10), value) << "round " << round;
                EXPECT_EQ(channel->GetLastError(), 0);
                // Lets the stray messages of round 0 arrive. For the reply 600 ms late, the resend
                // comes at about 500 ms and this pause ends at about 650 ms, after the late reply
                // but before round 1 asks.
                if (round == 0) std::this_thread::sleep_for(std::chrono::milliseconds(150));
            }
        }
    }
    iniOptions.option_MsgHeader_DebugByte = savedDebugByte;
}

// The end of an access counts, not only its start: 1000 words from 0xFF00 end at 0x106D0, and four
// bytes from 0xFFFFFE end at 0x1000002. Each case must set an error and send nothing, rather than
// drop the upper offset bits.
TEST_F(UdpChannel, OffsetsBeyondTheHeaderAreRefusedWithoutAnExchange) {
    const struct {
        const char* what;
        uint32_t commOptions;
        std::function<void(Channel&)> access;
    } cases[] = {
        {"V0 word read above 16 bits", 0, [](Channel& c) { EXPECT_EQ(c.ReadWordFromDpr(2, 0x10100), 0); }},
        {"V0 word write above 16 bits", 0, [](Channel& c) { c.WriteWordToDpr(2, 0x10000, 0xBEEF); }},
        {"V0 buffer read whose split crosses 16 bits", 0,
         [](Channel& c) {
             WORD buf[1000] = {};
             c.ReadWordBufferFromDpr(2, 0xFF00, buf, 1000, 0);
             EXPECT_EQ(buf[0], 0);
         }},
        {"V1 read above 24 bits", 1, [](Channel& c) { EXPECT_EQ(c.ReadDWordFromDpr(2, 0x1000100), 0u); }},
        {"V1 byte buffer write whose end crosses 24 bits", 1,
         [](Channel& c) {
             const BYTE bytes[4] = {1, 2, 3, 4};
             c.WriteByteBufferToDpr(2, 0xFFFFFE, bytes, 4);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StartBox(Box(c.commOptions));
        std::unique_ptr<Channel> channel = Connect(udp->dataPort());
        ASSERT_FALSE(!*channel);
        // The trap for a cut offset: 0x10100 cut to 16 bits and 0x1000100 cut to 24 bits both give
        // 0x100, so a wrapped read would return 0x5555 instead of 0.
        box->writeWord(2, 0x100, 0x5555);
        box->log().clear();
        c.access(*channel);
        // Checked before the next read, whose own outcome could replace the code.
        EXPECT_EQ(channel->GetLastError(), -3100);
        EXPECT_EQ(channel->ReadWordFromDpr(2, 0), 0);  // a fence: the box has served what came before
        EXPECT_EQ(Requests().size(), 1u);
        // Offset 0 is where the writes would land if they wrapped: 0x10000 cut to 16 bits is 0,
        // and the last two of the four bytes from 0xFFFFFE would go to 0 and 1.
        EXPECT_EQ(box->readWord(2, 0), 0);
    }
    // The last addressable word still goes out.
    StartBox(Box(0));
    std::unique_ptr<Channel> channel = Connect(udp->dataPort());
    // A word at 0xFFFE ends exactly at 0x10000, so the limit itself is still allowed.
    box->writeWord(2, 0xFFFE, 0x4321);
    EXPECT_EQ(channel->ReadWordFromDpr(2, 0xFFFE), 0x4321);
}

TEST_F(UdpChannel, CommandFlagsKeepToTheirBits) {
    std::unique_ptr<Channel> channel = Connect(udp->dataPort());
    ASSERT_FALSE(!*channel);
    box->log().clear();
    WORD buf[2] = {};
    channel->ReadWordBufferFromDpr(2, 0x10, buf, 2, 0xFFFF);  // only 0x40 and 0x80 are flags
    ASSERT_FALSE(Requests().empty());
    // 0x12 for a word read of module 2, joined with 0x40 and 0x80, gives 0xD2. The other bits of
    // 0xFFFF must not reach the module number or the access type.
    EXPECT_EQ(Requests().front(), (Bytes{0xD2, 0x20, 0x02, 0x00, 0x10, 0x00, 0x00, 0x00}));
}

// Sends and reads in separate steps, because a normal read would resend after a bad reply and hide
// the code. The expected length is 10 bytes, so a reply of 9 or 11 is already an error.
TEST_F(UdpChannel, ReplyLengthsGiveTheirCodesWithinTheBuffer) {
    std::unique_ptr<Channel> channel = Connect(udp->dataPort());
    ASSERT_FALSE(!*channel);
    box->writeWord(2, 0x10, 0xBEEF);
    const struct {
        const char* what;
        std::vector<Fault> faults;
        int code;
    } cases[] = {
        {"exact", {}, 0},
        {"one byte short", {Fault::shorter(1)}, -3280},
        {"one byte long", {Fault::longer(1)}, -3281},
        {"longer than the reply buffer", {Fault::longer(4000)}, -3281},
        {"empty", {Fault::empty()}, -3279},
        {"no reply", {Fault::drop()}, -3285},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const Fault& f : c.faults) box->faults().inject(f);
        // A known pattern over the whole buffer makes any byte written beyond the expected 10
        // visible, above all for the reply 4000 bytes too long.
        channel->FillReplyBuffer(0xCC);
        channel->SendRaw(kWordReadV1);
        // Makes sure that the code checked below comes from the read and not from a failed send.
        ASSERT_EQ(channel->GetLastError(), 0);
        channel->mReadMessageFromDpr(static_cast<unsigned>(kWordReplyV1.size()));
        EXPECT_EQ(channel->GetLastError(), c.code);
        // Nothing lands past the expected reply.
        EXPECT_EQ(channel->ReplyBuffer(kWordReplyV1.size(), HOST2DPR_MESSAGE_BUFFER_SIZE),
                  Bytes(HOST2DPR_MESSAGE_BUFFER_SIZE - kWordReplyV1.size(), 0xCC));
        if (c.code == 0) {
            EXPECT_EQ(channel->ReplyBuffer(0, kWordReplyV1.size()), kWordReplyV1);
        }
    }
}

TEST_F(UdpChannel, SilentBoxFailsTheProbeAfterItsRetries) {
    box->faults().inject(Fault::silence());
    const auto start = Clock::now();
    Channel channel("127.0.0.1", udp->dataPort(), "0.0.0.0", 0);
    const long elapsed = ElapsedMs(start);
    EXPECT_TRUE(!channel);
    EXPECT_EQ(channel.GetLastError(), -3283);
    EXPECT_GE(elapsed, 2500);  // 5 sends of 10 reply reads of 50 ms
    EXPECT_LT(elapsed, 2750);  // each read keeps its 50 ms: no tick rounding
    // Five equal probes and nothing else: a probe that fails ends the open before the negotiation
    // reads.
    EXPECT_EQ(Requests(), std::vector<Bytes>(5, Bytes{0x00, 0x00, 0x00, 0x00, 0x01, 0x00}));
}

// The socket's own receive time-out would round each wait up to scheduler
// ticks; every reply wait and every interrupt slice keeps its time.
TEST_F(UdpChannel, EachWaitKeepsItsBound) {
    std::unique_ptr<Channel> intr = InterruptChannel();
    ASSERT_FALSE(!*intr);
    std::unique_ptr<Channel> data = Connect(udp->dataPort());
    ASSERT_FALSE(!*data);
    // Only now, after both channels are open: a silent box would already have failed their probes.
    box->faults().inject(Fault::silence());
    const struct {
        const char* what;
        std::function<void()> wait;
        double ms;
    } cases[] = {
        {"interrupt slice of 50 ms",
         [&] {
             int err = 0;
             intr->Wait_For_Module_Interrupt(kIntModule, kIntRequest, 50, &err);
             EXPECT_EQ(err, -1038);
         },
         50},
        {"reply read of 50 ms",
         [&] {
             data->mReadMessageFromDpr(10);
             EXPECT_EQ(data->GetLastError(), -3285);
         },
         50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> took;
        for (int i = 0; i < 15; ++i) {
            const auto start = Clock::now();
            c.wait();
            took.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        std::sort(took.begin(), took.end());
        // After sorting, the first entry is the shortest wait, so this holds for all 15. The upper
        // bound uses the median, entry 7, so that a few runs delayed by a busy machine don't fail
        // the test.
        EXPECT_GE(took.front(), c.ms);
        EXPECT_LT(took[took.size() / 2], c.ms + 4.0);  // median; a tick would add 4 to 10
    }
}

TEST_F(UdpChannel, InterruptArrivesAfterTheArm) {
    std::unique_ptr<Channel> intr = InterruptChannel();
    ASSERT_FALSE(!*intr);
    ASSERT_EQ(intr->GetMsgHeaderVersion(), 1u);  // negotiated on the interrupt port itself
    const auto start = Clock::now();
    EXPECT_EQ(WaitRaisingOnArm(*intr, 5000), 0x5A);  // the message's data byte
    EXPECT_LT(ElapsedMs(start), 5000);
    // The arm writes 1 to offset 0x7012 of module 1, the offset going out as 12 70 00. The message
    // that comes back has the same header without the write bit 0x08, so 0x29 becomes 0x21,
    // followed by the data byte.
    EXPECT_EQ(Requests(), (std::vector<Bytes>{{0x29, 0x20, 0x01, 0x00, 0x12, 0x70, 0x00, 0x00, 0x01}}));
    EXPECT_EQ(Traffic(Direction::Out), (std::vector<Bytes>{{0x21, 0x20, 0x01, 0x00, 0x12, 0x70, 0x00, 0x00, 0x5A}}));
}

// The three waits share one log that isn't cleared in between, so the entry counts below add up
// over the test.
TEST_F(UdpChannel, WaitTimesOutOrTakesAQueuedMessageAtOnce) {
    std::unique_ptr<Channel> intr = InterruptChannel();
    ASSERT_FALSE(!*intr);
    int err = 0;
    const auto start = Clock::now();
    intr->Wait_For_Module_Interrupt(kIntModule, kIntRequest, 200, &err);
    EXPECT_EQ(err, -1038);
    EXPECT_GE(ElapsedMs(start), 200);

    // Time-out 0 only looks.
    intr->Wait_For_Module_Interrupt(kIntModule, kIntRequest, 0, &err);
    EXPECT_EQ(err, -1038);
    // One arm per wait; arms are unanswered, so wait for the box to log them.
    const Bytes arm = {0x29, 0x20, 0x01, 0x00, 0x12, 0x70, 0x00, 0x00, 0x01};
    ASSERT_TRUE(box->log().waitFor([](const auto& es) { return es.size() >= 2; }, std::chrono::seconds(2)));
    EXPECT_EQ(Requests(), std::vector<Bytes>(2, arm));

    // The module interrupts after that look; the next wait finds the message queued.
    box->raiseInterrupt(kIntModule);
    // back() needs a log that isn't empty, which the two arms waited for above guarantee. Once the
    // last entry is an outgoing one, the message has been sent and a wait that only looks can find
    // it.
    ASSERT_TRUE(box->log().waitFor([](const auto& es) { return es.back().direction == Direction::Out; },
                                   std::chrono::seconds(2)));
    intr->Wait_For_Module_Interrupt(kIntModule, kIntRequest, 0, &err);
    EXPECT_EQ(err, 1);  // the data byte the box sent
}

TEST_F(UdpChannel, SpoiledInterruptMessages) {
    std::unique_ptr<Channel> intr = InterruptChannel();
    ASSERT_FALSE(!*intr);
    // The mask flips bits in one byte of the message 21 20 01 00 12 70 00 00 5A: 0x03 at index 2
    // turns count 1 into 2, and 0x02 at index 0 turns module 1 into 3. Module, count and offset
    // must match; the debug byte at index 7 is ignored. A message from a foreign sender doesn't
    // end the wait, which runs into its time-out.
    const struct {
        const char* what;
        Fault fault;
        int code;
    } cases[] = {
        {"other module", Fault::alter(0, 0x02), -3304},
        {"count 2", Fault::alter(2, 0x03), -3304},
        {"other offset", Fault::alter(4, 0x01), -3304},
        {"debug byte the box chose", Fault::alter(7, 0x42), 0x5A},
        {"one byte short", Fault::shorter(1), -3280},
        {"from a foreign sender", Fault::foreign(), -1038},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes what an earlier case may have left, so that each wait meets its own fault only.
        box->faults().clear();
        box->faults().inject(c.fault.on(vhlsim::Channel::Interrupt));
        EXPECT_EQ(WaitRaisingOnArm(*intr, 300), c.code);
    }
}

TEST_F(UdpChannel, TimingLogFollowsTheWait) {
    iniOptions.option_Debug_MeasureIntTiming = 1;
    std::unique_ptr<Channel> intr = InterruptChannel();
    ASSERT_FALSE(!*intr);
    int err = 0;
    intr->Wait_For_Module_Interrupt(kIntModule, kIntRequest, 0, &err);
    EXPECT_EQ(err, -1038);
    EXPECT_EQ(WaitRaisingOnArm(*intr, 1000), 0x5A);

    // Every stamped line is cut to 99 characters, its line end included: with
    // the 55-character time prefix only the head of each text remains.
    const std::string log = vhltest::ReadFile("RimoTiming.log");
    const std::regex prefix(R"(Runningtime \(sec\): +[0-9]+\.[0-9]{6} \(delta \(ms\) = +[0-9]+\.[0-9]{3}\): )");
    // The wait that times out logs four lines and the one that succeeds five.
    EXPECT_EQ(std::distance(std::sregex_iterator(log.begin(), log.end(), prefix), std::sregex_iterator()), 9);
    const std::string w = "mWait_For_Module_Interrupt::";
    std::string expected;
    // 44 characters remain, of which the method prefix takes 28, so 16 are left for the text:
    // "WriteByteToDpr(T". All nine texts are longer than that, so their line ends are cut off too
    // and the log is one unbroken string. That is why the time prefixes are searched for instead
    // of splitting the log into lines.
    for (const std::string& text : {
             w + "WriteByteToDpr(TurnOnInterrupts)",
             w + "WriteByteToDpr(TurnOnInterrupts) - completed",
             w + "mCanIRead(timeOutInMilliSeconds = 0 (0x00000000))",
             w + "mCanIRead Error: Timeout expired before interrupt occurred",
             w + "WriteByteToDpr(TurnOnInterrupts)",
             w + "WriteByteToDpr(TurnOnInterrupts) - completed",
             w + "mCanIRead(timeOutInMilliSeconds = 1000 (0x000003E8))",
             w + "mCanIRead succeeded; now calling mReadMessageFromDpr",
             w + "mReadMessageFromDpr - completed successfully",
         })
        expected += (text + "\n").substr(0, 99 - 55);
    EXPECT_EQ(std::regex_replace(log, prefix, ""), expected);
}

}  // namespace
