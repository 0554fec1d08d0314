// Checks the general-purpose timer of a carrier board against the host's
// monotonic clock, by polling the timer and by waiting for its interrupt,
// for intervals of 1 to n times a base interval. Everything printed also goes
// to GPTimerTest.log, which is shown with the pager at the end.
#include "DemoInput.h"
#include "FileNoFollow.h"
#include "RimoTiming.h"
#include "console_utils.h"
#include "tarntimers.h"
#include "vhltarn.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace {

const char consoleLogFileName[16] = "GPTimerTest.log";
// Stays null when the log cannot be created; each use tests it, and output then goes to the
// console alone.
FILE* consoleLogFile = nullptr;
int device_num = 0;
double timeoutSecs = 0;
int testIterations = 1;
int verbosity = 0;
int timerHandle = -1;
const int GPTimerTest_Tolerance_WinApiDiff_MicroSec = 1000;
// Intervals the timer can count: its prescale holds 16 bits of microseconds.
const double kLongestSeconds = 65535.0 * 65535.0 / 1e6;

// Subtracts modulo 2^32 and reads the result as signed, so 999000 - 1000000 gives -1000. This
// holds as long as the real distance fits in 31 bits.
int UnsignedLongDiff(unsigned long a, unsigned long b) { return static_cast<int>(static_cast<uint32_t>(a - b)); }

// The text goes through %s and fputs, so a percent sign in it is printed as it stands.
void ConsolePrint(const char* text) {
    std::printf("%s", text);
    if (consoleLogFile) std::fputs(text, consoleLogFile);
}

// The attribute lets the compiler check the arguments of each call against its format.
void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 1023 characters plus the terminating null.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ConsolePrint(text);
}

// One answer: the prompt, the value read (end of input ends the program),
// the answer alone on a line of the log, a newline on the console.
template <typename T>
void Ask(const char* prompt, const char* format, T* value, const char* logFormat) {
    do ConsolePrint(prompt);
    while (!ReadAnswer(format, value));
    // What the user types is echoed by the terminal and never passes through ConsolePrint, so the
    // log needs the value written separately. logFormat must fit T and supplies the line's
    // newline.
    if (consoleLogFile) std::fprintf(consoleLogFile, logFormat, *value);
    std::printf("\n");
}

// The result of one interval, kept until Summary prints them all together. prescale and preload
// are read back from the board, and offset and difference are worked out by Compare.
struct Iteration {
    WORD prescale = 0, preload = 0;
    int offset = 0, difference = 0;
    bool timedOut = false;
};

// The timer's registers through the handle, on a local board and a box alike.
int ReadTimerRegisters(Iteration& it) {
    int rc = tarntimers::ReadGlobalWord(timerHandle, TARN_GLOBREG(TMprescale), &it.prescale);
    // The second register is read only when the first read returned 0, so a failure code is not
    // overwritten.
    if (rc == 0) rc = tarntimers::ReadGlobalWord(timerHandle, TARN_GLOBREG(TMpreload), &it.preload);
    return rc;
}

void StopIfRunning() {
    int err = 0;
    if (IsTimerRunning_Tarn(timerHandle, &err)) {
        unsigned long value = 0;
        StopTimer_Tarn(timerHandle, &value);
        // Leaves the timer 200 ms to settle before the next start; the value returned by the stop
        // is not needed.
        Sleep(200);
    }
}

// Iteration i lasts i times the base, cut to whole microseconds: 0.5 seconds at i = 3 gives
// 1500000.
unsigned long RequestedMicroseconds(int i) { return static_cast<unsigned long>(1e6 * timeoutSecs * i); }

// The start of iteration i of a test: the timer stopped if it still runs,
// started for `requested` microseconds with the interrupt flag given, and
// the stopwatch started with it. The code of the start, said when negative.
int BeginIteration(const char* testName, int i, unsigned long requested, int interruptFlag, LARGE_INTEGER* watch) {
    if (verbosity) Say("\nBeginning General Purpose Timer '%s' test iteration #%d...\n", testName, i);
    StopIfRunning();
    if (verbosity) Say("   Timing %.1f seconds...\n", timeoutSecs * i);
    int offset = 0;
    // The offset reported here is dropped; Compare works out its own from the registers.
    const int rc = StartTimer_Tarn(timerHandle, requested, 0, interruptFlag, 0, &offset);
    // The stopwatch starts before the result is checked or printed, so that console output does
    // not fall between the two starts.
    StartWinTimer(watch);
    if (rc < 0) Say("   StartTimer_Tarn() returned %s\n", ErrorText(rc));
    return rc;
}

