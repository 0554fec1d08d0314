// The 429 library's IRIG helpers: BCD conversion, decoding with the added
// second and the day roll-over, printing with month names and February by
// the year, bounded text, and the module's IRIG time on a simulated module
// (no Nios firmware) and on a Rimo box.
#include "Zel429Boards.h"

#include "IniOptions.h"

#include <cstring>
#include <ctime>
#include <string>

namespace {

// Tells whether the current local year divides by four, with no exception for century years. The
// time words carry a day of the year but no year, so the expected dates after February depend on
// when the test runs.
bool LeapByTheLibrary() {
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    return (local.tm_year + 1900) % 4 == 0;
}

TEST(ZelIrig, BcdConversions) {
    EXPECT_EQ(BCDtoBinary(0x12345678), 12345678u) << "eight digits";
    // The same input loses its top digit here: 0x12345678 gives 2345678.
    EXPECT_EQ(BCDtoBinary_DISCR(0x12345678), 2345678u) << "the discrete library's seven";
    EXPECT_EQ(BCDtoBinary(0x59), 59u);
    EXPECT_EQ(BCDtoBinary(0), 0u);
    EXPECT_EQ(BuildBCD_Zel(34, 0, 3), 0x034u);
    // The third argument keeps that many low decimal digits and the second shifts the result left
    // in bits: 12345 keeps 345, which is 0x345, and four bits further up 0x3450.
    EXPECT_EQ(BuildBCD_Zel(12345, 4, 3), 0x3450u);
    EXPECT_EQ(BuildBCD_Zel(87654321, 0, 8), 0x87654321u);
}

TEST(ZelIrig, DecodingAddsOneSecond) {
    struct Case {
        const char* name;
        usint words[4];
        usint days, hours, minutes, seconds;
        uint microsecs;
    };
    // The words hold the day, then hours and minutes, then seconds with the top two microsecond
    // digits, then the other four. In the first case 0x5998 and 0x7654 are 59 seconds and 987654
    // microseconds; the added second carries through minute and hour into day 124. Days 365 and
    // 366 both roll over to day 0, whatever the year.
    const Case cases[] = {
        {"day roll-over", {0x0123, 0x2359, 0x5998, 0x7654}, 124, 0, 0, 0, 987654},
        {"end of the year", {0x0365, 0x2359, 0x5900, 0x0000}, 0, 0, 0, 0, 0},
        {"a leap year's last day", {0x0366, 0x2359, 0x5912, 0x3456}, 0, 0, 0, 0, 123456},
        {"mid-day, no-signal bit ignored", {0x8042, 0x1230, 0x0501, 0x0002}, 42, 12, 30, 6, 10002},
        {"minute carry", {0x0001, 0x0059, 0x5900, 0x0000}, 1, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        usint words[4];
        std::memcpy(words, c.words, sizeof words);
        t_IrigOnModuleTime t{};
        EXPECT_EQ(Convert_IrigTimetag_BCD_to_Decimal_Zel(words, &t), 0);
        EXPECT_EQ(t.days, c.days);
        EXPECT_EQ(t.hours, c.hours);
        EXPECT_EQ(t.minutes, c.minutes);
        EXPECT_EQ(t.seconds, c.seconds);
        EXPECT_EQ(t.microsecs, c.microsecs);
    }
}

TEST(ZelIrig, PrintingNamesTheMonth) {
    const bool leap = LeapByTheLibrary();
    struct Case {
        usint days;
        std::string text;
    };
    // Day 60 less the 31 days of January is 29, so it is 29 Feb in a leap year and otherwise 1
    // Mar. From there on a leap year prints one day earlier. The hour has no leading zero, while
    // minutes, seconds and microseconds are padded.
    const Case cases[] = {
        {0, "0 Jan 1:02:03.000004"},
        {31, "31 Jan 1:02:03.000004"},
        {32, "1 Feb 1:02:03.000004"},
        {60, leap ? "29 Feb 1:02:03.000004" : "1 Mar 1:02:03.000004"},
        {365, leap ? "30 Dec 1:02:03.000004" : "31 Dec 1:02:03.000004"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.days);
        t_IrigOnModuleTime t{c.days, 1, 2, 3, 4};
        char out[ZEL_IRIG_TEXT_SIZE];
        PrintIRIGtime_Zel(&t, out);
        EXPECT_EQ(std::string(out), c.text);
    }
    char out[ZEL_IRIG_TEXT_SIZE];
    // The top bit of 0x8123 is ignored, leaving day 123. January to April take 120 days, or 121 in
    // a leap year, hence 3 May or 2 May.
    PrintIRIGtime(0x8123, 0x2359, 0x5998, 0x7654, out);  // raw words, no second added
    EXPECT_EQ(std::string(out), leap ? "2 May 23:59:59.987654" : "3 May 23:59:59.987654");
}

// The widest values fit the documented size; nothing is written past it.
TEST(ZelIrig, PrintingStaysInsideTheDocumentedSize) {
    char out[ZEL_IRIG_TEXT_SIZE + 16];
    // The 16 bytes behind the documented size keep this pattern unless the printing runs over.
    std::memset(out, 0x7E, sizeof out);
    t_IrigOnModuleTime t{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFFFFFFu};
    PrintIRIGtime_Zel(&t, out);
    // Strictly less, because the terminating zero must fit into the size too.
    EXPECT_LT(std::strlen(out), size_t{ZEL_IRIG_TEXT_SIZE});
    for (size_t i = ZEL_IRIG_TEXT_SIZE; i < sizeof out; ++i) ASSERT_EQ(out[i], 0x7E) << i;
    PrintIRIGtime(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, out);
    EXPECT_LT(std::strlen(out), size_t{ZEL_IRIG_TEXT_SIZE});
}

TEST(ZelIrig, SimulatedModuleHasNoIrigFirmware) {
    const int h = Init_Module_Zel(0xFFFF, 0, 0x3FF, 0);
    ASSERT_GE(h, 0);
    t_IrigOnModuleTime t{1, 2, 3, 4, 5};
    EXPECT_EQ(Get_ModuleIrigTime_Zel(h, &t), -475);
    // A refused call leaves the caller's structure as it was.
    EXPECT_EQ(t.days, 1);
    EXPECT_EQ(t.microsecs, 5u);
    Release_Module_Zel(h);
    // The released handle now gives -33 instead of -475, as does a number outside the handle
    // table.
    EXPECT_EQ(Get_ModuleIrigTime_Zel(h, &t), -33);
    EXPECT_EQ(Get_ModuleIrigTime_Zel(257, &t), -33);
}

class BoxIrig : public Zel429Box {};

TEST_F(BoxIrig, ModuleTimeIsReadInReverseAndDecoded) {
    const int h = Init_Module_Zel(kBox, 0, 0x3FF, 0);
    ASSERT_GE(h, 0);
    models[0]->setIrigTimeTag({0x7654, 0x5998, 0x2359, 0x0123});  // word 3 first, the day last
    t_IrigOnModuleTime t{};
    ASSERT_EQ(Get_ModuleIrigTime_Zel(h, &t), 0);
    EXPECT_EQ(t.days, 124);
    EXPECT_EQ(t.hours, 0);
    EXPECT_EQ(t.minutes, 0);
    EXPECT_EQ(t.seconds, 0);
    EXPECT_EQ(t.microsecs, 987654u);
}

TEST_F(BoxIrig, EachReadIsLoggedUnderOneName) {
    const int h = Init_Module_Zel(kBox, 0, 0x3FF, 0);
    ASSERT_GE(h, 0);
    iniOptions.option_Debug_AlwaysOn = 1;
    // Logging starts only after the module is open, so that the log holds just the accesses of the
    // one time read; the line count at the end relies on this order.
    b2drmStartDebug(-1);
    t_IrigOnModuleTime t{};
    ASSERT_EQ(Get_ModuleIrigTime_Zel(h, &t), 0);
    b2drmStopDebug(-1);
    iniOptions.option_Debug_AlwaysOn = 0;
    const std::string log = vhltest::ReadFile("Bridge2DeviceRawMemory.log");
    for (const char* offset : {"65472, 0xffc0", "65474, 0xffc2", "65476, 0xffc4", "65478, 0xffc6"}) {
        SCOPED_TRACE(offset);
        EXPECT_NE(log.find(std::string("b2drm: read Word (cardzel[handlezel].glob->IRIGttag[i]) offset[ ") + offset),
                  std::string::npos);
    }
    // One line for each of the four time words, and nothing else.
    EXPECT_EQ(vhltest::Lines(log).size(), 4u);
}

}  // namespace
