// 429 loop-back: busy-polls the receive count and reads one entry per new
// word into a buffer poisoned before every read, counting entries that come
// back untouched.
#include "ZelPair.h"

#include <cstdio>
#include <ctime>

namespace {

// The low byte 0xAD differs from the good mark 0x81, so an entry left untouched is also counted as
// bad.
constexpr usint kPoison = 0xDEAD;

void Watch(const ZelPairRun& r, int timeoutS) {
    std::printf("Busy-polling + draining via Read_Next_Data_Zel, buffer poisoned to 0x%X before every call ...\n",
                kPoison);
    std::fflush(stdout);
    int lastCount = 0, receivedOk = 0, receivedBad = 0, stillPoisoned = 0, overwritten = 0;
    usint msg[5];
    const time_t start = time(nullptr);
    while (time(nullptr) - start < timeoutS && lastCount < r.last) {
        const int count = Read_Rcvd_Data_Word_Cnt_Zel(r.hRx, static_cast<usint>(r.chanB));
        // Spins without a sleep until the count differs from the number of entries read so far.
        if (count == lastCount) continue;
        // Refilled before each read, since otherwise the previous entry's words would still be
        // there and look like fresh data.
        for (usint& w : msg) w = kPoison;
        const int rc = Read_Next_Data_Zel(r.hRx, static_cast<usint>(r.chanB), 1, msg, &overwritten);
        if (rc < 0) {
            std::printf("Read_Next_Data_Zel returned %d at lastCount=%d\n", rc, lastCount);
            break;
        }
        // The status word alone decides; the other four words are not compared.
        if (msg[4] == kPoison) ++stillPoisoned;
        const bool good = ZelEntryGood(msg);
        good ? ++receivedOk : ++receivedBad;
        ++lastCount;
        // Bad entries are printed at once, good ones when the tally reaches a multiple of ten.
        if (lastCount % 10 == 0 || !good) {
            std::printf("lastCount=%d ok=%d bad=%d stillPoisoned=%d msg=[0x%X,0x%X,0x%X,0x%X,0x%X]\n", lastCount,
                        receivedOk, receivedBad, stillPoisoned, msg[0], msg[1], msg[2], msg[3], msg[4]);
            std::fflush(stdout);
        }
    }
    std::printf("Done. lastCount=%d ok=%d bad=%d stillPoisoned=%d\n", lastCount, receivedOk, receivedBad,
                stillPoisoned);
}

}  // namespace

int main(int argc, char** argv) {
    // Nine arguments: the eight common ones, with num_words last, then timeout_s, which is
    // argv[9].
    const ZelPairProgram program{
        "usage: zelpair4  devA modA chanA  devB modB chanB  bit_rate(0=lo,1=hi)  num_words  timeout_s", 9,
        "num_words=%d  (buffer poisoned each call)\n", 9, Watch};
    return RunZelPair(program, argc, argv);
}
