// Prints what a board and one of its discrete modules are: board type and
// name, the Rimo box's identity, module type and revision, channels, the
// fixed-configuration mode, each channel's designation, the feature bits and
// whether the module's IRIG time tags advance.
#include "DemoPrompts.h"
#include "DiscreteDemo.h"
#include "cmdFunctions.h"

#include <cstdio>
#include <cstdlib>

// Set in main from the command line; it also suppresses the prompts of AskInt.
int isCmd = 0;

namespace {

const char* const kUsage = "dscinfo  device module";
// Size of the buffer that receives the board name.
constexpr int kBoardNameSize = 24;

int g_Handle = -1;
// 1 once a library call failed.
int g_Status = 0;

// Needs an open module, so failures before or during opening return from main instead. The exit
// status is whatever g_Status has gathered.
[[noreturn]] void ReleaseAndEnd() {
    Release_Module_DISCR(g_Handle);
    ReadKey();
    std::exit(g_Status);
}

// Passes any code of 0 or more and does not return on a negative one. The format must hold one %s.
// Only codes of the discrete library belong here, because the text is looked up there.
void Check(int rc, const char* format) {
    if (rc >= 0) return;
    std::printf(format, DiscreteErrorText(rc).c_str());
    g_Status = 1;
    ReleaseAndEnd();
}

// Null stands for a mode not listed; main then prints the raw number.
const char* ModeLine(int mode) {
    switch (mode) {
    case FIXEDMODE_CONFIG_I0: return "Fixed-config mode: I0 (no fixed channels; all channels bidirectional)";
    case FIXEDMODE_CONFIG_I1: return "Fixed-config mode: I1 (10 input channels)";
    case FIXEDMODE_CONFIG_I2: return "Fixed-config mode: I2 (4 output channels, 6 input channels)";
    case FIXEDMODE_CONFIG_I3: return "Fixed-config mode: I3 (6 output channels, 4 input channels)";
    case FIXEDMODE_CONFIG_I4: return "Fixed-config mode: I4 (10 output channels)";
    default: return nullptr;
    }
}

// In these labels a fixed designation is the plain one plus 4: input 0 becomes 4, output 1 becomes
// 5.
const char* DesignationText(int designation) {
    switch (designation) {
    case INDISCRETE: return "INDISCRETE (0)";
    case OUTDISCRETE: return "OUTDISCRETE (1)";
    case OFFDISCRETE: return "OFFDISCRETE (2)";
    case INDISCRETE_FIXED: return "INDISCRETE_FIXED (4)";
    case OUTDISCRETE_FIXED: return "OUTDISCRETE_FIXED (5)";
    case OFFDISCRETE_FIXED: return "OFFDISCRETE_FIXED (6)";
    default: return "UNKNOWN";
    }
}

// Takes a bit number, not a mask: bit 3 of 0x0008 shifts down to 1 and gives true.
bool HasFeature(WORD features, int bit) { return (features >> bit) & 1; }
const char* YesNo(WORD features, int bit) { return HasFeature(features, bit) ? "YES" : "NO"; }

void PrintBoard(WORD device) {
    WORD boardType = 0;
    const int rc = Get_TarnBoard_Type(device, &boardType);
    if (rc < 0) {
        std::printf("Get_TarnBoard_Type Error: %s\n", CarrierErrorText(rc).c_str());
        // A board that cannot be identified does not stop the report. The module is still
        // described, but the program ends with status 1.
        g_Status = 1;
        return;
    }
    // Zero-filled, so an untouched buffer prints as an empty name.
    char name[kBoardNameSize] = {};
    Get_TarnBoard_Name(device, name);
    std::printf("Board Type: 0x%X [%s]\n\n", unsigned{boardType}, name);
    // Only an answer of exactly 1 goes on to the Rimo details; 0 or an error code ends the board
    // section here.
    if (IsRimoFamilyDevice_Tarn(device) != 1) return;
    t_INSTANCE_EXTENDED_VHLRIMOINFO rimo{};
    Get_Extended_Rimo_Info(device, &rimo);
    std::printf("Rimo Serial Number:       %u\n", unsigned{rimo.SerialNumber});
    std::printf("Rimo Control FW Revision: %s\n", rimo.RimoControlFwStr);
    std::printf("IP  Address:              %s\n", rimo.IPaddrStr);
    std::printf("MAC Address:              %s\n\n", rimo.MACaddrStr);
}

// Prints the raw feature word and one line for each bit known here. A module with IRIG-B time tags
// is then also tested for a running clock.
void PrintFeatures(WORD features) {
    std::printf("Get_Module_Features_DISCR = 0x%04X:\n", unsigned{features});
    std::printf("  Timetag registers at 0x3A : %s\n", YesNo(features, FEATURE_TIMETAG3A_BIT));
    std::printf("  External Trigger           : %s\n", YesNo(features, FEATURE_EXTERNAL_TRIGGER_BIT));
    std::printf("  IRIG-B Timetags            : %s\n", YesNo(features, FEATURE_IRIGB_TTAG_BIT));
    std::printf("  Transmit Waveforms         : %s\n", YesNo(features, FEATURE_WAVEFORM_BIT));
    std::printf("  Fixed Channels             : %s\n", YesNo(features, FEATURE_FIXED_MODE_BIT));
    std::printf("  Disabling Channels         : %s\n", YesNo(features, FEATURE_DISABLED_DISCRETES_BIT));
    // Without the feature there is no module time to compare.
    if (!HasFeature(features, FEATURE_IRIGB_TTAG_BIT)) return;
    t_IrigOnModuleTime first{}, second{};
    Get_ModuleIrigTime_DISCR(g_Handle, &first);
    Get_ModuleIrigTime_DISCR(g_Handle, &second);
    // The two readings are taken one straight after the other, and only their microseconds are
    // compared. Equal values, such as 500 and 500, bring the warning; 500 and 512 do not.
    if (first.microsecs == second.microsecs)
        std::puts("  WARNING: IRIG timetags are not advancing \u2014 check IRIG cable and carrier board support.");
}

}  // namespace

