/*
 * Carries an IRIG demonstration from start to end: open the timers, poll for received time, print
 * it, release and leave. OpenIrigDemo must come first, since the polling, the printing and the
 * release all use the handle it returns. SIGINT only sets g_stop, so a stop takes effect at the
 * next poll in WaitForIrigTime, where the handle can still be released in the ordinary way.
 */
#include "IrigDemo.h"

#include "DemoInput.h"
#include "console_utils.h"

#include <cstdio>
#include <cstdlib>

// volatile makes each check read the flag anew, and sig_atomic_t lets the handler write it in one
// step.
volatile std::sig_atomic_t g_stop = 0;

namespace {

const char kDashes[] = "----------------------------------------------------------------------";

void handle_sigint(int) { g_stop = 1; }

int AskDeviceNumber(const char* title) {
    std::puts(title);
    std::puts(kDashes);
    std::puts("This program will prompt you for a Device Number.\n");
    std::puts("Device Number: Use 25 for TarnPCI[e] boards");
    std::puts("               Or use the device number from VhlConfig\n");
    std::printf("%s\n\n", kDashes);
    std::printf("Enter the device number of the board: ");
    int device = 0;
    while (!ReadAnswer("%d", &device)) std::printf("Enter the device number of the board: ");
    std::printf("\n");
    return device;
}

}  // namespace

IrigDemoBoard OpenIrigDemo(const char* title) {
    std::signal(SIGINT, handle_sigint);
    IrigDemoBoard board{AskDeviceNumber(title), -1};
    const int rc = Init_Timers_Tarn(static_cast<WORD>(board.device), &board.handle);
    if (rc < 0) {
        std::printf("Init_Timers returned: %s\n", ErrorText(rc));
        WaitForKey();
        std::exit(0);
    }
    return board;
}

void WaitForKey() {
    std::fflush(stdout);
    _getch();
}

void ReleaseAndExit(int handle, bool waitForKey) {
    Release_Timers_Tarn(handle);
    if (waitForKey) WaitForKey();
    std::exit(0);
}

void PrintCheckingForIrigTime() {
    std::puts("Checking if Irig Time is available.");
    std::puts("(If nothing happens for a while, press any key to exit,");
    std::puts("and make sure IrigB card is connected to receive signals.)");
}

void WaitForIrigTime(int handle, bool checkErrors) {
    // With 100 ms after each poll, 101 polls last about 10.1 seconds, which the message below
    // gives as 10.
    const int kPolls = 101;
    for (int poll = 0; poll < kPolls; ++poll) {
        if (g_stop) ReleaseAndExit(handle, false);
        int available = 0;
        const int rc = IsIrigTimeavail_Tarn(handle, &available);
        if (checkErrors && rc < 0) {
            std::printf("IsIrigTimeavail returned %s:\n", ErrorText(rc));
            ReleaseAndExit(handle);
        }
        // Without checkErrors a failed poll counts as "no time yet" and is tried again.
        if (rc >= 0 && available) return;
        Sleep(100);
    }
    std::printf("IRIG not detected after %d seconds -- check cable/connection.\n", 10);
    ReleaseAndExit(handle, false);
}

void PrintReceivedIrigTime(int handle) {
    unsigned long seconds = 0;
    int rc = GetIrigSeconds_Tarn(handle, &seconds);
    if (rc < 0) {
        std::printf("GetIrigSeconds returned: %s\n", ErrorText(rc));
        ReleaseAndExit(handle);
    }
    // Splits a count of seconds into clock fields: 3661 prints as 01:01:01. Hours are not reduced
    // modulo 24.
    std::printf("SBS time = %02u:%02u:%02u\n", static_cast<unsigned>(seconds / 3600),
                static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
    t_IrigTime t{};
    rc = GetIrigTime_Tarn(handle, &t);
    if (rc < 0) {
        std::printf("GetIrigTime returned: %s\n", ErrorText(rc));
        ReleaseAndExit(handle);
    }
    std::printf("days.hours.minutes.seconds = %3u.%02u.%02u.%02u\n", t.days, t.hours, t.minutes, t.seconds);
}
