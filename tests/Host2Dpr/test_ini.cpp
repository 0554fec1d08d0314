// INI reader: parsing rules, lookups, value reads and open failures.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ini.h"

using namespace std::string_literals;

namespace {

// Drives the ini_* calls against small files written to the working directory. Each case hands its
// text to IniFile, which writes and opens it; lookups then go heading first, key second, value
// last, because the descriptor holds the current selection that the reads depend on. Expected
// results sit in tables, where std::nullopt stands for a key that cannot be found or read. IniFile
// reuses one file name, so each new instance replaces the text of the one before. The tests for
// missing and oversized files call ini_open directly.
const char* const kFile = "test.ini";

// An INI file written into the test's working directory and opened.
class IniFile {
public:
    // The mode goes to ini_open untouched, so invalid and null modes can be tried. A failed open
    // leaves fd_ null without failing the test, so callers check fd() themselves.
    explicit IniFile(const std::string& text, const char* mode = "r") {
        vhltest::WriteFile(kFile, text);
        fd_ = ini_open(kFile, mode, "");
    }
    // Closes only what was opened, since ini_close returns -1 for null. The file stays on disk,
    // which lets a test compare its text afterwards.
    ~IniFile() {
        if (fd_) ini_close(fd_);
    }
    // A copy would close the same descriptor a second time.
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    ini_fd_t fd() const { return fd_; }

    // The key is looked up only if the heading was found. On success the pair stays selected in
    // the descriptor for the next read.
    bool Select(const char* heading, const char* key) {
        return ini_locateHeading(fd_, heading) == 0 && ini_locateKey(fd_, key) == 0;
    }

    // The value as read into a buffer of size characters; nullopt when the
    // key is not found or cannot be read.
    std::optional<std::string> Value(const char* heading, const char* key, size_t size = 256) {
        if (!Select(heading, key)) return std::nullopt;
        // The extra '#' is a guard: with size 4 the buffer holds 5 characters, and buf[4] must
        // still be '#' after the read.
        std::vector<char> buf(size + 1, '#');
        // Only negative results are failures; 0 is an empty value and yields "" instead of
        // nullopt.
        if (ini_readString(fd_, buf.data(), size) < 0) return std::nullopt;
        EXPECT_EQ('#', buf[size]) << "wrote past the given size";
        return std::string(buf.data());
    }

