// Opening files without following a symbolic link.
#include "FileNoFollow.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct ModeRule {
    char letter;
    int flags;       // besides the access mode
    int accessMode;  // without '+'
};

const ModeRule kModes[] = {
    {'r', 0, O_RDONLY},
    {'w', O_CREAT | O_TRUNC, O_WRONLY},
    {'a', O_CREAT | O_APPEND, O_WRONLY},
};

// The open(2) flags of an fopen mode; false for a mode this helper does not take.
bool FlagsOfMode(const char* mode, int* flags)
{
    if (mode == nullptr) return false;
    for (const ModeRule& rule : kModes) {
        if (mode[0] != rule.letter) continue;
        bool update = false;
        for (const char* c = mode + 1; *c != '\0'; ++c) {
            if (*c == '+') update = true;
            else if (*c != 'b') return false;
        }
        *flags = rule.flags | (update ? O_RDWR : rule.accessMode);
        return true;
    }
    return false;
}

}  // namespace

extern "C" int OpenNoFollow(const char* path, int flags, mode_t mode)
{
    return open(path, flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

extern "C" FILE* FopenNoFollow(const char* path, const char* mode)
{
    int flags = 0;
    if (!FlagsOfMode(mode, &flags)) {
        errno = EINVAL;
        return nullptr;
    }
    const int fd = OpenNoFollow(path, flags, 0666);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, mode);
    if (f == nullptr) {
        const int saved = errno;
        close(fd);
        errno = saved;
    }
    return f;
}
