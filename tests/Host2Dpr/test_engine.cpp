// Channel engine against a scripted in-memory transport that plays a box:
// it keeps module memory, answers read requests by echoing the header, and
// can lose, garble or withhold replies on request.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Host2Dpr.h"
#include "IniOptions.h"
#include "Logger.h"
#include "TestSupport.h"

namespace {

// The scripted transport reports this when it has no reply to give, so a test that expects it
// checks that the engine passes the transport's last error on after its retries.
constexpr int kTimeout = -3285;

// One message as the engine handed it to the transport: the raw bytes for exact wire comparisons,
// and the header decoded from them so that a test can check count and offset without knowing which
// header version is in use.
struct Request {
    std::vector<BYTE> bytes;
    CDprMsgHeader header;
    bool IsWrite() const { return header.GetCmdWord() & DPR_CMD_WRITE; }
    WORD Cmd() const { return header.GetCmdWord(); }
    WORD Count() const { return header.GetNumDataElements(); }
    unsigned Offset() const { return header.GetOffsetAddress(); }
};

// Overrides the transport hooks of CHost2Dpr, so the engine's own splitting, throttling, matching
// and retrying run unchanged. A send is recorded in sent and passed to Serve, which updates memory
// or queues a reply in pending; the next reply read hands that out as the replies script says.
// Everything runs on the caller's thread, so the counters are exact.
class ScriptedChannel : public CHost2Dpr {
public:
    enum class Reply { Answer, Lost, Stale };

    // Sets the engine's state directly instead of opening anything. maxMessage counts the header
    // too and decides where transfers split; ready=false gives a channel on which operations are
    // refused with -3231.
    ScriptedChannel(unsigned maxMessage, unsigned version, bool ready = true) {
        mHardwareBufferSize = mMaxMessageSizeSupported = maxMessage;
        mDeviceIsOpen = ready;
        mMLoopThreadParams.deviceIsConnected = ready;
        SetMsgHeaderVersion(version);
    }
    // In a destructor the call resolves to this class's own mCloseDerived, so the channel is
    // marked closed before the base class is destroyed.
    ~ScriptedChannel() override { mCloseDerived(); }

    void mOpen() override { mDeviceIsOpen = true; }
    void mCloseDerived() override {
        mDeviceIsOpen = false;
        mMLoopThreadParams.deviceIsConnected = false;
    }

    // n is the length of the whole message, header included. The bytes are copied because the
    // engine builds its messages in the one mWriteMessage buffer.
    void mWriteMessageToDpr(unsigned n) override {
        mLastError = 0;
        Request r;
        r.bytes.assign(mWriteMessage, mWriteMessage + n);
        r.header.ImportFromMsgHeader(mWriteMessage);
        sent.push_back(r);
        // One entry is used up per send, and 0 lets that send through. A failing send is already
        // in sent but does not reach Serve: memory stays as it was and no reply is queued. With
        // the script empty, sends succeed.
        if (!sendErrors.empty()) {
            mLastError = sendErrors.front();
            sendErrors.pop_front();
            if (mLastError != 0) return;
        }
        Serve(r);
    }

    // n is the full length the engine expects, header plus body. Each call uses up one entry of
    // replies, and an empty script means Answer.
    void mReadMessageFromDpr(unsigned n) override {
        mLastError = 0;
        ++replyReads;
        Reply how = Reply::Answer;
        if (!replies.empty()) {
            how = replies.front();
            replies.pop_front();
        }
        // Lost also throws the queued reply away, so the reads after it time out as well until the
        // request is sent again. One Lost entry therefore costs a full round of reply reads, not
        // just one.
        if (pending.empty() || how == Reply::Lost) {
            pending.clear();
            mLastError = kTimeout;
            return;
        }
        // Works on a copy so that a Stale answer can be altered while the real reply stays intact
        // in pending for the next read.
        std::vector<BYTE> msg = pending;
        // Byte 2 is the low byte of the offset in a version 0 header and of the count in version
        // 1; flipping a bit there breaks the match with the request in both.
        if (how == Reply::Stale) msg[2] ^= 0x01;  // another request's header; the real reply stays queued
        else pending.clear();
        // A reply of another length than asked for is an error and is not copied, so mReadMessage
        // keeps its former contents.
        if (msg.size() != n) {
            mLastError = -3280;
            return;
        }
        std::copy(msg.begin(), msg.end(), mReadMessage);
    }

    void mWriteBufferToDevice(BYTE*, unsigned, unsigned* pNumWritten) override { *pNumWritten = 0; }
    bool mReadBufferFromDevice(BYTE*, unsigned, unsigned* pNumRead) override {
        *pNumRead = 0;
        return false;
    }
    void mSetRWTimeouts() override { mLastError = 0; }
    // A stale reply still queued is what a real transport's drain removes.
    int mDiscardStaleInput() override {
        // Counts the calls, so tests can tell how often the engine drains its input. A nonzero
        // discardResult makes the engine give up the read before it sends the request.
        ++discards;
        pending.clear();
        return discardResult;
    }

    // Arms, then takes the queued interrupt message if any (no real waiting).
    void mWait_For_Module_Interrupt(WORD module, unsigned reqOffset, unsigned, int* pErrReturn) override {
        // The arming write goes through the engine, so it appears in sent and takes a debug byte
        // like other requests. Its error is what remains in mLastError when the queued message has
        // the expected header.
        WriteByteToDpr(module, reqOffset, 1, false);
        if (interruptMessage.empty()) mLastError = -1038;
        else if (!mIsExpectedInterruptHeader(interruptMessage.data(), module, reqOffset)) mLastError = -3304;
        // A message serves one wait; the next wait without a new one ends with -1038.
        interruptMessage.clear();
        *pErrReturn = mLastError;
    }

    // Box memory; unwritten bytes hold a pattern of their address.
    BYTE& Mem(WORD module, unsigned offset) {
        // The pattern is stored on first access, so a later write through the returned reference
        // persists. References into a std::map stay valid when further entries are inserted.
        auto it = memory.find({module, offset});
        if (it == memory.end()) it = memory.emplace(std::make_pair(module, offset), Pattern(module, offset)).first;
        return it->second;
    }
    static BYTE Pattern(WORD module, unsigned offset) {
        // The first term repeats every 256 bytes; the offset's higher bits and the module number
        // tell pages and modules apart, so data fetched from a wrong offset shows. Module 3,
        // offset 0x100: 0x700 ^ 0x01 ^ 0x93 = 0x792, stored as 0x92.
        return static_cast<BYTE>((offset * 7) ^ (offset >> 8) ^ (module * 0x31));
    }
    // Low byte first, as on the wire: 0xCAFE at 0x20 puts 0xFE at 0x20 and 0xCA at 0x21.
    void SetWord(WORD module, unsigned offset, WORD v) {
        Mem(module, offset) = static_cast<BYTE>(v);
        Mem(module, offset + 1) = static_cast<BYTE>(v >> 8);
    }

