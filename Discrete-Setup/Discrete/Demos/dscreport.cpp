// Writes a report on a board and on every discrete module in its eight
// positions to a file named after the date and time, then shows it in the
// pager `less`.
#include "DiscreteDemo.h"
#include "FileNoFollow.h"
#include "console_utils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Also the length of the info array that WriteBoardSection fills and WriteModuleSection reads.
constexpr int kPositions = 8;
// Serves both the file name and the pager command. The command needs at most 7 characters for the
// word less, the blank and two quotes, 256 for the name and 1 for the terminator, which makes 264.
constexpr int kNameSize = 292;
constexpr int kBoardNameSize = 260;

// DDMonYYYY-HHMMSS from the ctime text, a blank in place of the first D on
// days 1 to 9.
void DateTimeStamp(char (&stamp)[17]) {
    const std::time_t now = std::time(nullptr);
    char text[64] = {};
    // ctime returns a pointer to a static buffer that a later call may overwrite, so the text is
    // copied before it is picked apart.
    std::snprintf(text, sizeof text, "%s", std::ctime(&now));
    // Positions in the ctime layout "Www Mmm dd hh:mm:ss yyyy": day at 8, month at 4, year at 20,
    // then the time without its colons. -1 stands for the dash. "Mar  5 09:07:02" thus gives "
    // 5Mar", the year, and "-090702".
    const int from[] = {8, 9, 4, 5, 6, 20, 21, 22, 23, -1, 11, 12, 14, 15, 17, 18};
    for (int i = 0; i < 16; ++i) stamp[i] = from[i] < 0 ? '-' : text[from[i]];
    stamp[16] = '\0';
}

// Returns null for a family without a word; the caller then prints the number.
const char* FamilyWord(WORD family) {
    switch (family) {
    case VHLMODINFO_FAMILY_JMD: return "Jmd";
    case VHLMODINFO_FAMILY_HMD: return "Hmd";
    default: return nullptr;
    }
}

