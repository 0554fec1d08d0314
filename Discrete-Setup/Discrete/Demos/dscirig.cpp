// Shows the running IRIG time of a discrete module, refreshed every 100 ms,
// and loads a new IRIG base time (days, hours, minutes, seconds) when a key
// is pressed. Escape, Ctrl+C or, on the command line, 20 passes end it.
#include "DemoPrompts.h"
#include "DiscreteDemo.h"
#include "cmdFunctions.h"
#include "console_utils.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

// Set once by main from TakeCommandLine. When it is nonzero, ShowTime ignores the keyboard and
// counts its passes instead.
int isCmd = 0;

namespace {

const char* const kUsage = "dscirig  device module";
constexpr int kEsc = 27;
constexpr int kCommandLinePasses = 20;
// PrintIRIGtime_DISCR is given only a pointer, so the buffer has to be large enough for the
// longest time text and its terminator.
constexpr int kTimeTextSize = 128;

// volatile std::sig_atomic_t because a signal handler writes it while the display loop reads it.
volatile std::sig_atomic_t g_stop = 0;
int g_Handle = -1;

// Only sets the flag. The module is released later on main's ordinary path, once ShowTime sees the
// flag at the top of a pass.
void handle_sigint(int) { g_stop = 1; }

// A failed library call ends the program with 1.
[[noreturn]] void ReleaseAndEnd(bool waitForKey) {
    // Released before the wait for a key, so the module is not held while the message stays on
    // screen.
    Release_Module_DISCR(g_Handle);
    if (waitForKey) ReadKey();
    std::exit(1);
}

// The carrier calls report failure with any nonzero code, unlike the discrete calls, where only
// negative codes are failures. The format must contain exactly one %s, which takes the error text.
void CheckCarrier(int rc, const char* format) {
    if (rc == 0) return;
    std::printf(format, CarrierErrorText(rc).c_str());
    ReleaseAndEnd(true);
}

// One preset value, cut to the library's WORD; the end of input ends the
// program.
WORD AskPreset(const char* prompt) {
    int value = 0;
    if (!AskInt(prompt, &value)) ReleaseAndEnd(false);
    // The cut keeps the low 16 bits, so 65537 becomes 1 and -1 becomes 65535. Ranges are not
    // checked here; LoadPreset reports what the library says about them.
    return static_cast<WORD>(value);
}

// Asks for a new base time and loads it; false when the loop has to end on
// a failure.
bool LoadPreset() {
    // Each answer gets its own statement because C++ does not fix the order in which function
    // arguments are evaluated, and the prompts must appear as days, hours, minutes, seconds.
    const WORD days = AskPreset("\nEnter initial IRIG days    (1-366): ");
    const WORD hours = AskPreset("Enter initial IRIG hours   (0-23):  ");
    const WORD minutes = AskPreset("Enter initial IRIG minutes (0-59):  ");
    const WORD seconds = AskPreset("Enter initial IRIG seconds (0-59):  ");
    const int rc = Preset_IrigTimeTag_DISCR(g_Handle, days, hours, minutes, seconds);
    // A positive code is only a note: the time was loaded after normalising, so control goes on to
    // the success text and returns true.
    if (rc > 0) std::printf("Note: One or more IRIG parameter(s) were out of range and normalised; status=0x%X\n", rc);
    if (rc < 0) {
        std::printf("Preset_IrigTimeTag_DISCR Failure. %s\n", DiscreteErrorText(rc).c_str());
        return false;
    }
    std::puts("\nThe IRIG time has been set with your parameters.");
    std::puts("\tPress any key again to set & load a new IRIG base time.\n");
    return true;
}

// The display loop; false when it ended on a failure.
bool ShowTime() {
    int passes = 0;
    while (!g_stop) {
        // isCmd is tested first, so _kbhit is not called in a command-line run.
        if (!isCmd && _kbhit()) {
            // _getch takes the key out of the input, otherwise _kbhit would report the same key
            // again on the next pass. Escape leaves through break and so counts as success.
            if (_getch() == kEsc) break;
            if (!LoadPreset()) return false;
        }
        t_IrigOnModuleTime time{};
        const int rc = Get_ModuleIrigTime_DISCR(g_Handle, &time);
        if (rc < 0) {
            std::printf("Get_ModuleIrigTime_DISCR Failure. %s\n", DiscreteErrorText(rc).c_str());
            return false;
        }
        char text[kTimeTextSize];
        PrintIRIGtime_DISCR(&time, text);
        std::printf("Get_ModuleIrigTime_DISCR is: ");
        // The carriage return without a line feed makes the next pass overwrite this line. With no
        // line feed to trigger output, the flush below is needed for the text to show at once.
        std::printf("%s\r", text);
        std::fflush(stdout);
        Sleep(100);
        // The counter moves only in a command-line run. The test comes after the output and the
        // pause, so all 20 times are shown, over about 2 seconds.
        if (isCmd && ++passes == kCommandLinePasses) break;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int device = 0, module = 0;
    // The order of the pointers must match the order of the words in kUsage.
    int* const values[] = {&device, &module};
    isCmd = TakeCommandLine(argc, argv, kUsage, 2, values);

    std::puts("Set & Preload the Irig timetag on a Discrete module\n");
    PrintDashes();
    std::puts("This program will prompt you for a Device Number, and a Module Number.\n");
    std::puts("Device Number: Use 25 for TarnPCI boards");
    std::puts("Module Number: Use 0-3 for modules on TarnPCI boards");
    PrintDashes();
    std::puts("");
    if (!AskInt("Enter the device number of the board: ", &device)) return 1;
    if (!AskInt("Enter the module number: ", &module)) return 1;
    g_Handle = OpenModuleSaying(device, module);
    if (g_Handle < 0) {
        std::printf("Init_Module_DISCR Failure. %s\n", DiscreteErrorText(g_Handle).c_str());
        ReadKey();
        return 1;
    }
    // Installed only once the module is open. During the two prompts above, Ctrl+C still has its
    // default effect and there is no handle to release yet.
    std::signal(SIGINT, handle_sigint);

    const WORD board = static_cast<WORD>(device);
    WORD boardType = 0;
    CheckCarrier(Get_TarnBoard_Type(board, &boardType), "Get_TarnBoard_Type Failure: %s\n");
    t_ModuleInfo info{};
    CheckCarrier(Get_TarnModule_Info(board, static_cast<WORD>(module), &info), "Get_TarnModule_Info Failure: %s\n");
    if (IsRimoFamilyDevice_Tarn(board)) {
        t_INSTANCE_EXTENDED_VHLRIMOINFO rimo{};
        CheckCarrier(Get_Extended_Rimo_Info(board, &rimo), "Get_Extended_Rimo_Info Failure: %s\n");
        std::printf("Rimo MAC: %s  IP: %s  Serial: %u\n", rimo.MACaddrStr, rimo.IPaddrStr,
                    unsigned{rimo.SerialNumber});
    }
    // Cut to what the discrete library's name field holds.
    std::printf("Module type: %.*s\n", DISCR_MODULE_NAME_SIZE - 1, info.moduleNameStr);
    WORD revision = 0;
    int rc = Get_HWRev_DISCR(g_Handle, &revision);
    if (rc < 0) {
        std::printf("Get_HWRev_DISCR Failure. %s\n", DiscreteErrorText(rc).c_str());
        ReleaseAndEnd(true);
    }
    std::printf("Module revision level: %d.%d\n", RevisionMajor(revision), RevisionMinor(revision));

    std::puts("\n------------------------------------------------");
    std::puts("This program will display the current setting of the");
    std::puts("running IRIG timetag on the given module.\n");
    std::puts("To set & load a new IRIG base time, press any key.\n");
    std::puts("Press ESC then ENTER to stop the program & exit (or Ctrl+C).");
    std::puts("------------------------------------------------");

    WORD present = 0;
    rc = Is_IrigSignal_Present_DISCR(g_Handle, &present);
    // Only a failed query skips the display. A missing signal is reported, and the time is still
    // shown.
    bool ok = rc == 0;
    if (!ok) {
        std::printf("Is_IrigSignal_Present_DISCR Failure. %s\n", DiscreteErrorText(rc).c_str());
    } else {
        std::printf("IRIG Signal is %s\n", present == 1 ? "present" : "not present");
        ok = ShowTime();
    }

    Release_Module_DISCR(g_Handle);
    if (!isCmd) std::printf("\nPress any key to end the program...");
    std::fflush(stdout);
    ReadKey();
    return ok ? 0 : 1;
}
