// Device-memory access functions: the local path, the access-log lines, the
// remote path through a channel, the FIFO probe and the one-shot accesses.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "Bridge2DeviceRawMemory.h"
#include "FakeBoxChannel.h"
#include "IniOptions.h"
#include "TestSupport.h"

namespace {

// The access functions take addresses as integers. With slot -1 or a local slot that integer is a
// real pointer into the test's own memory, so the buffer has to outlive the call.
DWORD_PTR Addr(const void* p) { return reinterpret_cast<DWORD_PTR>(p); }

// The line with every running-time prefix
// "Runningtime (sec): %10.6f (delta (ms) = %8.3f): " replaced by "|".
std::string MarkPrefixes(std::string line) {
    // Example: "Runningtime (sec):   0.001234 (delta (ms) =    0.012): b2drm" becomes "|b2drm".
    // One line can hold several prefixes, because a read logs its value as a second entry on the
    // same line. The loop therefore restarts the search after each replacement, and it ends
    // because "|" can't match the head again.
    const std::string head = "Runningtime (sec): ";
    const std::string middle = " (delta (ms) = ";
    for (size_t at; (at = line.find(head)) != std::string::npos;) {
        const size_t mid = line.find(middle, at);
        const size_t end = line.find("): ", mid);
        // The time must be exactly 10 characters wide and the delta exactly 8, as the two formats
        // give for ordinary values. With another width, or with a part missing (find then gives
        // npos), the line comes back with its prefix, so the caller's comparison fails and shows
        // the raw text.
        if (mid != at + head.size() + 10 || end != mid + middle.size() + 8) return line;
        // The 3 added to end covers the closing "): ", so the text after the mark starts with the
        // message itself.
        line.replace(at, end + 3 - at, "|");
    }
    return line;
}

// The log name is relative, so the file is looked up in the working directory. Several tests call
// this while the log is still open, which means that entries must have reached the file by the
// time the access function returns.
std::vector<std::string> LogLines() {
    std::vector<std::string> lines = vhltest::Lines(vhltest::ReadFile("Bridge2DeviceRawMemory.log"));
    for (std::string& line : lines) line = MarkPrefixes(line);
    return lines;
}

// The option is set before the start call, so that the call with slot -1 finds the always-on mode
// requested. Neither the option nor the open log is undone here.
void StartAlwaysOnLog() {
    iniOptions.option_Debug_AlwaysOn = 1;
    b2drmStartDebug(-1);
}

}  // namespace

TEST(LocalAccess, SlotMinusOneAccessesTheAddressItself) {
    alignas(8) BYTE memory[16] = {};
    b2drmWriteByteToDpr(Addr(memory + 1), 0x5A, "b", -1);
    b2drmWriteWordToDpr(Addr(memory + 2), 0xBEEF, "w", -1);
    b2drmWriteDWordToDpr(Addr(memory + 4), 0x12345678, "d", -1);
    // The byte in front of the written one stays 0, so the byte write touched its own address and
    // nothing before it.
    EXPECT_EQ(memory[0], 0);
    EXPECT_EQ(memory[1], 0x5A);
    WORD w;
    DWORD d;
    // The values are copied out with memcpy, because reading a BYTE array through a WORD or DWORD
    // pointer would break the aliasing rules.
    std::memcpy(&w, memory + 2, 2);
    std::memcpy(&d, memory + 4, 4);
    EXPECT_EQ(w, 0xBEEF);
    EXPECT_EQ(d, 0x12345678u);
    EXPECT_EQ(b2drmReadByteFromDpr(Addr(memory + 1), "b", -1), 0x5A);
    EXPECT_EQ(b2drmReadWordFromDpr(Addr(memory + 2), "w", -1), 0xBEEF);
    EXPECT_EQ(b2drmReadDWordFromDpr(Addr(memory + 4), "d", -1), 0x12345678u);

    // Three words take bytes 8 to 13 of the 16-byte array, clear of the single values written
    // above.
    WORD words[3] = {1, 2, 3};
    b2drmWriteWordBufferToDpr(Addr(memory + 8), words, 3, "wb", -1);
    WORD back[3] = {};
    b2drmReadWordBufferFromDpr(Addr(memory + 8), back, 3, "wb", -1);
    EXPECT_EQ(0, std::memcmp(words, back, sizeof words));
    // With the log off nothing is formatted: no access log, and no running-time
    // prefix that would start the timing log.
    EXPECT_FALSE(vhltest::FileExists("Bridge2DeviceRawMemory.log"));
    EXPECT_FALSE(vhltest::FileExists("RimoTiming.log"));
}

