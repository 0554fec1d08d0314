/*
 * Holds the helpers the discrete demos call around the library: taking or refusing a command line,
 * turning error codes into text and opening a module. The two command-line helpers can end the
 * program themselves, while OpenModuleSaying hands a failure back to its caller.
 */
#include "DiscreteDemo.h"

#include "tarn_errors.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kErrorTextSize = 255;
constexpr int kDashes = 70;

}  // namespace

bool TakeCommandLine(int argc, char** argv, const char* usage, int count, int* const values[]) {
    if (argc < 2) return false;
    if (std::strcmp(argv[1], "/?") == 0 || std::strcmp(argv[1], "?") == 0) {
        std::printf("%s", usage);
        std::exit(0);
    }
    if (argc - 1 < count) {
        std::printf("Not enough arguments");
        std::exit(0);
    }
    // With count 2, argv[1] and argv[2] fill values[0] and values[1]; further arguments are
    // ignored, and text without leading digits becomes 0.
    for (int i = 0; i < count; ++i) *values[i] = static_cast<int>(std::strtol(argv[i + 1], nullptr, 10));
    return true;
}

void RefuseArguments(const char* usage) {
    std::printf("%s\n", usage);
    std::exit(1);
}

std::string DiscreteErrorText(int code) {
    // The extra zeroed byte lies beyond the size passed on.
    char text[kErrorTextSize + 1] = {};
    Get_Error_String_DISCR(code, kErrorTextSize, text);
    return text;
}

std::string CarrierErrorText(int code) {
    char text[kErrorTextSize + 1] = {};
    Get_Error_String_Tarn(code, kErrorTextSize, text);
    return text;
}

int OpenModuleSaying(int device, int module) {
    std::printf("\n");
    std::printf("Calling Init_Module_DISCR with device %d module %d\n\n", device, module);
    return Init_Module_DISCR(device, module);
}

void PrintDashes() { std::printf("%s\n", std::string(kDashes, '-').c_str()); }
