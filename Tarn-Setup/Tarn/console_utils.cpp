// Console helpers on Linux: termios and poll on the controlling terminal.
#include "console_utils.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#ifndef VHL_CONSOLE_OLD
#define VHL_CONSOLE_OLD 0
#endif

namespace {

// What tells the states of this unit apart. A null text is a quiet path.
struct UnitState {
    bool gated;       // diagnostics only with CONSOLE_UTILS_DEBUG set
    bool latch;       // a process found without a terminal stops looking
    bool flushFirst;  // _getch and _kbhit flush standard output (the prompt) first
    const char* noTerminal;
    const char* openFailed;
    const char* getchNoTerminal;  // formatted with the descriptor
    const char* kbhitNoTerminal;  // formatted with the descriptor
    const char* rawNoTerminal;
};

constexpr UnitState kStates[] = {
    {true, true, true,
     "[console_utils] No valid TTY available (not /dev/tty, not stdin) - _kbhit()/_getch() will report no "
     "input for the rest of this process.",
     nullptr, "[_getch] No valid TTY (tty_fd = %d)", nullptr, nullptr},
    {false, false, false, "[console_utils] ERROR: No valid TTY available (not /dev/tty, not stdin)",
     "[console_utils] open /dev/tty failed", "[_getch] ERROR: No valid TTY (tty_fd = %d)",
     "[_kbhit] Invalid tty_fd: %d", nullptr},
    {false, false, false, "[console_utils] ERROR: No valid TTY available (not /dev/tty, not stdin)",
     "[console_utils] open /dev/tty failed", "[_getch] ERROR: No valid TTY (tty_fd = %d)",
     "[_kbhit] Invalid tty_fd: %d", "[enable_raw_mode] Invalid tty_fd"},
};
static_assert(VHL_CONSOLE_OLD >= 0 && VHL_CONSOLE_OLD < 3, "VHL_CONSOLE_OLD is 0, 1 or 2");
constexpr const UnitState& kState = kStates[VHL_CONSOLE_OLD];

std::mutex tty_mutex;
FILE* tty_fp = nullptr;
// Atomic so that get_tty_fd can answer without waiting for a blocked _getch.
std::atomic<int> tty_fd{-1};
bool tty_initialized = false;
bool tty_confirmed_unavailable = false;
termios original_termios{};
bool raw_mode_enabled = false;
bool exit_restore_registered = false;

bool debug_logging_enabled() {
    static const bool enabled = std::getenv("CONSOLE_UTILS_DEBUG") != nullptr;
    return enabled;
}

bool Diagnosing() { return !kState.gated || debug_logging_enabled(); }

void Say(const char* format, ...) {
    if (!Diagnosing()) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

void SayErrno(const char* text) {
    if (Diagnosing()) std::perror(text);
}

// The handle is dropped, not closed: a descriptor that stopped being our
// terminal may by now be a file someone else opened.
void ForgetTerminal() {
    tty_fp = nullptr;
    tty_fd = -1;
    tty_initialized = false;
}

void UseTerminal(FILE* fp, int fd) {
    tty_fp = fp;
    tty_fd = fd;
    tty_initialized = true;
}

// Kept at 3 or above, away from the standard streams, and closed on exec so
// that child processes do not inherit it.
bool OpenControllingTerminal() {
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY);
    if (fd < 0) {
        if (kState.openFailed) SayErrno(kState.openFailed);
        return false;
    }
    int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (high < 0) {
        SayErrno("[console_utils] fcntl(F_DUPFD_CLOEXEC) failed");
        ::close(fd);
        return false;
    }
    ::close(fd);
    FILE* fp = ::fdopen(high, "r+");
    if (fp == nullptr) {
        SayErrno("[console_utils] fdopen on /dev/tty failed");
        ::close(high);
        return false;
    }
    UseTerminal(fp, high);
    return true;
}

// Called with tty_mutex held.
void ChooseTerminal() {
    if (tty_initialized && ::isatty(tty_fd)) return;
    if (tty_confirmed_unavailable) return;
    ForgetTerminal();
    if (OpenControllingTerminal()) return;
    if (::isatty(STDIN_FILENO)) {
        UseTerminal(stdin, STDIN_FILENO);
        Say("[console_utils] Using stdin as fallback TTY");
        return;
    }
    Say("%s", kState.noTerminal);
    tty_confirmed_unavailable = kState.latch;
}

termios RawSettings(termios t) {
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return t;
}

// Called with tty_mutex held.
void RestoreSavedSettings() {
    if (!raw_mode_enabled || tty_fd < 0) return;
    if (::tcsetattr(tty_fd, TCSANOW, &original_termios) == 0)
        raw_mode_enabled = false;
    else
        Say("[disable_raw_mode] tcsetattr (restore) failed");
}

void RestoreAtExit() {
    // A thread blocked in _getch holds the lock; waiting for it would hang the exit.
    std::unique_lock<std::mutex> lock(tty_mutex, std::try_to_lock);
    if (lock.owns_lock()) RestoreSavedSettings();
}

void FlushPrompt() {
    if (kState.flushFirst) std::fflush(stdout);
}

}  // namespace