    std::vector<Request> Writes() const { return Filter(true); }
    std::vector<Request> Reads() const { return Filter(false); }
    bool LoggerEnabled() const { return mLoggerEnabled; }
    int ThrottleCounter() const { return mWriteThrottleCounter; }
    int HeaderSize() const { return mWriteMsgHeader.GetMsgHeaderSize(); }
    // Runs the engine's header check on a given message without arming anything, so neither sent
    // nor the debug counter changes.
    bool ExpectedInterrupt(const BYTE* msg, WORD module, unsigned offset) const {
        return mIsExpectedInterruptHeader(msg, module, offset);
    }

    // Messages in the order of sending, with failed sends, resends and the reads the engine
    // inserts by itself.
    std::vector<Request> sent;
    std::deque<int> sendErrors;
    std::deque<Reply> replies;
    std::set<std::pair<WORD, unsigned>> unreadable;  // reads starting here get no reply
    // A whole message, header and body, for the next interrupt wait; empty means that no interrupt
    // arrived.
    std::vector<BYTE> interruptMessage;
    // Counts attempts, including those that ended in a timeout.
    int replyReads = 0;
    int discards = 0;
    int discardResult = 0;

private:
    std::vector<Request> Filter(bool writes) const {
        std::vector<Request> out;
        for (const Request& r : sent)
            if (r.IsWrite() == writes) out.push_back(r);
        return out;
    }

    // Plays the box for one message. The module is in the low three bits of the command and the
    // element width in its flags: command 0x001A is a write (0x08) of words (0x10) to module 2.
    void Serve(const Request& r) {
        const WORD cmd = r.Cmd();
        const WORD module = cmd & 7;
        const unsigned width = (cmd & DPR_CMD_DWORDS) ? 4 : (cmd & DPR_CMD_WORDS) ? 2 : 1;
        const bool fifo = cmd & DPR_CMD_FIFO;
        const unsigned headerSize = static_cast<unsigned>(r.header.GetMsgHeaderSize());
        for (unsigned i = 0; i < r.Count(); ++i) {
            // A FIFO access uses one offset for all its elements: a FIFO write leaves just its
            // last element in memory, and a FIFO read returns the same element Count() times.
            const unsigned at = r.Offset() + (fifo ? 0 : i * width);
            for (unsigned b = 0; b < width; ++b) {
                // at() throws if the body is shorter than the count in the header promises, so a
                // badly built message cannot pass unnoticed.
                if (r.IsWrite()) Mem(module, at + b) = r.bytes.at(headerSize + i * width + b);
            }
        }
        // A write leaves pending alone. An unreadable entry must equal the start of the request; a
        // read that merely passes over that offset is answered.
        if (r.IsWrite() || unreadable.count({module, r.Offset()})) return;
        // The request's own header bytes, debug byte included, open the reply, which is what the
        // engine matches on. The assignment replaces an earlier reply, so at most one is queued.
        pending.assign(r.bytes.begin(), r.bytes.begin() + headerSize);
        for (unsigned i = 0; i < r.Count(); ++i) {
            const unsigned at = r.Offset() + (fifo ? 0 : i * width);
            for (unsigned b = 0; b < width; ++b) pending.push_back(Mem(module, at + b));
        }
    }

    std::map<std::pair<WORD, unsigned>, BYTE> memory;
    std::vector<BYTE> pending;
};

// Turns text such as "0A 20" into the bytes 0x0A and 0x20, so that expected messages can be
// written as they look on the wire. Parsing ends at the first token that is not hexadecimal.
std::vector<BYTE> Hex(const std::string& text) {
    std::istringstream in(text);
    std::vector<BYTE> out;
    unsigned v;
    while (in >> std::hex >> v) out.push_back(static_cast<BYTE>(v));
    return out;
}

// iniOptions is global and shared by all channels, so it is saved before each test and put back
// afterwards; otherwise an option set in one test would change the next.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = iniOptions;
        iniOptions.option_Debug_MsgHeaders = 0;
        // With 0 the debug byte of version 1 headers stays 0, which the byte comparisons rely on;
        // -1 makes it a running counter.
        iniOptions.option_MsgHeader_DebugByte = 0;
        // -1 means no override, so the negotiated version counts.
        iniOptions.option_MsgHeader_VersionOverride = -1;
    }
    void TearDown() override { iniOptions = saved; }
    t_IniOptions saved;
};

// --- Request wire bytes --------------------------------------------------------

TEST_F(EngineTest, RequestBytesOfEveryOperationInBothVersions) {
    // Version 0 headers are six bytes: command, offset, count, each low byte first. Version 1
    // headers are eight: command with 0x2000 set, count, a three-byte offset, debug byte. Writing
    // 0xBEEF to module 2 at 0x1234 thus gives 1A 00 34 12 01 00 EF BE, or 1A 20 01 00 34 12 00 00
    // EF BE.
    struct Case {
        const char* what;
        std::function<void(CHost2Dpr&)> op;
        const char* v0;
        const char* v1;
    };
    const WORD words[] = {0x1122, 0x3344};
    const DWORD dwords[] = {1, 2};
    const BYTE bytes[] = {1, 2, 3};
    WORD wordOut[3];
    DWORD dwordOut[2];
    BYTE byteOut[4];
    const Case cases[] = {
        {"WriteByte", [](CHost2Dpr& c) { c.WriteByteToDpr(2, 0x1234, 0xA5, false); },
         "0A 00 34 12 01 00 A5", "0A 20 01 00 34 12 00 00 A5"},
        {"WriteByte interrupt", [](CHost2Dpr& c) { c.WriteByteToDpr(2, 0x1234, 1, true); },
         "2A 00 34 12 01 00 01", "2A 20 01 00 34 12 00 00 01"},
        {"WriteByteBuffer", [&](CHost2Dpr& c) { c.WriteByteBufferToDpr(2, 0x1234, bytes, 3); },
         "0A 00 34 12 03 00 01 02 03", "0A 20 03 00 34 12 00 00 01 02 03"},
        {"WriteWord", [](CHost2Dpr& c) { c.WriteWordToDpr(2, 0x1234, 0xBEEF); },
         "1A 00 34 12 01 00 EF BE", "1A 20 01 00 34 12 00 00 EF BE"},
        {"WriteWordBuffer FIFO", [&](CHost2Dpr& c) { c.WriteWordBufferToDpr(2, 0x1234, words, 2, 0x80); },
         "9A 00 34 12 02 00 22 11 44 33", "9A 20 02 00 34 12 00 00 22 11 44 33"},
        {"WriteDWord", [](CHost2Dpr& c) { c.WriteDWordToDpr(2, 0x1234, 0x11223344); },
         "0A 01 34 12 01 00 44 33 22 11", "0A 21 01 00 34 12 00 00 44 33 22 11"},
        {"WriteDWordBuffer", [&](CHost2Dpr& c) { c.WriteDWordBufferToDpr(2, 0x1234, dwords, 2, 0); },
         "0A 01 34 12 02 00 01 00 00 00 02 00 00 00", "0A 21 02 00 34 12 00 00 01 00 00 00 02 00 00 00"},
        {"ReadByte", [](CHost2Dpr& c) { c.ReadByteFromDpr(2, 0x1234); }, "02 00 34 12 01 00",
         "02 20 01 00 34 12 00 00"},
        {"ReadByteBuffer", [&](CHost2Dpr& c) { c.ReadByteBufferFromDpr(2, 0x1234, byteOut, 4); },
         "02 00 34 12 04 00", "02 20 04 00 34 12 00 00"},
        {"ReadWord", [](CHost2Dpr& c) { c.ReadWordFromDpr(2, 0x1234); }, "12 00 34 12 01 00",
         "12 20 01 00 34 12 00 00"},
        {"ReadWordBuffer EOM clear", [&](CHost2Dpr& c) { c.ReadWordBufferFromDpr(2, 0x1234, wordOut, 3, 0x40); },
         "52 00 34 12 03 00", "52 20 03 00 34 12 00 00"},
        {"ReadWordBuffer FIFO", [&](CHost2Dpr& c) { c.ReadWordBufferFromDpr(2, 0x1234, wordOut, 3, 0x80); },
         "92 00 34 12 03 00", "92 20 03 00 34 12 00 00"},
        {"ReadDWord", [](CHost2Dpr& c) { c.ReadDWordFromDpr(2, 0x1234); }, "02 01 34 12 01 00",
         "02 21 01 00 34 12 00 00"},
        {"ReadDWordBuffer", [&](CHost2Dpr& c) { c.ReadDWordBufferFromDpr(2, 0x1234, dwordOut, 2, 0); },
         "02 01 34 12 02 00", "02 21 02 00 34 12 00 00"},
    };
    for (const Case& c : cases) {
        for (unsigned version : {0u, 1u}) {
            // A new channel per case keeps sent at one message and the write throttle at its
            // start; 256 bytes are enough for each case to go out unsplit.
            ScriptedChannel ch(256, version);
            c.op(ch);
            EXPECT_EQ(ch.GetLastError(), 0) << c.what << " v" << version;
            ASSERT_EQ(ch.sent.size(), 1u) << c.what << " v" << version;
            EXPECT_EQ(ch.sent[0].bytes, Hex(version ? c.v1 : c.v0)) << c.what << " v" << version;
        }
    }
}

