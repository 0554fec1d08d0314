// Times the revision-register reads of two 429 handles: for a remote box the
// round trip of one request through the remote-access library.
#include "ZelRevision.h"

#include <cstdio>
#include <ctime>

int main(int argc, char** argv) {
    ZelRevisionRun r;
    if (!ZelRevisionArguments(argc, argv, "usage: zeltiming  devA modA  devB modB  iterations", r)) return 1;
    if (!ZelRevisionOpen(r, false)) return 1;
    timespec t0{}, t1{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    for (int i = 0; i < r.iterations; ++i) {
        int revA = 0, revB = 0;
        ZelRevisionReadPair(r, &revA, &revB);
    }
    clock_gettime(CLOCK_MONOTONIC, &t1);
    const long totalCalls = 2L * r.iterations;
    const double elapsed = static_cast<double>(t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9;
    // No calls, no average: 0 rather than a division by zero.
    const double avgPerCallUs = totalCalls > 0 ? elapsed / static_cast<double>(totalCalls) * 1e6 : 0.0;
    std::printf("Done. total_calls=%ld elapsed=%.4fs avg_per_call=%.2fus errA=%d errB=%d\n", totalCalls, elapsed,
                avgPerCallUs, r.errA, r.errB);
    return ZelRevisionFinish(r);
}