// Offset and difference of an iteration, and the threshold message; true when
// the difference is within the tolerance.
bool Compare(Iteration& it, unsigned long requested, unsigned long elapsedUs, int i, const char* testName) {
    // The product is what the timer really counts, which may differ from the request. With 50000 *
    // 20 = 1000000 and 1001250 elapsed, the difference is 1250, which is 250 over the tolerance.
    // The cast comes first because the product of two 16-bit values can overflow an int.
    const unsigned long toBeTimed = static_cast<unsigned long>(it.preload) * it.prescale;
    it.offset = UnsignedLongDiff(toBeTimed, requested);
    it.difference = UnsignedLongDiff(elapsedUs, toBeTimed);
    if (verbosity) {
        Say("   The requested microseconds = %u, and the to-be-timed microseconds = %u (0x%04X * 0x%04X yields an "
            "offset of %d)\n",
            static_cast<unsigned>(requested), static_cast<unsigned>(toBeTimed), it.prescale, it.preload, it.offset);
        if (!it.timedOut) {
            Say("   The the elapsed WinApi-microseconds is %u, which is a difference of %d (positive difference "
                "indicates measured took longer than expected).\n",
                static_cast<unsigned>(elapsedUs), it.difference);
            Say("   The General Purpose Timer '%s' test iteration #%d completed.\n", testName, i);
        }
    }
    const int magnitude = it.difference < 0 ? -it.difference : it.difference;
    // A difference of exactly 1000 still passes.
    if (magnitude <= GPTimerTest_Tolerance_WinApiDiff_MicroSec) return true;
    Say("   General Purpose Timer Error when timing %.1f seconds: the difference between the GPTimer and the WinApi "
        "High Performance Timer (%d) exceeded the threshold (%d) by %d microsecond(s).\n",
        timeoutSecs * i, it.difference, GPTimerTest_Tolerance_WinApiDiff_MicroSec,
        magnitude - GPTimerTest_Tolerance_WinApiDiff_MicroSec);
    return false;
}

void Summary(const std::vector<Iteration>& its, const char* testName, const char* tolerance, int exceeded) {
    Say("\nGeneral Purpose Timer '%s' test summary (positive difference indicates measured took longer than "
        "expected):\n",
        testName);
    for (int i = 1; i <= testIterations; ++i) {
        const Iteration& it = its[i];
        Say("   GPTimer test #%3d of %5.1f seconds (TMprescale = 0x%04X, TMpreload = 0x%04X, offset = %5d) "
            "resulted in ",
            i, timeoutSecs * i, it.prescale, it.preload, it.offset);
        if (it.timedOut)
            Say("a WaitForInterrupt Timeout\n");
        else
            Say("WinApi differences (in microseconds):  %10d\n", it.difference);
    }
    Say("\nThe GPTimer %s test exceeded the %s Tolerance %d times.\n\n", testName, tolerance, exceeded);
}