TEST_F(EngineTest, ReadsReturnBoxDataInHostOrder) {
    ScriptedChannel ch(256, 1);
    ch.SetWord(1, 0x20, 0xCAFE);
    ch.SetWord(1, 0x22, 0x1234);
    EXPECT_EQ(ch.ReadWordFromDpr(1, 0x20), 0xCAFE);
    // The word at the lower offset becomes the low half: 0xCAFE at 0x20 and 0x1234 at 0x22 read as
    // 0x1234CAFE.
    EXPECT_EQ(ch.ReadDWordFromDpr(1, 0x20), 0x1234CAFEu);
    EXPECT_EQ(ch.ReadByteFromDpr(1, 0x21), 0xCA);
    WORD out[2] = {};
    ch.ReadWordBufferFromDpr(1, 0x20, out, 2, 0);
    EXPECT_EQ(out[0], 0xCAFE);
    EXPECT_EQ(out[1], 0x1234);
    EXPECT_EQ(ch.GetLastError(), 0);
}

// --- Splitting -----------------------------------------------------------------

struct Piece {
    // Elements in one message, in units of the access width; the offset is in bytes.
    unsigned count;
    unsigned offset;
};

void ExpectPieces(const std::vector<Request>& got, const std::vector<Piece>& want, const char* what) {
    // Checked with ASSERT so that the loop cannot index past the end of got; it leaves this
    // helper, not the calling test.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].Count(), want[i].count) << what << " piece " << i;
        EXPECT_EQ(got[i].Offset(), want[i].offset) << what << " piece " << i;
    }
}

TEST_F(EngineTest, LongReadsSplitByMessageSizeAndReadLimits) {
    constexpr unsigned start = 0x100;
    {
        // (1471 - 8) / 2 = 731 words would fit into a message, but word reads stop at 720, which
        // is 1440 bytes. 1000 words become 720 and 280, the second piece 1440 bytes further on.
        ScriptedChannel ch(1471, 1);  // UDP
        std::vector<WORD> out(1000);
        ch.ReadWordBufferFromDpr(3, start, out.data(), 1000, 0);
        EXPECT_EQ(ch.GetLastError(), 0);
        ExpectPieces(ch.sent, {{720, start}, {280, start + 1440}}, "word read");
        // Steps of 111 sample both pieces (666 lies in the first, 777 in the second) and end
        // exactly on the last word, 999.
        for (unsigned i = 0; i < 1000; i += 111) {
            const unsigned at = start + 2 * i;
            EXPECT_EQ(out[i], ScriptedChannel::Pattern(3, at) | (ScriptedChannel::Pattern(3, at + 1) << 8)) << i;
        }
    }
    {
        ScriptedChannel ch(1471, 1);
        std::vector<WORD> out(1000);
        ch.ReadWordBufferFromDpr(3, start, out.data(), 1000, 0x80);
        // FIFO word reads have a lower limit of 596, so 1000 = 596 + 404. Both pieces keep the
        // same offset, since a FIFO is read at one address.
        ExpectPieces(ch.sent, {{596, start}, {404, start}}, "FIFO word read");
        EXPECT_EQ(ch.sent[1].Cmd() & 0x80, 0x80);
    }
    {
        // Here the message size is the limit: (256 - 6) / 4 gives 62 dwords, and 62 * 4 = 248 is
        // where the second piece starts.
        ScriptedChannel ch(256, 0);  // USB 2
        std::vector<DWORD> out(100);
        ch.ReadDWordBufferFromDpr(3, start, out.data(), 100, 0);
        ExpectPieces(ch.sent, {{62, start}, {38, start + 248}}, "dword read");
    }
    {
        ScriptedChannel ch(1471, 1);
        std::vector<DWORD> out(400);
        ch.ReadDWordBufferFromDpr(3, start, out.data(), 400, 0);
        // 365 dwords would fit, yet the pieces stop at 360: the same 1440 bytes as for words.
        ExpectPieces(ch.sent, {{360, start}, {40, start + 1440}}, "dword read limit");
    }
    {
        // A count of zero sends nothing and is no error, even with a null buffer.
        ScriptedChannel ch(1471, 1);
        ch.ReadWordBufferFromDpr(3, start, nullptr, 0, 0);
        EXPECT_TRUE(ch.sent.empty());
    }
}

