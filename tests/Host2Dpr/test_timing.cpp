// Timing log, clocks, step timer, date stamp and hex text.
#include "MiscOddsEnds.h"
#include "RimoTiming.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

// The date stamp reads the wall clock through time(); this definition takes
// its place in the test program so a chosen moment can be stamped.
static time_t gFakeNow = 0;
extern "C" time_t time(time_t* out)
{
    // Zero means no chosen moment, and the real time is then taken from clock_gettime, since
    // calling time() here would only call this function again.
    time_t now = gFakeNow;
    if (now == 0) {
        struct timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        now = ts.tv_sec;
    }
    if (out) *out = now;
    return now;
}

namespace {

const char kLog[] = "RimoTiming.log";
// 55 characters: 19 of label, 10 of seconds, 15 of label, 8 of milliseconds and 3 to close. The
// first stamp has zero for both times, so tests expecting this text need the timing unit in its
// starting state.
const char kFirstPrefix[] = "Runningtime (sec):   0.000000 (delta (ms) =    0.000): ";

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::vector<std::string> LogLines()
{
    std::vector<std::string> lines;
    std::string text = vhltest::ReadFile(kLog), line;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // A last piece without a line end still counts as a line, as JustFPrint adds none of its own.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

struct Stamp {
    double runningSec;
    double deltaMs;
    std::string text;
};

// Splits a stamped line; false unless the prefix has its fixed layout and
// field widths ("%10.6f" seconds, "%8.3f" milliseconds).
bool ParseStamp(const std::string& line, Stamp* out)
{
    // The length is tested first; the positions used below all lie within those 55 characters.
    if (line.size() < 55 || line.compare(0, 19, "Runningtime (sec): ") != 0 ||
        line.compare(29, 15, " (delta (ms) = ") != 0 || line.compare(52, 3, "): ") != 0)
        return false;
    const std::string running = line.substr(19, 10), delta = line.substr(44, 8);
    out->runningSec = std::atof(running.c_str());
    out->deltaMs = std::atof(delta.c_str());
    out->text = line.substr(55);
    // Printing the parsed values again and comparing catches a field with the wrong padding or
    // precision that atof would accept.
    char again[32];
    std::snprintf(again, sizeof again, "%10.6f", out->runningSec);
    if (running != again) return false;
    std::snprintf(again, sizeof again, "%8.3f", out->deltaMs);
    return delta == again;
}

TEST(TimingLog, StampedLinesCarryRunningTimeAndDelta)
{
    ASSERT_EQ(TimeStampFPrint("hello %d", 42), 0);
    SleepMs(5);
    ASSERT_EQ(TimeStampFPrint("second %s", "line"), 0);
    // JustFPrint adds neither prefix nor line end, so two calls build one line.
    ASSERT_EQ(JustFPrint("raw %d|", 7), 0);
    ASSERT_EQ(JustFPrint("%s", "more\n"), 0);
    ASSERT_EQ(TimeStampErrorFPrint(-3100, "E: %s"), 0);

    std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], std::string(kFirstPrefix) + "hello 42");

    Stamp second, error;
    ASSERT_TRUE(ParseStamp(lines[1], &second)) << lines[1];
    // The sleep lasts at least 5 ms; the small allowance is for three-decimal rounding.
    EXPECT_GE(second.deltaMs, 4.999);
    EXPECT_LT(second.deltaMs, 100.0);
    // The first stamp was at zero, so running time and delta describe the same interval; the
    // tolerance covers rounding to a microsecond in either field.
    EXPECT_NEAR(second.runningSec, second.deltaMs / 1000.0, 0.000002);
    EXPECT_EQ(second.text, "second line");

    EXPECT_EQ(lines[2], "raw 7|more");
    ASSERT_TRUE(ParseStamp(lines[3], &error)) << lines[3];
    EXPECT_EQ(error.text, "E: TBD: look up CHost2Dpr::GetErrorString");
}