    std::optional<int> Int(const char* heading, const char* key) {
        int value = 0;
        // A failed read returns nullopt, so the initial 0 cannot pass for a number that was read.
        if (!Select(heading, key) || ini_readInt(fd_, &value) != 0) return std::nullopt;
        return value;
    }

private:
    ini_fd_t fd_ = nullptr;
};

TEST(IniParse, LineRules) {
    // One text holds all the rules, so the rows also show that a malformed line does not disturb
    // its neighbours. "k=a=b" splits at the first '=', text after a closing bracket is dropped,
    // and "\f" ends a line just as "\n" does, giving Gamma both "ff" and "next".
    IniFile ini(
        "top = above\n"
        "  [ Alpha ]  trailing text = x\n"
        "Name = first\n"
        "k=a=b\n"
        "name = second\n"
        "   spaced key  =  v [w]  \n"
        "=nokey\n"
        "no equals here\n"
        "[broken\n"
        "x[1] = bracket\n"
        "[alpha]\n"
        "merged = yes\n"
        "[Gamma]\r\ncr = crlf\r\nff = formfeed\fnext = afterff\n"
        "[ ]\n"
        "late = unnamed\n"
        "empty =\n");
    ASSERT_NE(nullptr, ini.fd());
    const struct {
        const char* heading;
        const char* key;
        std::optional<std::string> value;
    } cases[] = {
        {"", "top", "above"},
        {"Alpha", "top", std::nullopt},   // keys above the first heading stay in ""
        {"ALPHA", "NAME", "second"},      // case-blind names; the later value wins
        {"Alpha", "k", "a=b"},
        {"Alpha", "spaced key", "v [w]"},
        {"Alpha", "trailing text", std::nullopt},
        {"Alpha", "", std::nullopt},
        {"Alpha", "nokey", std::nullopt},
        {"Alpha", "no equals here", std::nullopt},
        {"broken", "x[1]", std::nullopt},
        {"alpha", "x[1]", "bracket"},     // "[broken" defines nothing
        {"Alpha", "merged", "yes"},       // a repeated heading adds to the first
        {"Gamma", "cr", "crlf"},
        {"Gamma", "ff", "formfeed"},
        {"Gamma", "next", "afterff"},
        {"", "late", "unnamed"},          // "[ ]" selects the unnamed section
        {"", "empty", ""},
        {"Delta", "top", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value, ini.Value(c.heading, c.key)) << "[" << c.heading << "] " << c.key;
    }
}

TEST(IniParse, EndOfTextAndNulBytes) {
    const struct {
        // Held as std::string, with the s suffix on literals containing \0, because a plain
        // literal would be cut at its first NUL byte.
        std::string text;
        // A NUL in the live text refuses the whole file, even when valid lines come before it; a
        // NUL after Ctrl-Z does not matter.
        bool opens;
        std::optional<std::string> a, b;
    } cases[] = {
        {"[A]\na=1\n\x1a[B]\nb=2\n", true, "1", std::nullopt},
        {"[A]\na=1", true, "1", std::nullopt},
        {"[A]\na=1\x1a\n[B]\nb=2\n", true, "1", std::nullopt},
        {"[A]\na=1\n\x1a\0[B]\nb=2\n"s, true, "1", std::nullopt},   // nothing counts after Ctrl-Z
        {"[A]\na=1\n[B]\nb=\0\n"s, false, std::nullopt, std::nullopt},
        {"\0"s, false, std::nullopt, std::nullopt},
        {"[A]\na=1\n[B]\nb=2\n", true, "1", "2"},
    };
    for (const auto& c : cases) {
        IniFile ini(c.text);
        EXPECT_EQ(c.opens, ini.fd() != nullptr) << testing::PrintToString(c.text);
        if (!ini.fd()) continue;
        EXPECT_EQ(c.a, ini.Value("A", "a")) << testing::PrintToString(c.text);
        EXPECT_EQ(c.b, ini.Value("B", "b")) << testing::PrintToString(c.text);
    }
}

// Enough sections and keys for shared hash buckets, and names and values
// that straddle the reader's blocks.
TEST(IniParse, ManySectionsAndKeys) {
    const int kSections = 600, kKeys = 5;
    const std::string longValue(12000, 'L');
    std::string text;
    for (int s = 0; s < kSections; ++s) {
        text += "[Section " + std::to_string(s) + "]\n";
        for (int k = 0; k < kKeys; ++k)
            text += "key" + std::to_string(k) + " = v" + std::to_string(s) + "_" + std::to_string(k) + "\n";
        // Puts the long value in "Section 300", the middle of the file.
        if (s == kSections / 2) text += "long=" + longValue + "\n";
    }
    IniFile ini(text);
    ASSERT_NE(nullptr, ini.fd());
    for (int s = 0; s < kSections; ++s) {
        // Headings are asked for in lower case and keys in upper case, so all 3000 lookups also
        // depend on case-blind matching.
        const std::string heading = "section " + std::to_string(s);
        for (int k = 0; k < kKeys; ++k) {
            const std::string key = "KEY" + std::to_string(k);
            ASSERT_EQ("v" + std::to_string(s) + "_" + std::to_string(k), ini.Value(heading.c_str(), key.c_str()))
                << heading << " " << key;
        }
    }
    // The extra character is for the terminator; the default size of 256 would cut the value
    // short.
    EXPECT_EQ(longValue, ini.Value("Section 300", "long", longValue.size() + 1));
    // Sections run from 0 to 599, so 600 is the first absent one.
    EXPECT_EQ(std::nullopt, ini.Value("Section 600", "key0"));
}

TEST(IniRead, StringIsCutBeforeTrimming) {
    const struct {
        std::string value;
        size_t size;
        // The return value counts characters copied before trimming. For "  abcdef" with size 4,
        // three characters ("  a") are taken and trimmed to "a", yet the result is 3.
        int taken;
        std::string text;
    } cases[] = {
        {"  abcdef", 4, 3, "a"},
        {"   ", 256, 3, ""},
        {"", 256, 0, ""},
        {"abc  ", 4, 3, "abc"},
        {"abc", 1, 0, ""},
        {" \t x y \t ", 256, 9, "x y"},
    };
    for (const auto& c : cases) {
        IniFile ini("[S]\nk=" + c.value + "\n");
        ASSERT_TRUE(ini.Select("S", "k"));
        std::vector<char> buf(c.size + 1, '#');
        EXPECT_EQ(c.taken, ini_readString(ini.fd(), buf.data(), c.size)) << '"' << c.value << '"';
        EXPECT_EQ(c.text, std::string(buf.data())) << '"' << c.value << '"';
        EXPECT_EQ('#', buf[c.size]);
    }
    IniFile ini("[S]\nk=abc\n");
    ASSERT_TRUE(ini.Select("S", "k"));
    char buf[4];
    // Size 0 has no room even for the terminator, so it fails, whereas size 1 succeeds with an
    // empty string.
    EXPECT_EQ(-1, ini_readString(ini.fd(), buf, 0));
}

TEST(IniRead, Integers) {
    const struct {
        const char* value;
        // Parsing stops at the first character that is not a digit, so "0x10" gives 0 and "12abc"
        // gives 12. A value with no digit directly after its optional sign gives nullopt.
        std::optional<int> number;
    } cases[] = {
        {"42", 42},
        {"  -7  ", -7},
        {"+5", 5},
        {"0x10", 0},
        {"12abc", 12},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt},   // out of range: not read rather than wrapped
        {"99999999999999999999", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"-", std::nullopt},
        {"- 5", std::nullopt},
    };
    for (const auto& c : cases) {
        IniFile ini(std::string("[S]\nn=") + c.value + "\n");
        EXPECT_EQ(c.number, ini.Int("S", "n")) << '"' << c.value << '"';
    }
}

