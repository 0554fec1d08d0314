// Input helpers of the demonstration programs.
#include "cmdFunctions.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>

#include "console_utils.h"

namespace {

template <typename T>
int ReadValue(const char* format, T* value) {
    if (isCmd) {
        std::printf(format, *value);
        std::printf("\n");
        return 1;
    }
    return std::scanf(format, value);
}

// Reads a time stamp text left to right; a text that ends early yields empty
// fields rather than a read past its end.
class StampCursor {
public:
    explicit StampCursor(const char* text) : p_(text) {}

    std::string Take(std::size_t n) {
        std::string field;
        for (; n > 0 && *p_ != '\0'; --n) field += *p_++;
        return field;
    }
    // One character, and a second one unless the next is `end`.
    std::string TakeShort(char end) {
        std::string field = Take(1);
        if (*p_ != end) field += Take(1);
        return field;
    }
    void Skip() {
        if (*p_ != '\0') ++p_;
    }

private:
    const char* p_;
};

struct Stamp {
    int month, day, hour, minutes, seconds, micro;

    auto Fields() const { return std::tie(month, day, hour, minutes, seconds, micro); }
};

Stamp ParseStamp(const char* text) {
    StampCursor c(text);
    Stamp s{};
    s.day = std::atoi(c.TakeShort(' ').c_str());
    c.Skip();
    s.month = monToInt(c.Take(3).c_str());
    c.Skip();
    s.hour = std::atoi(c.TakeShort(':').c_str());
    c.Skip();
    s.minutes = std::atoi(c.Take(2).c_str());
    c.Skip();
    s.seconds = std::atoi(c.Take(2).c_str());
    c.Skip();
    s.micro = std::atoi(c.Take(6).c_str());
    return s;
}

}  // namespace

int ReadString(char* text, std::size_t size) {
    if (isCmd) {
        char shown[150];
        std::size_t n = strnlen(text, std::min(size, sizeof shown - 1));
        std::memcpy(shown, text, n);
        shown[n] = '\0';
        std::printf(" %s", shown);
        std::printf("\n");
        return 1;
    }
    if (size < 2) return 0;
    // A longer word is cut at the buffer's size; its rest stays for the next read.
    char format[32];
    std::snprintf(format, sizeof format, " %%%zus", size - 1);
    return std::scanf(format, text);
}

int ReadString(unsigned char* text, std::size_t size) { return ReadString(reinterpret_cast<char*>(text), size); }
int ReadChar(char* value) { return ReadValue(" %c", value); }
int ReadInt(int* value) { return ReadValue("%d", value); }
int ReadUInt(unsigned int* value) { return ReadValue("%u", value); }
int ReadULong(unsigned long* value) { return ReadValue("%lu", value); }
int ReadXULong(unsigned long* value) { return ReadValue("%lx", value); }
int ReadFloat(float* value) { return ReadValue("%f", value); }

int ReadKey() {
    if (isCmd) {
        std::printf("\n");
        return 0;
    }
    return _getch();
}

int monToInt(const char* text) {
    char m[3] = {};
    for (int i = 0; i < 3 && text[i] != '\0'; ++i) m[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    switch (m[0]) {
    case 'A': return m[1] == 'P' ? 4 : m[1] == 'U' ? 8 : 0;
    case 'D': return 12;
    case 'F': return 2;
    case 'J':
        if (m[2] == 'L') return 7;
        if (m[2] == 'N') return m[1] == 'A' ? 1 : m[1] == 'U' ? 6 : 0;
        return 0;
    case 'M': return m[2] == 'R' ? 3 : m[2] == 'Y' ? 5 : 0;
    case 'N': return 11;
    case 'O': return 10;
    case 'S': return 9;
    default: return 0;
    }
}

int isBigger(const char* a, const char* b) {
    // Month, day, hour, minutes, seconds decide in that order; equal stamps count as later.
    return ParseStamp(a).Fields() >= ParseStamp(b).Fields() ? 1 : 0;
}

int Print(FILE* file, const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return isCmd ? std::printf("%s", line) : std::fputs(line, file);
}
