// 429 loop-back: polls the receive count with a 10 ms sleep while idle and
// prints every bad entry.
#include "ZelPair.h"

namespace {

void Watch(const ZelPairRun& r, int timeoutS) {
    ZelPairDrain(r, timeoutS, "Polling with 10ms idle-sleep + draining via Read_Next_Data_Zel, bounded to %d words / %ds ...\n",
                 true, true);
}

}  // namespace

int main(int argc, char** argv) {
    const ZelPairProgram program{
        "usage: zelpair5  devA modA chanA  devB modB chanB  bit_rate(0=lo,1=hi)  num_words  timeout_s", 9,
        "num_words=%d  (10ms idle-sleep, matches Python pacing)\n", 9, Watch};
    return RunZelPair(program, argc, argv);
}