TEST(IniRead, ReadsNeedARealSelectedKey) {
    IniFile ini("[S]\nk=1\n[T]\nj=2\n");
    ini_fd_t fd = ini.fd();
    ASSERT_NE(nullptr, fd);
    char buf[16];
    int value = 0;
    EXPECT_EQ(-1, ini_readString(fd, buf, sizeof buf));   // nothing selected yet
    EXPECT_EQ(-1, ini_locateKey(fd, "k"));

    ASSERT_TRUE(ini.Select("S", "k"));
    // A failed heading lookup drops the old section as well as the key, so "k" is no longer found
    // although S still has it.
    EXPECT_EQ(-1, ini_locateHeading(fd, "Missing"));
    EXPECT_EQ(-1, ini_locateKey(fd, "k"));
    EXPECT_EQ(-1, ini_readString(fd, buf, sizeof buf));
    EXPECT_EQ(-1, ini_readInt(fd, &value));

    ASSERT_TRUE(ini.Select("S", "k"));
    // The failed lookup also clears the key selected before it; otherwise the next read would
    // return the value of "k" as if it belonged to "j".
    EXPECT_EQ(-1, ini_locateKey(fd, "j"));   // a key of another section
    EXPECT_EQ(-1, ini_readString(fd, buf, sizeof buf));

    ASSERT_TRUE(ini.Select("S", "k"));
    EXPECT_EQ(0, ini_locateHeading(fd, "S"));   // selecting the heading drops the key
    EXPECT_EQ(-1, ini_readInt(fd, &value));

    EXPECT_EQ(-1, ini_locateHeading(fd, nullptr));
    // A section is selected first, so the next failure comes from the null key and not from a
    // missing section.
    ASSERT_EQ(0, ini_locateHeading(fd, "T"));
    EXPECT_EQ(-1, ini_locateKey(fd, nullptr));

    EXPECT_EQ(-1, ini_locateHeading(nullptr, "S"));
    EXPECT_EQ(-1, ini_locateKey(nullptr, "k"));
    EXPECT_EQ(-1, ini_readString(nullptr, buf, sizeof buf));
    EXPECT_EQ(-1, ini_readInt(nullptr, &value));
    EXPECT_EQ(-1, ini_close(nullptr));
}