int GPTimer_Polling_Test() {
    // One extra element, so that its[i] belongs to iteration i; element 0 stays unused.
    std::vector<Iteration> its(testIterations + 1);
    int result = 0, exceeded = 0;
    for (int i = 1; i <= testIterations; ++i) {
        Iteration& it = its[i];
        const unsigned long requested = RequestedMicroseconds(i);
        LARGE_INTEGER watch;
        int rc = BeginIteration("Polling", i, requested, TIMER_NO_INTERRUPT, &watch);
        if (rc < 0) return rc;
        if (verbosity) Say("   Waiting for timer countdown to complete...\n");
        int err = 0;
        // Polls without sleeping, since any pause would be added to the measured time. The loop
        // also ends if the call returns 0 on an error, which is why err is examined afterwards.
        while (IsTimerRunning_Tarn(timerHandle, &err)) {
        }
        if (err < 0) {
            Say("IsTimerRunning_Tarn() returned %s\n", ErrorText(err));
            return err;
        }
        // Taken before the registers are read, so that those accesses are not counted as timer
        // time.
        const unsigned long elapsedUs = GetElapsedWinTime_MicroSec(&watch);
        if ((rc = ReadTimerRegisters(it)) < 0) return rc;
        if (!Compare(it, requested, elapsedUs, i, "Polling")) {
            ++exceeded;
            // Positive 2 means out of tolerance; negative results are library codes and end the
            // test at once, without a summary.
            result = 2;
        }
    }
    Summary(its, "Polling", "WinApiTimer/Timetag-Difference", exceeded);
    return result;
}

int GPTimer_Interrupt_Test() {
    std::vector<Iteration> its(testIterations + 1);
    // Bits that add up over all iterations: 1 for a wrong number of interrupts, 2 for a difference
    // out of tolerance, 4 for a timeout. A run with a timeout and a large difference returns 6.
    int flags = 0, exceeded = 0;
    unsigned long lastCount = 0;
    // The count may already be above zero, so only the growth since the previous reading is
    // judged.
    int rc = Get_Interrupt_Count_PTarn(timerHandle, &lastCount);
    if (rc < 0) {
        Say("Get_Interrupt_Count_PTarn() returned %s\n", ErrorText(rc));
        return rc;
    }
    for (int i = 1; i <= testIterations; ++i) {
        Iteration& it = its[i];
        const unsigned long requested = RequestedMicroseconds(i);
        // Five times the interval, in milliseconds: 1500000 microseconds gives 7500.
        const unsigned long timeoutMs = (requested / 1000) * 5;
        LARGE_INTEGER watch;
        if ((rc = BeginIteration("Interrupt", i, requested, TIMER_INTERRUPT, &watch)) < 0) return rc;
        if (verbosity) Say("   Waiting %lu milliseconds for interrupt...\n", timeoutMs);
        rc = Wait_for_Interrupt_PTarn(timerHandle, static_cast<unsigned>(timeoutMs));
        const unsigned long elapsedUs = GetElapsedWinTime_MicroSec(&watch);
        if (rc < 0) {
            Say("   Wait_for_Interrupt_PTarn() returned %s\n", ErrorText(rc));
            // This code alone is handled as a timeout: it is recorded and the test goes on to the
            // next interval. Any other negative code ends the test.
            if (rc != -1038) return rc;
            it.timedOut = true;
            flags |= 4;
        }
        unsigned long count = 0;
        if ((rc = Get_Interrupt_Count_PTarn(timerHandle, &count)) < 0) {
            Say("   Get_Interrupt_Count_PTarn() returned %s\n", ErrorText(rc));
            return rc;
        }
        if (verbosity) Say("   %lu interrupt(s) was (were) generated.\n", count - lastCount);
        // After a timeout the count is not judged, as the missing interrupt has already been
        // recorded.
        if (!it.timedOut && count - lastCount != 1) {
            Say("   GPTimer_Interrupt_Test() expected exactly 1 interrupt; instead %lu were found.\n", count - lastCount);
            flags |= 1;
        }
        if ((rc = ReadTimerRegisters(it)) < 0) return rc;
        // This runs after a timeout too. The wait then lasted about five times the interval, so
        // the difference normally exceeds the tolerance as well.
        if (!Compare(it, requested, elapsedUs, i, "Interrupt")) {
            ++exceeded;
            flags |= 2;
        }
        // Moves the baseline, so the next iteration counts only its own interrupts.
        lastCount = count;
    }
    Summary(its, "Interrupt", "WinApi-Difference", exceeded);
    return flags;
}

