// Small INI-file reader: a file is parsed once at open into sections and
// keys; a value is read by locating its heading, then its key, then reading
// it as text or as a number.
#ifndef VHL_INI_H
#define VHL_INI_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Opaque handle of an open file.
typedef void* ini_fd_t;

// mode: 'r' (read), 'w' (new, empty) or 'a' (existing or empty), optionally
// followed by 'b' and 'i' (exact-case names), each at most once.
// comment: comment marker; only "" (or null) is supported.
ini_fd_t ini_open(const char* name, const char* mode, const char* comment);
int ini_close(ini_fd_t fd);

int ini_locateHeading(ini_fd_t fd, const char* heading);
int ini_locateKey(ini_fd_t fd, const char* key);

// Number of characters taken (before trimming), or -1.
int ini_readString(ini_fd_t fd, char* str, size_t size);
int ini_readInt(ini_fd_t fd, int* value);

#ifdef __cplusplus
}
#endif

#endif
