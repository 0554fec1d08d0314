// The console helpers end to end: a probe program calls them on a real
// pseudo-terminal, with keys typed on its master side, or with no terminal
// at all; Sleep in this process.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/time.h>

#include "ProgramRun.h"
#include "TestSupport.h"
#include "console_utils.h"

namespace {

using namespace std::chrono_literals;
using vhltest::Clock;
using vhltest::Count;
using vhltest::ElapsedMs;
using vhltest::Finished;
using vhltest::Program;
using vhltest::PtyProgram;

// Compared as a whole, line end included, so a change to this wording in the console helpers must
// be repeated here. The debug run below counts it once over four calls, which shows that the
// failed search for a terminal is remembered.
const char* const kLatchLine =
    "[console_utils] No valid TTY available (not /dev/tty, not stdin) - _kbhit()/_getch() will report no input "
    "for the rest of this process.\n";

// The state picks which probe program runs and the steps become its arguments, carried out in the
// order given. CONSOLE_UTILS_DEBUG is removed from the child's environment so that a setting in
// the tester's shell cannot add lines to the error output; the debug case puts it back through
// setEnv.
Program Probe(std::vector<std::string> steps, const std::string& state = "console_utils") {
    Program p;
    p.path = std::string(PROBE_DIR) + "/probe_" + state;
    p.args = std::move(steps);
    p.unsetEnv = {"CONSOLE_UTILS_DEBUG"};
    return p;
}

// The terminal turns each line end into CR LF.
std::string Lines(std::initializer_list<const char*> lines) {
    // Joining the lines into one string makes Expect check that they follow each other directly:
    // {"kbhit=1", "getch=97"} becomes "kbhit=1\r\ngetch=97\r\n", and output between the two would
    // break the match.
    std::string s;
    for (const char* l : lines) s += std::string(l) + "\r\n";
    return s;
}

TEST(ConsoleOnATerminal, GetchReadsTheTerminalEvenWhenStandardInputIsAFile) {
    // The file offers 'z' (122) on standard input while 'q' (113) is typed on the terminal, so
    // getch=113 can only come from the terminal.
    vhltest::WriteFile("answers.txt", "zzz\n");
    Program p = Probe({"ready", "getch"});
    p.stdinFile = "answers.txt";
    PtyProgram run(p);
    ASSERT_TRUE(run.Started()) << run.ExecError();
    ASSERT_TRUE(run.Expect("ready", 5s)) << run.Output();
    run.Send("q");
    EXPECT_TRUE(run.Expect("getch=113", 5s)) << run.Output();
    EXPECT_EQ(run.Wait(5s), 0);
}

TEST(ConsoleOnATerminal, KbhitReportsAWaitingKeyWithoutConsumingIt) {
    // The first kbhit must leave the key in place for getch to return 97, and the second must then
    // give 0, which shows that getch took it.
    PtyProgram run(Probe({"raw", "ready", "waitkey", "kbhit", "getch", "kbhit", "cooked"}));
    ASSERT_TRUE(run.Started()) << run.ExecError();
    ASSERT_TRUE(run.Expect("ready", 5s)) << run.Output();
    run.Send("a");
    EXPECT_TRUE(run.Expect(Lines({"kbhit=1", "getch=97", "kbhit=0"}), 5s)) << run.Output();
    EXPECT_EQ(run.Wait(5s), 0);
}

TEST(ConsoleOnATerminal, AKeyOfTwoBytesIsReadAsTwoUnsignedBytes) {
    PtyProgram run(Probe({"ready", "getch", "getch"}));
    ASSERT_TRUE(run.Started()) << run.ExecError();
    ASSERT_TRUE(run.Expect("ready", 5s)) << run.Output();
    // As signed characters these bytes would come back as -61 and -87. Read unsigned, a key byte
    // cannot be mistaken for the -1 that stands for no input.
    run.Send("\xc3\xa9");  // é in UTF-8
    EXPECT_TRUE(run.Expect(Lines({"getch=195", "getch=169"}), 5s)) << run.Output();
    EXPECT_EQ(run.Wait(5s), 0);
}

TEST(ConsoleOnATerminal, RawModeTwiceStillRestoresTheSettingsOfBefore) {
    // If the second raw step saved the settings again, it would save raw ones, and cooked would
    // then leave the terminal without echo or line editing.
    PtyProgram run(Probe({"raw", "pause", "raw", "cooked", "pause"}));
    ASSERT_TRUE(run.Started()) << run.ExecError();
    ASSERT_TRUE(run.Expect("raw", 5s)) << run.Output();
    const termios raw = run.Settings();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    ASSERT_TRUE(run.Expect("cooked", 5s)) << run.Output();
    EXPECT_TRUE(vhltest::SameSettings(run.Settings(), run.SettingsAtStart()));
    EXPECT_EQ(run.Wait(5s), 0);
}

TEST(ConsoleOnATerminal, RawModeLeftOnIsUndoneAtExit) {
    PtyProgram run(Probe({"raw"}));
    ASSERT_TRUE(run.Started()) << run.ExecError();
    // The settings are compared after the program has ended, because the restoring happens during
    // its exit.
    EXPECT_EQ(run.Wait(5s), 0);
    EXPECT_TRUE(vhltest::SameSettings(run.Settings(), run.SettingsAtStart()));
}

TEST(ConsoleOnATerminal, TheTerminalDescriptorStaysAwayFromTheStandardStreamsAndFromChildren) {
    PtyProgram run(Probe({"fd"}));
    ASSERT_TRUE(run.Started()) << run.ExecError();
    ASSERT_EQ(run.Wait(5s), 0);
    int fd = -1, cloexec = -1;
    ASSERT_EQ(std::sscanf(run.Output().c_str(), "fd=%d cloexec=%d", &fd, &cloexec), 2) << run.Output();
    EXPECT_GE(fd, 3);
    EXPECT_EQ(cloexec, 1);
}

TEST(ConsoleOnATerminal, ATerminalDescriptorClosedUnderneathIsChosenAgain) {
    // The second fd step shows that the descriptor found again by getch is kept: -1 there would
    // mean that the closed one had merely been dropped.
    PtyProgram run(Probe({"fd", "closetty", "ready", "getch", "fd"}));
    ASSERT_TRUE(run.Started()) << run.ExecError();
    ASSERT_TRUE(run.Expect("ready", 5s)) << run.Output();
    run.Send("k");
    EXPECT_TRUE(run.Expect("getch=107\r\nfd=", 5s)) << run.Output();
    EXPECT_EQ(run.Wait(5s), 0);
    EXPECT_EQ(run.Output().find("fd=-1"), std::string::npos) << run.Output();
}

TEST(ConsoleWithoutATerminal, NoKeyIsReportedAtOnceAndTheLatchLineOnlyWhenAskedFor) {
    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "CONSOLE_UTILS_DEBUG set" : "CONSOLE_UTILS_DEBUG unset");
        Program p = Probe({"kbhit", "getch", "kbhit", "getch"});
        if (debug) p.setEnv["CONSOLE_UTILS_DEBUG"] = "";
        const auto start = Clock::now();
        Finished f = vhltest::RunWithoutTerminal(p, 10s);
        // The bound lies far below the 10 s limit of the run, so a call that blocked for input
        // would show up here rather than as a time-out.
        EXPECT_LT(ElapsedMs(start), 2000);
        EXPECT_EQ(f.status, 0);
        EXPECT_EQ(f.out, "kbhit=0\ngetch=-1\nkbhit=0\ngetch=-1\n");
        if (debug)
            EXPECT_EQ(Count(f.err, kLatchLine), 1u) << f.err;
        else
            EXPECT_EQ(f.err, "");
    }
}

