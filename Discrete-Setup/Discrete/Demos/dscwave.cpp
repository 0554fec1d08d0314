// Waveform demonstration: one output channel plays the module's square wave,
// a second channel wired to it records every level change with its time tag
// in the module's FIFO, and the FIFO entries are listed afterwards.
#include "DemoPrompts.h"
#include "DiscreteDemo.h"
#include "cmdFunctions.h"
#include "console_utils.h"

#include <cstdio>
#include <cstdlib>

// Set by main from TakeCommandLine; nonzero means that the values came from the command line.
int isCmd = 0;

namespace {

const char* const kUsage = "dscwave  device module outDisc loTicksVal hiTicksVal ticksClockVal inDisc";
// A level is shifted out of a 32-bit FIFO word.
constexpr int kWordChannels = 32;
// More entries than the deepest FIFO holds: a FIFO that never reads empty
// ends the listing here.
constexpr int kMaxEntries = 8192;

// Stays negative until main opens the module. The functions that end the program take a flag or
// release it themselves, according to whether it is open at that point.
int g_Handle = -1;

// A failed library call ends the program with 1, an unusable module with 0.
[[noreturn]] void End(bool release, int status) {
    if (release) Release_Module_DISCR(g_Handle);
    ReadKey();
    std::exit(status);
}

// Unlike End it does not wait for a key, since the input has already ended.
[[noreturn]] void EndOfInput(bool release) {
    if (release) Release_Module_DISCR(g_Handle);
    std::exit(1);
}

// A failed call: its line with the error text, then the end; the set-up
// calls also say that the demo ends.
void Check(int rc, const char* format, bool sayExiting = true) {
    if (rc >= 0) return;
    Release_Module_DISCR(g_Handle);
    std::printf(format, DiscreteErrorText(rc).c_str());
    if (sayExiting) std::printf("\nExiting the demo...\n");
    End(false, 1);
}

// Tests only against the width of the FIFO word, not against the module's channel count. A channel
// from that count up to 31 passes here and is refused later by the library's configuration calls.
bool Usable(int channel) { return channel >= 0 && channel < kWordChannels; }

}  // namespace