// A local slot with base B: the access is made at the address; B only
// changes the offset that the log shows.
// Module offsets come from callers: odd addresses must work (and stay
// defined behaviour, which the sanitizer build checks).
TEST(LocalAccess, WordsAndDoubleWordsAtOddAddresses) {
    // The 8-byte alignment guarantees that memory + 1, + 3 and + 5 really are odd addresses.
    // Without it the array could start anywhere and the test might check even ones.
    alignas(8) BYTE memory[16] = {};
    b2drmWriteWordToDpr(Addr(memory + 1), 0xBEEF, "w", -1);
    b2drmWriteDWordToDpr(Addr(memory + 5), 0x12345678, "d", -1);
    // Little-endian layout: 0xBEEF at offset 1 gives EF BE, and 0x12345678 at offset 5 gives 78 56
    // 34 12. The zeros at 0, 3, 4 and 9 show that neither write spilled over its ends.
    const BYTE expected[10] = {0, 0xEF, 0xBE, 0, 0, 0x78, 0x56, 0x34, 0x12, 0};
    EXPECT_EQ(0, std::memcmp(memory, expected, sizeof expected));
    EXPECT_EQ(b2drmReadWordFromDpr(Addr(memory + 1), "w", -1), 0xBEEF);
    EXPECT_EQ(b2drmReadDWordFromDpr(Addr(memory + 5), "d", -1), 0x12345678u);
    DWORD dwords[2] = {0x01020304, 0x05060708};
    b2drmWriteDWordBufferToDpr(Addr(memory + 3), dwords, 2, "db", -1);
    DWORD back[2] = {};
    b2drmReadDWordBufferFromDpr(Addr(memory + 3), back, 2, "db", -1);
    EXPECT_EQ(0, std::memcmp(dwords, back, sizeof dwords));
}

// Makes each kind of access on a local slot and then compares the complete log. The base is set
// before the first access, because the logged offset is the address minus the base: memory + 4
// shows as 4.
TEST(LocalAccess, LocalSlotWithBaseLogsOffsetFromBase) {
    alignas(8) BYTE memory[32] = {};
    const int slot = 10;
    ASSERT_EQ(0, b2drmInitNonRemoteAccessToDevice(1, 2, slot));
    b2drmSetBaseAddress(Addr(memory), slot);
    StartAlwaysOnLog();

    b2drmWriteWordToDpr(Addr(memory + 4), 0x1234, "ctrl", slot);
    EXPECT_EQ(b2drmReadWordFromDpr(Addr(memory + 4), "ctrl", slot), 0x1234);
    b2drmWriteByteToDpr(Addr(memory + 6), 200, "flag", slot);
    EXPECT_EQ(b2drmReadByteFromDpr(Addr(memory + 6), "flag", slot), 200);
    b2drmWriteDWordToDpr(Addr(memory + 8), 0xCAFEBABE, "time", slot);
    EXPECT_EQ(b2drmReadDWordFromDpr(Addr(memory + 8), "time", slot), 0xCAFEBABEu);
    // The words 0xAB and 0x1234 lie in memory as AB 00 34 12. The same bytes are then read as one
    // double word, 0x123400AB, and as the three bytes ab, 0 and 34, which ties the three widths to
    // one layout.
    WORD words[2] = {0xAB, 0x1234};
    b2drmWriteWordBufferToDpr(Addr(memory + 16), words, 2, "tbl", slot);
    DWORD dwords[1] = {};
    b2drmReadDWordBufferFromDpr(Addr(memory + 16), dwords, 1, "tbl", slot);
    EXPECT_EQ(dwords[0], 0x123400ABu);
    BYTE bytes[3] = {};
    b2drmReadByteBufferFromDpr(Addr(memory + 16), bytes, 3, "tbl", slot);

    // Looks at the memory directly. A write and a read that both went to the same wrong place
    // would still agree with each other.
    WORD w;
    std::memcpy(&w, memory + 4, 2);
    EXPECT_EQ(w, 0x1234);

    // A single write gives one entry. A single read gives two on one line, the offset before the
    // access and the value after it, hence the second "|". A buffer access gives a header line and
    // a content line, whose hex values have no leading zeros. The whole file is compared, so an
    // extra line fails too.
    const std::vector<std::string> expected = {
        "|b2drm: write Word (ctrl) value[ 4660, 0x1234 ] to offset[ 4, 0x4 ]",
        "|b2drm: read Word (ctrl) offset[ 4, 0x4 ] = value [ |4660, 0x1234 ] ",
        "|b2drm: write Byte (flag) value[ 200, 0xc8 ] to offset[ 6, 0x6 ]",
        "|b2drm: read Byte (flag) offset[ 6, 0x6 ] = value [ |200, 0xc8 ] ",
        "|b2drm: write DWord (time) value[ 3405691582, 0xcafebabe ] to offset[ 8, 0x8 ]",
        "|b2drm: read DWord (time) offset[ 8, 0x8 ] = value [ |3405691582, 0xcafebabe ] ",
        "|b2drm: write (2) words to WORD Buffer [tbl] starts at offset[ 16, 0x10 ]",
        "|           Hex buffer content { ab 1234 }",
        "|b2drm: read (1) DWORDs from DWORD Buffer [tbl] starts at offset[ 16, 0x10 ]",
        "|           Hex buffer content { 123400ab }",
        "|b2drm: read (3) bytes from Byte Buffer [tbl] starts at offset[ 16, 0x10 ]",
        "|           Hex buffer content { ab 0 34 }",
    };
    EXPECT_EQ(LogLines(), expected);
}