// A failed query is written into the report as a line of its own and the remaining queries still
// run, so one error does not cost the rest of the section. Besides writing text, it fills info for
// WriteModuleSection.
void WriteBoardSection(FILE* f, int device, t_ModuleInfo (&info)[kPositions]) {
    const WORD board = static_cast<WORD>(device);
    std::fprintf(f, "-------------------------------------\n");
    std::fprintf(f, "--  Board Level Status Information --\n");
    std::fprintf(f, "-------------------------------------\n\n");
    std::fprintf(f, "Device number is: %d\n", device);

    WORD boardType = 0;
    int rc = Get_TarnBoard_Type(board, &boardType);
    if (rc != 0) {
        std::fprintf(f, "Get_TarnBoard_Type Error: %s\n", CarrierErrorText(rc).c_str());
    } else {
        // Zeroed first, so the name prints as empty text if the call stores nothing.
        char name[kBoardNameSize] = {};
        Get_TarnBoard_Name(board, name);
        std::fprintf(f, "Board Type is: 0x%X [%s]\n\n", unsigned{boardType}, name);
        if (IsRimoFamilyDevice_Tarn(board) == 1) {
            // Zeroed for the same reason: a field the call leaves untouched prints as 0 or as
            // empty text.
            t_INSTANCE_EXTENDED_VHLRIMOINFO rimo{};
            Get_Extended_Rimo_Info(board, &rimo);
            std::fprintf(f, "Examining Rimo device Serial Number %u\n\n", unsigned{rimo.SerialNumber});
            std::fprintf(f, "Rimo Control Firmware Revision is: %s\n", rimo.RimoControlFwStr);
            std::fprintf(f, "IP  Address is: %s\n", rimo.IPaddrStr);
            std::fprintf(f, "MAC Address is: %s\n", rimo.MACaddrStr);
            std::fprintf(f, "\n");
        }
        std::fprintf(f, "\n");
    }

    WORD uniqueId = 0;
    rc = Get_UniqueID_PTarn(board, &uniqueId);
    if (rc != 0)
        std::fprintf(f, "Get_UniqueID_PTarn Error: %s\n", CarrierErrorText(rc).c_str());
    else
        std::fprintf(f, "Dip Switch setting is: 0x%X (%d)\n", unsigned{uniqueId}, int{uniqueId});
    WORD interfaceRev = 0;
    rc = Get_TarnInterface_Rev(board, &interfaceRev);
    // Three outcomes: an error code, a revision word of 0, which counts as unavailable, and a real
    // revision split into major and minor.
    if (rc != 0)
        std::fprintf(f, "Get_TarnInterface_Rev Error: %s\n", CarrierErrorText(rc).c_str());
    else if (interfaceRev == 0)
        std::fprintf(f, "Tarn Interface Rev is unavailable.\n");
    else
        std::fprintf(f, "Tarn Interface Rev is: %d.%d\n", RevisionMajor(interfaceRev), RevisionMinor(interfaceRev));
    std::fprintf(f, "\n");

    for (int p = 0; p < kPositions; ++p) {
        t_ModuleInfo& m = info[p];
        std::memset(m.moduleNameStr, 0, sizeof m.moduleNameStr);
        m.moduleFamily = VHLMODINFO_FAMILY_NONE;
        m.numOfBitsAccess = 0;
        // Set before the query, so a position whose query fails without storing a type does not
        // look like a discrete module to WriteModuleSection. Such a position gets no line in the
        // report.
        m.moduleType = VHLTARN_MODTYPE_NONE;
        if (Get_TarnModule_Info(board, static_cast<WORD>(p), &m) != 0) continue;
        // Both the NONE constant and a plain 0 count as an empty position.
        if (m.moduleType == VHLTARN_MODTYPE_NONE || m.moduleType == 0) {
            std::fprintf(f, "Module %d is of type: No module present\n", p);
            continue;
        }
        // The name is padded to 13 characters so that the columns line up. The line stays open
        // here: the family follows as a word or a number, and the bit width closes it.
        std::fprintf(f, "Module %d is of type: %-13s (modType 0x%02X, Family ", p, m.moduleNameStr,
                     unsigned{m.moduleType});
        // A remote module whose type has no module-ID word reports family 0.
        if (const char* word = FamilyWord(m.moduleFamily))
            std::fprintf(f, "%s", word);
        else
            std::fprintf(f, "%u", unsigned{m.moduleFamily});
        std::fprintf(f, ", %u-bit Access)\n", unsigned{m.numOfBitsAccess});
    }
}

// Relies on the module types that WriteBoardSection stored, so it must run after it. Each handle
// is opened and released within one pass.
void WriteModuleSection(FILE* f, int device, const t_ModuleInfo (&info)[kPositions]) {
    std::fprintf(f, "\n\n");
    std::fprintf(f, "-------------------------------\n");
    std::fprintf(f, "-- Module Status Information --\n");
    std::fprintf(f, "-------------------------------\n\n");
    for (int p = 0; p < kPositions; ++p) {
        if (info[p].moduleType != VHLTARN_MODTYPE_DIO) continue;
        std::fprintf(f, "Module %d is a Discrete family module ...\n", p);
        const int handle = Init_Module_DISCR(device, p);
        if (handle < 0) {
            std::fprintf(f, "  Init_Module_DISCR Failure: %s\n", DiscreteErrorText(handle).c_str());
            std::fflush(f);
            // No release here, because a failed open gave no handle.
            continue;
        }
        std::fprintf(f, "  Init_Module_DISCR PASSED\n");
        WORD revision = 0;
        int rc = Get_HWRev_DISCR(handle, &revision);
        // A failure here is only noted; the channel count is still queried on the same handle.
        if (rc < 0)
            std::fprintf(f, "  Get_HWRev_DISCR Failure: %s\n", DiscreteErrorText(rc).c_str());
        else
            std::fprintf(f, "  Module revision level: %d.%d\n", RevisionMajor(revision), RevisionMinor(revision));
        int channels = 0;
        rc = Get_Number_Of_Channels_DISCR(handle, &channels);
        if (rc < 0) {
            std::fprintf(f, "  Get_Number_Of_Channels_DISCR Failure: %s\n", DiscreteErrorText(rc).c_str());
        } else {
            // 64-bit, so that a count of 32 or more cannot overflow the shift.
            const uint64_t all = channels >= 32 ? 0xFFFFFFFFull : (uint64_t{1} << (channels > 0 ? channels : 0)) - 1;
            // The mask has one bit for each channel: 20 channels give (1 << 20) - 1 = 0xFFFFF, and
            // 0 channels give 0. The width of 5 digits is a minimum, so 24 channels print as
            // 0xFFFFFF.
            std::fprintf(f, "  Channels: %d   validChannelMask: 0x%05X\n\n", channels, static_cast<unsigned>(all));
        }
        Release_Module_DISCR(handle);
        // Hands this module's lines to the system before the next module is opened, so they are
        // not lost if a later call brings the program down.
        std::fflush(f);
    }
}

}  // namespace

