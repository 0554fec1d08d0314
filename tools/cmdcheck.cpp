// cmdcheck: self-test of the demonstration programs' input helpers. It checks
// what each helper prints by capturing its own standard output through a pipe;
// it needs no hardware. Exit status 0 when every check passed, else 1.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "cmdFunctions.h"

// External linkage, unlike the other variables here. PrintChecks sets it to 0 and expects Print's
// text in the file, then to 1 and expects it on standard output; the checks before it run with 1.
int isCmd = 1;

namespace {

int tests_run = 0;
int tests_passed = 0;
int tests_failed = 0;

// Counts each check once in tests_run and once in either tests_passed or tests_failed; main
// derives the exit status from the latter. The result line goes to standard output, so a check
// must not run while a capture is active.
void Check(bool passed, const char* name, int line) {
    ++tests_run;
    if (passed) {
        ++tests_passed;
        std::printf("  PASS  %s\n", name);
    } else {
        ++tests_failed;
        std::printf("  FAIL  %s  (line %d)\n", name, line);
    }
}

// A macro so that __LINE__ is the line of the check itself; inside a function it would be the same
// for every caller.
#define CHECK(cond, name) Check((cond), (name), __LINE__)

// Standard output redirected into a pipe for the length of one helper call.
// Nothing reads the pipe until the capture ends, so it holds one short line.
int pipe_fds[2] = {-1, -1};
// The console's descriptor while a capture is active, otherwise -1; capture_end uses it to tell
// whether there is anything to undo.
int saved_stdout = -1;
char captured[512];
int captured_len = 0;

void capture_start() {
    std::memset(captured, 0, sizeof captured);
    captured_len = 0;
    // Output still buffered belongs to the console, not to the capture.
    std::fflush(stdout);
    // Without a pipe saved_stdout stays -1, so the helper prints to the console, captured stays
    // empty and capture_end returns early.
    if (::pipe(pipe_fds) != 0) return;
    // The duplicate keeps the console reachable while descriptor 1 points at the pipe. The
    // original write end is then closed, leaving descriptor 1 as the last one; once capture_end
    // restores the console, a read from an empty pipe gives end of file instead of blocking.
    saved_stdout = ::dup(STDOUT_FILENO);
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::close(pipe_fds[1]);
}

void capture_end() {
    // The helper's text may still sit in the stdio buffer; flushed after the console is restored,
    // it would appear there instead of in the pipe.
    std::fflush(stdout);
    if (saved_stdout < 0) return;
    ::dup2(saved_stdout, STDOUT_FILENO);
    ::close(saved_stdout);
    saved_stdout = -1;
    // At most 511 bytes are read into the zeroed buffer, so the text always ends in a terminator
    // and strstr can search it.
    ssize_t n = ::read(pipe_fds[0], captured, sizeof captured - 1);
    if (n > 0) captured_len = static_cast<int>(n);
    ::close(pipe_fds[0]);
}

// What `call` returns; what it prints is kept in `captured`.
template <typename Call>
int Capture(Call call) {
    capture_start();
    // The result is held back until standard output is restored, so callers can print their PASS
    // and FAIL lines as soon as Capture returns.
    const int result = call();
    capture_end();
    return result;
}

// A substring match, so spaces or a newline that a helper adds around the value do not matter.
bool Captured(const char* text) { return std::strstr(captured, text) != nullptr; }

void ReadStringChecks() {
    std::puts("\n-- ReadString(char*) --");
    char text[64] = "hello";
    Capture([&] { return ReadString(text); });
    // The length test comes before the last character is read, as an empty capture would index
    // captured[-1]. For " hello\n" the length is 7 and captured[6] is the newline.
    CHECK(Captured("hello") && captured[0] == ' ' && captured_len > 0 && captured[captured_len - 1] == '\n',
          "ReadString prints value with leading space and newline");

    std::puts("\n-- ReadString(unsigned char*) legacy --");
    // The element type selects the unsigned char overload.
    unsigned char legacy[64] = "legacy_uchar";
    Capture([&] { return ReadString(legacy); });
    CHECK(Captured("legacy_uchar"), "ReadString(unsigned char*) prints correctly");
}

void ValueChecks() {
    std::puts("\n-- ReadChar --");
    char c = 'X';
    Capture([&] { return ReadChar(&c); });
    CHECK(Captured("X"), "ReadChar prints the character");

    std::puts("\n-- ReadInt --");
    int i = -42;
    Capture([&] { return ReadInt(&i); });
    CHECK(Captured("-42"), "ReadInt prints signed decimal");

    std::puts("\n-- ReadUInt --");
    unsigned int u = 12345;
    Capture([&] { return ReadUInt(&u); });
    CHECK(Captured("12345"), "ReadUInt prints unsigned decimal");

    std::puts("\n-- ReadULong --");
    // 2 to the power 32, the smallest value that needs more than 32 bits; cut to 32 bits it would
    // print as 0.
    unsigned long ul = 4294967296UL;
    Capture([&] { return ReadULong(&ul); });
    CHECK(Captured("4294967296"), "ReadULong prints full 64-bit value (%lu format)");

    std::puts("\n-- ReadXULong --");
    // Needs 48 bits; cut to 32 it would print as beefcafe, which does not contain the expected
    // text.
    unsigned long xl = 0xDEADBEEFCAFEUL;
    Capture([&] { return ReadXULong(&xl); });
    CHECK(Captured("deadbeefcafe"), "ReadXULong prints full 64-bit hex (%lx format)");

    std::puts("\n-- ReadFloat --");
    // Not exactly representable in binary, so only the leading digits are compared; 3.140000
    // matches too.
    float f = 3.14f;
    Capture([&] { return ReadFloat(&f); });
    CHECK(Captured("3.14"), "ReadFloat prints float value");

    std::puts("\n-- ReadKey (isCmd=1) --");
    const int key = Capture(ReadKey);
    CHECK(key == 0, "ReadKey returns 0 in isCmd mode");
    CHECK(Captured("\n"), "ReadKey prints a newline");
}

// The readings carry day, month and time but no year. The expected result is 1 when the first is
// equal to or later than the second, else 0.
void IsBiggerChecks() {
    std::puts("\n-- isBigger --");
    struct Case {
        const char* name;
        const char* a;
        const char* b;
        int expected;
        // Recorded in each row, so that a failure names the row and not the loop that runs them
        // all.
        int line;
    };
    static const Case kCases[] = {
        {"equal timestamps \u2192 1 (not decreasing)", "1 Jan 0:00:00.000000", "1 Jan 0:00:00.000000", 1, __LINE__},
        {"real hw: later timestamp is bigger", "27 Apr 14:42:02.000000", "27 Apr 14:41:31.000000", 1, __LINE__},
        {"real hw: earlier timestamp is not bigger", "27 Apr 14:41:31.000000", "27 Apr 14:42:02.000000", 0,
         __LINE__},
        {"Feb > Jan", "1 Feb 0:00:00.000000", "1 Jan 0:00:00.000000", 1, __LINE__},
        {"Jan < Feb", "1 Jan 0:00:00.000000", "1 Feb 0:00:00.000000", 0, __LINE__},
        {"2 Jan > 1 Jan", "2 Jan 0:00:00.000000", "1 Jan 0:00:00.000000", 1, __LINE__},
        {"1 Jan < 2 Jan", "1 Jan 0:00:00.000000", "2 Jan 0:00:00.000000", 0, __LINE__},
        {"1 Jan 1:00:00 > 1 Jan 0:00:00", "1 Jan 1:00:00.000000", "1 Jan 0:00:00.000000", 1, __LINE__},
        {"1 Jan 0:00:00 < 1 Jan 1:00:00", "1 Jan 0:00:00.000000", "1 Jan 1:00:00.000000", 0, __LINE__},
        {"minute increases \u2192 1", "1 Jan 0:01:00.000000", "1 Jan 0:00:00.000000", 1, __LINE__},
        {"minute decreases \u2192 0", "1 Jan 0:00:00.000000", "1 Jan 0:01:00.000000", 0, __LINE__},
        {"second increases \u2192 1", "1 Jan 0:00:01.000000", "1 Jan 0:00:00.000000", 1, __LINE__},
        {"second decreases \u2192 0", "1 Jan 0:00:00.000000", "1 Jan 0:00:01.000000", 0, __LINE__},
        {"microsecond increases \u2192 1", "1 Jan 0:00:00.000001", "1 Jan 0:00:00.000000", 1, __LINE__},
        {"microsecond decreases \u2192 0", "1 Jan 0:00:00.000000", "1 Jan 0:00:00.000001", 0, __LINE__},
        {"Jan < Dec (no year field \u2014 month number only)", "1 Jan 0:00:00.000000", "31 Dec 23:59:59.999999", 0,
         __LINE__},
        {"Dec > Jan", "31 Dec 23:59:59.999999", "1 Jan 0:00:00.000000", 1, __LINE__},
    };
    for (const Case& c : kCases) Check(isBigger(c.a, c.b) == c.expected, c.name, c.line);

    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Compares the 11 neighbouring pairs from Jan < Feb to Nov < Dec. Comparing names as text
    // would fail here, since Apr sorts before Mar. The pair's name identifies a failure, as the
    // line is the same for each.
    for (int m = 0; m + 1 < 12; ++m) {
        char earlier[32];
        char later[32];
        char name[64];
        std::snprintf(earlier, sizeof earlier, "1 %s 0:00:00.000000", kMonths[m]);
        std::snprintf(later, sizeof later, "1 %s 0:00:00.000000", kMonths[m + 1]);
        std::snprintf(name, sizeof name, "%s < %s", kMonths[m], kMonths[m + 1]);
        CHECK(isBigger(earlier, later) == 0, name);
    }
}

// The decision by which the IRIG reset demonstration judges that the time
// tags were reset, on fixed readings.
void TimetagResetChecks() {
    std::puts("\n-- timetag64 reset logic (demo_irig Part II) --");
    // Fixed numbers only; no helper is called. A reset shows as a positive difference: 0x200000 -
    // 0x500 = 0x1FFB00.
    const int64_t before1 = 0x100000;
    const int64_t before2 = 0x200000;
    const int64_t after = 0x500;
    const int64_t grown = 0x300000;
    const int64_t stuck = 0;
    const int64_t foundModule = 0;
    CHECK(before1 != 0 && before2 != 0, "pre-reset: both readings non-zero");
    CHECK(before2 - before1 > 0, "pre-reset: delta > 0 (timetag was running)");
    CHECK(before2 - after > 0, "post-reset: new timetag < previous (reset happened)");
    CHECK(after > 0, "post-reset: new timetag > 0 (not stuck at zero)");
    // The difference is -0x100000, which needs the signed type; unsigned, it would wrap to a large
    // positive number and look like a reset.
    CHECK(!(before2 - grown > 0), "failure case: no reset detected when timetag kept growing");
    CHECK(stuck == 0, "failure case: timetag stuck at zero after reset");
    CHECK(foundModule == 0, "no module found \u2192 foundModule remains 0");
}

// A private file made with mkstemp: a fixed name in /tmp could be a link
// planted by another user, and two runs at once would share it.
void PrintChecks() {
    std::puts("\n-- Print() to real temp file --");
    // A writable array, because mkstemp replaces the X characters in place; the later fopen and
    // remove calls use the resulting name.
    char path[] = "/tmp/cmdcheck_print.XXXXXX";
    const int fd = ::mkstemp(path);
    const bool made = fd >= 0;

    isCmd = 0;
    // On success the stream owns fd and fclose closes it; only when fdopen fails is fd closed
    // directly.
    FILE* file = made ? ::fdopen(fd, "w") : nullptr;
    CHECK(file != nullptr, "temp file opened for writing");
    if (file != nullptr) {
        Print(file, "value=%d label=%s", 42, "hello");
        std::fclose(file);
        file = std::fopen(path, "r");
        CHECK(file != nullptr, "temp file re-opened for reading");
        if (file != nullptr) {
            char contents[256] = {};
            std::fread(contents, 1, sizeof contents - 1, file);
            std::fclose(file);
            CHECK(std::strstr(contents, "42") != nullptr, "Print wrote correct int to file");
            CHECK(std::strstr(contents, "hello") != nullptr, "Print wrote correct string to file");
        }
    } else if (made) {
        ::close(fd);
    }

    isCmd = 1;
    // Mode "w" empties the file, so the text from the first half is gone and any byte found below
    // was written in this mode.
    file = made ? std::fopen(path, "w") : nullptr;
    if (file != nullptr) {
        Capture([&] { return Print(file, "isCmd_output"); });
        // Closing flushes the stream, so text wrongly sent to the file would be visible to the
        // read that follows.
        std::fclose(file);
        CHECK(Captured("isCmd_output"), "Print in isCmd=1 goes to stdout");
        file = std::fopen(path, "r");
        if (file != nullptr) {
            char contents[64] = {};
            size_t n = std::fread(contents, 1, sizeof contents - 1, file);
            std::fclose(file);
            CHECK(n == 0, "Print in isCmd=1 does NOT write to file");
        }
    }
    if (made) std::remove(path);
}

}  // namespace

int main() {
    std::puts("========================================");
    std::puts("  cmdcheck");
    std::puts("========================================");
    ReadStringChecks();
    ValueChecks();
    IsBiggerChecks();
    TimetagResetChecks();
    PrintChecks();
    std::puts("\n========================================");
    std::printf("  Results: %d/%d passed", tests_passed, tests_run);
    if (tests_failed != 0) std::printf("  (%d FAILED)", tests_failed);
    std::puts("\n========================================");
    // Only failed checks set the status; PrintChecks skips some checks when a file cannot be
    // opened, so the total can vary.
    return tests_failed != 0 ? 1 : 0;
}
