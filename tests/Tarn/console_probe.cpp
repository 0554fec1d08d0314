// Run by test_console_utils: calls the console helpers in the order its
// arguments name and prints each result on a line of its own.
//   kbhit, getch, raw (enable_raw_mode), cooked (disable_raw_mode), fd (the
//   terminal descriptor and its close-on-exec flag), closetty (closes that
//   descriptor behind the helpers' back), waitkey (until _kbhit
//   reports a key), pause (300 ms), sleep <ms>, ready (prints "ready").
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "console_utils.h"

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    for (int i = 1; i < argc; ++i) {
        const char* step = argv[i];
        if (std::strcmp(step, "kbhit") == 0) {
            std::printf("kbhit=%d\n", _kbhit());
        } else if (std::strcmp(step, "getch") == 0) {
            std::printf("getch=%d\n", _getch());
        } else if (std::strcmp(step, "raw") == 0) {
            enable_raw_mode();
            std::printf("raw\n");
        } else if (std::strcmp(step, "cooked") == 0) {
            disable_raw_mode();
            std::printf("cooked\n");
        } else if (std::strcmp(step, "fd") == 0) {
            open_tty_if_needed();
            int fd = get_tty_fd();
            std::printf("fd=%d cloexec=%d\n", fd, (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0);
        } else if (std::strcmp(step, "closetty") == 0) {
            ::close(get_tty_fd());
        } else if (std::strcmp(step, "waitkey") == 0) {
            for (int pass = 0; pass < 1000 && !_kbhit(); ++pass) Sleep(5);
        } else if (std::strcmp(step, "pause") == 0) {
            Sleep(300);
        } else if (std::strcmp(step, "sleep") == 0 && i + 1 < argc) {
            Sleep(static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10)));
            std::printf("slept\n");
        } else if (std::strcmp(step, "ready") == 0) {
            std::printf("ready\n");
        } else {
            std::fprintf(stderr, "console_probe: unknown step %s\n", step);
            return 2;
        }
    }
    return 0;
}
