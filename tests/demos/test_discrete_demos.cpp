// The discrete programs that want keys on a terminal, a signal while they
// run, or a look at data they never print: each runs on a pseudo-terminal
// against an emulated box started beside it (with-box.sh), which writes its
// message log at the end.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TestSupport.h"
#include "emulator/BoxWire.h"

namespace {

using namespace std::chrono_literals;
using vhltest::Program;
using vhltest::PtyProgram;

Program WithBox(std::vector<std::string> boxOptions, std::vector<std::string> command) {
    Program p;
    p.path = "sh";
    p.args = {WITH_BOX, BOXEMU};
    p.args.insert(p.args.end(), boxOptions.begin(), boxOptions.end());
    p.args.push_back("--");
    p.args.insert(p.args.end(), command.begin(), command.end());
    return p;
}

// Word writes to one module's register, in order, from the box's log.
std::vector<uint16_t> WordWritesOf(const std::string& logPath, unsigned module, uint32_t offset) {
    std::vector<uint16_t> values;
    std::istringstream log(vhltest::ReadFile(logPath));
    std::string direction, channel, hex;
    while (log >> direction >> channel >> hex) {
        if (direction != "in" || channel != "data") continue;
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
        const auto h = vhlsim::wire::decodeHeader(bytes.data(), bytes.size());
        if (!h || !h->has(vhlsim::wire::kWrite) || h->module() != module || h->width() != 2 || h->offset != offset)
            continue;
        values.push_back(static_cast<uint16_t>(bytes[h->size()] | bytes[h->size() + 1] << 8));
    }
    return values;
}

TEST(Dscpair, PassesTwentyFiveValuesWithFiftyHandshakeInterrupts) {
    // Lines 0 to 3 and 6 of position 0 drive those of position 1, line 7 of 1
    // drives line 7 of 0; both handshake lines start high.
    const std::string log = "box.log";  // in the working directory the box shares
    PtyProgram run(WithBox({"--module", "0:discrete", "--module", "1:discrete", "--wire-discrete", "0.0:1.0",
                            "--wire-discrete", "0.1:1.1", "--wire-discrete", "0.2:1.2", "--wire-discrete", "0.3:1.3",
                            "--wire-discrete", "0.6:1.6", "--wire-discrete", "1.7:0.7", "--discrete-drive", "0:0x40",
                            "--discrete-drive", "1:0x80", "--log", log},
                           {DSCPAIR}));
    ASSERT_TRUE(run.Started()) << run.ExecError();
    ASSERT_TRUE(run.Expect("Enter the device number of the first Discrete board: ", 10s)) << run.Output();
    run.Send("1\n0\n1\n1\n");
    ASSERT_TRUE(run.Expect("[ISR] ISR exiting... Press any key to exit.", 60s)) << run.Output();
    run.Send("x");
    ASSERT_TRUE(run.Expect("User requested exit.", 20s)) << run.Output();
    run.Send("y");
    ASSERT_EQ(run.Wait(20s), 0) << run.Output();
    EXPECT_NE(run.Output().find("Module 1 (dev 1 mod 0) revision level is  1.6"), std::string::npos) << run.Output();
    EXPECT_NE(run.Output().find("Interrupt Counts at end of test: 25 numberMod1Ints + 25 numberMod2Ints = 50 "
                                "TotalInterrupts"),
              std::string::npos)
        << run.Output();

    // The values sent, as the first module's data lines carried them.
    std::vector<unsigned> sent;
    for (uint16_t w : WordWritesOf(log, 0, 0x02))
        if (sent.empty() || sent.back() != (w & 0xFu)) sent.push_back(w & 0xFu);
    std::vector<unsigned> expected;
    for (unsigned i = 0; i < 25; ++i) expected.push_back(i & 0xF);
    EXPECT_EQ(sent, expected);
}

TEST(Dscirig, LoadsAPresetOnAKeyAndEndsItsDisplayOnSigint) {
    PtyProgram run(WithBox({"--module", "1:discrete", "--discrete-hwrev", "1:0x20", "--discrete-features", "1:0x3F",
                            "--discrete-irig", "1:present"},
                           {"sh", "-c", "echo $$ >dscirig.pid; exec \"$0\"", DSCIRIG}));
    ASSERT_TRUE(run.Started()) << run.ExecError();
    ASSERT_TRUE(run.Expect("Enter the device number of the board: ", 10s)) << run.Output();
    run.Send("1\n1\n");
    ASSERT_TRUE(run.Expect("Get_ModuleIrigTime_DISCR is: ", 10s)) << run.Output();
    run.Send("p\n");
    ASSERT_TRUE(run.Expect("Enter initial IRIG days    (1-366): ", 10s)) << run.Output();
    run.Send("100\n12\n30\n45\n");
    ASSERT_TRUE(run.Expect("The IRIG time has been set with your parameters.", 10s)) << run.Output();
    // Day 100 of a year that is not a leap year.
    ASSERT_TRUE(run.Expect("Get_ModuleIrigTime_DISCR is: 10 Apr 12:30:4", 10s)) << run.Output();

    const int pid = std::atoi(vhltest::ReadFile("dscirig.pid").c_str());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    ASSERT_TRUE(run.Expect("Press any key to end the program...", 10s)) << run.Output();
    run.Send("q");
    EXPECT_EQ(run.Wait(10s), 0) << run.Output();
}

}  // namespace