// A stamped line is limited to 99 characters, line end included. 55 + 43 leaves room for the line
// end only; with a digit in that 99th place, the rest of the number and the line end are lost.
TEST(TimingLog, LongLinesAreCutAfterFormatting)
{
    const std::string fill43(43, 'a');  // prefix (55) + 43 = 98, room for the line end
    ASSERT_EQ(TimeStampFPrint("%s", fill43.c_str()), 0);
    // The conversion straddles the 99th character: the number is formatted,
    // then the line is cut after its first digit.
    ASSERT_EQ(TimeStampFPrint((fill43 + "%d").c_str(), 1234567), 0);
    // A '%' inside an argument is text, not a conversion.
    ASSERT_EQ(TimeStampFPrint("%s", "50%s done"), 0);

    std::string log = vhltest::ReadFile(kLog);
    std::string prefix = std::string(kFirstPrefix);
    size_t first = log.find('\n');
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.substr(0, first + 1), prefix + fill43 + "\n");

    std::string rest = log.substr(first + 1);
    ASSERT_GE(rest.size(), 99u);
    std::string cut = rest.substr(0, 99);
    EXPECT_EQ(cut.substr(55), fill43 + "1");
    // No line end after the cut line: the next stamp follows directly.
    std::string next = rest.substr(99);
    EXPECT_EQ(next.compare(0, 12, "Runningtime "), 0) << next;
    EXPECT_EQ(next.substr(next.size() - 10), "50%s done\n");
}

TEST(TimingLog, PrefixOpensLogAndFailedCreateIsRetried)
{
    ASSERT_EQ(mkdir(kLog, 0755), 0);  // a directory in the way: the log cannot be created
    char prefix[100];
    std::memset(prefix, 'x', sizeof prefix);
    // The prefix is still produced and terminated when the log cannot be opened, while
    // InitProfiler and the printing calls report -1.
    GenRunningNDeltaString(prefix);
    EXPECT_STREQ(prefix, kFirstPrefix);
    EXPECT_EQ(InitProfiler(), -1);
    EXPECT_EQ(TimeStampFPrint("lost"), -1);
    EXPECT_EQ(JustFPrint("lost"), -1);

    ASSERT_EQ(rmdir(kLog), 0);
    // Making a prefix is enough to try opening the log again, which now succeeds and leaves an
    // empty file.
    GenRunningNDeltaString(prefix);
    EXPECT_TRUE(vhltest::FileExists(kLog));
    EXPECT_EQ(vhltest::ReadFile(kLog), "");
    EXPECT_EQ(TimeStampFPrint("kept"), 0);
    std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(55), "kept");

    // Reopened after a close, the log starts empty again.
    EXPECT_EQ(CloseTimeStampLog(), 0);
    EXPECT_EQ(JustFPrint("fresh"), 0);
    // Read while the log is still open, so the text must reach the file without waiting for a
    // close.
    EXPECT_EQ(vhltest::ReadFile(kLog), "fresh");
}