int main() {
    char stamp[17];
    DateTimeStamp(stamp);
    char fileName[kNameSize];
    std::snprintf(fileName, sizeof fileName, "dscreportete_%.16s.txt", stamp);
    // Opened before any question is asked, so a folder that cannot be written to is reported at
    // once. Mode "w" empties an existing file of the same name.
    FILE* f = FopenNoFollow(fileName, "w");
    if (!f) {
        std::fprintf(stderr, "ERROR: Cannot open output file '%s'\n", fileName);
        _getch();
        return 1;
    }

    std::fprintf(f, "Vornhal Discrete Board Type Information\n\n");
    PrintDashes();
    std::puts("This program will prompt you for a Device Number.\n");
    std::puts("Device Number: Use 25 for TarnPCI[e] boards");
    PrintDashes();
    std::puts("");
    std::puts("The program output is a file in the folder where the EXE sits.");
    std::printf("The filename is: %s\n", fileName);
    std::fprintf(f, "[-- This file is named: %s --]\n\n", fileName);
    PrintDashes();
    std::puts("");
    int device = 0;
    for (;;) {
        std::printf("Enter the device number of the board: ");
        std::fflush(stdout);
        // scanf gives 1 for a number, 0 for other text and EOF at the end of input. TakeAnswer
        // turns this into the cases below, and whatever is neither Value nor End asks again.
        const Answer answer = TakeAnswer(std::scanf("%d", &device));
        if (answer == Answer::Value) break;
        if (answer == Answer::End) {
            // The file stays behind with only its heading lines.
            std::fclose(f);
            return 1;
        }
    }

    std::fflush(f);
    std::puts("Please wait while the information is gathered and stored to the output file.");
    std::printf("The output file ---  %s  --- will be opened shortly ...\n", fileName);
    std::fflush(stdout);
    t_ModuleInfo info[kPositions] = {};
    // Must come first: it fills info, which the next call uses to find the discrete modules.
    WriteBoardSection(f, device, info);
    WriteModuleSection(f, device, info);
    // fclose writes out what is still buffered, so a late write error such as a full disk can
    // first show here. Closing also comes before the pager starts, which then sees the whole text.
    const bool written = std::fclose(f) == 0;
    if (!written) std::fprintf(stderr, "ERROR: Cannot write output file '%s'\n", fileName);

    std::printf("\nOutput written to file: %s\n", fileName);
    std::printf("Press any key to open the file...");
    std::fflush(stdout);
    _getch();
    char command[kNameSize];
    // The quotes are needed because the name contains a blank on days 1 to 9, which the shell
    // would otherwise take as the end of the name.
    std::snprintf(command, sizeof command, "less \"%.256s\"", fileName);
    std::system(command);
    // The exit status tells only whether the report was closed without error; the pager's own
    // result does not count.
    return written ? 0 : 1;
}
