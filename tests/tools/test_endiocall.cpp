// endiocall against a private /dev: an empty tmpfs, then a character node
// whose driver refuses the request. The program is 32-bit x86: it runs
// natively where the kernel can, and under qemu-i386, where an unknown
// request fails with ENOSYS rather than ENOTTY.
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "PrivateMount.h"
#include "ProgramRun.h"

namespace {

using namespace std::chrono_literals;

class Endiocall : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vhltools::MayMount()) GTEST_SKIP() << "needs root in a private mount namespace";
        ASSERT_EQ(vhltools::MountEmptyFolder("/dev"), 0);
        // /dev/null is gone with the rest of /dev.
        vhltest::WriteFile("empty-stdin", "");
    }

    // The ways this machine can run the program.
    std::vector<vhltest::Program> Runners() {
        std::vector<vhltest::Program> runners;
        for (vhltest::Program p : {vhltest::Program{ENDIOCALL_PATH}, vhltest::Program{"qemu-i386", {ENDIOCALL_PATH}}}) {
            p.stdinFile = "empty-stdin";
            vhltest::Finished probe = vhltest::RunWithoutTerminal(p, 30s);
            if (probe.execError == ENOEXEC || probe.execError == ENOENT) continue;
            runners.push_back(p);
        }
        EXPECT_FALSE(runners.empty()) << "neither natively nor under qemu-i386 (Debian's qemu-user)";
        return runners;
    }
};

TEST_F(Endiocall, WithoutADeviceNodeReportsThePathAndExitsWith255) {
    for (const vhltest::Program& p : Runners()) {
        SCOPED_TRACE(p.path);
        vhltest::Finished f = vhltest::RunWithoutTerminal(p, 30s);
        EXPECT_EQ(f.out, "Could not open /dev/vhlcard0\n");
        EXPECT_EQ(f.status, 255);
    }
}

TEST_F(Endiocall, ARefusedRequestIsReportedAndStillExitsWithZero) {
    ASSERT_EQ(::mknod("/dev/vhlcard0", S_IFCHR | 0666, makedev(1, 3)), 0) << errno;  // the null device
    for (const vhltest::Program& p : Runners()) {
        SCOPED_TRACE(p.path);
        vhltest::Finished f = vhltest::RunWithoutTerminal(p, 30s);
        EXPECT_EQ(f.out, "VHL_IOCTL_CALL_ENDIO ioctl failed\n");
        EXPECT_EQ(f.status, 0);
    }
}

}  // namespace
