// keycheck: waits up to five seconds, with the terminal in raw mode, for one
// key press and reports what it recognised, arrow keys' escape sequences
// included. Exit status 0 when a key came, 1 when none did.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "console_utils.h"

namespace {

constexpr int kEscape = 27;
constexpr int kSequenceWaitMs = 200;

// The wait is counted in passes of one 1 ms sleep, so it lasts at least timeout_ms.
int read_next_key_with_timeout(int timeout_ms) {
    for (int pass = 0; pass < timeout_ms; ++pass) {
        if (_kbhit()) {
            int key = _getch();
            if (key != -1) return key;
        }
        Sleep(1);
    }
    return -1;
}

void ReportEscapeSequence() {
    int second = read_next_key_with_timeout(kSequenceWaitMs);
    if (second != '[') {
        std::printf("\nPartial ESC sequence: ESC %d\n", second);
        return;
    }
    struct Arrow {
        int key;
        const char* line;
    };
    static const Arrow kArrows[] = {
        {'A', "\nSUCCESS: Up Arrow detected!"},
        {'B', "\nSUCCESS: Down Arrow detected!"},
        {'C', "\nSUCCESS: Right Arrow detected!"},
        {'D', "\nSUCCESS: Left Arrow detected!"},
    };
    int third = read_next_key_with_timeout(kSequenceWaitMs);
    for (const Arrow& arrow : kArrows) {
        if (third == arrow.key) {
            std::puts(arrow.line);
            return;
        }
    }
    std::printf("\nUnknown escape sequence: ESC [ %c (%d)\n", third, third);
}

void ReportKey(int key) {
    if (key == kEscape)
        ReportEscapeSequence();
    else if (key < 32 || key > 126)
        std::printf("\nSUCCESS: Non-printable key (ASCII %d) detected within 5 seconds!\n", key);
    else
        std::printf("\nSUCCESS: Key '%c' (ASCII %d) detected within 5 seconds!\n", key, key);
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    enable_raw_mode();
    std::puts("=== Automated Console Utils Test ===");
    std::puts("Press any key within 5 seconds...");
    const std::time_t start = std::time(nullptr);
    while (std::difftime(std::time(nullptr), start) < 5.0) {
        if (_kbhit()) {
            ReportKey(_getch());
            disable_raw_mode();
            return 0;
        }
        Sleep(50);
    }
    std::puts("\nFAILURE: No key detected within 5 seconds.");
    disable_raw_mode();
    return 1;
}