// With a count of 0, neither the caller's buffers nor the device memory may change, yet both log
// lines are still written. The sentinels stand in for real buffers and would show a single element
// copied by mistake.
TEST(LocalAccess, CountZeroWritesHeaderAndEmptyContent) {
    WORD sentinel[1] = {0x7777};
    DWORD dsentinel[1] = {0x7777};
    BYTE bsentinel[1] = {0x77};
    WORD memory[1] = {0x1111};
    const DWORD_PTR a = Addr(memory);
    StartAlwaysOnLog();
    b2drmReadWordBufferFromDpr(a, sentinel, 0, "n", -1);
    b2drmReadDWordBufferFromDpr(a, dsentinel, 0, "n", -1);
    b2drmReadByteBufferFromDpr(a, bsentinel, 0, "n", -1);
    b2drmWriteWordBufferToDpr(a, sentinel, 0, "n", -1);
    b2drmWriteDWordBufferToDpr(a, dsentinel, 0, "n", -1);
    b2drmWriteByteBufferToDpr(a, bsentinel, 0, "n", -1);
    EXPECT_EQ(sentinel[0], 0x7777);
    EXPECT_EQ(dsentinel[0], 0x7777u);
    EXPECT_EQ(bsentinel[0], 0x77);
    EXPECT_EQ(memory[0], 0x1111);

    // Slot -1 has no base, so the logged offset is the full address, which differs from run to
    // run. The text is built up to "0x" and the hex digits are left unchecked.
    const std::string at = "] starts at offset[ " + std::to_string(a) + ", 0x";
    const std::vector<std::string> headers = {
        "|b2drm: read (0) WORDs from WORD Buffer [n",   "|b2drm: read (0) DWORDs from DWORD Buffer [n",
        "|b2drm: read (0) bytes from Byte Buffer [n",   "|b2drm: write (0) words to WORD Buffer [n",
        "|b2drm: write (0) dwords to DWORD Buffer [n",  "|b2drm: write (0) bytes to Byte Buffer [n",
    };
    const std::vector<std::string> lines = LogLines();
    // Six calls with two lines each make 12. This has to be an ASSERT, since the loop below
    // indexes the lines in pairs.
    ASSERT_EQ(lines.size(), 2 * headers.size());
    for (size_t i = 0; i < headers.size(); ++i) {
        // rfind with position 0 can match only at the start of the line, so this is a prefix test.
        EXPECT_EQ(lines[2 * i].rfind(headers[i] + at, 0), 0u) << lines[2 * i];
        EXPECT_EQ(lines[2 * i + 1], "|           Hex buffer content { }");
    }
}

// The combined read and clear is refused on a local slot: the buffer keeps A and B. The content
// line is logged all the same and shows what the caller's buffer already held, so "{ a b }" isn't
// data from the device.
TEST(LocalAccess, EomClearOnLocalSlotLeavesBufferAndLogsError) {
    WORD memory[2] = {0x1111, 0x2222};
    WORD buffer[2] = {0xA, 0xB};
    ASSERT_EQ(0, b2drmInitNonRemoteAccessToDevice(1, 0, 20));
    b2drmSetBaseAddress(Addr(memory), 20);
    StartAlwaysOnLog();
    b2drmReadWordBufferFromDpr_AndClearEOMStatus(Addr(memory), buffer, 2, "rx", 20);
    EXPECT_EQ(buffer[0], 0xA);
    EXPECT_EQ(buffer[1], 0xB);
    const std::vector<std::string> expected = {
        "|b2drm: read & ClearEOMStatus (2) WORDs from WORD Buffer [rx] starts at offset[ 0, 0x0 ]",
        "|b2drm: read & ClearEOMStatus Error: 'Message-Read with EOM-Clear' not supported in local "
        "Vhl-Tarn Family devices [eEomClearNotSupported]",
        "|           Hex buffer content { a b }",
    };
    EXPECT_EQ(LogLines(), expected);
}

