// 429 loop-back: reads the receive word count a fixed number of times as fast
// as it can while the transmitter runs, counting errors and the highest count.
#include "ZelPair.h"

#include <cstdio>

namespace {

void Watch(const ZelPairRun& r, int) {
    std::printf("Tight-busy-polling Read_Rcvd_Data_Word_Cnt_Zel(RX) for %d iterations while TX runs continuously ...\n",
                r.last);
    std::fflush(stdout);
    int errCount = 0, maxCountSeen = 0;
    for (int i = 0; i < r.last; ++i) {
        const int count = Read_Rcvd_Data_Word_Cnt_Zel(r.hRx, static_cast<usint>(r.chanB));
        if (count < 0)
            ++errCount;
        else if (count > maxCountSeen)
            maxCountSeen = count;
        if (i % 2000 == 0) {
            std::printf("iter %d: count=%d errCount=%d maxCountSeen=%d\n", i, count, errCount, maxCountSeen);
            std::fflush(stdout);
        }
    }
    std::printf("Done. total=%d errCount=%d maxCountSeen=%d\n", r.last, errCount, maxCountSeen);
}

}  // namespace

int main(int argc, char** argv) {
    const ZelPairProgram program{
        "usage: zelpair2  devA modA chanA  devB modB chanB  bit_rate(0=lo,1=hi)  iterations", 8,
        "iterations=%d\n", 0, Watch};
    return RunZelPair(program, argc, argv);
}