TEST(IniOpen, Modes) {
    const std::string text = "[S]\nk=v\n";
    // A mode is one of r, w or a, then at most one b and one i in either order. With "w" the open
    // succeeds but the existing keys are not loaded.
    const struct {
        const char* mode;
        bool opens;
        bool reads;
    } cases[] = {
        {"r", true, true},   {"rb", true, true},  {"ri", true, true},  {"rbi", true, true},
        {"rib", true, true}, {"a", true, true},   {"ab", true, true},  {"w", true, false},
        {"wi", true, false}, {"rr", false, false}, {"rbb", false, false}, {"rii", false, false},
        {"rw", false, false}, {"x", false, false}, {"", false, false},  {"R", false, false},
        {"r ", false, false}, {nullptr, false, false},
    };
    for (const auto& c : cases) {
        // A std::string cannot be built from a null pointer, so the null mode needs a printable
        // name.
        const std::string name = c.mode ? c.mode : "(null)";
        IniFile ini(text, c.mode);
        ASSERT_EQ(c.opens, ini.fd() != nullptr) << name;
        if (ini.fd()) {
            // An empty optional compares unequal to "v", so a missing key counts as not read.
            EXPECT_EQ(c.reads, ini.Value("S", "k") == "v") << name;
        }
    }
    // Nothing opened by the reader is ever written.
    EXPECT_EQ(text, vhltest::ReadFile(kFile));
}

TEST(IniOpen, MissingOrUnusableFiles) {
    EXPECT_EQ(nullptr, ini_open("missing.ini", "r", ""));
    EXPECT_EQ(nullptr, ini_open("", "r", ""));
    EXPECT_EQ(nullptr, ini_open(nullptr, "r", ""));
    // mkdir fails if the directory already exists, so this test needs a fresh working directory.
    ASSERT_EQ(0, mkdir("adir", 0755));
    EXPECT_EQ(nullptr, ini_open("adir", "r", ""));

    ini_fd_t fd = ini_open("missing.ini", "a", nullptr);
    ASSERT_NE(nullptr, fd);   // 'a' starts empty when there is no file
    // An empty set lacks even the unnamed section.
    EXPECT_EQ(-1, ini_locateHeading(fd, ""));
    EXPECT_EQ(0, ini_close(fd));
    EXPECT_FALSE(vhltest::FileExists("missing.ini"));
}

TEST(IniOpen, ExactCaseFlag) {
    // The 'i' flag makes both headings and keys match by exact case.
    IniFile ini("[Dev]\nKey=1\n", "ri");
    ASSERT_NE(nullptr, ini.fd());
    EXPECT_EQ("1", ini.Value("Dev", "Key"));
    EXPECT_EQ(std::nullopt, ini.Value("DEV", "Key"));
    EXPECT_EQ(std::nullopt, ini.Value("Dev", "key"));
}

TEST(IniOpen, RefusesFilesOf2GiB) {
    const int fd = open("big.ini", O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // The size is 2147483648 bytes, one more than a signed 32-bit integer can hold. The cast comes
    // before the shift so that the shift is done in off_t and not in int.
    ASSERT_EQ(0, ftruncate(fd, off_t(1) << 31));   // sparse: costs no space
    close(fd);
    testing::internal::CaptureStdout();
    EXPECT_EQ(nullptr, ini_open("big.ini", "r", ""));
    EXPECT_EQ("INI file is too large\n", testing::internal::GetCapturedStdout());
}

}  // namespace