TEST_F(EngineTest, LongWriteSplitsWithSyncReadAfterEachMessage) {
    ScriptedChannel ch(1471, 1);
    std::vector<WORD> data(1000);
    // The values differ from word to word, so a piece written to the wrong place or from the wrong
    // part of the buffer shows up in memory.
    for (unsigned i = 0; i < data.size(); ++i) data[i] = static_cast<WORD>(0x8000 + i);
    ch.WriteWordBufferToDpr(2, 0x40, data.data(), 1000, 0);
    EXPECT_EQ(ch.GetLastError(), 0);
    ASSERT_EQ(ch.sent.size(), 4u);
    // Writes fill the message: 731 words take 1462 bytes, and 269 are left. Messages 0 and 2 are
    // the writes, 1 and 3 the reads after them.
    ExpectPieces({ch.sent[0], ch.sent[2]}, {{731, 0x40}, {269, 0x40 + 1462}}, "word write");
    for (size_t i : {1u, 3u}) {
        // 0x2012 is the version 1 mark 0x2000, the word flag 0x10 and module 2. Writes get no
        // reply, so it takes a read to learn that the box has got that far.
        EXPECT_EQ(ch.sent[i].Cmd(), 0x2012) << "sync read is a word read of module 2";
        EXPECT_EQ(ch.sent[i].Offset(), 0u);
        EXPECT_EQ(ch.sent[i].Count(), 1);
    }
    EXPECT_EQ(ch.Mem(2, 0x40 + 2 * 999), 0xE7);  // 0x8000 + 999 = 0x83E7, low byte
    EXPECT_EQ(ch.Mem(2, 0x40 + 2 * 999 + 1), 0x83);

    ScriptedChannel small(1471, 1);
    // 731 words are the most that fit in one message, so this checks the limit from below.
    small.WriteWordBufferToDpr(2, 0x40, data.data(), 731, 0);
    EXPECT_EQ(small.sent.size(), 1u) << "an unsplit write has no sync read";
}

TEST_F(EngineTest, FailedSendStopsBufferWrite) {
    ScriptedChannel ch(256, 0);
    // At 250 bytes per message 600 bytes need three, so stopping at the failed second one leaves
    // the third unsent.
    std::vector<BYTE> data(600, 0x5A);
    ch.sendErrors = {0, 0, -3275};  // first message, its sync read, then the second message fails
    ch.WriteByteBufferToDpr(1, 0, data.data(), 600);
    EXPECT_EQ(ch.GetLastError(), -3275);
    // The failed message counts, since a send is recorded before its error is looked up. Writes
    // are not resent, unlike reads.
    EXPECT_EQ(ch.Writes().size(), 2u);
}

// --- Write throttle --------------------------------------------------------------

TEST_F(EngineTest, ThrottleReadsBeforeEleventhWriteButNotOnInterruptChannel) {
    ScriptedChannel data(256, 0);
    for (int i = 0; i < 22; ++i) data.WriteWordToDpr(3, 0x10, static_cast<WORD>(i));
    // 22 writes and two inserted reads. Ten writes go out before the first read. The write that
    // caused it is not counted in the new run, so eleven lie between the two reads, at positions
    // 10 and 22.
    ASSERT_EQ(data.sent.size(), 24u);
    std::vector<size_t> readAt;
    for (size_t i = 0; i < data.sent.size(); ++i)
        if (!data.sent[i].IsWrite()) readAt.push_back(i);
    EXPECT_EQ(readAt, (std::vector<size_t>{10, 22}));
    // The inserted read is a word read (0x10) of the same module, 3, at its offset 0.
    EXPECT_EQ(data.sent[10].Cmd(), 0x13);
    EXPECT_EQ(data.sent[10].Offset(), 0u);

    data.ReadByteFromDpr(3, 0);  // any read restarts the run
    EXPECT_EQ(data.ThrottleCounter(), 0);

    ScriptedChannel interrupt(256, 0);
    // On an interrupt channel the throttle is off: 22 writes and the one explicit read make 23
    // messages, each with the interrupt bit in its command.
    interrupt.SetInterruptState(true);
    for (int i = 0; i < 22; ++i) interrupt.WriteWordToDpr(3, 0x10, 0);
    interrupt.ReadWordFromDpr(3, 0);
    ASSERT_EQ(interrupt.sent.size(), 23u);
    for (const Request& r : interrupt.sent) EXPECT_EQ(r.Cmd() & DPR_CMD_INTERRUPT, DPR_CMD_INTERRUPT);
    EXPECT_EQ(interrupt.Reads().size(), 1u);
}

// --- Replies, retries, errors -------------------------------------------------------

TEST_F(EngineTest, StaleReplyIsDroppedAndTheRealOneAccepted) {
    ScriptedChannel ch(256, 1);
    ch.SetWord(0, 8, 0x4321);
    // The first reply read gets the altered header; the script is then empty, so the second gets
    // the real reply, with no resend.
    ch.replies = {ScriptedChannel::Reply::Stale};
    EXPECT_EQ(ch.ReadWordFromDpr(0, 8), 0x4321);
    EXPECT_EQ(ch.GetLastError(), 0);
    EXPECT_EQ(ch.sent.size(), 1u);
    EXPECT_EQ(ch.replyReads, 2);
}

TEST_F(EngineTest, LostReplyRecoveredByResendOfTheSameBytes) {
    iniOptions.option_MsgHeader_DebugByte = -1;  // the resend must keep its debug byte
    ScriptedChannel ch(256, 1);
    ch.SetWord(1, 2, 0x0BAD);
    ch.replies.assign(1, ScriptedChannel::Reply::Lost);  // reply gone; the other 9 reads time out
    EXPECT_EQ(ch.ReadWordFromDpr(1, 2), 0x0BAD);
    EXPECT_EQ(ch.GetLastError(), 0);
    ASSERT_EQ(ch.sent.size(), 2u);
    // The debug byte is a running counter here, so equal bytes show that a resend does not build a
    // new header.
    EXPECT_EQ(ch.sent[0].bytes, ch.sent[1].bytes);
    // Ten reads for the first send, one for the second.
    EXPECT_EQ(ch.replyReads, 11);
}

// What was received before a request went out is never its reply; a resend
// must not drop the reply of its own first send, which may still come.
TEST_F(EngineTest, StaleInputIsDiscardedOnceBeforeEachRequestNotBeforeResends) {
    ScriptedChannel ch(256, 1);
    ch.SetWord(1, 2, 0x0BAD);
    ch.replies.assign(1, ScriptedChannel::Reply::Lost);
    EXPECT_EQ(ch.ReadWordFromDpr(1, 2), 0x0BAD);
    ASSERT_EQ(ch.sent.size(), 2u);
    EXPECT_EQ(ch.discards, 1);

    // A version 1 message of 256 bytes holds 124 words, so 200 words take two requests, each with
    // its own discard: 1 + 2 = 3.
    WORD out[200];
    ch.ReadWordBufferFromDpr(1, 0, out, 200, 0);  // two requests of a split read
    EXPECT_EQ(ch.discards, 3);
    // Five writes stay below the throttle, whose inserted read would add a discard of its own.
    for (int i = 0; i < 5; ++i) ch.WriteWordToDpr(1, 0x10, 0);  // writes get no reply
    EXPECT_EQ(ch.discards, 3);
}

