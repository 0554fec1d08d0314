// cmdcheck end to end, without a terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>

#include "PrivateMount.h"
#include "ProgramRun.h"
#include "TestSupport.h"

namespace {

using namespace std::chrono_literals;
using vhltest::Count;

vhltest::Finished RunCmdcheck() { return vhltest::RunWithoutTerminal({CMDCHECK_PATH}, 30s); }

// The program held open, so that it still starts once a private /tmp hides
// the build tree (which may lie below /tmp itself).
class HeldProgram {
public:
    // The child inherits the descriptor through fork, and /proc/self/fd there names the child's
    // own copy. The object must therefore live until Run has returned.
    explicit HeldProgram(const char* path) : mFd(::open(path, O_RDONLY)) {}
    ~HeldProgram() {
        if (mFd >= 0) ::close(mFd);
    }
    // A copy would close the same descriptor a second time.
    HeldProgram(const HeldProgram&) = delete;
    HeldProgram& operator=(const HeldProgram&) = delete;
    bool Held() const { return mFd >= 0; }
    vhltest::Finished Run() const {
        return vhltest::RunWithoutTerminal({"/proc/self/fd/" + std::to_string(mFd)}, 30s);
    }

private:
    int mFd;
};

TEST(Cmdcheck, PassesAllFiftyOneChecksAndKeepsItsHeadingsOnAPipe) {
    vhltest::Finished f = RunCmdcheck();
    EXPECT_EQ(f.status, 0) << f.out;
    EXPECT_EQ(Count(f.out, "  PASS  "), 51u);
    EXPECT_NE(f.out.find("\n========================================\n  Results: 51/51 passed\n"
                         "========================================\n"),
              std::string::npos)
        << f.out;
    EXPECT_EQ(f.out.find("FAILED"), std::string::npos);
    // The line ends on both sides make sure each heading stands on a line of its own.
    for (const char* heading : {"-- ReadString(char*) --", "-- isBigger --", "-- Print() to real temp file --"})
        EXPECT_NE(f.out.find(std::string("\n") + heading + "\n"), std::string::npos) << heading;
}

TEST(Cmdcheck, DoesNotWriteThroughALinkPlantedAtAFixedTemporaryName) {
    if (!vhltools::MayMount()) GTEST_SKIP() << "needs root in a private mount namespace";
    const HeldProgram cmdcheck(CMDCHECK_PATH);
    ASSERT_TRUE(cmdcheck.Held());
    ASSERT_EQ(vhltools::MountEmptyFolder("/tmp"), 0);
    vhltest::WriteFile("/tmp/victim", "untouched");
    // A program that simply opened this fixed name for writing would follow the link and overwrite
    // the victim, which the unchanged text below rules out.
    ASSERT_EQ(::symlink("/tmp/victim", "/tmp/cmdcheck_print.txt"), 0);
    vhltest::Finished f = cmdcheck.Run();
    EXPECT_EQ(f.status, 0) << f.out;
    EXPECT_EQ(vhltest::ReadFile("/tmp/victim"), "untouched");
    EXPECT_NE(f.out.find("  Results: 51/51 passed"), std::string::npos);
}

TEST(Cmdcheck, ReportsAFailedCheckByNameAndLineAndExitsWithOne) {
    if (!vhltools::MayMount()) GTEST_SKIP() << "needs root in a private mount namespace";
    const HeldProgram cmdcheck(CMDCHECK_PATH);
    ASSERT_TRUE(cmdcheck.Held());
    // On a read-only folder no temporary file can be created, which brings about a genuine failed
    // check. Nothing unmounts the folder, so within one process it lies on top of the one from the
    // test before and stays for whatever runs later.
    ASSERT_EQ(vhltools::MountEmptyFolder("/tmp", MS_RDONLY), 0);
    vhltest::Finished f = cmdcheck.Run();
    EXPECT_EQ(f.status, 1) << f.out;
    EXPECT_NE(f.out.find("  FAIL  temp file opened for writing  (line "), std::string::npos) << f.out;
    // The checks that need the file are skipped.
    EXPECT_NE(f.out.find("  Results: 45/46 passed  (1 FAILED)\n"), std::string::npos) << f.out;
}

}  // namespace