// Every element of a FIFO transfer goes to the same address. Reading three words from a cell that
// holds 7 gives 7 7 7, and writing 1, 2, 3 leaves 3 there. The neighbouring word keeps 0x5555,
// which an advancing address would overwrite.
TEST(LocalAccess, FifoMembersUseOneAddress) {
    WORD memory[2] = {7, 0x5555};
    WORD in[3] = {};
    WORD out[3] = {1, 2, 3};
    // Starts at 99, and is set to it again before the write, so that a 0 afterwards must have been
    // stored by the call.
    int status = 99;
    ASSERT_EQ(0, b2drmInitNonRemoteAccessToDevice(1, 0, 21));
    b2drmSetBaseAddress(Addr(memory), 21);
    StartAlwaysOnLog();
    b2drmReadWordFifoFromDpr(Addr(memory), in, 3, "fifo", 21, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(in[0], 7);
    EXPECT_EQ(in[2], 7);
    status = 99;
    b2drmWriteWordFifoToDpr(Addr(memory), out, 3, "fifo", 21, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(memory[0], 3);
    EXPECT_EQ(memory[1], 0x5555);
    const std::vector<std::string> expected = {
        "|b2drm: read (3) WORDs from FIFO [fifo] at offset[ 0, 0x0 ]",
        "|           Hex FIFO content { 7 7 7 }",
        "|b2drm: write (3) WORDs to FIFO [fifo] at offset[ 0, 0x0 ]",
        "|           Hex FIFO content { 1 2 3 }",
    };
    EXPECT_EQ(LogLines(), expected);
}

// Tries the first index past the table and -2, the value just below the special slot -1. Such a
// write is dropped and a plain read returns 0. The FIFO read has a status to report through: it
// gives -3240 and leaves the buffer alone.
TEST(LocalAccess, SlotOutsideTableMakesNoAccess) {
    WORD memory[1] = {0x4321};
    for (int slot : {NUM_REMOTE_DEVICES, -2}) {
        b2drmWriteWordToDpr(Addr(memory), 1, "x", slot);
        EXPECT_EQ(memory[0], 0x4321);
        EXPECT_EQ(b2drmReadWordFromDpr(Addr(memory), "x", slot), 0);
        int status = 0;
        WORD buffer[1] = {9};
        b2drmReadWordFifoFromDpr(Addr(memory), buffer, 1, "x", slot, &status);
        EXPECT_EQ(status, -3240);
        EXPECT_EQ(buffer[0], 9);
    }
}

// ---------------------------------------------------------------------------
// Access log

TEST(AccessLog, AddLogEntryNeedsAnOpenLog) {
    char text[] = "channel said no";
    // The refused entry must not create the file either. A second refusal follows once the log is
    // closed again, and the comparison at the end proves that neither text was written later.
    EXPECT_EQ(b2drmLog_AddLogEntry(text), -3100);
    EXPECT_FALSE(vhltest::FileExists("Bridge2DeviceRawMemory.log"));

    // Per-device mode: opened for slot 5, kept open while another open slot logs.
    remoteDevices[5].allocated = 1;
    remoteDevices[6].allocated = 1;
    b2drmStartDebug(5);
    b2drmStartDebug(6);
    // The per-device log and the always-on log have separate open flags, and per-device requests
    // set just the first. The file is shared by slots 5 and 6, so stopping 5 leaves it open and
    // stopping 6, the last user, closes it.
    EXPECT_TRUE(RimoLog_FileIsOpen);
    EXPECT_FALSE(RimoLog_AlwaysOn_FileIsOpen);
    EXPECT_EQ(b2drmLog_AddLogEntry(text), 0);
    b2drmStopDebug(5);
    EXPECT_TRUE(RimoLog_FileIsOpen);
    b2drmStopDebug(6);
    EXPECT_FALSE(RimoLog_FileIsOpen);
    EXPECT_EQ(b2drmLog_AddLogEntry(text), -3100);
    EXPECT_EQ(LogLines(), std::vector<std::string>{"|+++ channel said no"});
}

TEST(AccessLog, LogThatCannotBeCreatedGoesToStandardOutput) {
    // A directory of that name makes opening the file for writing fail, even for a user whose
    // rights would get past a read-only file.
    ASSERT_EQ(0, ::mkdir("Bridge2DeviceRawMemory.log", 0755));  // no file can take its name
    // Both captures begin before the log is started, because the failure message is printed during
    // the start call.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    StartAlwaysOnLog();
    char text[] = "to the console";
    EXPECT_EQ(b2drmLog_AddLogEntry(text), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "b2drmStartDebug: failed to open Bridge2DeviceRawMemory.log file\n");
    // The running times in front of the text vary, so only the end of the prefix and the entry
    // itself are searched for.
    EXPECT_NE(out.find("): +++ to the console\n"), std::string::npos) << out;
    b2drmStopDebug(-1);
    EXPECT_EQ(RimoLog, nullptr);
}

// Four threads log 300 lines each at the same time. Lines of different threads may come in any
// order, but each must be whole, and the lines of one thread must keep their order.
TEST(AccessLog, LinesOfSeveralThreadsStayWhole) {
    StartAlwaysOnLog();
    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                std::string text = "thread " + std::to_string(t) + " line " + std::to_string(i) + " ";
                // The 200 letters belong to one thread, 'a' for thread 0 up to 'd' for thread 3. A
                // piece of another thread's line inside the tail is therefore visible.
                text += std::string(200, static_cast<char>('a' + t));
                EXPECT_EQ(b2drmLog_AddLogEntry(&text[0]), 0);
            }
        });
    for (std::thread& th : threads) th.join();
    b2drmStopDebug(-1);
    const std::vector<std::string> lines = LogLines();
    std::vector<int> next(kThreads, 0);
    for (const std::string& line : lines) {
        int t = -1;
        int i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "|+++ thread %d line %d ", &t, &i), 2) << line;
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        // next[t] is the line number expected from thread t. It moves on with each line found, so
        // a lost, repeated or swapped line shows up as a mismatch.
        EXPECT_EQ(i, next[t]++) << line;
        const std::string tail = line.substr(line.size() - 200);
        EXPECT_EQ(tail, std::string(200, static_cast<char>('a' + t))) << line;
        EXPECT_EQ(line.size(), std::string("|+++ thread 0 line  ").size() + std::to_string(i).size() + 200) << line;
    }
    EXPECT_EQ(lines.size(), size_t{kThreads * kLines});
}

