// Interrupts of a discrete module with disabled channels: output 5, looped
// back to inputs 6 to 9, toggles 100 times per run; each falling edge on an
// input sets its pending bit and raises an interrupt, which a waiting thread
// takes and counts. Three runs: all four inputs enabled, 8 and 9 disabled,
// 9 enabled again.
#include "DemoPrompts.h"
#include "DiscreteDemo.h"
#include "cmdFunctions.h"
#include "console_utils.h"
#include "deviceio.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <pthread.h>

// Set once in main from the command line; AskInt tests it to decide whether to print its prompts.
int isCmd = 0;

namespace {

const char* const kUsage = "dscdisable  device module thresh debounceval";
constexpr int kOutput = 5;
constexpr int kFirstInput = 6;
constexpr int kLastInput = 9;
constexpr DWORD kInputBits = 0x3C0;  // channels 6 to 9
constexpr int kToggles = 100;
constexpr unsigned kWaitMs = 1000;
// The thread ends within one wait once told to; this leaves room for a slow box.
constexpr int kJoinSeconds = 5;

// The handle is stored before the waiting thread is created and not changed afterwards, so the
// thread reads it without a lock.
int g_Handle = -1;
int g_Module = 0;
// True while there is a module to release; CleanupAndExit can be called before anything is open.
bool g_Opened = false;
// Pause in milliseconds after each level written, 75 with debounce and 50 without.
unsigned g_WaitTime = 50;
// Shared with the waiting thread.
std::atomic<bool> g_ExitThread{false};
// Set by the waiting thread on a failed wait, so that it does not follow the error with a closing
// count.
std::atomic<bool> g_HadError{false};
// The module's interrupt count at the start of a run and after the latest interrupt; their
// difference is the run's interrupts.
std::atomic<unsigned> g_OrigNumInts{0};
std::atomic<unsigned> g_FinalNumInts{0};
std::atomic<unsigned> g_TotalPending{0};
pthread_t hThreadDiscrIsr;
// Keeps CleanupAndExit from joining a thread that was never created.
bool g_ThreadStarted = false;

unsigned NumDwordBits(DWORD value) { return static_cast<unsigned>(__builtin_popcount(value)); }

// Joins the waiting thread, giving up after kJoinSeconds.
bool JoinWaitingThread() {
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += kJoinSeconds;
    return pthread_timedjoin_np(hThreadDiscrIsr, nullptr, &deadline) == 0;
}

// The one way out of this program once prompting has begun. The flag is raised before the
// notification is cancelled, so the waiting thread takes a failed wait as the end and not as an
// error. The module is released only after the thread is joined, because the thread uses the
// handle.
[[noreturn]] void CleanupAndExit(int status) {
    g_ExitThread = true;
    if (g_Opened) Vhl_Cancel_Interrupt_Notification(g_Handle, g_Module);
    bool joined = true;
    if (g_ThreadStarted) {
        joined = JoinWaitingThread();
        if (!joined) {
            std::printf("The interrupt thread did not end.\n");
            // A thread that did not end makes an otherwise good run fail, but a status already set
            // is kept.
            if (status == 0) status = 1;
        }
    }
    // A thread that did not end may still use the module: the exit takes both.
    if (g_Opened && joined) Release_Module_DISCR(g_Handle);
    g_Opened = false;
    std::printf("Exiting demo with status %d\n", status);
    ReadKey();
    std::fflush(stdout);
    // Library codes are negative, so any status but 0 leaves as 1; the real code has been printed
    // above.
    std::exit(status == 0 ? 0 : 1);
}

[[noreturn]] void FailAndExit(const char* format, int rc) {
    std::printf(format, DiscreteErrorText(rc).c_str());
    std::printf("Exiting the demo...\n");
    CleanupAndExit(rc);
}

// The format must hold two %u: pending bits first, then interrupts.
void PrintPendingCount(const char* format) {
    std::printf(format, g_TotalPending.load(), g_FinalNumInts.load() - g_OrigNumInts.load());
}

// Waits for interrupts until told to end and adds up the pending bits. Bits and interrupts are
// counted apart because inputs that fall together can share one interrupt.
void* DiscrIsr(void*) {
    while (!g_ExitThread) {
        const int rc = Wait_For_Interrupt_DISCR(g_Handle, kWaitMs);
        if (rc == 0) {
            unsigned count = 0;
            Get_Interrupt_Count_DISCR(g_Handle, &count);
            g_FinalNumInts = count;
            DWORD pending = 0;
            Read_Pending_Register_DISCR(g_Handle, &pending);
            // A pending value of 0x3C0 adds 4, one for each of channels 6 to 9. With 8 and 9
            // disabled 0x0C0 would add 2, and with 9 back 0x2C0 would add 3. The mask drops bits
            // of other channels.
            g_TotalPending += NumDwordBits(pending & kInputBits);
            // The carriage return rewrites the same line, and the trailing blanks cover what a
            // longer line left behind.
            PrintPendingCount("\rNumber of pending interrupt bits: %u (spanning %u interrupts)       ");
            std::fflush(stdout);
        } else if (rc == etimeoutreset) {
            continue;
        } else if (rc == ekerneltimeout) {
            Sleep(50);
        } else {
            // A wait that fails after the exit flag is up is the expected effect of shutting down,
            // so it is not reported.
            if (!g_ExitThread) {
                std::printf("\nError in Wait_For_Interrupt_DISCR: %d\n", rc);
                g_HadError = true;
            }
            break;
        }
    }
    if (!g_HadError) PrintPendingCount("\nNumber of pending interrupt bits: %u (spanning %u interrupts)\n");
    std::fflush(stdout);
    return nullptr;
}

// One run of 100 toggles of the output; 0 or a negative code.
int RunTheDiscreteModule() {
    unsigned count = 0;
    Get_Interrupt_Count_DISCR(g_Handle, &count);
    // The module's counter is not reset here, so each run remembers where it began.
    g_OrigNumInts = count;
    g_TotalPending = 0;
    std::printf("Now writing 100 alternating 1's and 0's (which will generate approximately 100 interrupts)...\n");
    std::fflush(stdout);
    int rc = Start_Discrete_DISCR(g_Handle);
    if (rc < 0) {
        std::printf("Start_Discrete_DISCR Failure: %s\n", DiscreteErrorText(rc).c_str());
        return rc;
    }
    for (int i = 0; i < kToggles; ++i) {
        // High comes first, so each pass ends in one falling edge: 100 passes give 100 falls, or
        // up to 400 pending bits with all four inputs enabled. At 50 ms per level a run takes
        // about 10 seconds, at 75 ms about 15.
        for (int level : {1, 0}) {
            rc = Write_Single_Discrete_DISCR(g_Handle, kOutput, level);
            if (rc < 0) {
                std::printf("Write_Single_Discrete_DISCR Failure: %s\n", DiscreteErrorText(rc).c_str());
                return rc;
            }
            Sleep(g_WaitTime);
        }
    }
    // Leaves time for the last falling edge to be noticed before the module stops.
    Sleep(g_WaitTime);
    rc = Stop_Discrete_DISCR(g_Handle);
    if (rc < 0) {
        std::printf("Stop_Discrete_DISCR Failure: %s\n", DiscreteErrorText(rc).c_str());
        return rc;
    }
    // Lets the waiting thread take and print what is left before the next run zeroes the totals.
    Sleep(1000);
    std::printf("\n\n");
    return 0;
}

// Returns only after a good run; a failure ends the program, so main need not check.
void Run() {
    const int rc = RunTheDiscreteModule();
    if (rc < 0) {
        std::printf("RunTheDiscreteModule Failure; exiting the demo\n");
        CleanupAndExit(rc);
    }
}

// Reads a 0-or-1 choice, asking again after any other value.
void AskChoice(const char* prompt, const char* again, int* value) {
    if (!AskInt(prompt, value)) CleanupAndExit(1);
    while (*value != 0 && *value != 1) {
        std::printf("%s", again);
        // The prompt is empty because the text in `again` has just been printed.
        if (!AskInt("", value)) CleanupAndExit(1);
    }
}

// The failure text must hold one %s, which FailAndExit fills with the library's error text.
void EnableChannel(int channel, BOOL enable, const char* failure) {
    const int rc = Enable_Discrete_Channel_DISCR(g_Handle, channel, enable);
    if (rc < 0) FailAndExit(failure, rc);
}

}  // namespace