TEST(ConsoleWithoutATerminal, OlderStatesLookForATerminalOnEveryCallAndSaySo) {
    struct Case {
        const char* state;
        size_t rawLines;
    };
    // The two states differ in what enable_raw_mode prints without a terminal: nothing in the
    // first, one line in the second.
    const Case cases[] = {{"console_utils_old", 0}, {"console_utils_oldest", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        Finished f = vhltest::RunWithoutTerminal(Probe({"raw", "kbhit", "getch"}, c.state), 10s);
        EXPECT_EQ(f.status, 0);
        EXPECT_EQ(f.out, "raw\nkbhit=0\ngetch=-1\n");
        // Three steps run and each looks for a terminal afresh, hence three open failures and
        // three general errors, while a function's own message appears once.
        EXPECT_EQ(Count(f.err, "[console_utils] open /dev/tty failed: "), 3u) << f.err;
        EXPECT_EQ(Count(f.err, "[console_utils] ERROR: No valid TTY available (not /dev/tty, not stdin)\n"), 3u);
        EXPECT_EQ(Count(f.err, "[_kbhit] Invalid tty_fd: -1\n"), 1u);
        EXPECT_EQ(Count(f.err, "[_getch] ERROR: No valid TTY (tty_fd = -1)\n"), 1u);
        EXPECT_EQ(Count(f.err, "[enable_raw_mode] Invalid tty_fd\n"), c.rawLines);
        EXPECT_EQ(Count(f.err, "will report no input"), 0u);
    }
}

TEST(ConsoleSleep, WaitsTheMillisecondsGiven) {
    const auto start = Clock::now();
    // 1500 ms has a whole second and a remainder; a wait that dropped the remainder would last
    // 1000 ms and miss the lower bound.
    Sleep(1500);
    EXPECT_GE(ElapsedMs(start), 1500);
    EXPECT_LT(ElapsedMs(start), 2500);
}

TEST(ConsoleSleep, IsNotCutShortBySignals) {
    struct sigaction quiet {};
    quiet.sa_handler = [](int) {};
    sigaction(SIGALRM, &quiet, nullptr);  // no SA_RESTART: each tick interrupts the sleep
    // First tick and interval are both 20 ms, so about 15 signals arrive during the 300 ms. A
    // sleep that did not resume after an interruption would end at the first one.
    itimerval every20ms{{0, 20000}, {0, 20000}};
    setitimer(ITIMER_REAL, &every20ms, nullptr);
    const auto start = Clock::now();
    Sleep(300);
    const long elapsed = ElapsedMs(start);
    // The timer is stopped before the check, so no further ticks reach later tests in this
    // process.
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    EXPECT_GE(elapsed, 300);
}

TEST(ConsoleSleep, ALongWaitDoesNotWrapAround) {
    // 4294968 ms is 4294968000 us, past 32 bits: wrapped it would be 704 us.
    Finished f = vhltest::RunWithoutTerminal(Probe({"sleep", "4294968"}), 500ms);
    EXPECT_EQ(f.status, vhltest::kStillRunning) << f.out;
}

}  // namespace
