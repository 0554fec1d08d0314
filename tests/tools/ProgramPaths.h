// The programs under test and a private mount over a system folder for the
// length of one test process (run-isolated.sh gives each its own namespace).
#ifndef VHL_TOOLS_PROGRAM_PATHS_H
#define VHL_TOOLS_PROGRAM_PATHS_H

#include <gtest/gtest.h>

#include <string>

#include <sys/mount.h>
#include <unistd.h>

#include "TestSupport.h"

namespace vhltools {

// Mounts an empty tmpfs over the folder; skips the test where that is not allowed.
inline void MountEmptyFolder(const char* folder, unsigned long flags = 0) {
    if (!vhltest::Isolated() || ::geteuid() != 0) GTEST_SKIP() << "needs root in a private mount namespace";
    ASSERT_EQ(::mount("vhltest", folder, "tmpfs", flags, "mode=1777"), 0) << folder;
}

}  // namespace vhltools

#endif