// With the option at 2, a per-device request opens nothing and an access leaves no file behind.
TEST(AccessLog, OptionTwoOpensNoLog) {
    iniOptions.option_Debug_AlwaysOn = 2;
    b2drmStartDebug(5);  // per-device requests need the option at 0
    EXPECT_FALSE(RimoLog_FileIsOpen);
    WORD word = 0;
    b2drmWriteWordToDpr(Addr(&word), 1, "x", -1);
    EXPECT_FALSE(vhltest::FileExists("Bridge2DeviceRawMemory.log"));
}

// ---------------------------------------------------------------------------
// Remote path

namespace {

// Device 5 is listed as remote and device 1 as local. The one-shot tests need both: connecting to
// device 1 must be refused.
const char kRemoteRegistry[] =
    "[DEV5]\nIsRemote=1\nConnectType=NET\nIPAddress=127.0.0.1\nUDPPort=5000\n"
    "[DEV1]\nIsRemote=0\n";

// Gives each test one open slot for module 2 of device 5, whose channel is a fake box that records
// the requests it gets. Tests that need the box's global registers install a second fake in
// kBoxSlot themselves.
class RemoteAccess : public ::testing::Test {
protected:
    void SetUp() override {
        vhltest::WriteRegistry(kRemoteRegistry);
        box = new FakeBoxChannel;
        InstallRemoteSlot(kSlot, 5, 2, box, 5, false, kBase);
    }
    void TearDown() override {
        // The slots are reset before the fake is deleted, so the table never holds a pointer to a
        // dead channel. kBoxSlot is reset even when the test left it free.
        remoteDevicesInit.InitRDevInstanceEntry(kSlot);
        remoteDevicesInit.InitRDevInstanceEntry(kBoxSlot);
        delete box;
    }
    // Needs at least one recorded request, as back() on an empty container is undefined.
    const FakeBoxChannel::Request& Last() { return box->requests.back(); }

    static constexpr int kSlot = 120;
    static constexpr int kBoxSlot = 300;  // the box's global registers, as a dynamic slot
    // Not a real address. On this path the base is merely subtracted, so kBase + 0x40 becomes
    // offset 0x40 in the request.
    static constexpr DWORD_PTR kBase = 0x1000;
    FakeBoxChannel* box = nullptr;
};

}  // namespace

