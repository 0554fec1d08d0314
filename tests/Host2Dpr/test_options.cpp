// Options file VhlRimoMs.ini: loading rules, the saved block, when it is written.
#include "IniOptions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <sstream>
#include <string>

#include "TestSupport.h"

namespace {

// Drives InitOptions, LoadIniOptions and SaveIniOptions through the one global record iniOptions
// and a real file in the working directory. Each test begins with Defaults, because the record
// keeps whatever the test before it left there. Load tests compare whole records as text through
// Describe, and save tests compare the file with the text SavedBlock builds. Loading an existing
// file also turns saveIniFile on, so the save tests that expect output either load a file first or
// set that flag by hand.
const char kIni[] = "VhlRimoMs.ini";

// The record as the start-up object leaves it before loading.
t_IniOptions Defaults()
{
    // Resets the global record. The name is copied in afterwards, so it replaces whatever
    // InitOptions leaves in iniFileName.
    InitOptions();
    std::strcpy(iniOptions.iniFileName, kIni);
    // Returned by value: callers edit their copy into the expected record while iniOptions keeps
    // the defaults for the load.
    return iniOptions;
}

// Turns a record into one line of name=value pairs, so a single EXPECT_EQ compares every listed
// field and a failure prints both records. A new option has to be added here too, or a wrong value
// in it goes unnoticed.
std::string Describe(const t_IniOptions& o)
{
    std::ostringstream s;
    s << "name=" << o.iniFileName << " save=" << o.saveIniFile << " alwaysOn=" << o.option_Debug_AlwaysOn
      << " msgHeaders=" << o.option_Debug_MsgHeaders << " ft=" << o.option_Debug_FTInterface
      << " usbTimeouts=" << o.option_Debug_LogUsbIntTimeouts << " intTiming=" << o.option_Debug_MeasureIntTiming
      << " version=" << o.option_MsgHeader_VersionOverride << " debugByte=" << o.option_MsgHeader_DebugByte
      << " dword=" << o.option_DWordAs2Words << " timeout=" << o.option_IntNotification_Timeout_Millisec
      << " sleep=" << o.option_IntNotification_SleepOverride_Millisec;
    return s.str();
}

// One row of the load table: a file text and the edits that turn the defaults into the record
// expected after loading it.
struct LoadCase {
    const char* what;
    std::string text;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*expect)(t_IniOptions& o);  // changes from the defaults besides saveIniFile=1
};

