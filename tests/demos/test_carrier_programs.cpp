// The IRIG programs of the carrier run as a user runs them: answers typed
// from a file, keys on a pseudo-terminal, SIGINT to end the live loops; on a
// simulated board whose IRIG-B generator is cabled to its receiver, or whose
// receiver hears an outside source.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "ProgramRun.h"
#include "TestSupport.h"

namespace {

using namespace std::chrono_literals;
using vhltest::Count;
using vhltest::Program;
using vhltest::PtyProgram;

Program OnBoard(const char* path, const char* board, const char* answers) {
    Program p;
    p.path = path;
    p.stdinFile = std::string(INPUT_DIR) + "/" + answers;
    p.setEnv = {{"VHL_SIM_BOARDS", std::string(BOARDS_DIR) + "/" + board},
                {"PATH", std::string(STUBS_DIR) + ":" + std::getenv("PATH")},
                {"VHL_STANDIN_LOG", "standin.log"}};
    return p;
}

TEST(Irigsend, ComparesLiveTimesUntilInterruptedThenChecksBothPatterns) {
    PtyProgram run(OnBoard(IRIGSEND_PATH, "irig-board.txt", "irigsend-b000.txt"));
    ASSERT_TRUE(run.Started()) << run.ExecError();
    ASSERT_TRUE(run.Expect("Generated and received IRIG times match perfectly!", 15s)) << run.Output();
    EXPECT_NE(vhltest::ReadFile("standin.log").find("clear\n"), std::string::npos);
    EXPECT_NE(run.Output().find("The initial   IRIG time is: 100.12.30.45; SBS =  1234, CF = 0x01ABCDEF"),
              std::string::npos)
        << run.Output();
    ASSERT_TRUE(run.Signal(SIGINT));
    ASSERT_TRUE(run.Expect("Testing with preloaded '5's.", 10s)) << run.Output();
    ASSERT_TRUE(run.Expect("Testing with preloaded 'A's.", 15s)) << run.Output();
    ASSERT_TRUE(run.Expect("IRIG Time Generator demo completed. Press any key to exit ...", 15s)) << run.Output();
    run.Send("x");
    EXPECT_EQ(run.Wait(5s), 0) << run.Output();
}

TEST(Irigzero, ResetsTimeTagsOnEachIrigTimeUntilInterrupted) {
    PtyProgram run(OnBoard(IRIGZERO_PATH, "irig-source-board.txt", "device-0-only.txt"));
    ASSERT_TRUE(run.Started()) << run.ExecError();
    ASSERT_TRUE(run.Expect("days.hours.minutes.seconds = 100.12.00.", 15s)) << run.Output();
    ASSERT_TRUE(run.Expect("Then press any key, and make sure timetag/s are reset.", 10s)) << run.Output();
    // The key may come before the program waits for it; either way it goes on.
    run.Send("k");
    // Each time that comes in after the key is printed again.
    bool again = false;
    for (int i = 0; i < 100 && !again; ++i) {
        run.Expect("\x01", 100ms);  // lets the output be read for a while
        again = Count(run.Output(), "SBS time = ") >= 3;
    }
    EXPECT_TRUE(again) << run.Output();
    ASSERT_TRUE(run.Signal(SIGINT));
    EXPECT_EQ(run.Wait(5s), 0) << run.Output();
}

}  // namespace
