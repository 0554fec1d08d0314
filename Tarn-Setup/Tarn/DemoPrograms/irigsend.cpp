// Starts the carrier's IRIG-B generator with a time the user enters, receives
// the signal with the board's own receiver (looped back by a cable) and
// compares what was sent with what came back: continuously with the entered
// time, then once each with two fixed bit patterns.
#include "DemoInput.h"
#include "IrigDemo.h"
#include "console_utils.h"
#include "tarnirig.h"

#include <cstdio>
#include <cstdlib>

namespace {

const int kEsc = 27;
// Polls of the generator's running flag before a stop counts as failed.
const int kStopPolls = 1000;

int whichProtocol = 1;  // 1: IRIG-B000 with control functions, 2: IRIG-B007 with year

// What the generator reports about itself, kept apart from the values read from the receiver so
// the two can be compared.
struct Generated {
    t_IrigTime time{};
    unsigned long sbs = 0;
    unsigned long cf = 0;
};

// Puts a time on one scale so that two can be subtracted: day 2, 01:01:01 gives
// ((2*24+1)*60+1)*60+1 = 176461. Fields are only weighted, not range-checked, so the bit patterns
// of PatternCheck can be passed too.
unsigned TotalSeconds(const t_IrigTime& t) {
    return ((static_cast<unsigned>(t.days) * 24 + t.hours) * 60 + t.minutes) * 60 + t.seconds;
}

// Each difference on a line of its own, in this order; the control functions
// count only in B000, which carries them.
void ReportIrigTimeDiffs(t_IrigTime genIrigTime, t_IrigTime rcvIrigTime, unsigned long genSBS,
                         unsigned long readSBS, unsigned long genCF, unsigned long readCF) {
    const unsigned gen = TotalSeconds(genIrigTime);
    const unsigned rcv = TotalSeconds(rcvIrigTime);
    const bool cfMismatch = whichProtocol == 1 && genCF != readCF;
    // The smaller total is taken from the larger because both are unsigned; the printed difference
    // therefore carries no sign.
    if (gen != rcv)
        std::printf("Generated and received IRIG times differ by %d seconds\n",
                    static_cast<int>(gen > rcv ? gen - rcv : rcv - gen));
    if (genSBS != readSBS)
        std::printf("Generated and received SBSs mismatch: generated = %u; received = %u\n",
                    static_cast<unsigned>(genSBS), static_cast<unsigned>(readSBS));
    if (cfMismatch)
        std::printf("Generated and received ControlFunctions mismatch: generated = %u; received = %u\n",
                    static_cast<unsigned>(genCF), static_cast<unsigned>(readCF));
    if (gen == rcv && genSBS == readSBS && !cfMismatch)
        std::puts("Generated and received IRIG times match perfectly!\n");
}

// The format must hold exactly one %s, for the error text. Control does not come back to the
// caller, since ReleaseAndExit ends the program; callers rely on this and use their values without
// a further check.
void Fail(int handle, const char* format, int rc) {
    std::printf(format, ErrorText(rc));
    ReleaseAndExit(handle);
}

// Stops a running generator and waits, bounded, until it reports so.
void StopGenerator(int handle) {
    StopIrigGenerator_Tarn(handle);
    // 1000 polls with 1 ms between them bound the wait to a second or slightly more. A negative
    // status ends the wait just as a cleared running flag does.
    for (int i = 0; i < kStopPolls; ++i) {
        int running = 0;
        if (IsIrigGeneratorRunning_Tarn(handle, &running) < 0 || !running) return;
        Sleep(1);
    }
    std::printf("The IRIG generator did not stop.\n");
    ReleaseAndExit(handle);
}

void StartGenerator(int handle, const t_IrigTime& time, unsigned long sbs, unsigned long cf, int year) {
    // Only one of the last two arguments is used: the year for protocol 2, the control functions
    // for protocol 1.
    const int rc = whichProtocol == 2 ? StartIrigGeneratorWithYear_Tarn(handle, time, sbs, year)
                                      : StartIrigGenerator_Tarn(handle, time, sbs, cf);
    if (rc < 0) Fail(handle, "StartIrigGenerator_Tarn returned %s:\n", rc);
}

// The answer to a prompt, asked again until one matches the format.
template <typename T>
T Ask(const char* prompt, const char* format) {
    // The format must fit T, because ReadAnswer takes a void pointer and the compiler cannot check
    // the pair.
    T value{};
    do std::printf("%s", prompt);
    while (!ReadAnswer(format, &value));
    return value;
}

int AskInt(const char* prompt) { return Ask<int>(prompt, "%d"); }

// Restarts the generator with a fixed pattern, then compares what the generator reports with what
// the receiver got. The start uses the variant with control functions whichever protocol was
// chosen, while ReportIrigTimeDiffs still compares those only under protocol 1.
void PatternCheck(int handle, const t_IrigTime& pattern, unsigned long sbs, unsigned long cf) {
    StopGenerator(handle);
    Sleep(1000);
    // Replaces the continuous mode set by main, before the new signal starts.
    SetIrig_Tarn(handle, IRIG_TIME);
    const int rc = StartIrigGenerator_Tarn(handle, pattern, sbs, cf);
    if (rc < 0) Fail(handle, "StartIrigGenerator_Tarn returned %s:\n", rc);
    Sleep(1000);
    Generated g;
    GetIrigGeneratorTime_Tarn(handle, &g.time);
    GetIrigGeneratorSBS_Tarn(handle, &g.sbs);
    GetIrigGeneratorControl_Tarn(handle, &g.cf);
    // Failed polls are retried here; if no time arrives within the limit, the program ends inside
    // this call and nothing is compared.
    WaitForIrigTime(handle, false);
    t_IrigTime rcv{};
    unsigned long rcvSbs = 0, rcvCf = 0;
    GetIrigTime_Tarn(handle, &rcv);
    GetIrigSeconds_Tarn(handle, &rcvSbs);
    GetIrigControl_Tarn(handle, &rcvCf);
    std::printf("\nThe generated IRIG time is: %3u.%02u.%02u.%02u; SBS = %5u, CF = 0x%08X\n", g.time.days,
                g.time.hours, g.time.minutes, g.time.seconds, static_cast<unsigned>(g.sbs),
                static_cast<unsigned>(g.cf));
    std::printf("The received  IRIG time is: %3u.%02u.%02u.%02u; SBS = %5u, CF = 0x%08X\n\n", rcv.days, rcv.hours,
                rcv.minutes, rcv.seconds, static_cast<unsigned>(rcvSbs), static_cast<unsigned>(rcvCf));
    ReportIrigTimeDiffs(g.time, rcv, g.sbs, rcvSbs, g.cf, rcvCf);
}

}  // namespace

