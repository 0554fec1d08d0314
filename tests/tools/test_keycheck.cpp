// keycheck on a pseudo-terminal, keys typed on its master side.
#include <gtest/gtest.h>

#include "ProgramRun.h"

namespace {

using namespace std::chrono_literals;

// Runs the program once per table row, each time on a fresh terminal, so that a setting one row
// leaves changed cannot hide in the next. The prompt is awaited before the key goes out, then come
// the expected line and the exit status, and only after the program has ended are the terminal's
// settings compared with those it started with.
TEST(Keycheck, NamesTheKeyPressedAndLeavesTheTerminalAsItFoundIt) {
    struct Case {
        const char* name;
        const char* keys;  // nullptr: no key at all
        const char* line;
        int status;
    };
    const Case cases[] = {
        {"up arrow", "\x1b[A", "\r\nSUCCESS: Up Arrow detected!\r\n", 0},
        {"left arrow", "\x1b[D", "\r\nSUCCESS: Left Arrow detected!\r\n", 0},
        {"a letter", "x", "\r\nSUCCESS: Key 'x' (ASCII 120) detected within 5 seconds!\r\n", 0},
        {"Enter, a line feed after the terminal's CR-to-NL", "\r",
         "\r\nSUCCESS: Non-printable key (ASCII 10) detected within 5 seconds!\r\n", 0},
        {"a lone Escape", "\x1b", "\r\nPartial ESC sequence: ESC -1\r\n", 0},
        {"an unknown sequence", "\x1b[Z", "\r\nUnknown escape sequence: ESC [ Z (90)\r\n", 0},
        {"no key", nullptr, "\r\nFAILURE: No key detected within 5 seconds.\r\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vhltest::PtyProgram run({KEYCHECK_PATH});
        ASSERT_TRUE(run.Started()) << run.ExecError();
        ASSERT_TRUE(run.Expect("=== Automated Console Utils Test ===\r\nPress any key within 5 seconds...\r\n", 5s))
            << run.Output();
        // A row without a key sends nothing, so the program's own five seconds run out; the 8 s
        // limits leave room for that.
        if (c.keys != nullptr) run.Send(c.keys);
        EXPECT_TRUE(run.Expect(c.line, 8s)) << run.Output();
        EXPECT_EQ(run.Wait(8s), c.status);
        EXPECT_TRUE(vhltest::SameSettings(run.Settings(), run.SettingsAtStart()));
    }
}

}  // namespace
