// What the discrete demonstration programs share: the command line of those
// that take one, answers read so that the end of input is seen instead of
// spun on, the error texts of the two libraries, the banner's dashes, the
// module's revision, and opening the module with the line that says so.
// Exit statuses: 0, or 1 after a failure (a refused command line, the end
// of input, a failed library call).
#ifndef VHL_DISCRETE_DEMO_H
#define VHL_DISCRETE_DEMO_H

#include "cmdFunctions.h"
#include "vhldiscr.h"

#include <string>

// The command line of a program that takes `count` numbers: none leaves it
// interactive (false). "/?" or "?" prints the usage text without a newline,
// fewer than `count` arguments print "Not enough arguments"; both end the
// program with 0. Otherwise the first `count` arguments are converted with
// strtol into values[0..count-1] and true is returned (command-line mode).
bool TakeCommandLine(int argc, char** argv, const char* usage, int count, int* const values[]);

// Arguments that cannot work (a channel no module has, two equal channels, a
// choice outside its list): the usage text and its newline, exit status 1.
[[noreturn]] void RefuseArguments(const char* usage);

// Answers are taken with TakeAnswer of the command-input helpers.

// The texts of a discrete-library or carrier-library code.
std::string DiscreteErrorText(int code);
std::string CarrierErrorText(int code);

// The revision's low byte as major.minor nibbles.
inline int RevisionMajor(WORD revision) { return (revision >> 4) & 0xF; }
inline int RevisionMinor(WORD revision) { return revision & 0xF; }

// The banner's line of 70 '-' and its line end.
void PrintDashes();

// Prints a newline and "Calling Init_Module_DISCR with device D module M",
// then opens the module: its handle or a negative code.
int OpenModuleSaying(int device, int module);

#endif