TEST_F(RemoteAccess, OffsetIsAddressMinusBaseOnTheSlotsModule) {
    box->SetWord(2, 0x40, 0xBEEF);
    EXPECT_EQ(b2drmReadWordFromDpr(kBase + 0x40, "r", kSlot), 0xBEEF);
    // The command is built from bits: module 2, plus 0x10 for words, plus 0x08 for a write. That
    // gives 0x12 for a word read, 0x1A for a word write and 0x02 for a byte read.
    EXPECT_EQ(Last().cmd, 0x12);
    EXPECT_EQ(Last().offset, 0x40u);
    EXPECT_EQ(Last().count, 1u);

    b2drmWriteWordToDpr(kBase + 0x44, 0x1234, "w", kSlot);
    EXPECT_EQ(Last().cmd, 0x1A);
    EXPECT_EQ(Last().offset, 0x44u);
    EXPECT_EQ(box->Word(2, 0x44), 0x1234);

    // The word 0x1234 written at 0x44 has its high byte at 0x45, so the byte read gives 0x12.
    EXPECT_EQ(b2drmReadByteFromDpr(kBase + 0x45, "b", kSlot), 0x12);
    EXPECT_EQ(Last().cmd, 0x02);
    EXPECT_EQ(Last().offset, 0x45u);

    WORD words[3] = {};
    box->SetWord(2, 0x80, 1);
    box->SetWord(2, 0x84, 3);
    b2drmReadWordBufferFromDpr(kBase + 0x80, words, 3, "buf", kSlot);
    EXPECT_EQ(Last().offset, 0x80u);
    EXPECT_EQ(Last().count, 3u);
    EXPECT_EQ(words[0], 1);
    EXPECT_EQ(words[2], 3);

    // A failed exchange returns what the channel returns and stays in its last error.
    box->failReads = true;
    EXPECT_EQ(b2drmReadWordFromDpr(kBase + 0x40, "r", kSlot), 0);
    EXPECT_LT(box->GetLastError(), 0);
}

// What the module libraries ask after a read that returned 0.
TEST_F(RemoteAccess, LastAccessErrorIsTheRemoteChannelsAndZeroElsewhere) {
    // A failed read returns 0, which could also be real data. The error is what tells the two
    // apart.
    box->failReads = true;
    EXPECT_EQ(b2drmReadWordFromDpr(kBase + 0x40, "r", kSlot), 0);
    EXPECT_EQ(b2drmLastAccessError(kSlot), -3247);
    box->failReads = false;
    b2drmReadWordFromDpr(kBase + 0x40, "r", kSlot);
    EXPECT_EQ(b2drmLastAccessError(kSlot), 0) << "an answered read clears it";

    const int localSlot = 10;
    ASSERT_EQ(0, b2drmInitNonRemoteAccessToDevice(1, 2, localSlot));
    for (int slot : {-1, NUM_REMOTE_DEVICES, localSlot, kBoxSlot})  // kBoxSlot is free here
        EXPECT_EQ(b2drmLastAccessError(slot), 0) << slot;
    // TearDown resets just the fixture's own two slots, so this one has to be released here.
    remoteDevicesInit.InitRDevInstanceEntry(localSlot);
}

// For module type 7 the last interrupt byte answers some accesses without asking the box. 0xA5 is
// split into nibbles: offset 0x0A gives the low one, 5, and 0x40A the high one, 0xA. Writes to
// 0x0C and 0x40C are swallowed. The 0x1111 in the box would appear if a request did go out.
TEST_F(RemoteAccess, Module708AnswersStatusFromInterruptByte) {
    remoteDevices[kSlot].moduleType = 7;
    remoteDevices[kSlot].lastInterruptDataByte = 0xA5;
    box->SetWord(2, 0x0A, 0x1111);
    EXPECT_EQ(b2drmReadWordFromDpr(kBase + 0x0A, "s", kSlot), 5);
    EXPECT_EQ(b2drmReadWordFromDpr(kBase + 0x40A, "s", kSlot), 0xA);
    b2drmWriteWordToDpr(kBase + 0x0C, 1, "c", kSlot);
    b2drmWriteWordToDpr(kBase + 0x40C, 1, "c", kSlot);
    EXPECT_TRUE(box->requests.empty());

    b2drmWriteWordToDpr(kBase + 0x0E, 1, "c", kSlot);
    EXPECT_EQ(box->requests.size(), 1u);
    // At -1 there is no interrupt byte to answer from, and the same read goes to the box.
    remoteDevices[kSlot].lastInterruptDataByte = -1;
    EXPECT_EQ(b2drmReadWordFromDpr(kBase + 0x0A, "s", kSlot), 0x1111);
    EXPECT_EQ(Last().offset, 0x0Au);
}