TEST_F(EngineTest, DeadOrGarblingBoxEndsAfterFiveSendsOfTenReads) {
    struct Case {
        const char* what;
        ScriptedChannel::Reply reply;
        int error;
    };
    const Case cases[] = {{"silent box", ScriptedChannel::Reply::Lost, kTimeout},
                          {"endless stale replies", ScriptedChannel::Reply::Stale, -3234}};
    for (const Case& c : cases) {
        ScriptedChannel ch(256, 0);
        // Five sends of ten reads use up exactly 50 entries, so the script must be filled again
        // before the next access.
        ch.replies.assign(50, c.reply);
        WORD out[4] = {0x1111, 0x1111, 0x1111, 0x1111};
        ch.ReadWordBufferFromDpr(1, 0, out, 4, 0);
        // The last error tells the cases apart: a box that never answers ends in the transport's
        // timeout, one whose headers never match in -3234.
        EXPECT_EQ(ch.GetLastError(), c.error) << c.what;
        EXPECT_EQ(ch.sent.size(), 5u) << c.what;
        EXPECT_EQ(ch.replyReads, 50) << c.what;
        EXPECT_EQ(out[0], 0x1111) << c.what << ": caller's buffer untouched";

        ch.replies.assign(50, c.reply);
        // An access that returns its value answers 0 on failure, which can also be real data, so
        // GetLastError has to be asked.
        EXPECT_EQ(ch.ReadDWordFromDpr(1, 0), 0u) << c.what;
        EXPECT_EQ(ch.GetLastError(), c.error) << c.what;
    }
}