// A row with an empty lambda expects the options to end at their defaults: versions 9 and -2 are
// refused and leave -1, and "abc" puts an earlier 1 back to 0. In the long-line row the semicolon
// and 252 x's make exactly 253 characters, so the rest of the line starts a new piece and counts
// as an option line, not as part of the comment.
const LoadCase kLoadCases[] = {
    {"comments, empty lines and lines without '=' are skipped",
     "; option_Debug_AlwaysOn=1\n\nOPTION_DEBUG_MSGHEADERS\noption_Debug_MsgHeaders=1\n",
     [](t_IniOptions& o) { o.option_Debug_MsgHeaders = 1; }},
    {"a key matches by prefix", "OPTION_DEBUG_ALWAYSONX=1\n",
     [](t_IniOptions& o) { o.option_Debug_AlwaysOn = 1; }},
    {"lower case key with blanks around '='", "option_msgheader_versionoverride = 3\n",
     [](t_IniOptions& o) { o.option_MsgHeader_VersionOverride = 3; }},
    {"version override above 7", "option_msgheader_versionoverride = 9\n", [](t_IniOptions&) {}},
    {"version override below 0", "option_MsgHeader_VersionOverride=-2\n", [](t_IniOptions&) {}},
    {"version override 7", "option_MsgHeader_VersionOverride=7\n",
     [](t_IniOptions& o) { o.option_MsgHeader_VersionOverride = 7; }},
    {"a last line without a line end is not used", "option_Debug_FTInterface=1\noption_DWordAs2Words=1",
     [](t_IniOptions& o) { o.option_Debug_FTInterface = 1; }},
    {"timeout key without underscore", "OPTION_INTNOTIFICATION_TIMEOUTMILLISEC=250\n",
     [](t_IniOptions& o) { o.option_IntNotification_Timeout_Millisec = 250; }},
    {"timeout key with underscore", "option_IntNotification_Timeout_Millisec=300\n",
     [](t_IniOptions& o) { o.option_IntNotification_Timeout_Millisec = 300; }},
    {"a later line wins and a non-numeric value reads as 0", "option_DWordAs2Words=1\noption_DWordAs2Words=abc\n",
     [](t_IniOptions&) {}},
    {"values read like atoi", "option_MsgHeader_DebugByte=  -1xyz\noption_Debug_MeasureIntTiming=+2 \n",
     [](t_IniOptions& o) {
         // The two leading blanks are skipped and reading stops at the x, which gives -1.
         o.option_MsgHeader_DebugByte = -1;
         o.option_Debug_MeasureIntTiming = 2;
     }},
    {"CRLF line ends", "option_Debug_LogUsbIntTimeouts=1\r\noption_IntNotification_SleepOverride_Millisec=40\r\n",
     [](t_IniOptions& o) {
         // The carriage return stays behind the digit and ends the number, so "1\r" still reads as
         // 1.
         o.option_Debug_LogUsbIntTimeouts = 1;
         o.option_IntNotification_SleepOverride_Millisec = 40;
     }},
    {"a line longer than 253 characters is read in pieces",
     ";" + std::string(252, 'x') + "option_Debug_AlwaysOn=1\n", [](t_IniOptions& o) { o.option_Debug_AlwaysOn = 1; }},
    {"saveIniFile=0 in the file", "saveIniFile=0\noption_Debug_MsgHeaders=1\n",
     [](t_IniOptions& o) {
         // Runs after the loop has set the flag to 1, so this row shows that a value in the file
         // beats the one loading sets by itself.
         o.saveIniFile = 0;
         o.option_Debug_MsgHeaders = 1;
     }},
};

TEST(IniOptionsLoad, TableOfFiles)
{
    for (const LoadCase& c : kLoadCases) {
        // Also resets iniOptions, so nothing set by one row carries over into the next.
        t_IniOptions expected = Defaults();
        // Loading an existing file switches saving on even if the file does not name the key. This
        // has to come before c.expect, which may set it back to 0.
        expected.saveIniFile = 1;
        c.expect(expected);
        vhltest::WriteFile(kIni, c.text);
        // The result is 0 for every row, also for those whose values are refused or unreadable.
        EXPECT_EQ(LoadIniOptions(), 0);
        EXPECT_EQ(Describe(iniOptions), Describe(expected)) << c.what;
    }
}

// Needs a working directory without the options file; nothing in the test removes one.
TEST(IniOptionsLoad, NoFileKeepsDefaultsAndWritesNothing)
{
    t_IniOptions expected = Defaults();
    EXPECT_EQ(LoadIniOptions(), 0);
    // Unlike in the table, saveIniFile is not raised to 1 here: without a file the flag keeps its
    // default, and the save below therefore creates nothing yet still returns 0.
    EXPECT_EQ(Describe(iniOptions), Describe(expected));
    // Pins the default itself, since the comparison above holds for any value InitOptions might
    // choose.
    EXPECT_EQ(iniOptions.option_MsgHeader_VersionOverride, -1);
    EXPECT_EQ(SaveIniOptions(), 0);
    EXPECT_FALSE(vhltest::FileExists(kIni));
}

