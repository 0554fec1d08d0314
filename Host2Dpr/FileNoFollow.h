// Opening files in the working directory without following a symbolic link.
// A program run as root from a shared directory must not create, truncate or
// rewrite whatever a planted link points to, so every file the libraries
// write is opened through these functions: a link in the file's place makes
// the open fail, and the caller takes its path for a file it cannot write.
// Kept free of every other unit, so a shim library can compile its own copy.
#ifndef VHL_FILENOFOLLOW_H
#define VHL_FILENOFOLLOW_H

#include <stdio.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

// open(2) with O_NOFOLLOW and O_CLOEXEC added; the descriptor, or -1 with errno.
int OpenNoFollow(const char* path, int flags, mode_t mode);

// fopen(3) for the modes "r", "w" and "a", each with an optional '+' and 'b';
// a created file gets 0666 under the umask. NULL with errno on failure.
FILE* FopenNoFollow(const char* path, const char* mode);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif
