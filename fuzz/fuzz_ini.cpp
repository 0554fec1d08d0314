// Fuzz target of the INI reader: arbitrary file contents are opened, and the
// headings and keys that the text itself names are looked up and read.
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "ini.h"

namespace {

// Created once at start-up and reused: each input truncates and rewrites the same file, so g_name
// stays valid for the whole run.
int g_file = -1;   // the input, as a file the reader can open by name
std::string g_name;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// Heading and key names the lines suggest, raw and trimmed.
void CollectNames(std::string_view text, std::set<std::string>& headings, std::set<std::string>& keys) {
    // Bounds the headings-times-keys lookups for one input. The sizes are tested before a line
    // that can add two names, so a set can end at 49.
    constexpr size_t kMaxNames = 48;
    headings.insert("");
    size_t start = 0;
    // The `<=` admits an empty last line; the loop still ends, because a line without a terminator
    // sets start to text.size() + 1.
    while (start <= text.size() && headings.size() < kMaxNames && keys.size() < kMaxNames) {
        size_t end = text.find_first_of("\n\r\f", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        const size_t open = line.find('['), close = line.find(']');
        // Only the first '[' and first ']' count, and in that order: "[ a ]" yields " a " and "a",
        // while "]a[" yields nothing.
        if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
            const std::string_view name = line.substr(open + 1, close - open - 1);
            headings.insert(std::string(name));
            headings.insert(Trim(name));
        }
        const size_t eq = line.find('=');
        if (eq != std::string_view::npos) {
            keys.insert(std::string(line.substr(0, eq)));
            keys.insert(Trim(line.substr(0, eq)));
        }
        start = end + 1;
    }
}

// Reads the selected value into exactly sized heap buffers.
void ReadValue(ini_fd_t fd) {
    // Size 1 has room for the terminator alone, so the checks below then demand 0 characters taken
    // and an empty string.
    for (const size_t size : {size_t(1), size_t(2), size_t(7), size_t(255), size_t(5000)}) {
        std::unique_ptr<char[]> buf(new char[size]);
        const int taken = ini_readString(fd, buf.get(), size);
        Check(taken >= 0, "a located key reads");
        Check(static_cast<size_t>(taken) <= size - 1, "at most size - 1 characters taken");
        const size_t len = std::strlen(buf.get());
        Check(len <= static_cast<size_t>(taken), "trimming only shortens");
        Check(len == 0 || (!IsSpace(buf[0]) && !IsSpace(buf[len - 1])), "value is trimmed");
    }
    // The result is ignored because the text need not be a number; the call only has to survive
    // it.
    int value = 0;
    ini_readInt(fd, &value);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_file = memfd_create("fuzz.ini", 0);
    if (g_file < 0) std::abort();
    // A path through /proc gives the nameless memory file a name that ini_open can take.
    g_name = "/proc/self/fd/" + std::to_string(g_file);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Without the truncation a shorter input would keep the tail of the one before it.
    if (ftruncate(g_file, 0) != 0 ||
        pwrite(g_file, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // A NUL behind the Ctrl-Z is cut off here, so it must not make the open below fail.
    text = text.substr(0, text.find('\x1a'));   // Ctrl-Z ends the text

    // The parity of the length picks the mode, which exercises both without spending an input
    // byte.
    ini_fd_t fd = ini_open(g_name.c_str(), (size & 1) ? "ri" : "r", "");
    Check((fd == nullptr) == (text.find('\0') != std::string_view::npos),
          "the open fails exactly when the text holds a NUL byte");
    if (!fd) return 0;

    std::set<std::string> headings, keys;
    CollectNames(text, headings, keys);
    for (const std::string& heading : headings) {
        // After a failed search neither a key nor a value may be reachable, so nothing selected
        // under the previous heading may survive.
        if (ini_locateHeading(fd, heading.c_str()) != 0) {
            Check(ini_locateKey(fd, keys.empty() ? "" : keys.begin()->c_str()) == -1,
                  "no key found after a failed heading search");
            char buf[8];
            Check(ini_readString(fd, buf, sizeof buf) == -1, "no read after a failed heading search");
            continue;
        }
        for (const std::string& key : keys) {
            // Keys are collected from the whole text, so one that is missing under this heading is
            // normal and is skipped.
            if (ini_locateKey(fd, key.c_str()) == 0) ReadValue(fd);
        }
    }
    Check(ini_close(fd) == 0, "close");
    return 0;
}
