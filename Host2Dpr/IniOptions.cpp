// The options record and its file: load at start-up, rewrite at exit.
#include "IniOptions.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FileNoFollow.h"

// Holds the program's options in one global record and moves them to and from a text file of
// key=value lines. InitOptions clears the record, including the file name, so the name has to be
// filled in after it and before LoadIniOptions. Loading feeds the file line by line to ApplyLine,
// which finds the key in a rule table and stores the number through that rule's setter.
// SaveIniOptions writes the same keys back from the record, but only while saveIniFile is
// non-zero.
t_IniOptions iniOptions;

namespace {

// fgets stores at most one byte less than this. A longer line arrives in several pieces, and each
// piece is handled as a line of its own.
constexpr int kLinePiece = 254;  // 253 characters and the terminator
// Must not drop below the longest rule name, which has 45 characters; a key cut shorter than its
// rule could no longer match.
constexpr size_t kKeyMax = 60;
constexpr size_t kValueMax = 120;

// atoi without its undefined overflow: out-of-range values are clamped.
int ValueOf(const std::string& text)
{
    // Text without a leading number gives 0, and anything after the digits is ignored: "12abc"
    // gives 12. Where long is wider than int, 3000000000 passes through here and is clamped to
    // INT_MAX below.
    long v = std::strtol(text.c_str(), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

struct KeyRule {
    const char* name;  // upper case; a key matches when it begins with it
    // A plain function pointer, so the setters can capture nothing and write straight to the
    // global record.
    void (*set)(int value);
};

// Tried in order, and the first prefix match wins, so a name that begins with another rule's whole
// name would have to stand before it. The notification time-out has two accepted spellings;
// SaveIniOptions writes the one with the underscore before MILLISEC. A version override outside 0
// to 7 becomes -1: 7 is kept, 9 is not.
const KeyRule kRules[] = {
    {"SAVEINIFILE", [](int v) { iniOptions.saveIniFile = v; }},
    {"OPTION_DEBUG_ALWAYSON", [](int v) { iniOptions.option_Debug_AlwaysOn = v; }},
    {"OPTION_DEBUG_MSGHEADERS", [](int v) { iniOptions.option_Debug_MsgHeaders = v; }},
    {"OPTION_DEBUG_FTINTERFACE", [](int v) { iniOptions.option_Debug_FTInterface = v; }},
    {"OPTION_DEBUG_LOGUSBINTTIMEOUTS", [](int v) { iniOptions.option_Debug_LogUsbIntTimeouts = v; }},
    {"OPTION_DEBUG_MEASUREINTTIMING", [](int v) { iniOptions.option_Debug_MeasureIntTiming = v; }},
    {"OPTION_MSGHEADER_VERSIONOVERRIDE",
     [](int v) { iniOptions.option_MsgHeader_VersionOverride = (v < 0 || v > 7) ? -1 : v; }},
    {"OPTION_MSGHEADER_DEBUGBYTE", [](int v) { iniOptions.option_MsgHeader_DebugByte = v; }},
    {"OPTION_DWORDAS2WORDS", [](int v) { iniOptions.option_DWordAs2Words = v; }},
    {"OPTION_INTNOTIFICATION_TIMEOUTMILLISEC",
     [](int v) { iniOptions.option_IntNotification_Timeout_Millisec = static_cast<unsigned>(v); }},
    {"OPTION_INTNOTIFICATION_TIMEOUT_MILLISEC",
     [](int v) { iniOptions.option_IntNotification_Timeout_Millisec = static_cast<unsigned>(v); }},
    {"OPTION_INTNOTIFICATION_SLEEPOVERRIDE_MILLISEC",
     [](int v) { iniOptions.option_IntNotification_SleepOverride_Millisec = static_cast<unsigned>(v); }},
};

// Takes its own copy because it strips the line end in place. Spaces before a key are not removed
// and prevent a match, while "saveIniFile =1" still works because only the beginning of the key is
// compared.
void ApplyLine(std::string line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty() || line[0] == ';') return;
    size_t eq = line.find('=');
    if (eq == std::string::npos) return;

    std::string key = line.substr(0, std::min(eq, kKeyMax));
    // The rule names are upper case, so this makes keys case-insensitive. The cast to unsigned
    // char is needed because toupper is undefined for negative values other than EOF.
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // With '=' as the last character the start equals the length, which substr allows; the empty
    // value then counts as 0.
    std::string value = line.substr(eq + 1, kValueMax);

    for (const KeyRule& rule : kRules) {
        if (key.compare(0, std::strlen(rule.name), rule.name) == 0) {
            // Setters overwrite, so when a key occurs twice in the file the later line counts.
            rule.set(ValueOf(value));
            return;
        }
    }
}

}  // namespace

extern "C" int InitOptions(void)
{
    std::memset(&iniOptions, 0, sizeof iniOptions);
    // Zero cannot mean "no override" here, because 0 is itself a version that can be forced.
    iniOptions.option_MsgHeader_VersionOverride = -1;
    return 0;
}

// Returns 0 whether or not the file could be opened. Without a file the record keeps its values,
// so after InitOptions saveIniFile stays 0 and no file is created at exit unless other code sets
// it.
extern "C" int LoadIniOptions(void)
{
    FILE* f = std::fopen(iniOptions.iniFileName, "r");
    if (!f) return 0;
    // Set before the lines are read, so that a saveIniFile=0 in the file still prevails.
    iniOptions.saveIniFile = 1;

    char piece[kLinePiece];
    // A read that meets the end of the file ends the loop, so a last line
    // without a line end is not used; files written by SaveIniOptions always
    // end in one.
    while (std::fgets(piece, sizeof piece, f) && !std::feof(f)) ApplyLine(piece);
    std::fclose(f);
    return 0;
}

// Returns 0 on success or when saving is switched off, and 1 when opening, writing or closing
// fails. The content comes only from the fixed text and the record, so remarks added to the file
// by hand are not carried over.
extern "C" int SaveIniOptions(void)
{
    if (iniOptions.saveIniFile == 0) return 0;
    // A link in the file's place is refused like a file that cannot be written.
    FILE* f = FopenNoFollow(iniOptions.iniFileName, "w");
    if (!f) return 1;

    const t_IniOptions& o = iniOptions;
    // The arguments must follow the order of the conversions, which is not the record's order:
    // option_Debug_FTInterface is the fourth int in the record but fills the ninth %d. Each key
    // written must also match a name in kRules, or it would be ignored at the next load.
    int written = std::fprintf(f,
        "; VhlRimoMs options (ini) file\n"
        "\n"
        "; The inifilename is \"%s\"\n"
        "\n"
        "; Set saveIniFile to 1 to save the inifile on program exit.\n"
        "; Set saveIniFile to 0 to disable saving changes to the inifile.\n"
        "saveIniFile=%d\n"
        "\n"
        "; BTW, RimoComm.log - entries are written from Bridge2DeviceRawMemory, using stream writes to a text file.\n"
        "; BTW, DebugDevXModX_HostToRemoteXXXChannel.log - entries are written from CHost2Dpr objects, using an internal CLogger\n"
        "; BTW, RimoTiming.log - entries can be written from anywhere, using logging functions that do formatted writes to a text file.\n"
        "\n"
        "; Set option_Debug_AlwaysOn to 1 to override the debug logging settings and force it on.\n"
        "; Set option_Debug_AlwaysOn to 0 to use the regular debug logging settings.\n"
        "; (This forces the creation of the RimoComm.log and DebugDevXModX_HostToRemoteXXXChannel.logs.).\n"
        "option_Debug_AlwaysOn=%d\n"
        "\n"
        "; Set option_Debug_MsgHeaders to 1 to debug the message headers.\n"
        "; Set option_Debug_MsgHeaders to 0 to NOT debug the message headers.\n"
        "; (This adds entries to DebugDevXModX_HostToRemoteXXXChannel.log.)\n"
        "option_Debug_MsgHeaders=%d\n"
        "\n"
        "; Set option_Debug_LogUsbIntTimeouts to 1 to log USB Wait_For_Module_Interrupt timeouts.\n"
        "; Set option_Debug_LogUsbIntTimeouts to 0 to NOT log USB Wait_For_Module_Interrupt timeouts.\n"
        "; (This adds entries to DebugDev?Mod?_HostToRemoteIntChannel.log.)\n"
        "option_Debug_LogUsbIntTimeouts=%d\n"
        "\n"
        "; Set option_Debug_MeasureIntTiming to 1 to measure and log interrupt timing.\n"
        "; Set option_Debug_MeasureIntTiming to 0 to NOT measure and log interrupt timing.\n"
        "; (This adds entries to RimoTiming.log.)\n"
        "option_Debug_MeasureIntTiming=%d\n"
        "\n"
        "; Set option_MsgHeader_VersionOverride to -1 to NOT override the MsgHeader version.\n"
        "; Set option_MsgHeader_VersionOverride to 0 through 7 to force the communication to use the specified MsgHeader version.\n"
        "option_MsgHeader_VersionOverride=%d\n"
        "\n"
        "; Set option_MsgHeader_DebugByte to a specific value (0-255) to set the debug byte in Message Headers V1 and above.\n"
        "; Set option_MsgHeader_DebugByte to -1 to set the debug byte to a byte counter in Message Headers V1 and above.\n"
        "option_MsgHeader_DebugByte=%d\n"
        "\n"
        "; Set option_DWordAs2Words to 1 to replace calls to ReadDWordFromDpr/WriteDWordToDpr with b2drmReadWordBufferFromDpr/b2drmWriteWordBufferToDpr\n"
        "; Set option_DWordAs2Words to 0 to leave calls to ReadDWordFromDpr/WriteDWordToDpr as written.\n"
        "option_DWordAs2Words=%d\n"
        "\n"
        "; Set option_Debug_FTInterface to 1 to debug the FTDI function calls.\n"
        "; Set option_Debug_FTInterface to 0 to NOT debug the FTDI function calls.\n"
        "; (This adds entries to User's display at the beginning and end of the run.)\n"
        "option_Debug_FTInterface=%d\n"
        "\n"
        "; Set the USB Interrupt Notification Thread loop Timeout value.\n"
        "; (If set to zero, the software uses the default of INTERRUPT_TIMEOUT_100MS !!!)\n"
        "option_IntNotification_Timeout_Millisec=%d\n"
        "\n"
        "; Set a USB Interrupt Notification Thread loop Sleep Override value.\n"
        "; (If set to zero, the software does not override the USB Interrupt Notification Thread loop delay.)\n"
        "option_IntNotification_SleepOverride_Millisec=%d\n"
        "\n",
        o.iniFileName, o.saveIniFile, o.option_Debug_AlwaysOn, o.option_Debug_MsgHeaders,
        o.option_Debug_LogUsbIntTimeouts, o.option_Debug_MeasureIntTiming,
        o.option_MsgHeader_VersionOverride, o.option_MsgHeader_DebugByte, o.option_DWordAs2Words,
        o.option_Debug_FTInterface, static_cast<int>(o.option_IntNotification_Timeout_Millisec),
        static_cast<int>(o.option_IntNotification_SleepOverride_Millisec));
    // A block that did not reach the disk is a failed save, not a success.
    int closed = std::fclose(f);
    // Both results count, since buffered output may first fail when fclose flushes it.
    return (written < 0 || closed != 0) ? 1 : 0;
}
