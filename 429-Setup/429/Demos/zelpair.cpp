// Reads the revision registers of two 429 handles alternately, to show that
// two handles can be used in turn without errors.
#include "ZelRevision.h"

#include <cstdio>

int main(int argc, char** argv) {
    ZelRevisionRun r;
    if (!ZelRevisionArguments(argc, argv, "usage: zelpair  devA modA  devB modB  iterations", r)) return 1;
    if (!ZelRevisionOpen(r, true)) return 1;
    std::printf("Looping %d iterations of alternating Read_Revision_Zel(A)/Read_Revision_Zel(B) ...\n", r.iterations);
    std::fflush(stdout);
    for (int i = 0; i < r.iterations; ++i) {
        int revA = 0, revB = 0;
        ZelRevisionReadPair(r, &revA, &revB);
        if (i % 200 == 0) {
            std::printf("iter %d: revA=%d revB=%d errA=%d errB=%d\n", i, revA, revB, r.errA, r.errB);
            std::fflush(stdout);
        }
    }
    std::printf("Done. total=%d errA=%d errB=%d\n", r.iterations, r.errA, r.errB);
    return ZelRevisionFinish(r);
}
