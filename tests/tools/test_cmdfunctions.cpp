// The demonstration programs' input helpers in this process: echoes in
// command-line mode, reads from a standard input file in interactive mode,
// the time stamp comparison and Print.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "TestSupport.h"
#include "cmdFunctions.h"

// Defined outside the unnamed namespace so that the helpers can link to it. They take their mode
// from it: 1 echoes the preset, 0 reads standard input.
int isCmd = 1;

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Sets the mode itself, so the order of tests does not matter. One capture must end before the
// next begins, so calls to Echo cannot be nested.
std::string Echo(const std::function<void()>& call) {
    isCmd = 1;
    CaptureStdout();
    call();
    return GetCapturedStdout();
}

void StdinFrom(const std::string& text) {
    vhltest::WriteFile("stdin.txt", text);
    // freopen also drops input an earlier test left unread. A failed assertion leaves only this
    // function, so the calling test would go on with isCmd unchanged.
    ASSERT_NE(std::freopen("stdin.txt", "r", stdin), nullptr);
    isCmd = 0;
}

// A copy on the heap of exactly the text's size, so a read past its end shows.
std::unique_ptr<char[]> Exact(const std::string& text) {
    std::unique_ptr<char[]> copy(new char[text.size() + 1]);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}

TEST(CommandLineMode, EachHelperEchoesThePresetInItsFormat) {
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string printed;
    };
    // Longer than the echo prints: the expected line is a space, 149 letters and a line end.
    const std::string longPreset(200, 'a');
    // Some values probe limits: 4294967296 is 2 to the power of 32 and needs more than 32 bits,
    // and the four-letter array has no terminator, so the echo must stop at its size.
    const Case cases[] = {
        {"ReadInt", [] { int v = -42; ReadInt(&v); }, "-42\n"},
        {"ReadUInt", [] { unsigned v = 12345; ReadUInt(&v); }, "12345\n"},
        {"ReadULong", [] { unsigned long v = 4294967296UL; ReadULong(&v); }, "4294967296\n"},
        {"ReadXULong", [] { unsigned long v = 0xDEADBEEFCAFEUL; ReadXULong(&v); }, "deadbeefcafe\n"},
        {"ReadFloat", [] { float v = 3.14f; ReadFloat(&v); }, "3.140000\n"},
        {"ReadChar", [] { char v = 'X'; ReadChar(&v); }, " X\n"},
        {"ReadString", [] { char v[16] = "hello"; ReadString(v); }, " hello\n"},
        {"ReadString of 200 characters", [&] { ReadString(Exact(longPreset).get(), 201); },
         " " + std::string(149, 'a') + "\n"},
        {"ReadString unterminated within its size", [] { char v[4] = {'a', 'b', 'c', 'd'}; ReadString(v); },
         " abcd\n"},
        {"ReadKey", [] { EXPECT_EQ(ReadKey(), 0); }, "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Echo(c.call), c.printed);
    }
}

TEST(InteractiveMode, ReadStringStaysWithinTheBufferAndLeavesTheRestForTheNextRead) {
    // The word has 12 letters and the buffer 8 bytes: after the leading blanks come seven letters
    // and the terminator, and "hijkl" is left for the second read.
    StdinFrom("  abcdefghijkl next\n");
    struct {
        char text[8];
        // Lies directly behind the text, so a write past its end would change the G's.
        char guard[8];
    } buffer;
    std::memset(buffer.guard, 'G', sizeof buffer.guard);
    EXPECT_EQ(ReadString(buffer.text), 1);
    EXPECT_STREQ(buffer.text, "abcdefg");
    EXPECT_EQ(std::string(buffer.guard, sizeof buffer.guard), std::string(8, 'G'));
    char next[16] = {};
    EXPECT_EQ(ReadString(next), 1);
    EXPECT_STREQ(next, "hijkl");
}