extern "C" {

void open_tty_if_needed(void) {
    std::lock_guard<std::mutex> lock(tty_mutex);
    ChooseTerminal();
}

int get_tty_fd(void) { return tty_fd; }

void enable_raw_mode(void) {
    std::lock_guard<std::mutex> lock(tty_mutex);
    ChooseTerminal();
    if (tty_fd < 0) {
        if (kState.rawNoTerminal) Say("%s", kState.rawNoTerminal);
        return;
    }
    // Once raw, the current settings are the raw ones: saving them again
    // would leave nothing to restore.
    if (!raw_mode_enabled && ::tcgetattr(tty_fd, &original_termios) != 0) {
        Say("[enable_raw_mode] tcgetattr failed");
        return;
    }
    termios raw = RawSettings(original_termios);
    if (::tcsetattr(tty_fd, TCSANOW, &raw) != 0) {
        Say("[enable_raw_mode] tcsetattr (raw) failed");
        return;
    }
    raw_mode_enabled = true;
    if (!exit_restore_registered) exit_restore_registered = std::atexit(RestoreAtExit) == 0;
}

void disable_raw_mode(void) {
    std::lock_guard<std::mutex> lock(tty_mutex);
    RestoreSavedSettings();
}

void resetkbhit(void) { disable_raw_mode(); }

int _getch(void) {
    FlushPrompt();
    std::lock_guard<std::mutex> lock(tty_mutex);
    ChooseTerminal();
    const int fd = tty_fd;
    if (fd < 0 || !::isatty(fd)) {
        Say(kState.getchNoTerminal, fd);
        return -1;
    }
    termios saved;
    if (::tcgetattr(fd, &saved) != 0) {
        Say("[_getch] tcgetattr failed");
        return -1;
    }
    termios raw = RawSettings(saved);
    if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
        Say("[_getch] tcsetattr (raw) failed");
        return -1;
    }
    unsigned char key = 0;
    ssize_t n = ::read(fd, &key, 1);
    if (n < 0) Say("[_getch] read failed");
    if (::tcsetattr(fd, TCSANOW, &saved) != 0) Say("[_getch] tcsetattr (restore) failed");
    return n == 1 ? key : -1;
}

int _kbhit(void) {
    FlushPrompt();
    std::lock_guard<std::mutex> lock(tty_mutex);
    ChooseTerminal();
    if (tty_fd < 0) {
        if (kState.kbhitNoTerminal) Say(kState.kbhitNoTerminal, tty_fd.load());
        return 0;
    }
    pollfd p{tty_fd, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0) {
        Say("[_kbhit] poll error: %s", std::strerror(errno));
        return 0;
    }
    if (p.revents & POLLIN) return 1;
    if (p.revents & POLLNVAL) {
        Say("[_kbhit] POLLNVAL \u2014 reopening /dev/tty");
        // Chosen again before the lock is released, so no other call sees
        // the handle between forgotten and replaced.
        ForgetTerminal();
        ChooseTerminal();
    } else if (p.revents & (POLLHUP | POLLERR)) {
        Say("[_kbhit] poll error/hangup (revents=0x%04X)", static_cast<unsigned>(p.revents));
    }
    return 0;
}

// nanosleep in a loop: a signal does not cut the wait short, and the whole
// unsigned range of milliseconds fits (usleep's microseconds would overflow).
void Sleep(unsigned milliseconds) {
    timespec left{static_cast<time_t>(milliseconds / 1000u), static_cast<long>(milliseconds % 1000u) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // extern "C"
