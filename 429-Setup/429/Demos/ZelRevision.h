// The common steps of the revision-read programs: two handles opened without
// channels, their revision registers read in turn, failures counted.
#ifndef VHL_DEMO_ZELREVISION_H
#define VHL_DEMO_ZELREVISION_H

struct ZelRevisionRun {
    int devA, modA, devB, modB, iterations;
    int hA = -1, hB = -1;
    int errA = 0, errB = 0;
};

// Checks the argument count (printing the usage text) and converts them.
bool ZelRevisionArguments(int argc, char** argv, const char* usage, ZelRevisionRun& run);
// Opens A, then B (releasing A when B fails); `announce` prints the
// "Init_Module_Zel X: dev d mod m" line before each open and "  handle=h"
// after it, otherwise "Init X handle=h".
bool ZelRevisionOpen(ZelRevisionRun& run, bool announce);
// One revision read of A then B; returns both values through the pointers.
void ZelRevisionReadPair(ZelRevisionRun& run, int* revA, int* revB);
// Releases both handles; the exit status: 1 when any read failed.
int ZelRevisionFinish(ZelRevisionRun& run);

#endif
