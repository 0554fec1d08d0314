// Console helpers: the keyboard and sleep calls of the platform the programs
// were written against, provided on Linux. Keys are read from the controlling
// terminal ("/dev/tty") even when standard input is redirected, falling back
// to standard input when it is a terminal; a process without any terminal
// gets "no input" from every call. One process-wide lock guards every
// terminal operation. Diagnostics go to standard error, only when
// CONSOLE_UTILS_DEBUG is set in the environment.
//
// Built with VHL_CONSOLE_OLD=1 this unit is the older state carried by the
// carrier extension module and dscpair (diagnostics always, no latch, so a
// process without a terminal tries "/dev/tty" on every call); with
// VHL_CONSOLE_OLD=2 the oldest state, that of keycheck.
#ifndef VHL_CONSOLE_UTILS_H
#define VHL_CONSOLE_UTILS_H

#ifdef __cplusplus
extern "C" {
#endif

// One key without echo and without waiting for Enter: 0 to 255, or -1 when
// no key can be read. Blocks until a key arrives.
int _getch(void);

// 1 when input is waiting on the terminal, else 0; never blocks and never
// consumes the key. In the terminal's normal mode input waits only once a
// line is complete; enable_raw_mode makes single keys visible.
int _kbhit(void);

// Non-canonical input without echo until disable_raw_mode. The settings in
// force at the first call are the ones restored, also at process exit.
void enable_raw_mode(void);
void disable_raw_mode(void);
void resetkbhit(void);

// The terminal's descriptor, -1 when none has been chosen.
int get_tty_fd(void);

// Sleeps for the given number of milliseconds.
void Sleep(unsigned milliseconds);

// Chooses the terminal when none is chosen yet (the other calls do this).
void open_tty_if_needed(void);

#ifdef __cplusplus
}
#endif

#endif