int main(int argc, char** argv) {
    int device = 0, module = 0, outDisc = 0, loTicksVal = 0, hiTicksVal = 0, ticksClockVal = 0, inDisc = 0;
    // The order of the pointers must match the words in kUsage, and the 7 below must match their
    // number.
    int* const values[] = {&device, &module, &outDisc, &loTicksVal, &hiTicksVal, &ticksClockVal, &inDisc};
    isCmd = TakeCommandLine(argc, argv, kUsage, 7, values);
    // The command line cannot be asked again for another input channel.
    if (isCmd && (!Usable(outDisc) || !Usable(inDisc) || inDisc == outDisc)) RefuseArguments(kUsage);

    std::puts("VORNHAL Discrete Waveform Demo\n");
    if (!AskInt("Enter the device number of the Vornhal board: ", &device)) EndOfInput(false);
    if (!AskInt("Enter the module number: ", &module)) EndOfInput(false);
    g_Handle = OpenModuleSaying(device, module);
    if (g_Handle < 0) {
        std::printf("Init_Module_DISCR Failure: %s\n", DiscreteErrorText(g_Handle).c_str());
        std::printf("\nExiting the demo...\n");
        End(false, 1);
    }

    WORD features = 0;
    int rc = Get_Module_Features_DISCR(g_Handle, &features);
    // FEATURE_WAVEFORM_BIT is a bit number, not a mask, hence the shift. The rc test comes first
    // so that features is not judged after a failed call.
    if (rc < 0 || !(features & (1u << FEATURE_WAVEFORM_BIT))) {
        if (rc < 0)
            std::printf("Get_Module_Features_DISCR Failure: %s\n", DiscreteErrorText(rc).c_str());
        else
            std::puts("This module does not support the transmit waveform feature.");
        std::printf("\nExiting the demo...\n");
        End(true, rc < 0 ? 1 : 0);
    }
    int mode = 0;
    rc = Get_Fixed_Discretes_Mode_DISCR(g_Handle, &mode);
    // The demo needs one input and one output on the same module, which a module fixed entirely to
    // one direction cannot offer.
    if (rc < 0 || mode == FIXEDMODE_CONFIG_I1 || mode == FIXEDMODE_CONFIG_I4) {
        if (rc < 0) {
            std::printf("Get_Fixed_Discretes_Mode_DISCR Failure: %s\n", DiscreteErrorText(rc).c_str());
        } else {
            std::puts("The module fixed-config mode is either I1 (all channels fixed INPUT)");
            std::puts("or I4 (all channels fixed OUTPUT).");
            std::puts("This demo will not work with this fixed mode configuration.");
        }
        std::printf("\nExiting the demo...\n");
        End(true, rc < 0 ? 1 : 0);
    }

    if (!AskInt("Enter the discrete number for output: ", &outDisc)) EndOfInput(true);
    if (!AskInt("Enter the number of clock cycles for the LOW  part of the waveform: ", &loTicksVal))
        EndOfInput(true);
    // Zero and negative counts are raised to 1 so that both parts of the wave have a length.
    if (loTicksVal <= 0) loTicksVal = 1;
    if (!AskInt("Enter the number of clock cycles for the HIGH part of the waveform: ", &hiTicksVal))
        EndOfInput(true);
    if (hiTicksVal <= 0) hiTicksVal = 1;
    if (!AskInt("Select the waveform clock (0 = microSec; anything else = milliSec): ", &ticksClockVal))
        EndOfInput(true);
    std::printf("\n");
    // The registers take 16-bit words, so 65537 is cut to 1. The summary and the run time below
    // use the values after the cut.
    const WORD low = static_cast<WORD>(loTicksVal);
    const WORD high = static_cast<WORD>(hiTicksVal);

    const bool micro = ticksClockVal == 0;
    const WORD clkResolution = micro ? WAVEFORM_CLK_MICROSEC : WAVEFORM_CLK_MILLISEC;
    // The run time follows the length of one period. With 500 + 500 microseconds it is 1000 / 50 =
    // 20 ms, or 20 periods; with 5 + 5 milliseconds it is 100 ms, or 10 periods. The sum is taken
    // as unsigned so that it does not wrap at 16 bits.
    const unsigned runMs = micro ? (unsigned{low} + high) / 50 : (unsigned{low} + high) * 10;
    std::puts("Output discrete parameter summary:");
    std::printf("  LowTicks = %u;  HiTicks = %u;  Clock = %s\n\n", unsigned{low}, unsigned{high},
                micro ? "microSeconds" : "milliSeconds");

    if (!AskInt("Enter the discrete number for input: ", &inDisc)) EndOfInput(true);
    // The same channel cannot serve both roles: configuring it as input would undo its output
    // configuration.
    while (inDisc == outDisc) {
        std::puts("Input and output discretes must be different. Try again.");
        if (!AskInt("Enter the discrete number for input: ", &inDisc)) EndOfInput(true);
    }

    std::printf("Input discrete parameter summary: No Debounce; Threshold is TTL\n\n");

    std::printf("Configuring channel %d as the output discrete\n", outDisc);
    // Must precede Set_Channel_Waveform_DISCR, because configuring a channel rewrites its whole
    // nibble, including the waveform bit. All the configuration calls also have to come before the
    // start, since they refuse a running module.
    Check(Configure_Output_Discrete_DISCR(g_Handle, outDisc), "Configure_Output_Discrete_DISCR Failure: %s\n");
    // The two times and the clock belong to the module; the next call makes one channel play the
    // wave.
    Check(Configure_Module_Waveform_DISCR(g_Handle, low, high, clkResolution),
          "Configure_Module_Waveform_DISCR Failure: %s\n");
    Check(Set_Channel_Waveform_DISCR(g_Handle, outDisc, 8), "Set_Channel_Waveform_DISCR Failure: %s\n");
    std::printf("Configuring channel %d as the input discrete\n\n", inDisc);
    Check(Configure_Input_Discrete_DISCR(g_Handle, inDisc, CONFIG_THRESH_TTL, CONFIG_DEBOUNCE_DISABLE),
          "Configure_Input_Discrete_DISCR Failure: %s\n");
    // TRIG_CHANGE makes both rising and falling edges count, so each half of the wave leaves an
    // entry.
    Check(Set_Discrete_Trigger_DISCR(g_Handle, inDisc, TRIG_CHANGE), "Set_Discrete_Trigger_DISCR Failure: %s\n");
    Check(Set_Trigger_Destination_DISCR(g_Handle, DEST_NONE), "Set_Trigger_Destination_DISCR Failure: %s\n");

    std::printf("Running the module to collect discrete changes & timestamps in the FIFO\n");
    std::fflush(stdout);
    Check(Start_Discrete_DISCR(g_Handle), "Start_Discrete_DISCR Failure: %s\n", false);
    Sleep(runMs);
    // Stopped before the listing, so that the FIFO is not being refilled while it is read out.
    Check(Stop_Discrete_DISCR(g_Handle), "Stop_Discrete_DISCR Failure: %s\n", false);

    const char* unit = clkResolution == WAVEFORM_CLK_MILLISEC ? "ms" : "\u00b5s";
    int entries = 0;
    // With 0 as the start, the first entry shows its whole time tag as the difference.
    int previous = 0;
    while (entries < kMaxEntries) {
        DWORD data = 0, timetag = 0;
        rc = Read_FIFO_Discretes_DISCR(g_Handle, &data, &timetag);
        // Tested before Check, because an empty FIFO is the normal end of the listing and must not
        // be treated as a failed call.
        if (rc == edisFIFOempty) break;
        Check(rc, "Read_FIFO_Discretes_DISCR Failure: %s\n", false);
        ++entries;
        // Channels past the word's width have no level in it.
        const int level = Usable(inDisc) ? static_cast<int>((data >> inDisc) & 1) : 0;
        // The number in brackets is the distance to the previous entry: tags 0x64 and 0x96 give
        // +50 on the second line.
        std::printf("%4d) data=0x%04X  --%d--  timetag=0x%08X  (+%4d %s)\n", entries, static_cast<unsigned>(data),
                    level, static_cast<unsigned>(timetag), static_cast<int>(timetag) - previous, unit);
        previous = static_cast<int>(timetag);
    }
    if (entries == kMaxEntries)
        std::printf("\nThe FIFO did not read empty after %d entries.\n", entries);
    else
        std::printf("\nFIFO is empty after %d entries.\n", entries);
    std::printf("\n");
    Release_Module_DISCR(g_Handle);
    if (!isCmd) std::printf("Demo complete; press enter to exit...\n");
    ReadKey();
    return 0;
}