int main(int argc, char** argv) {
    int device = 0, module = 0, thresh = 0, debounceval = 0;
    // The order must match the arguments in kUsage, since they are assigned by position.
    int* const values[] = {&device, &module, &thresh, &debounceval};
    isCmd = TakeCommandLine(argc, argv, kUsage, 4, values);
    // The prompt loops cannot ask a command line again.
    if (isCmd && ((thresh != 0 && thresh != 1) || (debounceval != 0 && debounceval != 1))) RefuseArguments(kUsage);

    std::puts("VORNHAL Discrete Interrupt (with Disabled Channels) Demo\n");
    if (!AskInt("Enter the device number of the Vornhal board: ", &device)) CleanupAndExit(1);
    if (!AskInt("Enter the module number: ", &module)) CleanupAndExit(1);
    const int handle = OpenModuleSaying(device, module);
    // Here g_Opened is still false, so the cleanup neither cancels nor releases anything.
    if (handle < 0) FailAndExit("Init_Module_DISCR Failure: %s\n", handle);
    g_Handle = handle;
    g_Module = module;
    // Set last, because the cleanup then relies on both the handle and the module number.
    g_Opened = true;

    WORD features = 0;
    int rc = Get_Module_Features_DISCR(g_Handle, &features);
    if (rc < 0) FailAndExit("Get_Module_Features_DISCR Failure: %s\n", rc);
    // The constant is a bit number, so it is shifted into a mask first.
    if (!(features & (1u << FEATURE_DISABLED_DISCRETES_BIT))) {
        std::printf("This module does not support disabling channels.\n");
        std::printf("Exiting the demo...\n");
        // A module that lacks the feature is not a failure, so the status is 0.
        CleanupAndExit(0);
    }
    int mode = 0;
    rc = Get_Fixed_Discretes_Mode_DISCR(g_Handle, &mode);
    if (rc < 0) FailAndExit("Get_Fixed_Discretes_Mode_DISCR Failure: %s\n", rc);
    // The demo needs channel 5 as an output and 6 to 9 as inputs. I0 leaves every channel free,
    // and I3 has six outputs and four inputs; the other modes do not offer this split.
    if (mode != FIXEDMODE_CONFIG_I0 && mode != FIXEDMODE_CONFIG_I3) {
        std::puts("The module fixed-config mode is neither I0 (all channels are bidirectional),");
        std::puts("nor is it I3 (6 output channels, and 4 input channels).");
        std::puts("This demo will not work with this fixed mode configuration.");
        std::printf("Exiting the demo...\n");
        CleanupAndExit(0);
    }

    AskChoice("Choose the Voltage Threshold (0=TTL, 1=AV) for Input discretes: ",
              "Enter legal Voltage Threshold value (0=TTL, 1=AV): ", &thresh);
    const int threshold = thresh == 1 ? CONFIG_THRESH_AVIONICS : CONFIG_THRESH_TTL;
    AskChoice("Enable debounce on the Input Discretes? (0=No, 1=Yes): ",
              "Enter legal value: 0 for No debounce, or 1 for Debounce: ", &debounceval);
    const int debounce = debounceval == 1 ? CONFIG_DEBOUNCE_ENABLE : CONFIG_DEBOUNCE_DISABLE;
    g_WaitTime = debounceval == 1 ? 75 : 50;

    std::printf("Input discrete channel parameter summary: ");
    if (debounce == CONFIG_DEBOUNCE_DISABLE) std::printf("No ");
    std::printf("Debounce; Threshold is ");
    std::printf("%s\n\n", threshold == CONFIG_THRESH_AVIONICS ? "Avionics" : "TTL");

    std::printf("Configuring Output discrete %d\n\n", kOutput);
    rc = Configure_Output_Discrete_DISCR(g_Handle, kOutput);
    if (rc < 0) FailAndExit("Configure_Output_Discrete_DISCR Failure: %s\n", rc);
    for (int channel = kFirstInput; channel <= kLastInput; ++channel) {
        std::printf("Configuring Input discrete %d\n", channel);
        rc = Configure_Input_Discrete_DISCR(g_Handle, channel, threshold, debounce);
        if (rc < 0) FailAndExit("Configure_Input_Discrete_DISCR Failure: %s\n", rc);
        // Only the falling half of each toggle counts, so a 1 followed by a 0 is one event per
        // input.
        rc = Set_Discrete_Trigger_DISCR(g_Handle, channel, TRIG_FALLING);
        if (rc < 0) FailAndExit("Set_Discrete_Trigger_DISCR Failure: %s\n", rc);
    }
    rc = Set_Trigger_Destination_DISCR(g_Handle, DEST_INTERRUPT);
    if (rc < 0) FailAndExit("Set_Trigger_Destination_DISCR Failure: %s\n", rc);

    // The thread ignores its argument and works on the globals set above.
    rc = pthread_create(&hThreadDiscrIsr, nullptr, DiscrIsr, reinterpret_cast<void*>(1));
    if (rc != 0) {
        std::printf("pthread_create Failure: Error code %d\n", rc);
        CleanupAndExit(0);
    }
    g_ThreadStarted = true;

    std::printf("\n");
    // Gives the new thread time to reach its wait before the first edges are made.
    Sleep(200);
    std::printf("Running the module with all four input channels enabled\n");
    Run();
    std::printf("Running the module again; this time with two input channels disabled\n");
    EnableChannel(8, DISABLE, "Enable_Discrete_Channel_DISCR(8, DISABLE) Failure: %s\n");
    EnableChannel(9, DISABLE, "Enable_Discrete_Channel_DISCR(9, DISABLE) Failure: %s\n");
    Run();
    std::printf("Running the module one last time; this time with one of the disabled channels re-enabled\n");
    // Channel 8 stays disabled, so the last run has three active inputs: 6, 7 and 9.
    EnableChannel(9, ENABLE, "Enable_Discrete_Channel_DISCR(9, ENABLE) Failure: %s\n");
    Run();

    if (!isCmd) std::printf("Demo complete; press any key to exit...\n");
    // Raised before the key is awaited so that the thread can finish meanwhile and print its
    // closing count, which covers the last run only.
    g_ExitThread = true;
    Sleep(100);
    ReadKey();
    CleanupAndExit(0);
}