// Builds the complete text a save must produce, compared byte for byte, so wording, punctuation
// and empty lines all count. The arguments follow the order of the lines in the file, not that of
// Describe: ft comes after dword here.
std::string SavedBlock(const char* name, int save, int alwaysOn, int msgHeaders, int usbTimeouts, int intTiming,
                       int version, int debugByte, int dword, int ft, int timeout, int sleep)
{
    std::ostringstream s;
    s << "; VhlRimoMs options (ini) file\n"
         "\n"
         "; The inifilename is \"" << name << "\"\n"
         "\n"
         "; Set saveIniFile to 1 to save the inifile on program exit.\n"
         "; Set saveIniFile to 0 to disable saving changes to the inifile.\n"
         "saveIniFile=" << save << "\n"
         "\n"
         "; BTW, RimoComm.log - entries are written from Bridge2DeviceRawMemory, using stream writes to a text file.\n"
         "; BTW, DebugDevXModX_HostToRemoteXXXChannel.log - entries are written from CHost2Dpr objects, using an internal CLogger\n"
         "; BTW, RimoTiming.log - entries can be written from anywhere, using logging functions that do formatted writes to a text file.\n"
         "\n"
         "; Set option_Debug_AlwaysOn to 1 to override the debug logging settings and force it on.\n"
         "; Set option_Debug_AlwaysOn to 0 to use the regular debug logging settings.\n"
         "; (This forces the creation of the RimoComm.log and DebugDevXModX_HostToRemoteXXXChannel.logs.).\n"
         "option_Debug_AlwaysOn=" << alwaysOn << "\n"
         "\n"
         "; Set option_Debug_MsgHeaders to 1 to debug the message headers.\n"
         "; Set option_Debug_MsgHeaders to 0 to NOT debug the message headers.\n"
         "; (This adds entries to DebugDevXModX_HostToRemoteXXXChannel.log.)\n"
         "option_Debug_MsgHeaders=" << msgHeaders << "\n"
         "\n"
         "; Set option_Debug_LogUsbIntTimeouts to 1 to log USB Wait_For_Module_Interrupt timeouts.\n"
         "; Set option_Debug_LogUsbIntTimeouts to 0 to NOT log USB Wait_For_Module_Interrupt timeouts.\n"
         "; (This adds entries to DebugDev?Mod?_HostToRemoteIntChannel.log.)\n"
         "option_Debug_LogUsbIntTimeouts=" << usbTimeouts << "\n"
         "\n"
         "; Set option_Debug_MeasureIntTiming to 1 to measure and log interrupt timing.\n"
         "; Set option_Debug_MeasureIntTiming to 0 to NOT measure and log interrupt timing.\n"
         "; (This adds entries to RimoTiming.log.)\n"
         "option_Debug_MeasureIntTiming=" << intTiming << "\n"
         "\n"
         "; Set option_MsgHeader_VersionOverride to -1 to NOT override the MsgHeader version.\n"
         "; Set option_MsgHeader_VersionOverride to 0 through 7 to force the communication to use the specified MsgHeader version.\n"
         "option_MsgHeader_VersionOverride=" << version << "\n"
         "\n"
         "; Set option_MsgHeader_DebugByte to a specific value (0-255) to set the debug byte in Message Headers V1 and above.\n"
         "; Set option_MsgHeader_DebugByte to -1 to set the debug byte to a byte counter in Message Headers V1 and above.\n"
         "option_MsgHeader_DebugByte=" << debugByte << "\n"
         "\n"
         "; Set option_DWordAs2Words to 1 to replace calls to ReadDWordFromDpr/WriteDWordToDpr with b2drmReadWordBufferFromDpr/b2drmWriteWordBufferToDpr\n"
         "; Set option_DWordAs2Words to 0 to leave calls to ReadDWordFromDpr/WriteDWordToDpr as written.\n"
         "option_DWordAs2Words=" << dword << "\n"
         "\n"
         "; Set option_Debug_FTInterface to 1 to debug the FTDI function calls.\n"
         "; Set option_Debug_FTInterface to 0 to NOT debug the FTDI function calls.\n"
         "; (This adds entries to User's display at the beginning and end of the run.)\n"
         "option_Debug_FTInterface=" << ft << "\n"
         "\n"
         "; Set the USB Interrupt Notification Thread loop Timeout value.\n"
         "; (If set to zero, the software uses the default of INTERRUPT_TIMEOUT_100MS !!!)\n"
         "option_IntNotification_Timeout_Millisec=" << timeout << "\n"
         "\n"
         "; Set a USB Interrupt Notification Thread loop Sleep Override value.\n"
         "; (If set to zero, the software does not override the USB Interrupt Notification Thread loop delay.)\n"
         "option_IntNotification_SleepOverride_Millisec=" << sleep << "\n"
         "\n";
    return s.str();
}