// Both tests; a failure of either fails the run.
int GenPurposeTimerTest() {
    int rc = InitializeInterrupt_PTarn(timerHandle);
    if (rc < 0) {
        Say("InitializeInterrupt_PTarn() returned %s\n", ErrorText(rc));
        return rc;
    }
    const int polling = GPTimer_Polling_Test();
    if (polling < 0) Say("GPTimer_Polling_Test() returned %s\n", ErrorText(polling));
    const int interrupt = GPTimer_Interrupt_Test();
    if (interrupt < 0) Say("GPTimer_Interrupt_Test() returned %s\n", ErrorText(interrupt));
    // The interrupt result wins when both are nonzero: polling 2 with interrupt 4 returns 4,
    // polling 2 with interrupt 0 returns 2.
    return interrupt != 0 ? interrupt : polling;
}

}  // namespace

int main() {
    unlink(consoleLogFileName);
    consoleLogFile = FopenNoFollow(consoleLogFileName, "w");
    if (!consoleLogFile) std::printf("Cannot create %s; the results are shown here only.\n", consoleLogFileName);
    const char dashes[] = "----------------------------------------------------------------------\n";
    ConsolePrint("Vornhal Tarn-Timer GPTimer Test\n\n");
    ConsolePrint(dashes);
    ConsolePrint("This program will prompt you for a Device Number.\n\n");
    ConsolePrint("Device Number: Use 25 for TarnPCI[e] or VhlPAK boards\n");
    ConsolePrint("               Or use the device number from VhlConfig\n\n");
    ConsolePrint(dashes);
    ConsolePrint("\n");
    Ask("Enter the device number of the board: ", "%d", &device_num, "%d\n");
    Ask("Enter the number of seconds to use as the basis for the GPTimer test: ", "%lf", &timeoutSecs, "%.1f\n");
    Ask("Enter the number of iterations to perform the GPTimer test: ", "%d", &testIterations, "%d\n");
    char detailed = 'n';
    // The blank before %c skips the newline left behind by the previous answer; without it that
    // newline would be taken as the reply.
    Ask("Display detailed results? (y/n): ", " %c", &detailed, "%c\n");
    // The tests size their vectors as testIterations + 1, so a negative count must not reach them.
    if (testIterations <= 0) testIterations = 1;
    verbosity = detailed == 'y' || detailed == 'Y';
    if (consoleLogFile) std::fflush(consoleLogFile);

    WORD boardType = 0;
    const int typeRc = Get_TarnBoard_Type(static_cast<WORD>(device_num), &boardType);
    const char* typeName = typeRc < 0                          ? "Other"
                           : boardType == VHLTARN_BRDTYPE_PCI  ? "VHL-TarnPCI"
                           : boardType == VHLTARN_BRDTYPE_PCIE ? "VHL-TarnPCIe"
                                                               : "Other";
    Say("The type of VHL-Tarn-Family board under test is: '%s'\n", typeName);
    WORD revision = 0;
    Get_TarnInterface_Rev(static_cast<WORD>(device_num), &revision);
    Say("FPGA Revision of the board under test is: %x\n\n", revision);

    // Intervals the timer cannot count would be cut by the conversion.
    int rc = 0;
    // The last iteration is the longest, so checking base times count covers them all: 1000
    // seconds with 4 iterations fits, with 5 it does not. The limit also keeps each microsecond
    // count within 32 bits.
    if (timeoutSecs <= 0 || timeoutSecs * testIterations > kLongestSeconds) {
        Say("The interval must be above 0 and at most %.0f seconds in all.\n", kLongestSeconds);
        Say("The General Purpose Timer Test FAILED!\n\n");
    } else if ((rc = Init_Timers_Tarn(static_cast<WORD>(device_num), &timerHandle)) < 0) {
        Say("Init_Timers_Tarn() returned %s\n", ErrorText(rc));
        Say("The General Purpose Timer Test FAILED!\n\n");
    } else if (GenPurposeTimerTest() == 0) {
        Say("The General Purpose Timer Test PASSED!\n\n");
    } else {
        Say("The General Purpose Timer Test FAILED!\n\n");
    }
    // Closing writes out the buffered lines, so the pager shows the complete log.
    if (consoleLogFile) std::fclose(consoleLogFile);
    char command[64];
    std::snprintf(command, sizeof command, "less \"%s\"", consoleLogFileName);
    // The exit status tells only whether the command could be started; the test's outcome is given
    // in the printed text alone.
    return std::system(command) == -1 ? 1 : 0;
}
