// 429 loop-back: busy-polls the receive count and drains one word per new
// count, printing only progress.
#include "ZelPair.h"

namespace {

void Watch(const ZelPairRun& r, int timeoutS) {
    ZelPairDrain(r, timeoutS, "Busy-polling count + draining via Read_Next_Data_Zel, bounded to %d words / %ds ...\n",
                 false, false);
}

}  // namespace

int main(int argc, char** argv) {
    const ZelPairProgram program{
        "usage: zelpair3  devA modA chanA  devB modB chanB  bit_rate(0=lo,1=hi)  num_words  timeout_s", 9,
        "num_words=%d\n", 9, Watch};
    return RunZelPair(program, argc, argv);
}