TEST(IniOptionsSave, EmptyFileIsRewrittenWithTheDefaultBlock)
{
    Defaults();
    // The file is empty but exists, and that is what makes the load turn saving on.
    vhltest::WriteFile(kIni, "");
    ASSERT_EQ(LoadIniOptions(), 0);
    ASSERT_EQ(SaveIniOptions(), 0);
    std::string saved = vhltest::ReadFile(kIni);
    EXPECT_EQ(saved, SavedBlock(kIni, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0));
    size_t lines = 0;
    // The comparison yields 0 or 1, so the sum is the number of line ends, including that of the
    // empty last line.
    for (char ch : saved) lines += ch == '\n';
    EXPECT_EQ(lines, 57u);
}

TEST(IniOptionsSave, SavedValuesLoadBackAndOldLinesAreDropped)
{
    Defaults();
    // Neither line is a known option. Both must be gone after the save, which replaces the file
    // instead of editing it.
    vhltest::WriteFile(kIni, "; my own note\nsome_other_key=5\n");
    ASSERT_EQ(LoadIniOptions(), 0);
    // Distinct values, so a swapped field or line shows.
    iniOptions.option_Debug_AlwaysOn = 2;
    iniOptions.option_Debug_MsgHeaders = 3;
    iniOptions.option_Debug_FTInterface = 4;
    iniOptions.option_Debug_LogUsbIntTimeouts = 5;
    iniOptions.option_Debug_MeasureIntTiming = 6;
    // Has to lie within 0 to 7, because the load below refuses other versions and the round trip
    // would then fail.
    iniOptions.option_MsgHeader_VersionOverride = 1;
    iniOptions.option_MsgHeader_DebugByte = -1;
    iniOptions.option_DWordAs2Words = 8;
    iniOptions.option_IntNotification_Timeout_Millisec = 900;
    iniOptions.option_IntNotification_SleepOverride_Millisec = 12;
    // A copy, because the next call to Defaults overwrites iniOptions.
    const t_IniOptions written = iniOptions;
    ASSERT_EQ(SaveIniOptions(), 0);
    // The 4 for option_Debug_FTInterface stands behind the 8 for option_DWordAs2Words, as the
    // lines do in the file.
    EXPECT_EQ(vhltest::ReadFile(kIni), SavedBlock(kIni, 1, 2, 3, 5, 6, 1, -1, 8, 4, 900, 12));

    // Clears the record, so the values compared below can have come only from the file.
    Defaults();
    ASSERT_EQ(LoadIniOptions(), 0);
    EXPECT_EQ(Describe(iniOptions), Describe(written));
}

TEST(IniOptionsSave, SaveIniFileZeroLeavesTheFileAsItWas)
{
    const std::string text = "saveIniFile=0\noption_Debug_AlwaysOn=1\n";
    Defaults();
    vhltest::WriteFile(kIni, text);
    ASSERT_EQ(LoadIniOptions(), 0);
    // Shows that the file was really read, so the unchanged text below is due to saveIniFile=0 and
    // not to a failed load.
    EXPECT_EQ(iniOptions.option_Debug_AlwaysOn, 1);
    EXPECT_EQ(SaveIniOptions(), 0);
    EXPECT_EQ(vhltest::ReadFile(kIni), text);
}

TEST(IniOptionsSave, UnwritableFileGivesOne)
{
    Defaults();
    // No file is loaded here, so the flag is set by hand; with 0 the save would return 0 without
    // trying to write.
    iniOptions.saveIniFile = 1;
    std::strcpy(iniOptions.iniFileName, "no-such-dir/VhlRimoMs.ini");
    EXPECT_EQ(SaveIniOptions(), 1);

    // A directory cannot be opened for writing, which gives a second kind of failure. mkdir itself
    // fails if the name already exists, so the test needs a directory without it.
    ASSERT_EQ(mkdir("adir.ini", 0755), 0);
    std::strcpy(iniOptions.iniFileName, "adir.ini");
    EXPECT_EQ(SaveIniOptions(), 1);
}

}  // namespace