TEST(InteractiveMode, ValuesAreReadAndEndOfInputIsReported) {
    StdinFrom("7 x\n");
    int value = 0;
    EXPECT_EQ(ReadInt(&value), 1);
    EXPECT_EQ(value, 7);
    // The rejected x stays in the input, where ReadChar finds it next. After that only the line
    // end is left, so the next ReadInt meets the end of input. Neither failure changes the 7.
    EXPECT_EQ(ReadInt(&value), 0) << "x does not match";
    EXPECT_EQ(value, 7);
    char c = 0;
    EXPECT_EQ(ReadChar(&c), 1);
    EXPECT_EQ(c, 'x');
    EXPECT_EQ(ReadInt(&value), EOF);
    EXPECT_EQ(value, 7);
    char text[8] = "same";
    EXPECT_EQ(ReadString(text), EOF);
    EXPECT_STREQ(text, "same");
}

TEST(MonthNames, AreReadFromAsFewLettersAsNeededInEitherCase) {
    struct Case {
        const char* text;
        int month;
    };
    // D and S each begin a single month, so "Dxx" and "Sun" still give 12 and 9. J, M and A are
    // shared, so "Jxx", "Max" and "Abc" match no month and give 0, as do texts too short to tell.
    const Case cases[] = {{"jan", 1}, {"JAN", 1}, {"Jan", 1}, {"Feb", 2}, {"Mar", 3}, {"Apr", 4},  {"May", 5},
                          {"Jun", 6}, {"Jul", 7}, {"Aug", 8}, {"Sep", 9}, {"Oct", 10}, {"Nov", 11}, {"Dec", 12},
                          {"Dxx", 12}, {"Sun", 9}, {"Jxx", 0}, {"Max", 0}, {"Abc", 0}, {"J", 0},   {"", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(monToInt(Exact(c.text).get()), c.month);
    }
}

TEST(TimeStamps, CompareFieldByFieldAndShortTextsAreNotReadPastTheirEnd) {
    struct Case {
        const char* a;
        const char* b;
        int bigger;
    };
    // A result of 1 means the first is later or equal, as the two empty texts show. Days and hours
    // compare as numbers, since as text "9" would come after "10", and the month outranks the day,
    // so 31 Jan is before 1 Dec. Shortened stamps end at various fields, and equal ones again give
    // 1.
    const Case cases[] = {
        {"9 Mar 5:00:00.000000", "10 Mar 5:00:00.000000", 0},
        {"10 Mar 5:00:00.000000", "9 Mar 5:00:00.000000", 1},
        {"31 Jan 23:59:59.999999", "1 Dec 0:00:00.000000", 0},
        {"1 Jan 9:00:00.000000", "1 Jan 10:00:00.000000", 0},
        {"1 Feb", "1 Jan 0:00:00.000000", 1},
        {"1 Jan", "1 Jan 0:00:00.000001", 0},
        {"", "", 1},
        {"1", "2 J", 0},
        {"1 Jan 0:00:00.0000", "1 Jan 0:00:00.000000", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " against " + c.b);
        // Both copies are temporaries that live until the comparison has returned.
        EXPECT_EQ(isBigger(Exact(c.a).get(), Exact(c.b).get()), c.bigger);
    }
}

TEST(PrintHelper, WritesTheFileInteractivelyAndStandardOutputOnTheCommandLine) {
    FILE* file = std::fopen("report.txt", "w");
    ASSERT_NE(file, nullptr);
    const std::string longText(300, 'z');
    // The text has 14 characters. The file is passed as well but must stay untouched, which the
    // final comparison shows.
    EXPECT_EQ(Echo([&] { EXPECT_EQ(Print(file, "%s", "to the console"), 14); }), "to the console");
    isCmd = 0;
    EXPECT_GE(Print(file, "n=%d %s", 5, longText.c_str()), 0);
    // Closing writes out the buffered text, so it has to come before the file is read back.
    std::fclose(file);
    // The output is cut to 255 characters: four for "n=5 " and 251 of the 300 z's.
    EXPECT_EQ(vhltest::ReadFile("report.txt"), "n=5 " + std::string(251, 'z'));
}

}  // namespace
