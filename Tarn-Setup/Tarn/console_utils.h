// Console helpers: the sleep call of the platform the programs were written
// against, provided on Linux.
#ifndef VHL_CONSOLE_UTILS_H
#define VHL_CONSOLE_UTILS_H

#ifdef __cplusplus
extern "C" {
#endif

// Sleeps for the given number of milliseconds.
void Sleep(unsigned milliseconds);

#ifdef __cplusplus
}
#endif

#endif