TEST_F(EngineTest, QueuedInputIsDiscardedOnceBeforeEachReadRequest) {
    const struct {
        const char* what;
        std::function<void(ScriptedChannel&)> access;
        int discards;
    } cases[] = {
        {"read whose reply is lost: the resend keeps what came since",
         [](ScriptedChannel& c) {
             c.replies.assign(1, ScriptedChannel::Reply::Lost);
             c.ReadWordFromDpr(1, 2);
         },
         1},
        {"read split into 9 requests", [](ScriptedChannel& c) {
             std::vector<WORD> out(1000);
             // 124 words per request: eight requests carry 992, and a ninth the last 8.
             c.ReadWordBufferFromDpr(1, 0, out.data(), 1000, 0);
         }, 9},
        {"write: nothing answers it", [](ScriptedChannel& c) { c.WriteWordToDpr(1, 0, 5); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedChannel ch(256, 1);
        c.access(ch);
        EXPECT_EQ(ch.GetLastError(), 0);
        EXPECT_EQ(ch.discards, c.discards);
    }

    // A failing discard ends the read at once with that error: the request is not sent, and the
    // value returned is 0.
    ScriptedChannel failing(256, 1);
    failing.discardResult = -3278;
    EXPECT_EQ(failing.ReadWordFromDpr(1, 2), 0);
    EXPECT_EQ(failing.GetLastError(), -3278);
    EXPECT_TRUE(failing.sent.empty());
}

TEST_F(EngineTest, OffsetsBeyondTheHeaderAreRefusedWithoutSending) {
    // Version 0 has 16 bits for the offset, version 1 has 24, and the last byte of the transfer
    // must lie within them. A word at 0xFFFF would end at 0x10000 and is refused. 200 words from
    // 0xFF00 are refused as a whole, although a first piece of 125 words would still fit, so no
    // partial transfer goes out.
    const struct {
        unsigned version;
        unsigned offset;
        unsigned words;
        WORD flags;
        bool refused;
    } cases[] = {
        {0, 0xFFFE, 1, 0, false}, {0, 0xFFFF, 1, 0, true},   {0, 0x10000, 1, 0, true},
        {0, 0xFF00, 200, 0, true}, {0, 0xFFFE, 200, 0x80, false},  // FIFO: one offset for all
        {1, 0xFFFFFE, 1, 0, false}, {1, 0x1000100, 1, 0, true}, {1, 0xFFFF00, 200, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "V" << c.version << " offset 0x" << std::hex << c.offset << " x" << std::dec
                                        << c.words);
        ScriptedChannel ch(256, c.version);
        std::vector<WORD> buf(c.words, 0x1111);
        ch.ReadWordBufferFromDpr(2, c.offset, buf.data(), c.words, c.flags);
        EXPECT_EQ(ch.GetLastError(), c.refused ? -3100 : 0);
        EXPECT_EQ(ch.sent.empty(), c.refused);
        if (c.refused) {
            EXPECT_EQ(buf[0], 0x1111);
        }
        // The same limits must hold for writes, where a wrapped offset would overwrite other
        // memory of the module.
        ScriptedChannel writes(256, c.version);
        writes.WriteWordBufferToDpr(2, c.offset, buf.data(), c.words, c.flags);
        EXPECT_EQ(writes.GetLastError(), c.refused ? -3100 : 0);
        EXPECT_EQ(writes.sent.empty(), c.refused);
    }
}

TEST_F(EngineTest, FailedSendsAreRetriedToo) {
    ScriptedChannel ch(256, 0);
    // The first two sends fail and the third gets through, so one read leaves three messages in
    // sent.
    ch.sendErrors = {-3275, -3275};
    ch.SetWord(1, 0, 0x77);
    EXPECT_EQ(ch.ReadWordFromDpr(1, 0), 0x77);
    EXPECT_EQ(ch.GetLastError(), 0);
    EXPECT_EQ(ch.sent.size(), 3u);
}

TEST_F(EngineTest, NotReadyAndBadModuleAreRefusedWithoutSending) {
    // Each access of the engine, with the module left open, so that the same list serves both
    // refusals. Accesses that return a value must also return 0 when refused.
    const std::function<void(CHost2Dpr&, WORD)> ops[] = {
        [](CHost2Dpr& c, WORD m) { c.WriteByteToDpr(m, 0, 1, false); },
        [](CHost2Dpr& c, WORD m) { BYTE b = 1; c.WriteByteBufferToDpr(m, 0, &b, 1); },
        [](CHost2Dpr& c, WORD m) { c.WriteWordToDpr(m, 0, 1); },
        [](CHost2Dpr& c, WORD m) { WORD w = 1; c.WriteWordBufferToDpr(m, 0, &w, 1, 0); },
        [](CHost2Dpr& c, WORD m) { c.WriteDWordToDpr(m, 0, 1); },
        [](CHost2Dpr& c, WORD m) { DWORD d = 1; c.WriteDWordBufferToDpr(m, 0, &d, 1, 0); },
        [](CHost2Dpr& c, WORD m) { EXPECT_EQ(c.ReadByteFromDpr(m, 0), 0); },
        [](CHost2Dpr& c, WORD m) { BYTE b; c.ReadByteBufferFromDpr(m, 0, &b, 1); },
        [](CHost2Dpr& c, WORD m) { EXPECT_EQ(c.ReadWordFromDpr(m, 0), 0); },
        [](CHost2Dpr& c, WORD m) { WORD w; c.ReadWordBufferFromDpr(m, 0, &w, 1, 0); },
        [](CHost2Dpr& c, WORD m) { EXPECT_EQ(c.ReadDWordFromDpr(m, 0), 0u); },
        [](CHost2Dpr& c, WORD m) { DWORD d; c.ReadDWordBufferFromDpr(m, 0, &d, 1, 0); },
    };
    for (size_t i = 0; i < sizeof ops / sizeof ops[0]; ++i) {
        // A new channel for each operation, so that an error left by the one before cannot pass
        // for this one's.
        ScriptedChannel closed(256, 0, false);
        EXPECT_TRUE(!closed);
        ops[i](closed, 1);
        EXPECT_EQ(closed.GetLastError(), -3231) << "operation " << i;
        EXPECT_TRUE(closed.sent.empty()) << "operation " << i;

        ScriptedChannel open(256, 0);
        ops[i](open, 8);  // module 8 would read as module 0 with the write bit set
        EXPECT_EQ(open.GetLastError(), -3100) << "operation " << i;
        EXPECT_TRUE(open.sent.empty()) << "operation " << i;
    }
}

// --- Interrupts ----------------------------------------------------------------------

TEST_F(EngineTest, InterruptCountIsLittleEndian) {
    ScriptedChannel ch(256, 1);
    // Two counts side by side, low byte first: 5 at 0x40 and 0x01020304 at 0x44. The second has
    // four different bytes, so a wrong byte order cannot go unseen.
    const BYTE count[] = {0x05, 0x00, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01};
    for (unsigned i = 0; i < 8; ++i) ch.Mem(1, 0x40 + i) = count[i];
    unsigned value = 0;
    ch.Get_Module_Interrupt_Count(1, 0x40, &value);
    EXPECT_EQ(value, 5u);
    ch.Get_Module_Interrupt_Count(1, 0x44, &value);
    EXPECT_EQ(value, 0x01020304u);
    // The count is fetched as four single bytes in one request: no word or dword flag, count 4,
    // offset 0x44.
    EXPECT_EQ(ch.sent.back().bytes, Hex("01 20 04 00 44 00 00 00"));

    ch.replies.assign(50, ScriptedChannel::Reply::Lost);
    // On failure the caller's variable keeps its value; the error is what tells that it is no
    // count.
    value = 99;
    ch.Get_Module_Interrupt_Count(1, 0x40, &value);
    EXPECT_EQ(ch.GetLastError(), kTimeout);
    EXPECT_EQ(value, 99u);
}

TEST_F(EngineTest, InterruptHeaderCheckIgnoresDebugByteAndLeavesCounterAlone) {
    iniOptions.option_MsgHeader_DebugByte = -1;
    ScriptedChannel ch(1471, 1);
    ch.SetInterruptState(true);
    int err = 1;
    // The expected header is the arming request without its write bit: 0x22 is module 2 with the
    // interrupt bit 0x20, where the arming write sends 0x2A. Byte 7, 0xC3 here, must not matter.
    ch.interruptMessage = Hex("22 20 01 00 34 01 00 C3 07");  // module 2, offset 0x134, box's own debug byte
    ch.Wait_For_Module_Interrupt(2, 0x134, 50, &err);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(ch.sent.size(), 1u);
    EXPECT_EQ(ch.sent[0].bytes[0], 0x2A) << "arming write m | 0x28";
    // Kept to compare with the next arming write: had checking the received header taken a counter
    // value, the difference would be more than one.
    const BYTE armingDebug = ch.sent[0].bytes[7];

    ch.interruptMessage = Hex("22 20 02 00 34 01 00 00 01");  // count 2
    ch.Wait_For_Module_Interrupt(2, 0x134, 50, &err);
    EXPECT_EQ(err, -3304);
    EXPECT_EQ(ch.sent[1].bytes[7], static_cast<BYTE>(armingDebug + 1)) << "only requests take counter values";

    // The message before was used up although it was refused, so this wait finds none.
    ch.Wait_For_Module_Interrupt(2, 0x134, 50, &err);
    EXPECT_EQ(err, -1038);

    // Each differs from the expected header in one field, the module or the offset, so both fields
    // are shown to be compared.
    const BYTE otherModule[] = {0x23, 0x20, 0x01, 0x00, 0x34, 0x01, 0x00, 0x00};
    const BYTE otherOffset[] = {0x22, 0x20, 0x01, 0x00, 0x36, 0x01, 0x00, 0x00};
    EXPECT_FALSE(ch.ExpectedInterrupt(otherModule, 2, 0x134));
    EXPECT_FALSE(ch.ExpectedInterrupt(otherOffset, 2, 0x134));

    ScriptedChannel v0(256, 0);
    const BYTE v0Message[] = {0x22, 0x00, 0x34, 0x01, 0x01, 0x00};
    EXPECT_TRUE(v0.ExpectedInterrupt(v0Message, 2, 0x134));
    // In version 0 the last byte is the high byte of the count, not a debug byte, so a 1 there
    // makes the count 0x0101 and the header wrong.
    const BYTE v0Wrong[] = {0x22, 0x00, 0x34, 0x01, 0x01, 0x01};
    EXPECT_FALSE(v0.ExpectedInterrupt(v0Wrong, 2, 0x134));
}

// --- Header-version negotiation ------------------------------------------------------

TEST_F(EngineTest, HeaderVersionNegotiation) {
    struct Case {
        const char* what;
        DWORD commOptions;
        WORD boardType;
        int override;
        bool commUnreadable;
        bool boardUnreadable;
        // The version settled on, or a negative error; recorded is what the channel reports
        // afterwards. They differ for 7, which is recorded but refused, with the six-byte header
        // kept.
        int result;
        unsigned recorded;
        int headerSize;
    };
    // The box's offer comes first, then the board types that force version 0, then the override,
    // which therefore wins over both. A CommOptions read without reply counts as 0 and the
    // negotiation goes on; a board type without reply ends it with the timeout.
    const Case cases[] = {
        {"box offers V1", 0x0003, 0x5505, -1, false, false, 1, 1, 8},
        {"box offers V0", 0x0000, 0x5505, -1, false, false, 0, 0, 6},
        {"VHL-RIMO forced to V0", 0x0003, 0x5502, -1, false, false, 0, 0, 6},
        {"VHL-USB forced to V0", 0x0001, 0x5507, -1, false, false, 0, 0, 6},
        {"versions 2-6 are 1", 0x0004, 0x5505, -1, false, false, 1, 1, 8},
        {"high CommOptions bits ignored", 0x12340000, 0x5505, -1, false, false, 0, 0, 6},
        {"version 7 is refused", 0x0007, 0x5505, -1, false, false, -3100, 7, 6},
        {"override 0 wins", 0x0001, 0x5505, 0, false, false, 0, 0, 6},
        {"override 1 after the board clear", 0x0000, 0x5502, 1, false, false, 1, 1, 8},
        {"override 7", 0x0001, 0x5505, 7, false, false, -3100, 7, 6},
        {"CommOptions unreadable counts as 0", 0x0001, 0x5505, -1, true, false, 0, 0, 6},
        {"board type unreadable", 0x0001, 0x5505, -1, false, true, kTimeout, 0, 6},
    };
    for (const Case& c : cases) {
        iniOptions.option_MsgHeader_VersionOverride = c.override;
        // The channel starts with version 0, since the box's version is not known before these
        // reads.
        ScriptedChannel ch(256, 0);
        // CommOptions is a dword kept as two words, the low half at 260 and the high half at 262.
        // One request of two words from 260 reads both, so making 260 unreadable blocks the whole
        // value.
        ch.SetWord(4, 260, static_cast<WORD>(c.commOptions));
        ch.SetWord(4, 262, static_cast<WORD>(c.commOptions >> 16));
        ch.SetWord(4, 50, c.boardType);
        if (c.commUnreadable) ch.unreadable.insert({4, 260});
        if (c.boardUnreadable) ch.unreadable.insert({4, 50});
        EXPECT_EQ(ch.mSetMessageHeaderVersionFromDataDevice(), c.result) << c.what;
        EXPECT_EQ(ch.GetMsgHeaderVersion(), c.recorded) << c.what;
        EXPECT_EQ(ch.HeaderSize(), c.headerSize) << c.what;
        // Command 0x0014 is a word read of module 4; offset 0x0104 is 260, count 2.
        EXPECT_EQ(ch.sent.front().bytes, Hex("14 00 04 01 02 00")) << c.what << ": CommOptions read";
    }
}

TEST_F(EngineTest, SetMsgHeaderVersionRecordsAndMovesBodies) {
    ScriptedChannel ch(256, 0);
    // A refused version leaves the channel as it was. 7 is accepted and recorded as it is, with
    // the eight-byte header, while 4 is recorded as 1.
    EXPECT_EQ(ch.SetMsgHeaderVersion(8), -3100);
    EXPECT_EQ(ch.GetMsgHeaderVersion(), 0u);
    EXPECT_EQ(ch.SetMsgHeaderVersion(7), 0);
    EXPECT_EQ(ch.GetMsgHeaderVersion(), 7u);
    EXPECT_EQ(ch.HeaderSize(), 8);
    ch.WriteWordToDpr(1, 2, 0xABCD);
    // The body starts at byte 8 instead of 6: the message buffer has to follow the header size
    // when the version changes.
    EXPECT_EQ(ch.sent.back().bytes, Hex("19 20 01 00 02 00 00 00 CD AB"));
    EXPECT_EQ(ch.SetMsgHeaderVersion(4), 0);
    EXPECT_EQ(ch.GetMsgHeaderVersion(), 1u);
}

// --- Logs and hex texts ----------------------------------------------------------------

TEST_F(EngineTest, ErrorLogOffUntilNamedThenFileGetsEntries) {
    ScriptedChannel ch(256, 0);
    ch.EnableErrorLog("");
    EXPECT_FALSE(ch.LoggerEnabled());
    // Dropped for good: the end of the test checks that it does not turn up in the file opened
    // later.
    ch.AddToLog("nothing %d", 1);

    ch.EnableErrorLog("chan.log");
    ASSERT_TRUE(ch.LoggerEnabled());
    // The eleventh write triggers the throttle's read, which is logged. The lost replies are
    // scripted only after this, so they do not hit that read.
    for (int i = 0; i < 11; ++i) ch.WriteByteToDpr(5, 0, 0, false);
    ch.replies.assign(50, ScriptedChannel::Reply::Lost);
    WORD out[2];
    ch.ReadWordBufferFromDpr(5, 0, out, 2, 0);
    const std::vector<std::string> lines = vhltest::Lines(vhltest::ReadFile("chan.log"));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Beginning Host2Dpr Error Log...");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2],
              "ConsecutiveWriteCounter = 11, hence Prep2Write is inserting a extra read (module 5, offset: 0x0000)");
    auto has = [&lines](const std::string& s) { return std::find(lines.begin(), lines.end(), s) != lines.end(); };
    EXPECT_TRUE(has("CHost2Dpr::ReadWordBufferFromDpr: Retry WRITE attempt #5 "));
    EXPECT_TRUE(has("CHost2Dpr::ReadWordBufferFromDpr: Retry attempt #10 "));
    // The first attempt is no retry and leaves no such line while header debugging is off.
    EXPECT_FALSE(has("CHost2Dpr::ReadWordBufferFromDpr: Retry attempt #1 "));
    EXPECT_EQ(lines.back(),
              "CHost2Dpr::ReadWordBufferFromDpr: Exiting after 5 write attempts and 10 read attempts to read");
    for (const std::string& l : lines) EXPECT_EQ(l.find("nothing"), std::string::npos);
}

TEST_F(EngineTest, DebugDumpsOfSingleWordReadAndWrite) {
    // With this option the first attempt is logged too, along with headers as 16-bit words
    // (command, offset, count in version 0) and bodies as hex dumps.
    iniOptions.option_Debug_MsgHeaders = 1;
    ScriptedChannel ch(256, 0);
    ch.EnableErrorLog("debug.log");
    ch.SetWord(2, 0x10, 0xBEEF);
    ch.ReadWordFromDpr(2, 0x10);
    ch.WriteWordToDpr(2, 0x10, 0x1234);
    // A dump row has 16 columns of three characters and one more space: two bytes take 6 of the
    // 49, which leaves 43 spaces.
    const std::vector<std::string> want = {
        "Beginning Host2Dpr Error Log...",
        "",
        "CHost2Dpr::ReadWordFromDpr: Retry WRITE attempt #1 ",
        "CHost2Dpr::ReadWordFromDpr: MsgHeader sent to the device was 0012 0010 0001 ",
        "CHost2Dpr::ReadWordFromDpr: Retry READ attempt #1 ",
        "CHost2Dpr::ReadWordFromDpr: MsgHeader received from the device was 0012 0010 0001 ",
        "CHost2Dpr::ReadWordFromDpr: ReplyMsgHeader MATCHED the RequestMsgHeader",
        "CHost2Dpr::ReadWordFromDpr: Received message body is:",
        "0x0000:  EF BE " + std::string(43, ' '),
        "",
        "CHost2Dpr::WriteWordToDpr: Write-Request MsgHeader sent to the device was 001A 0010 0001 ",
        "CHost2Dpr::WriteWordToDpr: Write-Request message body is:",
        "0x0000:  34 12 " + std::string(43, ' '),
        "",
    };
    EXPECT_EQ(vhltest::Lines(vhltest::ReadFile("debug.log")), want);
}

TEST_F(EngineTest, HexDumpIndexesFromTheBufferStart) {
    ScriptedChannel ch(256, 0);
    ch.EnableErrorLog("dump.log");
    const BYTE bytes[] = {0xAA, 0xBB, 0xCC, 0xDD};
    // The pointer is to the first byte shown, and 0x1E only places it: row 0x0010, column 14,
    // after 14 empty columns of three spaces. Two bytes fill that row, and the other two open row
    // 0x0020.
    ch.HexDumpMem(bytes, 0x1E, 4);
    // A null start is reported in the log instead of being read.
    ch.HexDumpMem(nullptr, 0, 4);
    const std::vector<std::string> lines = vhltest::Lines(vhltest::ReadFile("dump.log"));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2], "0x0010:  " + std::string(42, ' ') + "AA BB  ");
    EXPECT_EQ(lines[3], "0x0020:  CC DD " + std::string(43, ' '));
    EXPECT_EQ(lines[4], "HexDumpMem Error: pMemStart was set to NULL");
}