// The USB 3 shim's own copy of the timing unit writes the same file: whichever
// copy opens second must keep the first one's lines, and both append.
TEST(TimingLog, SecondWriterInProcessKeepsAndAppends)
{
    // O_APPEND puts each write at the current end of the file, even after the other writer has
    // added to it.
    int other = open(kLog, O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(other, 0);
    ASSERT_EQ(write(other, "shim 1\n", 7), 7);
    ASSERT_EQ(JustFPrint("prog 1\n"), 0);
    ASSERT_EQ(write(other, "shim 2\n", 7), 7);
    ASSERT_EQ(JustFPrint("prog 2\n"), 0);
    close(other);
    EXPECT_EQ(vhltest::ReadFile(kLog), "shim 1\nprog 1\nshim 2\nprog 2\n");
}

TEST(Clocks, CountersAndElapsedTimes)
{
    LARGE_INTEGER freq;
    QueryPerformanceFrequency(&freq);
    EXPECT_EQ(freq.QuadPart, 1000000000);

    struct timespec before, after;
    LARGE_INTEGER ticks;
    // Taking the same clock just before and just after brackets the counter, which must therefore
    // be monotonic time in nanoseconds.
    clock_gettime(CLOCK_MONOTONIC, &before);
    QueryPerformanceCounter(&ticks);
    clock_gettime(CLOCK_MONOTONIC, &after);
    EXPECT_GE(ticks.QuadPart, before.tv_sec * 1000000000LL + before.tv_nsec);
    EXPECT_LE(ticks.QuadPart, after.tv_sec * 1000000000LL + after.tv_nsec);

    LARGE_INTEGER timer;
    StartWinTimer(&timer);
    SleepMs(3);
    double ms = 0;
    Get_ElapsedTimeMilliSecs_WinApi(timer, &ms);
    unsigned long long us = GetElapsedWinTime_MicroSec(&timer);
    EXPECT_GE(ms, 3.0);
    EXPECT_LT(ms, 100.0);
    EXPECT_GE(us, 3000u);
    EXPECT_LT(us, 100000u);

    // A start 60 seconds ahead would give a negative time; -999.0 marks that case.
    LARGE_INTEGER future = timer;
    future.QuadPart += 60LL * 1000000000LL;
    Get_ElapsedTimeMilliSecs_WinApi(future, &ms);
    EXPECT_EQ(ms, -999.0);
}

// Checks that a step is marked valid and its text begins as expected, then that the number in the
// text agrees with step_Elapsed_MilliSec, and returns it.
unsigned StepMs(const t_Steps& step, const std::string& text)
{
    std::string prefix = text + " completed at ";
    EXPECT_EQ(step.stepDataValid, 1);
    EXPECT_EQ(std::string(step.stepDescription).compare(0, prefix.size(), prefix), 0) << step.stepDescription;
    unsigned ms = static_cast<unsigned>(std::strtoul(step.stepDescription + prefix.size(), nullptr, 10));
    EXPECT_EQ(ms, step.step_Elapsed_MilliSec);
    return ms;
}

TEST(StepTimer, RecordsStepsAndPrintsThem)
{
    static t_DebugTiming timer;
    // Filled with garbage so that InitDebugTimer has to clear the table itself, right up to the
    // last step.
    std::memset(&timer, 0x5A, sizeof timer);
    InitDebugTimer(&timer);
    EXPECT_EQ(timer.currentStep, 0);
    EXPECT_EQ(timer.debugSteps[99].stepDataValid, 0);
    EXPECT_EQ(TotalMillisecDebugTimer(&timer), 0u);

    SleepMs(10);
    SnapshotDebugTimer(&timer, "open");
    SleepMs(10);
    SnapshotDebugTimer(&timer, "read");
    unsigned open = StepMs(timer.debugSteps[0], "open");
    unsigned read = StepMs(timer.debugSteps[1], "read");
    EXPECT_GE(open, 10u);
    // Steps record the time since InitDebugTimer, not since the previous step, so the second
    // includes the first.
    EXPECT_GE(read, open + 10);
    EXPECT_LT(read, 200u);
    EXPECT_EQ(TotalMillisecDebugTimer(&timer), read);

    char summary[] = "two steps";
    PrintStepsDebugTimer(&timer, summary);
    std::string log = vhltest::ReadFile(kLog);
    // The summary is stamped and followed by a blank line, the steps come unstamped, and another
    // blank line ends the list.
    EXPECT_EQ(log, std::string(kFirstPrefix) + "two steps\n\n" + timer.debugSteps[0].stepDescription + "\n" +
                       timer.debugSteps[1].stepDescription + "\n\n");

    // A long text is cut to the field; after 100 steps further ones are dropped.
    SnapshotDebugTimer(&timer, std::string(300, 'd').c_str());
    // 259 characters and the terminator.
    EXPECT_EQ(std::strlen(timer.debugSteps[2].stepDescription), 259u);
    while (timer.currentStep < 100) SnapshotDebugTimer(&timer, "fill");
    unsigned total = TotalMillisecDebugTimer(&timer);
    SleepMs(2);
    SnapshotDebugTimer(&timer, "dropped");
    EXPECT_EQ(timer.currentStep, 100);
    // The total is the last recorded step's time, so it stays put once the table is full.
    EXPECT_EQ(TotalMillisecDebugTimer(&timer), total);
}

TEST(DateTime, SixteenCharacterStamp)
{
    // The zone is fixed so that a conversion to local time gives the expected texts on any
    // machine.
    setenv("TZ", "UTC", 1);
    tzset();
    struct Case {
        time_t at;
        const char* stamp;
    } cases[] = {
        {1733495405, "2024Dec 6-143005"},  // 2024-12-06 14:30:05: blank before a one-digit day
        {1737623107, "2025Jan23-090507"},  // 2025-01-23 09:05:07
    };
    for (const Case& c : cases) {
        gFakeNow = c.at;
        char stamp[32];
        std::memset(stamp, 'x', sizeof stamp);
        GenDateTimeString(stamp);
        EXPECT_STREQ(stamp, c.stamp);
    }
    // Gives time() back the real clock.
    gFakeNow = 0;
}

// Each byte takes three characters and each word five, blank included, plus one terminator: two
// bytes need 7 and two words 11. One less gives an empty text instead of a cut one.
TEST(HexText, BytesAndWordsFitOrGiveEmptyText)
{
    const BYTE bytes[] = {0x0A, 0xFF};
    const WORD words[] = {0x1234, 0xABCD};
    struct Case {
        bool asWords;
        int len;
        const char* text;
    } cases[] = {
        {false, 7, "0A FF "}, {false, 6, ""}, {true, 11, "1234 ABCD "}, {true, 10, ""},
    };
    for (const Case& c : cases) {
        char out[32];
        std::memset(out, 'x', sizeof out);
        if (c.asWords)
            HexWordString(words, 2, out, c.len);
        else
            HexByteString(bytes, 2, out, c.len);
        EXPECT_STREQ(out, c.text) << (c.asWords ? "words" : "bytes") << " len " << c.len;
    }
}

// The first word's upper bits decide the layout: 0x0014 is followed by two more words, 0x2014 by
// three, and 0x4014 gives an empty text. Four words need 4 * 5 + 1 = 21 characters, so a length of
// 20 leaves the text for v1 empty as well.
TEST(HexText, HeaderByVersionBits)
{
    // Little-endian wire words.
    const unsigned char v0[] = {0x14, 0x00, 0x34, 0x12, 0x02, 0x00};
    const unsigned char v1[] = {0x14, 0x20, 0x02, 0x00, 0x78, 0x56, 0x00, 0xAB};
    const unsigned char v2[] = {0x14, 0x40, 0x02, 0x00, 0x78, 0x56, 0x00, 0xAB};
    struct Case {
        const unsigned char* header;
        size_t size;
        int len;
        const char* text;
    } cases[] = {
        {v0, sizeof v0, 64, "0014 1234 0002 "},
        {v1, sizeof v1, 64, "2014 0002 5678 AB00 "},
        {v1, sizeof v1, 20, ""},
        {v2, sizeof v2, 64, ""},
    };
    for (const Case& c : cases) {
        std::vector<char> header(c.header, c.header + c.size);  // exactly the header's bytes
        char out[64];
        std::memset(out, 'x', sizeof out);
        HeaderString(header.data(), out, c.len);
        EXPECT_STREQ(out, c.text) << "first word " << std::hex << (c.header[0] | c.header[1] << 8);
    }
}

}  // namespace
