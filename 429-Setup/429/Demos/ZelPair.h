// The common flow of the 429 loop-back programs: a transmit handle sends one
// five-word message over and over, a receive handle takes the words in, and
// each program watches the receive side in its own way.
#ifndef VHL_DEMO_ZELPAIR_H
#define VHL_DEMO_ZELPAIR_H

#include "vhlzel.h"

struct ZelPairRun {
    int devA, modA, chanA, devB, modB, chanB, bitRateSel;
    int last;  // num_words, or iterations for the tight poll
    int hTx, hRx;
};

struct ZelPairProgram {
    const char* usage;          // printed for a wrong argument count or a bad channel
    int arguments;              // after the program name
    const char* parameterTail;  // parameter line after "bit_rate=%d  ", with one %d
    int timeoutArgument;        // index of timeout_s in argv, or 0 when there is none
    // Watches the receive side; returns nothing, the program ends with 0.
    void (*watch)(const ZelPairRun& run, int timeoutS);
};

// Runs the whole program and gives its exit status.
int RunZelPair(const ZelPairProgram& program, int argc, char** argv);

// The draining watch of zelpair5 and zelpair3: polls the count, reads one
// entry per new word, prints progress every 10 entries. `idleSleep` sleeps
// 10 ms while no word came; `printBad` prints each bad entry.
void ZelPairDrain(const ZelPairRun& run, int timeoutS, const char* opening, bool idleSleep, bool printBad);

// Whether the entry's status word marks a good word.
inline bool ZelEntryGood(const usint* msg) { return (msg[4] & 0xFF) == 0x81; }

#endif
