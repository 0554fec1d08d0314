// Windows-style integer names kept by the code base, and the calls of that
// platform that the libraries emulate on Linux.
#ifndef VHL_WINTYPES_H
#define VHL_WINTYPES_H

#include <stdint.h>
#include <stddef.h>

typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef uint32_t BOOL;
typedef uint32_t ULONG;
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef void* HANDLE;
typedef uintptr_t DWORD_PTR;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// A tick count of the monotonic clock (nanoseconds).
typedef union _LARGE_INTEGER {
    int64_t QuadPart;
} LARGE_INTEGER;

#endif