int main() {
    // OpenIrigDemo returns only when the timers are open, so the handle is usable from here on and
    // each later exit has to release it.
    const auto [device, handle] = OpenIrigDemo("Vornhal IRIG Time Generator Demo\n");
    std::puts("Checking if Irig Generator is available.\n");
    int available = 0;
    if (IsIrigGeneratorAvail_Tarn(handle, &available) < 0 || !available) {
        std::puts("The specified TarnPCI[e] board does not have the IRIG Generator feature.\n");
        ReleaseAndExit(handle);
    }
    // Nothing but 1 or 2 may get past this loop: later code tests for 1 in some places and for 2
    // in others, so a third value would be treated as neither or as both.
    for (;;) {
        whichProtocol = AskInt("Select which Irig protocol to use: (1) B000 or (2) B007 with year ? ");
        if (whichProtocol == 1 || whichProtocol == 2) break;
        std::puts("Bad selection. Try again ...");
    }
    t_IrigTime initial{};
    initial.days = static_cast<WORD>(AskInt("Enter initial irig days (1-366): "));
    initial.hours = static_cast<WORD>(AskInt("Enter initial irig hours (0-23): "));
    initial.minutes = static_cast<WORD>(AskInt("Enter initial irig minutes (0-59): "));
    initial.seconds = static_cast<WORD>(AskInt("Enter initial irig seconds (0-59): "));
    int year = 0;
    if (whichProtocol == 2) year = AskInt("Enter initial irig year (0-99): ");
    const unsigned initialSbs =
        Ask<unsigned>("\nEnter initial 'Straight Binary Seconds' (SBS) in DECIMAL (0-131071) - 17 bits: ", "%u");
    // %x takes hex digits with or without a prefix, so typing 1F after the printed 0x gives 31.
    // Under B007 the question is skipped and the value stays 0.
    const unsigned initialCf =
        whichProtocol == 1
            ? Ask<unsigned>("Enter initial 'Control Function' (CF) in HEX (0-0x07FFFFFF) - 27 bits: 0x", "%x")
            : 0;

    int running = 0;
    // The generator may still be running from earlier use; it is stopped first so that the entered
    // time is what starts.
    if (IsIrigGeneratorRunning_Tarn(handle, &running) >= 0 && running) StopGenerator(handle);
    StartGenerator(handle, initial, initialSbs, initialCf, year);
    // An IRIG-B frame lasts one second, so more than one frame's length passes before the receiver
    // is set up.
    Sleep(1200);
    PrintCheckingForIrigTime();
    SetIrig_Tarn(handle, IRIG_TIME_CONTINUOUS_P104P009);
    WaitForIrigTime(handle, true);

    for (;;) {
        if (std::system("clear") != 0) {
            // No terminal to clear: the comparison goes on below the last one.
        }
        std::printf("Press any key to reset the IRIG Time Generator on device %d,\n", device);
        std::puts("or press <ESC> to check '5's & 'A's, and exit.\n");
        Generated g;
        WORD genYear = 0, rcvYear = 0;
        t_IrigTime rcv{};
        unsigned long rcvSbs = 0, rcvCf = 0;
        int rc = 0;
        if ((rc = GetIrigGeneratorTime_Tarn(handle, &g.time)) < 0) Fail(handle, "GetIrigGeneratorTime_Tarn returned %s:\n", rc);
        GetIrigGeneratorSBS_Tarn(handle, &g.sbs);
        if (whichProtocol == 2) GetIrigGeneratorYear_Tarn(handle, &genYear);
        GetIrigGeneratorControl_Tarn(handle, &g.cf);
        if ((rc = GetIrigTime_Tarn(handle, &rcv)) < 0) Fail(handle, "GetIrigTime returned: %s\n", rc);
        if ((rc = GetIrigSeconds_Tarn(handle, &rcvSbs)) < 0) Fail(handle, "GetIrigSeconds returned: %s\n", rc);
        // Only the field the chosen protocol carries is read. Under B007 rcvCf stays 0, which does
        // no harm because the report leaves control functions out there.
        if (whichProtocol == 1) {
            if ((rc = GetIrigControl_Tarn(handle, &rcvCf)) < 0) Fail(handle, "GetIrigControl_Tarn returned: %s\n", rc);
        } else if ((rc = GetIrigYear_Tarn(handle, &rcvYear)) < 0) {
            Fail(handle, "GetIrigYear_Tarn returned: %s\n", rc);
        }
        std::puts("--------------------------  day.hr.min.sec   ------------");
        std::printf("The initial   IRIG time is: %03u.%02u.%02u.%02u; SBS = %5u, CF = 0x%08X\n", initial.days,
                    initial.hours, initial.minutes, initial.seconds, initialSbs, initialCf);
        std::printf("The generated IRIG time is: %03u.%02u.%02u.%02u; SBS = %5u, CF = 0x%08X\n", g.time.days,
                    g.time.hours, g.time.minutes, g.time.seconds, static_cast<unsigned>(g.sbs),
                    static_cast<unsigned>(g.cf));
        if (whichProtocol == 2) {
            std::printf("The generated IRIG year is:  %02u\n", genYear);
            std::printf("The received  IRIG time is: %03u.%02u.%02u.%02u; SBS = %5u, Year= %2u\n\n", rcv.days,
                        rcv.hours, rcv.minutes, rcv.seconds, static_cast<unsigned>(rcvSbs), rcvYear);
        } else {
            std::printf("The received  IRIG time is: %03u.%02u.%02u.%02u; SBS = %5u, CF = 0x%08X\n\n", rcv.days,
                        rcv.hours, rcv.minutes, rcv.seconds, static_cast<unsigned>(rcvSbs),
                        static_cast<unsigned>(rcvCf));
        }
        ReportIrigTimeDiffs(g.time, rcv, g.sbs, rcvSbs, g.cf, rcvCf);
        std::fflush(stdout);
        // Tested after the report, so the comparison in progress is still printed in full.
        if (g_stop) break;
        if (_kbhit()) {
            // _getch is called only once _kbhit has seen a key; otherwise it would block and
            // freeze the live display.
            if (_getch() == kEsc) break;
            // Any key but ESC restarts from the values the user entered, not from the time reached
            // so far.
            StopIrigGenerator_Tarn(handle);
            Sleep(1000);
            StartGenerator(handle, initial, initialSbs, initialCf, year);
            Sleep(1000);
        }
        Sleep(400);
    }
    // A stop asked for in the live loop leads here: let the pattern checks'
    // waits run (a second SIGINT still ends them).
    g_stop = 0;
    std::puts("\n");
    std::puts("Testing with preloaded '5's.\n");
    // These are bit patterns, not clock readings: 0x55 is 01010101 in binary and 85 in decimal,
    // and 0x155 is 341, so the time is printed with minutes and seconds of 85 if it comes back
    // unchanged.
    PatternCheck(handle, t_IrigTime{0x155, 0x11, 0x55, 0x55}, 0x55555, 0x5555555);
    std::puts("\nTesting with preloaded 'A's.\n");
    // Sets bits the first pattern left clear: 0x22 has bits 1 and 5 set and prints as 34, 0x222
    // adds bit 9 and prints as 546.
    PatternCheck(handle, t_IrigTime{0x222, 0x22, 0x22, 0x22}, 0xAAAAA, 0xAAAAAAA);
    std::puts("\n\nIRIG Time Generator demo completed. Press any key to exit ...");
    ReleaseAndExit(handle);
}