TEST_F(EngineTest, HexStringsAndTheirLengthLimit) {
    char text[32];
    const BYTE b[] = {0x01, 0xAB};
    const WORD w[] = {0x0102, 0xABCD};
    const DWORD d[] = {0x01020304, 0xDEADBEEF};
    // Each byte takes three characters with its space, plus one terminator: 2 * 3 + 1 = 7. Words
    // take five and dwords nine, hence 11 and 19. One character less gives an empty text, not a
    // shortened one.
    CHost2Dpr::HexByteString(b, 2, text, 7);
    EXPECT_STREQ(text, "01 AB ");
    CHost2Dpr::HexByteString(b, 2, text, 6);
    EXPECT_STREQ(text, "");
    CHost2Dpr::HexWordString(w, 2, text, 11);
    EXPECT_STREQ(text, "0102 ABCD ");
    CHost2Dpr::HexWordString(w, 2, text, 10);
    EXPECT_STREQ(text, "");
    CHost2Dpr::HexDWordString(d, 2, text, 19);
    EXPECT_STREQ(text, "01020304 DEADBEEF ");
    CHost2Dpr::HexDWordString(d, 2, text, 18);
    EXPECT_STREQ(text, "");
}

TEST_F(EngineTest, IdentityTexts) {
    ScriptedChannel ch(256, 0);
    // Filled beforehand so that the empty result proves the call wrote a terminator.
    char info[8] = "xxxxxxx";
    ch.GetLastErrorAdditionalDbgInfo(sizeof info, info);
    EXPECT_STREQ(info, "");
    // Room for nine characters and the terminator, exactly the length of the expected text.
    char err[10];
    ch.GetErrorString(-3100, sizeof err, err);
    EXPECT_STREQ(err, "Something");
}

