// The box emulator driven the way a host drives a box: raw datagrams with
// hand-built headers on 127.0.0.1.
#include "emulator/BoxCore.h"
#include "emulator/UdpFrontEnd.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

using vhlsim::BoxCore;
using vhlsim::Channel;
using vhlsim::Direction;
using vhlsim::Fault;
using vhlsim::UdpFrontEnd;
using Bytes = std::vector<uint8_t>;

namespace {

// Taking the left operand by value gives a copy to extend, so neither operand changes and a reply
// can be written as request + data.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A host-side socket on 127.0.0.1.
class Client {
public:
    // Binding to port 0 lets the kernel pick a free port, so clients alive together have different
    // addresses. The failure is non-fatal because gtest's ASSERT macros return from the function
    // and cannot be used in a constructor.
    Client() {
        mFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = loopback(0);
        if (mFd < 0 || ::bind(mFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "client socket";
    }
    ~Client() { ::close(mFd); }

    // A failed ASSERT here returns from send alone; the calling test runs on and fails at its next
    // missing reply. An empty vector goes out as a real zero-length datagram, for which sendto
    // returns 0.
    void send(uint16_t port, const Bytes& b) {
        const sockaddr_in a = loopback(port);
        ASSERT_EQ(::sendto(mFd, b.data(), b.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a),
                  static_cast<ssize_t>(b.size()));
    }

    // The next datagram within the time-out, and the port it came from.
    std::optional<Bytes> receive(int timeoutMs = 1000, uint16_t* fromPort = nullptr) {
        pollfd p{mFd, POLLIN, 0};
        // poll gives 0 on time-out and 1 when a datagram is waiting. A time-out of 0 looks without
        // waiting.
        if (::poll(&p, 1, timeoutMs) != 1) return std::nullopt;
        Bytes buf(2048);
        sockaddr_in src{};
        socklen_t len = sizeof src;
        const ssize_t n = ::recvfrom(mFd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&src), &len);
        if (n < 0) return std::nullopt;
        // A zero-length datagram leaves n at 0 and yields an empty Bytes, which callers can tell
        // from nullopt, the sign that nothing came.
        buf.resize(static_cast<size_t>(n));
        if (fromPort) *fromPort = ntohs(src.sin_port);
        return buf;
    }

    // Sends one request and takes the next datagram as its reply, without checking the sender's
    // port. If none comes, the result is empty, so the caller's comparison fails as well. Because
    // the box serves in order, a reply also shows that earlier requests on that port were handled,
    // and many tests use it for that.
    Bytes ask(uint16_t port, const Bytes& request) {
        send(port, request);
        const std::optional<Bytes> reply = receive();
        EXPECT_TRUE(reply) << "no reply";
        return reply.value_or(Bytes{});
    }

private:
    static sockaddr_in loopback(uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        return a;
    }
    int mFd = -1;
};

// Word read of the board type (module 4, offset 0x32) in version 1, and its reply.
Bytes boardTypeRead(uint8_t debug) { return {0x14, 0x20, 0x01, 0x00, 0x32, 0x00, 0x00, debug}; }
// The reply repeats the whole request header, debug byte included, then gives the word 0x5508 low
// byte first. Different debug values therefore tell otherwise equal replies apart.
Bytes boardTypeReply(uint8_t debug) { return boardTypeRead(debug) + Bytes{0x08, 0x55}; }

vhlsim::CarrierDescription testBox() {
    vhlsim::CarrierDescription c = vhlsim::defaultBoxDescription();
    // The position in the list is the module number. Module 1 is the one the interrupt tests arm;
    // module 2 is empty but its memory still stores what is written.
    c.moduleInfo = {4, 5, 31, 13};  // 429, 1553 (interrupt at 0x7012), empty, discrete
    return c;
}

// Each test gets its own box, front end and client, so logs, faults, arms and memory do not carry
// over from one test to the next.
class BoxEmu : public ::testing::Test {
protected:
    // Port 0 leaves the choice of ports to the system, so tests must ask udp for dataPort() and
    // interruptPort() after this.
    void SetUp() override { udp.start(0); }