TEST_F(RemoteAccess, DoubleWordRule) {
    // A double word travels as one element only if the slot has 32-bit access and the option is 0.
    // In the other cases it is sent as two words in a single request.
    struct Case {
        bool slot32bit;
        int dwordAs2Words;
        bool twoWords;
    } const cases[] = {{false, 0, true}, {true, 1, true}, {true, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "32-bit " << c.slot32bit << " option " << c.dwordAs2Words);
        remoteDevices[kSlot].deviceModule32bitAccess = c.slot32bit;
        iniOptions.option_DWordAs2Words = c.dwordAs2Words;
        box->requests.clear();
        // The low word lies at the lower offset, so 0x5678 at 0x20 and 0x1234 at 0x22 make
        // 0x12345678. The result must be the same whichever way it is transferred.
        box->SetWord(2, 0x20, 0x5678);
        box->SetWord(2, 0x22, 0x1234);
        EXPECT_EQ(b2drmReadDWordFromDpr(kBase + 0x20, "d", kSlot), 0x12345678u);
        b2drmWriteDWordToDpr(kBase + 0x30, 0xCAFEBABE, "d", kSlot);
        EXPECT_EQ(box->Word(2, 0x30), 0xBABE);
        EXPECT_EQ(box->Word(2, 0x32), 0xCAFE);
        const std::vector<FakeBoxChannel::Request> r = box->Requests();
        ASSERT_EQ(r.size(), 2u);
        // As two words the read is 0x12 with count 2 and the write 0x1A. As one double word they
        // are 0x102 and 0x10A with count 1.
        const WORD width = c.twoWords ? 0x10 : 0x100;
        const unsigned count = c.twoWords ? 2 : 1;
        EXPECT_EQ(r[0].cmd, 0x02 | width);
        EXPECT_EQ(r[0].count, count);
        EXPECT_EQ(r[1].cmd, 0x0A | width);
        EXPECT_EQ(r[1].count, count);
    }
}

// The double-word read logs its opening text without a line end and then calls the word-buffer
// read, which logs its own header and content. The first line thus carries two entries, and the
// value follows on a line of its own.
TEST_F(RemoteAccess, TwoWordLogLinesNestInsideTheDoubleWordLine) {
    StartAlwaysOnLog();
    box->SetWord(2, 0x20, 0x0002);
    box->SetWord(2, 0x22, 0x0001);
    EXPECT_EQ(b2drmReadDWordFromDpr(kBase + 0x20, "d", kSlot), 0x10002u);
    const std::vector<std::string> expected = {
        "|b2drm: read DWord (d) offset[ 32, 0x20 ] = value [ "
        "|b2drm: read (2) WORDs from WORD Buffer [d] starts at offset[ 32, 0x20 ]",
        "|           Hex buffer content { 2 1 }",
        "|65538, 0x10002 ] ",
    };
    EXPECT_EQ(LogLines(), expected);
}

