// What the IRIG programs share: the stop flag set by SIGINT, the opening
// (the lines that ask for the device number, the board's timers opened), the
// wait for the receiver's IRIG time, and leaving with the timer handle
// released.
#ifndef VHL_DEMO_IRIG_H
#define VHL_DEMO_IRIG_H

#include "DemoInput.h"
#include "tarntimers.h"

#include <csignal>

extern volatile std::sig_atomic_t g_stop;

struct IrigDemoBoard {
    int device;
    int handle;
};

// Installs handle_sigint, which only sets g_stop; prints the title, the
// device-number lines and the prompt; opens the timers of the device given.
// When they cannot be opened, says so, waits for a key and ends with 0.
IrigDemoBoard OpenIrigDemo(const char* title);
// Waits for one key.
void WaitForKey();
// Releases the handle, waits for a key (unless asked not to) and ends with 0.
[[noreturn]] void ReleaseAndExit(int handle, bool waitForKey = true);
// The three lines that say the program waits for the IRIG time.
void PrintCheckingForIrigTime();
// Up to 101 polls of the receiver, 100 ms apart; ends the program when the
// time does not come, a poll fails (`checkErrors`) or g_stop is set.
void WaitForIrigTime(int handle, bool checkErrors);
// The received straight-binary seconds and time, read and printed; an error
// ends the program.
void PrintReceivedIrigTime(int handle);

#endif