    BoxCore box{testBox()};
    // Declared after box because it is built on it; members are destroyed in reverse order, so the
    // front end goes before the box it serves.
    UdpFrontEnd udp{box};
    Client host;
};

// Write and read leave the same socket back to back. As the box serves in order, an answer to the
// write would arrive ahead of the read's reply and fail the comparison.
TEST_F(BoxEmu, ReadsEchoTheHeaderAndWritesGoUnanswered) {
    struct Exchange {
        const char* what;
        bool interruptPort;
        Bytes write;  // sent first; its absence of a reply shows because the read's reply comes first
        Bytes read;
        Bytes reply;
    };
    // Fields are low byte first. Version 0 has two flag bytes, a 16-bit byte offset and a 16-bit
    // element count; version 1 has the flags, the count, a 24-bit offset and the debug byte. In
    // the first flag byte 0x1A is 0x10 (word) + 0x08 (write) + module 2, and 0x20 is the interrupt
    // flag. In the second, 0x20 marks version 1 and 0x01 double words.
    const Exchange cases[] = {
        {"V0 word, module 2", false, {0x1A, 0x00, 0x10, 0x00, 0x01, 0x00, 0xEF, 0xBE},
         {0x12, 0x00, 0x10, 0x00, 0x01, 0x00}, {0x12, 0x00, 0x10, 0x00, 0x01, 0x00, 0xEF, 0xBE}},
        {"V1 word echoes the debug byte", false, {0x1A, 0x20, 0x01, 0x00, 0x20, 0x00, 0x00, 0x00, 0x34, 0x12},
         {0x12, 0x20, 0x01, 0x00, 0x20, 0x00, 0x00, 0x5A},
         {0x12, 0x20, 0x01, 0x00, 0x20, 0x00, 0x00, 0x5A, 0x34, 0x12}},
        {"V1 double words at a 24-bit offset", false,
         {0x0B, 0x21, 0x02, 0x00, 0x45, 0x23, 0x01, 0x00, 0x78, 0x56, 0x34, 0x12, 0xF0, 0xDE, 0xBC, 0x9A},
         {0x03, 0x21, 0x02, 0x00, 0x45, 0x23, 0x01, 0x00},
         {0x03, 0x21, 0x02, 0x00, 0x45, 0x23, 0x01, 0x00, 0x78, 0x56, 0x34, 0x12, 0xF0, 0xDE, 0xBC, 0x9A}},
        {"V0 bytes at the top of a 16-bit offset", false, {0x08, 0x00, 0xFE, 0xFF, 0x02, 0x00, 0xAA, 0xBB},
         {0x00, 0x00, 0xFE, 0xFF, 0x02, 0x00}, {0x00, 0x00, 0xFE, 0xFF, 0x02, 0x00, 0xAA, 0xBB}},
        {"V0 CommOptions, two words", false, {}, {0x14, 0x00, 0x04, 0x01, 0x02, 0x00},
         {0x14, 0x00, 0x04, 0x01, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00}},
        {"interrupt-flagged read on the interrupt port", true, {}, {0x34, 0x00, 0x32, 0x00, 0x01, 0x00},
         {0x34, 0x00, 0x32, 0x00, 0x01, 0x00, 0x08, 0x55}},
        {"bytes past the global registers read 0", false, {}, {0x04, 0x00, 0xFF, 0x01, 0x03, 0x00},
         {0x04, 0x00, 0xFF, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Exchange& c : cases) {
        SCOPED_TRACE(c.what);
        const uint16_t port = c.interruptPort ? udp.interruptPort() : udp.dataPort();
        // An empty write means the case has none; it must be skipped, since sending it would put
        // an empty datagram on the wire.
        if (!c.write.empty()) host.send(port, c.write);
        host.send(port, c.read);
        uint16_t from = 0;
        EXPECT_EQ(host.receive(1000, &from), c.reply);
        // The reply must come from the port that was asked, not merely from the box.
        EXPECT_EQ(from, port);
    }
    // Nothing may be left over once each read has had its one reply, which also rules out a late
    // answer to a write.
    EXPECT_FALSE(host.receive(50));
    // A version-1 offset is not cut to 16 bits.
    EXPECT_EQ(box.readMemory(3, 0x12345, 2), (Bytes{0x78, 0x56}));
    // 0x2345 is what 0x12345 becomes when cut to 16 bits, so data here would mean that the top
    // byte of the offset was lost.
    EXPECT_EQ(box.readMemory(3, 0x2345, 2), (Bytes{0x00, 0x00}));
}

// A valid read follows each malformed request. If its reply is the first datagram back, the bad
// request got no answer and did not stop the box.
TEST_F(BoxEmu, MalformedRequestsAreLoggedAndNotServed) {
    const Bytes malformed[] = {
        {},                                                // empty datagram
        {0x12, 0x40, 0x01, 0x00, 0x10, 0x00, 0x00, 0x00},  // header version 2
        {0x12, 0x20, 0x01, 0x00, 0x10, 0x00},              // V1 header cut short
        {0x1A, 0x00, 0x10, 0x00, 0x01, 0x00, 0xEF},        // write missing a data byte
        {0x12, 0x00, 0x10, 0x00, 0x01, 0x00, 0x00},        // read with a trailing byte
        {0x12, 0x01, 0x10, 0x00, 0x01, 0x00},              // word and double-word bits
        {0x15, 0x00, 0x00, 0x00, 0x01, 0x00},              // module 5
        {0x12, 0x00, 0x00, 0x00, 0x20, 0x03},              // 800 words: more than one datagram
    };
    for (const Bytes& m : malformed) {
        host.send(udp.dataPort(), m);
        EXPECT_EQ(host.ask(udp.dataPort(), boardTypeRead(1)), boardTypeReply(1));
    }
    EXPECT_EQ(box.readMemory(2, 0x10, 1), Bytes{0x00});  // the short write stored nothing

    std::vector<vhlsim::LogEntry> in;
    // Leaving out the valid reads and the outgoing replies leaves the malformed requests, in the
    // order they were sent.
    for (const auto& e : box.log().entries())
        if (e.direction == Direction::In && e.bytes != boardTypeRead(1)) in.push_back(e);
    // Fatal on purpose: the loop below indexes malformed by the position in this list.
    ASSERT_EQ(in.size(), std::size(malformed));
    for (size_t i = 0; i < in.size(); ++i) {
        EXPECT_EQ(in[i].bytes, malformed[i]);
        // The note marks a request that was not served; served messages have an empty one.
        EXPECT_FALSE(in[i].note.empty()) << i;
    }
}

TEST_F(BoxEmu, LogHoldsExactBytesWithDirectionAndChannel) {
    // 0x09 is write + module 1 without the interrupt flag, so this is a plain memory write
    // although it uses the interrupt port.
    const Bytes write = {0x09, 0x00, 0x00, 0x01, 0x01, 0x00, 0x42};  // byte write, module 1
    host.send(udp.interruptPort(), write);
    // Unanswered, so wait for the box to log it before using the other port.
    ASSERT_TRUE(box.log().waitFor([](const auto& e) { return !e.empty(); }, std::chrono::seconds(1)));
    // Injected after the write was logged, so it falls on the reply to the read. ask() does not
    // look at the sender's port and still accepts that reply.
    box.faults().inject(Fault::foreign());
    EXPECT_EQ(host.ask(udp.dataPort(), boardTypeRead(3)), boardTypeReply(3));

    const auto entries = box.log().entries();
    // Three entries, not four, because the write has no outgoing message.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_TRUE(entries[0].direction == Direction::In && entries[0].channel == Channel::Interrupt);
    EXPECT_EQ(entries[0].bytes, write);
    EXPECT_TRUE(entries[1].direction == Direction::In && entries[1].channel == Channel::Data);
    EXPECT_EQ(entries[1].bytes, boardTypeRead(3));
    EXPECT_TRUE(entries[2].direction == Direction::Out && entries[2].channel == Channel::Data);
    EXPECT_EQ(entries[2].bytes, boardTypeReply(3));
    // The entry keeps the data channel although it left from another port; this flag is what
    // records the difference.
    EXPECT_TRUE(entries[2].foreign);
    EXPECT_TRUE(entries[0].note.empty() && entries[1].note.empty() && entries[2].note.empty());

    // The limit applies at once to what is already logged and drops the oldest entries, so the
    // reply moves to index 0.
    box.log().keepAtMost(1);
    ASSERT_EQ(box.log().entries().size(), 1u);
    EXPECT_EQ(box.log().entries()[0].bytes, boardTypeReply(3));
    box.log().clear();
    EXPECT_TRUE(box.log().entries().empty());
}

// A FIFO register that pops on every read and a push register that collects
// every write, as module firmware has them; a write to the doorbell raises
// the module's interrupt from inside the hook.
class FifoModel : public vhlsim::FirmwareModel {
public:
    using Calls = std::vector<std::pair<uint32_t, uint32_t>>;
    static constexpr uint32_t kPop = 0x100, kPush = 0x200, kDoorbell = 0x300;
    using FirmwareModel::FirmwareModel;

    // The box calls this before it copies the data out, so the value placed in the register here
    // is the one the host receives. With an empty queue the register keeps its last value, and a
    // read of another length pops nothing.
    void onRead(uint32_t offset, uint32_t length) override {
        std::lock_guard<std::mutex> lock(mMutex);
        mReads.emplace_back(offset, length);
        if (offset == kPop && length == 2 && !mQueue.empty()) {
            setWord(kPop, mQueue.front());
            mQueue.pop_front();
        }
    }
    void onWrite(uint32_t offset, uint32_t length) override {
        {
            // The inner block ends the lock before the doorbell is handled, so the call out to the
            // box is made without holding mMutex. The written data is already in module memory
            // here, which is why word(kPush) gives the new value.
            std::lock_guard<std::mutex> lock(mMutex);
            if (offset == kPush && length == 2) mPushed.push_back(word(kPush));
        }
        // The callable may be unset, so it is tested before use.
        if (offset == kDoorbell && raiseInterrupt) raiseInterrupt();
    }

    // The hooks run on the box's thread.
    std::vector<uint16_t> pushed() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mPushed;
    }
    // Empties the record as it returns it, so that the next check sees just the reads made since.
    Calls takeReads() {
        std::lock_guard<std::mutex> lock(mMutex);
        return std::exchange(mReads, {});
    }

private:
    // Guards the three containers below, which the hooks touch on the box's thread and the test
    // reads on its own.
    std::mutex mMutex;
    std::deque<uint16_t> mQueue{0x1111, 0x2222, 0x3333};
    std::vector<uint16_t> mPushed;
    Calls mReads;
};

TEST_F(BoxEmu, FifoAccessGoesThroughTheModelPerElement) {
    // The model works directly on module 1's memory image, so what it sets is what the box serves.
    FifoModel model(box.image(1), 0x10000);
    box.plugModel(1, &model);
    std::mutex eomMutex;
    FifoModel::Calls eomClears;
    box.setEomClearHook(1, [&](uint32_t offset, uint32_t length) {
        // The hook runs on the box's thread while the test reads the list on its own.
        std::lock_guard<std::mutex> lock(eomMutex);
        eomClears.emplace_back(offset, length);
    });

    // V1 FIFO word read of three elements at the pop register, with EOM clear.
    const Bytes pop = {0xD1, 0x20, 0x03, 0x00, 0x00, 0x01, 0x00, 0x00};
    EXPECT_EQ(host.ask(udp.dataPort(), pop), (pop + Bytes{0x11, 0x11, 0x22, 0x22, 0x33, 0x33}));
    // A FIFO access stays at one offset: three hook calls of 2 bytes at 0x100, not one of 6 bytes.
    EXPECT_EQ(model.takeReads(), (FifoModel::Calls{{0x100, 2}, {0x100, 2}, {0x100, 2}}));
    {
        std::lock_guard<std::mutex> lock(eomMutex);
        // The EOM clear is reported once for the whole request: 3 words of 2 bytes give a length
        // of 6.
        EXPECT_EQ(eomClears, (FifoModel::Calls{{0x100, 6}}));
    }

    // V0 FIFO word write of three elements to the push register.
    host.send(udp.dataPort(), {0x99, 0x00, 0x00, 0x02, 0x03, 0x00, 0x01, 0xA0, 0x02, 0xB0, 0x03, 0xC0});
    // A plain three-word read: one hook call over the whole range.
    const Bytes plain = {0x11, 0x00, 0x00, 0x02, 0x03, 0x00};
    // The three pushes overwrote each other at 0x200, so the last, 0xC003, remains and the next
    // two words are still 0. This reply also shows that the push was served, so pushed() can be
    // checked without waiting.
    EXPECT_EQ(host.ask(udp.dataPort(), plain), (plain + Bytes{0x03, 0xC0, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(model.pushed(), (std::vector<uint16_t>{0xA001, 0xB002, 0xC003}));
    EXPECT_EQ(model.takeReads(), (FifoModel::Calls{{0x200, 6}}));

    // An interrupt the model raises from inside its write hook reaches the armed host.
    Client intr;
    // 0x29 is 0x20 (interrupt) + 0x08 (write) + module 1. Writing 1 to 0x7012 with both flags arms
    // this sender.
    intr.send(udp.interruptPort(), {0x29, 0x00, 0x12, 0x70, 0x01, 0x00, 0x01});
    EXPECT_EQ(intr.ask(udp.interruptPort(), boardTypeRead(0)), boardTypeReply(0));  // the arm is in
    host.send(udp.dataPort(), {0x09, 0x00, 0x00, 0x03, 0x01, 0x00, 0x01});
    // The message repeats the arm's header without its write bit, 0x29 - 0x08 = 0x21, and goes to
    // the socket that armed, not to the one that rang the doorbell.
    EXPECT_EQ(intr.receive(), (Bytes{0x21, 0x00, 0x12, 0x70, 0x01, 0x00, 0x01}));
    // The model is a local and the box outlives it, so it must be unplugged before the test
    // returns.
    box.plugModel(1, nullptr);
}

TEST_F(BoxEmu, ArmedModuleGetsOneInterruptMessageAndCounts) {
    Client intr;
    const uint16_t ip = udp.interruptPort();
    const Bytes arm = {0x29, 0x20, 0x01, 0x00, 0x12, 0x70, 0x00, 0x07, 0x01};  // V1, debug byte 7
    intr.send(ip, arm);
    intr.send(ip, arm);  // hosts re-arm every slice: still one message
    EXPECT_EQ(intr.ask(ip, boardTypeRead(0)), boardTypeReply(0));  // both arms are in

    box.raiseInterrupt(1, 0x5A);
    uint16_t from = 0;
    // The message takes its version and debug byte from the arm, and its data byte from the value
    // given to raiseInterrupt.
    EXPECT_EQ(intr.receive(1000, &from), (Bytes{0x21, 0x20, 0x01, 0x00, 0x12, 0x70, 0x00, 0x07, 0x5A}));
    EXPECT_EQ(from, ip);

    box.raiseInterrupt(1);  // the arm is used up
    EXPECT_FALSE(intr.receive(50));
    const Bytes count = {0x01, 0x00, 0x13, 0x70, 0x04, 0x00};  // 4-byte read of the count offset
    // The count is 2: an interrupt is counted even when no host is armed to receive it.
    EXPECT_EQ(host.ask(udp.dataPort(), count), (count + Bytes{0x02, 0x00, 0x00, 0x00}));
}

TEST_F(BoxEmu, ArmsBelongToTheirSender) {
    // Arms are told apart by the sender's address, so each part needs a socket of its own.
    Client a, b, c;
    const uint16_t ip = udp.interruptPort();
    a.send(ip, {0x29, 0x00, 0x12, 0x70, 0x01, 0x00, 0x01});  // V0 arm
    b.send(ip, {0x29, 0x00, 0x12, 0x70, 0x01, 0x00, 0x01});
    b.send(ip, {0x09, 0x00, 0x12, 0x70, 0x01, 0x00, 0x00});  // b disarms, without the flag
    c.send(ip, {0x09, 0x00, 0x12, 0x70, 0x01, 0x00, 0x01});  // no interrupt flag: no arm
    a.send(ip, {0x29, 0x00, 0x60, 0x00, 0x01, 0x00, 0x01});  // wrong offset for the type: no arm
    // One round trip per client makes sure that its arms and disarms were handled before the
    // interrupt is raised.
    for (Client* cl : {&a, &b, &c}) EXPECT_EQ(cl->ask(ip, boardTypeRead(0)), boardTypeReply(0));

    box.raiseInterrupt(1);
    // Still armed: neither b's disarm nor c's plain write to the same offset touched a's arm.
    EXPECT_EQ(a.receive(), (Bytes{0x21, 0x00, 0x12, 0x70, 0x01, 0x00, 0x01}));
    EXPECT_FALSE(b.receive(50));
    // No wait is needed, as the 50 ms spent on b gave stray messages time to arrive.
    EXPECT_FALSE(c.receive(0));
    EXPECT_FALSE(a.receive(0));
}

TEST_F(BoxEmu, FaultsSpoilTheNextMessage) {
    using Expect = std::function<std::vector<Bytes>(const Bytes&)>;
    // expect turns the normal reply into the datagrams the host should see, in order; an empty
    // list means none, which differs from a list holding one empty datagram.
    struct Case {
        const char* what;
        Fault fault;
        Expect expect;
        bool fromForeign = false;
        unsigned atLeastMs = 0;
    };
    // In alter, the first number is the byte index and the second is XORed into it, so debug byte
    // 1 becomes 0. In duplicate(1, 3), one message gets three extra copies, four in all.
    const Case cases[] = {
        {"drop", Fault::drop(), [](const Bytes&) { return std::vector<Bytes>{}; }},
        {"delay", Fault::delay(120), [](const Bytes& r) { return std::vector<Bytes>{r}; }, false, 120},
        {"duplicate", Fault::duplicate(), [](const Bytes& r) { return std::vector<Bytes>{r, r}; }},
        {"three extra copies", Fault::duplicate(1, 3), [](const Bytes& r) { return std::vector<Bytes>(4, r); }},
        {"alter the debug byte", Fault::alter(7, 0x01),
         [](const Bytes& r) {
             Bytes x = r;
             x[7] ^= 0x01;
             return std::vector<Bytes>{x};
         }},
        {"short", Fault::shorter(1), [](const Bytes& r) { return std::vector<Bytes>{Bytes(r.begin(), r.end() - 1)}; }},
        {"long", Fault::longer(2), [](const Bytes& r) { return std::vector<Bytes>{r + Bytes{0, 0}}; }},
        {"empty", Fault::empty(), [](const Bytes&) { return std::vector<Bytes>{Bytes{}}; }},
        {"foreign sender", Fault::foreign(), [](const Bytes& r) { return std::vector<Bytes>{r}; }, true},
        {"interrupt-channel fault leaves data replies alone", Fault::drop().on(Channel::Interrupt),
         [](const Bytes& r) { return std::vector<Bytes>{r}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fault that matched no message stays queued, so it is cleared before it can spoil the
        // next case.
        box.faults().clear();
        box.faults().inject(c.fault);
        const auto start = std::chrono::steady_clock::now();
        host.send(udp.dataPort(), boardTypeRead(1));
        // The box serves in order: whatever arrives before the next reply belongs to the first request.
        host.send(udp.dataPort(), boardTypeRead(2));
        std::vector<Bytes> got;
        std::vector<uint16_t> ports;
        for (;;) {
            uint16_t from = 0;
            // The time-out ends the test if the second reply never comes, for instance when a
            // fault swallows more than one message.
            std::optional<Bytes> d = host.receive(1000, &from);
            ASSERT_TRUE(d);
            // The second reply, with debug byte 2, marks the end. No spoiled form of the first
            // reply equals it.
            if (*d == boardTypeReply(2)) break;
            got.push_back(*d);
            ports.push_back(from);
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(got, c.expect(boardTypeReply(1)));
        for (uint16_t p : ports) EXPECT_EQ(p, c.fromForeign ? udp.foreignPort() : udp.dataPort());
        // A lower bound alone, since a loaded machine may take longer; cases without a delay have
        // 0 here.
        EXPECT_GE(elapsed, std::chrono::milliseconds(c.atLeastMs));
    }
    // If these ports were equal, the sender check in the loop could not tell a foreign reply from
    // a normal one.
    EXPECT_NE(udp.foreignPort(), udp.dataPort());
    EXPECT_NE(udp.foreignPort(), udp.interruptPort());
}

TEST_F(BoxEmu, LateReplyGoesOutAfterTheBoxServedTheNextRequest) {
    box.faults().inject(Fault::late(150));
    const auto start = std::chrono::steady_clock::now();
    host.send(udp.dataPort(), boardTypeRead(1));
    host.send(udp.dataPort(), boardTypeRead(2));
    // Unlike a delay, which holds the box up, a late reply lets the next one overtake it. The 100
    // ms limit is shorter than the 150 ms lateness.
    EXPECT_EQ(host.receive(100), boardTypeReply(2));  // not held up by the late one
    EXPECT_EQ(host.receive(1000), boardTypeReply(1));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

TEST_F(BoxEmu, SilenceLastsUntilClearedAndCountsAreKept) {
    box.faults().inject(Fault::silence());
    for (uint8_t d = 0; d < 3; ++d) host.send(udp.dataPort(), boardTypeRead(d));
    EXPECT_FALSE(host.receive(100));
    box.faults().clear();
    // Reply 9 comes first, so the three replies silenced above were lost, not kept for later.
    EXPECT_EQ(host.ask(udp.dataPort(), boardTypeRead(9)), boardTypeReply(9));

    box.faults().inject(Fault::drop(2));
    for (uint8_t d = 0; d < 3; ++d) host.send(udp.dataPort(), boardTypeRead(d));
    // The count of 2 uses up replies 0 and 1, so the first to get through is 2.
    EXPECT_EQ(host.receive(), boardTypeReply(2));

    // Faults reach interrupt messages too.
    Client intr;
    intr.send(udp.interruptPort(), {0x29, 0x00, 0x12, 0x70, 0x01, 0x00, 0x01});
    EXPECT_EQ(intr.ask(udp.interruptPort(), boardTypeRead(0)), boardTypeReply(0));
    box.faults().inject(Fault::alter(0, 0x02).on(Channel::Interrupt));
    box.raiseInterrupt(1);
    // Byte 0 of the message is 0x21, and 0x21 XOR 0x02 is 0x23; the rest is unchanged.
    EXPECT_EQ(intr.receive(), (Bytes{0x23, 0x00, 0x12, 0x70, 0x01, 0x00, 0x01}));
}

TEST_F(BoxEmu, FaultAfterSomeMessagesLetsThoseOfItsChannelPassFirst) {
    Client intr;
    const uint16_t dp = udp.dataPort(), ip = udp.interruptPort();
    // Two data messages pass first, replies 0 and 2 below; the silence starts with the third.
    box.faults().inject(Fault::silence().after(2).on(Channel::Data));
    EXPECT_EQ(host.ask(dp, boardTypeRead(0)), boardTypeReply(0));
    EXPECT_EQ(intr.ask(ip, boardTypeRead(1)), boardTypeReply(1));  // another channel's: not counted
    EXPECT_EQ(host.ask(dp, boardTypeRead(2)), boardTypeReply(2));
    for (uint8_t d = 3; d < 6; ++d) host.send(dp, boardTypeRead(d));
    EXPECT_FALSE(host.receive(100));
    // The silence is bound to the data channel, so the interrupt port still answers.
    EXPECT_EQ(intr.ask(ip, boardTypeRead(6)), boardTypeReply(6));

    // A fault that waits holds up the faults behind it.
    box.faults().clear();
    box.faults().inject(Fault::drop().after(1));
    box.faults().inject(Fault::duplicate());
    for (uint8_t d = 0; d < 3; ++d) host.send(dp, boardTypeRead(d));
    // Reply 0 passes while the drop waits, the drop then takes reply 1, and the duplicate doubles
    // reply 2. Had the duplicate not been held back, reply 0 would have come twice.
    EXPECT_EQ(host.receive(), boardTypeReply(0));
    EXPECT_EQ(host.receive(), boardTypeReply(2));
    EXPECT_EQ(host.receive(), boardTypeReply(2));
    EXPECT_FALSE(host.receive(50));
}

TEST(BoxEmuPorts, ExplicitPortAfterStopAndClash) {
    BoxCore box;
    UdpFrontEnd first(box);
    first.start(0);
    // Kept in a local because dataPort() goes back to 0 on stop.
    const uint16_t port = first.dataPort();
    EXPECT_EQ(first.interruptPort(), port + 1);

    UdpFrontEnd second(box);
    EXPECT_THROW(second.start(port), std::system_error);
    // The interrupt port is the data port plus one, and 0xFFFF + 1 is no valid port.
    EXPECT_THROW(second.start(0xFFFF), std::invalid_argument);

    first.stop();
    EXPECT_EQ(first.dataPort(), 0);
    // The same object starts here after two failed attempts, so a start that throws must leave it
    // usable.
    second.start(port);  // the pair is free again after a clean stop
    EXPECT_EQ(second.interruptPort(), port + 1);
    Client host;
    EXPECT_EQ(host.ask(port + 1, boardTypeRead(4)), boardTypeReply(4));
}

// The demonstration program: ports printed on start, module 4 from the
// command line, and a clean end on either stop.
TEST(BoxEmuProgram, ServesUntilStdinClosesOrSigterm) {
    // One pass per way of stopping, each with a fresh child process.
    for (const bool bySignal : {false, true}) {
        SCOPED_TRACE(bySignal ? "SIGTERM" : "stdin closed");
        int in[2], out[2];
        ASSERT_EQ(::pipe(in), 0);
        ASSERT_EQ(::pipe(out), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child puts the pipe ends on its stdin and stdout and becomes the emulator. If exec
        // fails it leaves by _exit, so the copied test process runs no exit handlers, and status
        // 127 fails the check below.
        if (pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            ::execl(VHL_BOXEMU_PATH, "vhl-boxemu", "--board-type", "0x5502", "--module-type", "2:0x24", nullptr);
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        FILE* text = ::fdopen(out[0], "r");
        unsigned dataPort = 0, intPort = 0;
        // Waits until the program has printed its ports, which the client needs. If the child dies
        // first, the read ends instead of hanging, because the parent has closed its own copy of
        // the write end.
        ASSERT_EQ(std::fscanf(text, "vhl-boxemu: data port %u, interrupt port %u", &dataPort, &intPort), 2);
        EXPECT_EQ(intPort, dataPort + 1);

        Client host;
        const Bytes boardType = {0x14, 0x00, 0x32, 0x00, 0x01, 0x00};
        const Bytes moduleInfo2 = {0x14, 0x00, 0x0C, 0x00, 0x01, 0x00};
        EXPECT_EQ(host.ask(static_cast<uint16_t>(dataPort), boardType), (boardType + Bytes{0x02, 0x55}));
        // The option 2:0x24 shows as the word 0x0024 at module 4's offset 0x0C, low byte first,
        // and the interrupt port serves such reads too.
        EXPECT_EQ(host.ask(static_cast<uint16_t>(intPort), moduleInfo2), (moduleInfo2 + Bytes{0x24, 0x00}));

        // In the signal pass stdin stays open until the child has ended, so SIGTERM alone must
        // stop it.
        if (bySignal) ::kill(pid, SIGTERM);
        else ::close(in[1]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A process killed by the signal itself would fail WIFEXITED; the program has to catch
        // SIGTERM and return 0.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        if (bySignal) ::close(in[1]);
        std::fclose(text);
    }
}

}  // namespace