TEST_F(RemoteAccess, FifoProbedOncePerSlotOpening) {
    FakeBoxChannel* globals = new FakeBoxChannel;
    // This slot already holds module 4 of device 5, so the probe uses it and its request ends up
    // in a fake the test can inspect.
    InstallRemoteSlot(kBoxSlot, 5, 4, globals, 0);
    WORD buffer[2] = {0x99, 0x99};
    int status = 0;

    // The register is still 0, so the FIFO read is refused with -3239 and the buffer stays as it
    // was. The write after it relies on the remembered answer and sends no second probe.
    b2drmReadWordFifoFromDpr(kBase + 0x10, buffer, 2, "f", kSlot, &status);
    EXPECT_EQ(status, -3239);
    EXPECT_EQ(buffer[0], 0x99);
    b2drmWriteWordFifoToDpr(kBase + 0x10, buffer, 2, "f", kSlot, &status);
    EXPECT_EQ(status, -3239);
    ASSERT_EQ(globals->requests.size(), 1u);  // OptionsReg read once
    EXPECT_EQ(globals->requests[0].cmd, 0x14);
    EXPECT_EQ(globals->requests[0].offset, 304u);
    EXPECT_TRUE(box->requests.empty());
    EXPECT_EQ(remoteDevices[kBoxSlot].connectCount, 1);  // the probe's use was released

    // A fresh opening probes again; bit 1 of OptionsReg allows FIFO transfers.
    globals->SetWord(4, 304, 0x2);
    // Clearing the flag stands for a new opening of the slot. Without it the earlier refusal would
    // be kept.
    remoteDevices[kSlot].rimoFifoRWSupport_HasBeenChecked = false;
    box->SetWord(2, 0x10, 0x4242);
    b2drmReadWordFifoFromDpr(kBase + 0x10, buffer, 2, "f", kSlot, &status);
    EXPECT_EQ(status, 0);
    // 0x92 is the word read 0x12 with the FIFO bit 0x80, and the write 0x9A is 0x1A with the same
    // bit. Both words go to one offset, so the cell ends up with the last one, 6.
    EXPECT_EQ(Last().cmd, 0x92);
    EXPECT_EQ(Last().offset, 0x10u);
    EXPECT_EQ(Last().count, 2u);
    EXPECT_EQ(buffer[1], 0x4242);
    WORD out[2] = {5, 6};
    b2drmWriteWordFifoToDpr(kBase + 0x12, out, 2, "f", kSlot, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Last().cmd, 0x9A);
    EXPECT_EQ(box->Word(2, 0x12), 6);
    EXPECT_EQ(globals->requests.size(), 2u);

    box->failReads = true;
    b2drmReadWordFifoFromDpr(kBase + 0x10, buffer, 2, "f", kSlot, &status);
    EXPECT_LT(status, 0);
    remoteDevicesInit.InitRDevInstanceEntry(kBoxSlot);
    delete globals;
}

TEST_F(RemoteAccess, OneShotAccessesRideOnADynamicSlot) {
    FakeBoxChannel* globals = new FakeBoxChannel;
    InstallRemoteSlot(kBoxSlot, 5, 4, globals, 0);
    // Bit 0 set and bit 1 clear: EOM clearing is reported as supported and FIFO transfers are not.
    globals->SetWord(4, 304, 0x1);
    StartAlwaysOnLog();

    EXPECT_EQ(b2drmOpenWriteWORDClose(5, 4, 2, "reset", 0x55, 12345), 0);
    EXPECT_EQ(globals->Word(4, 2), 0x55);
    // Each one-shot access takes a use of the slot and gives it back, so the count returns to 1.
    // It is checked again after the failed reads.
    EXPECT_EQ(remoteDevices[kBoxSlot].connectCount, 1);
    WORD words[2] = {0x10, 0x20};
    EXPECT_EQ(b2drmOpenWriteWORDBufferClose(5, 4, 0x20, "tbl", words, 2, 0), 0);
    WORD back[2] = {};
    char name[] = "tbl";
    EXPECT_EQ(b2drmOpenReadWORDBufferClose(5, 4, 0x20, name, back, 2, 0), 0);
    EXPECT_EQ(back[1], 0x20);

    EXPECT_TRUE(b2drmIsCmdClearEOMStatusSupported(5));
    EXPECT_FALSE(b2drmIsRimoFifoRWSupported(5));
    EXPECT_FALSE(b2drmIsCmdClearEOMStatusSupported(1));  // local: no access

    WORD value = 0x9999;
    // The refused connection leaves the caller's value alone, unlike the failed read further down,
    // which stores 0.
    EXPECT_EQ(b2drmOpenReadWORDClose(1, 4, 304, name, &value, 0), -3286);
    EXPECT_EQ(value, 0x9999);

    // A read that the box does not answer is reported, not passed off as success.
    globals->failReads = true;
    EXPECT_LT(b2drmOpenReadWORDClose(5, 4, 304, name, &value, 0), 0);
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(b2drmIsCmdClearEOMStatusSupported(5));
    EXPECT_EQ(remoteDevices[kBoxSlot].connectCount, 1);

    const std::vector<std::string> lines = LogLines();
    // Searches the whole log, because the accesses themselves write lines between the connection
    // messages.
    auto has = [&](const std::string& text) {
        for (const std::string& l : lines)
            if (l == text) return true;
        return false;
    };
    EXPECT_TRUE(has("|[b2drmOpenWriteWORDClose] Successfully connected to Rimo device 5"));
    EXPECT_TRUE(has("|[b2drmOpenReadWORDClose] Successfully connected to Rimo device 5"));
    EXPECT_TRUE(has("|[b2drmOpenReadWORDClose] Error connecting to Rimo device 1: Device number is "
                    "not listed in Registry or is not listed as Rimo device "
                    "[eDeviceNotListedAsRimo]"));
    remoteDevicesInit.InitRDevInstanceEntry(kBoxSlot);
    delete globals;
}