// --- Channel error log (CLogger) --------------------------------------------------------

TEST(LoggerTest, QueueKeepsOrderAndClears) {
    CLogger log;
    std::string line = "unchanged";
    // An empty queue answers false and leaves the caller's string untouched.
    EXPECT_FALSE(log.GetNextLogEntry(line));
    EXPECT_EQ(line, "unchanged");
    log.AddToLog("one %d", 1);
    log.AddToLog("two %s", "2");
    log.AddToLog("three");
    for (const char* want : {"one 1", "two 2", "three"}) {
        ASSERT_TRUE(log.GetNextLogEntry(line));
        EXPECT_EQ(line, want);
    }
    EXPECT_FALSE(log.GetNextLogEntry(line));
    // Clearing an empty queue must do no harm; the second Clear has an entry to remove.
    log.Clear();
    log.AddToLog("x");
    log.Clear();
    EXPECT_FALSE(log.GetNextLogEntry(line));
}

TEST(LoggerTest, FileGetsCutEntriesFlushedAndTruncatedOnOpen) {
    vhltest::WriteFile("log.txt", "old contents\n");
    CLogger log;
    // The queue and the file are separate targets: with the queue off, entries go to the file
    // alone.
    log.TurnOffInternalLog();
    log.TurnOnLogToFile("log.txt");
    // Longer than one entry may be: 1023 characters are kept, and the line still gets its newline.
    const std::string big(1500, 'x');
    log.AddToLog("%s", big.c_str());
    // The percent sign shows that the prefix is copied as it is and not read as a format; 7 goes
    // to the %d of the message.
    char prefix[] = "100% ";
    log.AddToLogWithPrefix("%d done", prefix, 7);
    EXPECT_EQ(vhltest::ReadFile("log.txt"), std::string(1023, 'x') + "\n100% 7 done\n");  // readable at once
    std::string line;
    EXPECT_FALSE(log.GetNextLogEntry(line)) << "internal log was off";

    log.TurnOffLogToFile();
    // Both targets are off now, so this entry is lost: the first one fetched later is "kept".
    log.AddToLog("after");
    EXPECT_EQ(vhltest::ReadFile("log.txt").find("after"), std::string::npos);
    log.TurnOnInternalLog();
    log.AddToLog("kept");
    ASSERT_TRUE(log.GetNextLogEntry(line));
    EXPECT_EQ(line, "kept");
}

// The channel lock: recursive, and handed over in the order it was asked
// for, so a thread that unlocks and at once locks again in a loop (as a
// thread looping on waits or reads does) lets a waiting thread in.
TEST(ChannelLockTest, IsRecursiveAndHandedToTheThreadWaitingFirst) {
    // Both threads on one processor: the waiting thread cannot run between
    // an unlock and the next lock unless the lock makes the holder wait.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    CCriticalSectionSynchronization lock;
    lock.Lock();
    lock.Lock();  // the holder locks again
    // One unlock for two locks: a recursive lock stays held, which the check of otherHasIt below
    // relies on.
    lock.Unlock();
    std::atomic<bool> otherHasIt{false};
    std::atomic<bool> otherWaits{false};
    std::thread other([&] {
        sched_setaffinity(0, sizeof one, &one);
        // Set just before Lock, as the thread cannot report from inside it; the sleep in the main
        // thread covers the gap.
        otherWaits = true;
        lock.Lock();
        otherHasIt = true;
        lock.Unlock();
    });
    while (!otherWaits) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // queued by now
    EXPECT_FALSE(otherHasIt.load());  // still held once
    // The time limit makes a lock that never lets the other thread in fail the test instead of
    // hanging it.
    const auto start = std::chrono::steady_clock::now();
    int cycles = 0;
    // With a fair lock, the first Lock here queues behind the other thread and returns after that
    // one has set otherHasIt and unlocked, so one cycle is enough. A lock that the holder could
    // simply take again would go round many times.
    while (!otherHasIt && std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
        lock.Unlock();
        lock.Lock();
        ++cycles;
    }
    // Must come before the join: if the loop ran out of time, the other thread is still waiting
    // for this lock.
    lock.Unlock();
    other.join();
    EXPECT_TRUE(otherHasIt.load());
    EXPECT_LE(cycles, 2);
    // Ends the pinning so that later tests in this process can use other processors again; the
    // kernel ignores bits of processors that do not exist.
    cpu_set_t all;
    CPU_ZERO(&all);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &all);
    sched_setaffinity(0, sizeof all, &all);
}

}  // namespace
