/*
 * Carries one ZelRevisionRun through the revision-read programs: arguments are converted into it,
 * the two handles are opened and stored in it, and each read pair adds its failures to the error
 * counters. ZelRevisionFinish releases the handles and turns those counters into the exit status,
 * so it belongs after a successful open.
 */
#include "ZelRevision.h"

#include "vhlzel.h"

#include <cstdio>
#include <cstdlib>

bool ZelRevisionArguments(int argc, char** argv, const char* usage, ZelRevisionRun& r) {
    // Five arguments plus the program name.
    if (argc != 6) {
        std::puts(usage);
        return false;
    }
    r.devA = std::atoi(argv[1]);
    r.modA = std::atoi(argv[2]);
    r.devB = std::atoi(argv[3]);
    r.modB = std::atoi(argv[4]);
    r.iterations = std::atoi(argv[5]);
    return true;
}

namespace {

int OpenSide(char side, int dev, int mod, bool announce) {
    if (announce) std::printf("Init_Module_Zel %c: dev %d mod %d\n", side, dev, mod);
    const int h = Init_Module_Zel(static_cast<usint>(dev), static_cast<usint>(mod), 0, 0);
    if (announce)
        std::printf("  handle=%d\n", h);
    else
        std::printf("Init %c handle=%d\n", side, h);
    return h;
}

}  // namespace

bool ZelRevisionOpen(ZelRevisionRun& r, bool announce) {
    r.hA = OpenSide('A', r.devA, r.modA, announce);
    if (r.hA < 0) return false;
    r.hB = OpenSide('B', r.devB, r.modB, announce);
    if (r.hB < 0) {
        Release_Module_Zel(r.hA);
        return false;
    }
    return true;
}

void ZelRevisionReadPair(ZelRevisionRun& r, int* revA, int* revB) {
    *revA = Read_Revision_Zel(r.hA);
    *revB = Read_Revision_Zel(r.hB);
    // A negative result is a failure; it is counted, and the caller still receives the value.
    if (*revA < 0) ++r.errA;
    if (*revB < 0) ++r.errB;
}

int ZelRevisionFinish(ZelRevisionRun& r) {
    // The same device and module twice is one handle: its second release
    // finds it closed, which is harmless.
    Release_Module_Zel(r.hA);
    Release_Module_Zel(r.hB);
    return r.errA > 0 || r.errB > 0 ? 1 : 0;
}
