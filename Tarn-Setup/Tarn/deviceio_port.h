// The kernel-driver port of the kernel-device layer: every call it makes to
// the driver goes through this table. The default table holds the system
// calls themselves; a stand-in driver (tests, simulation) installs its own.
#ifndef VHL_DEVICEIO_PORT_H
#define VHL_DEVICEIO_PORT_H

#include <poll.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

typedef struct {
    int (*open)(const char* path, int flags);
    int (*close)(int fd);
    int (*ioctl)(int fd, unsigned long request, void* arg);
    void* (*mmap)(void* addr, size_t length, int prot, int flags, int fd, int64_t offset);
    int (*munmap)(void* addr, size_t length);
    int (*poll)(struct pollfd* fds, nfds_t nfds, int timeout);
    int64_t (*lseek64)(int fd, int64_t offset, int whence);
    ssize_t (*read)(int fd, void* buf, size_t count);
    ssize_t (*write)(int fd, const void* buf, size_t count);
} t_KernelPort;

#ifdef __cplusplus
extern "C" {
#endif

// Installs port (NULL: the system calls) and returns the table used before.
// Install before the first device is opened: descriptors and mappings of one
// table mean nothing to another.
const t_KernelPort* DevioSetKernelPort(const t_KernelPort* port);

#ifdef __cplusplus
}
#endif

#endif