int main(int argc, char** argv) {
    int device = 0, module = 0;
    // Matches the order in kUsage, device first.
    int* const values[] = {&device, &module};
    isCmd = TakeCommandLine(argc, argv, kUsage, 2, values);

    std::puts("VORNHAL Discrete Module Info\n");
    // Nothing is open yet, so main can simply return.
    if (!AskInt("Enter the device number of the Vornhal board: ", &device)) return 1;
    if (!AskInt("Enter the module number: ", &module)) return 1;
    g_Handle = OpenModuleSaying(device, module);
    // There is no valid handle to release, so ReleaseAndEnd is not used here; the negative handle
    // itself is the error code.
    if (g_Handle < 0) {
        std::printf("\nInit_Module_DISCR Failure: %s\n", DiscreteErrorText(g_Handle).c_str());
        ReadKey();
        return 1;
    }
    // The carrier library's calls take the device number as a WORD.
    const WORD board = static_cast<WORD>(device);
    PrintBoard(board);

    t_ModuleInfo info{};
    int rc = Get_TarnModule_Info(board, static_cast<WORD>(module), &info);
    // Check is not used because this code comes from the carrier library and needs its error text.
    // Anything but 0 counts as a failure here.
    if (rc != 0) {
        std::printf("Get_TarnModule_Info Failure: %s\n", CarrierErrorText(rc).c_str());
        g_Status = 1;
        ReleaseAndEnd();
    }
    // Cut to what the discrete library's name field holds.
    std::printf("Module type: %.*s\n", DISCR_MODULE_NAME_SIZE - 1, info.moduleNameStr);

    WORD revision = 0;
    Check(Get_HWRev_DISCR(g_Handle, &revision), "\nGet_HWRev_DISCR Failure: %s\n");
    std::printf("Module revision level: %d.%d\n\n", RevisionMajor(revision), RevisionMinor(revision));
    int channels = 0;
    Check(Get_Number_Of_Channels_DISCR(g_Handle, &channels), "\nGet_Number_Of_Channels_DISCR Failure: %s\n");
    std::printf("This Discrete module has %d channels\n", channels);
    int mode = 0;
    Check(Get_Fixed_Discretes_Mode_DISCR(g_Handle, &mode), "\nGet_Fixed_Discretes_Mode_DISCR Failure: %s\n");
    if (const char* line = ModeLine(mode))
        std::puts(line);
    else
        std::printf("Fixed-config mode: unknown (0x%X)\n", static_cast<unsigned>(mode));
    std::printf("\n");

    // The count comes from the module itself, so the list follows its real number of channels.
    for (int channel = 0; channel < channels; ++channel)
        std::printf("Channel %2d: %s\n", channel, DesignationText(Discrete_Designation_DISCR(g_Handle, channel)));
    std::printf("\n");

    WORD features = 0;
    Check(Get_Module_Features_DISCR(g_Handle, &features), "\nGet_Module_Features_DISCR Failure: %s\n");
    PrintFeatures(features);

    if (!isCmd) std::printf("\nModule Info complete; press any key to exit...\n");
    Stop_Discrete_DISCR(g_Handle);
    // Ends with 1 if the board type could not be read earlier, even though everything since has
    // worked.
    ReleaseAndEnd();
}
