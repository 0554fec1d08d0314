// An empty folder mounted over a system folder (/tmp, /dev) for the length
// of one test process: run-isolated.sh gives each its own mount namespace,
// so nothing outside the process sees it.
#ifndef VHL_TOOLS_PRIVATE_MOUNT_H
#define VHL_TOOLS_PRIVATE_MOUNT_H

#include <sys/mount.h>
#include <unistd.h>

#include "TestSupport.h"

namespace vhltools {

// Mounting needs root inside run-isolated.sh's private namespace.
inline bool MayMount() { return vhltest::Isolated() && ::geteuid() == 0; }

// An empty tmpfs over the folder; 0 on success.
inline int MountEmptyFolder(const char* folder, unsigned long flags = 0) {
    return ::mount("vhltest", folder, "tmpfs", flags, "mode=1777");
}

}  // namespace vhltools

#endif
