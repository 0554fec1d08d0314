/*
 * Runs the shared life cycle of the loop-back demos: RunZelPair parses argv into one ZelPairRun,
 * opens the transmit module and then the receive module, and lets SetUp configure and start both
 * channels. The run record then goes to the program's watch callback, and afterwards both handles
 * are stopped and released. ZelPairDrain is a ready-made body for such a callback: it compares the
 * board's word count with its own tally and reads one entry whenever they differ.
 */
#include "ZelPair.h"

#include "console_utils.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr int kChannels = 10;
constexpr usint kRxEntries = 300;
constexpr usint kTxMessages = 3;
constexpr usint kMessageWords = 5;
constexpr usint kAllChannels = 10;

// The message's five 32-bit data words.
usint dataArray[2 * kMessageWords] = {0x1234, 0x5678, 0x1234, 0x5678, 0x1234,
                                      0x5678, 0x1234, 0x5678, 0x1234, 0x5678};

// Takes an int so that a negative atoi result is refused before it could become a shift count.
bool ValidChannel(int channel) { return channel >= 0 && channel < kChannels; }

// Steps 3 to 8 of the set-up; false when one of 3 to 6 failed.
bool SetUp(const ZelPairRun& r, usint bitRate, usint speed) {
    int rc = Setup_Receive_Channel_Zel(r.hRx, r.chanB, bitRate, kRxEntries);
    std::printf("Setup_Receive_Channel_Zel result=%d\n", rc);
    if (rc < 0) return false;
    rc = Setup_Transmit_Channel_Zel(r.hTx, r.chanA, bitRate | speed, kTxMessages, 0);
    std::printf("Setup_Transmit_Channel_Zel result=%d\n", rc);
    if (rc < 0) return false;
    // One result carries both meanings: a negative value is an error, anything else is the message
    // number that Load_Message_Zel needs.
    const int msgNum = Allocate_Message_Zel(r.hTx, r.chanA, kMessageWords);
    std::printf("Allocate_Message_Zel msgNum=%d\n", msgNum);
    if (msgNum < 0) return false;
    rc = Load_Message_Zel(r.hTx, r.chanA, static_cast<usint>(msgNum), 0, kMessageWords, 4, 10, dataArray);
    std::printf("Load_Message_Zel result=%d\n", rc);
    if (rc < 0) return false;
    Sleep(100);
    // The receiver is started before the transmitter so that it is already running when the first
    // word goes out.
    std::printf("Start_Channel_Zel (RX) result=%d\n", Start_Channel_Zel(r.hRx, r.chanB));
    Sleep(100);
    std::printf("Start_Channel_Zel (TX) result=%d\n", Start_Channel_Zel(r.hTx, r.chanA));
    return true;
}

}  // namespace

int RunZelPair(const ZelPairProgram& program, int argc, char** argv) {
    if (argc != program.arguments + 1) {
        std::puts(program.usage);
        return 1;
    }
    ZelPairRun r{};
    int* fields[] = {&r.devA, &r.modA, &r.chanA, &r.devB, &r.modB, &r.chanB, &r.bitRateSel, &r.last};
    for (int i = 0; i < 8; ++i) *fields[i] = std::atoi(argv[i + 1]);
    // Index 0 can mean "no timeout" because argv[0] is the program name, never an argument.
    const int timeoutS = program.timeoutArgument ? std::atoi(argv[program.timeoutArgument]) : 0;
    // A channel becomes a mask bit of Init_Module_Zel: only 0 to 9 have one.
    if (!ValidChannel(r.chanA) || !ValidChannel(r.chanB)) {
        std::puts(program.usage);
        return 1;
    }
    const usint maskA = static_cast<usint>(1u << r.chanA);
    const usint maskB = static_cast<usint>(1u << r.chanB);
    // Selector 0 gives bitRate 0 and speed 4, so the transmitter is set up with 0 | 4 = 4; any
    // other selector gives 1 | 0 = 1. The receiver takes bitRate alone.
    const usint bitRate = r.bitRateSel != 0 ? 1 : 0;
    const usint speed = r.bitRateSel != 0 ? 0 : 4;
    std::printf("TX: dev %d mod %d chan %d   RX: dev %d mod %d chan %d   bit_rate=%d  ", r.devA, r.modA,
                r.chanA, r.devB, r.modB, r.chanB, r.bitRateSel);
    std::printf(program.parameterTail, r.last);

    r.hTx = Init_Module_Zel(static_cast<usint>(r.devA), static_cast<usint>(r.modA), maskA, maskA);
    std::printf("TX Init_Module_Zel handle=%d\n", r.hTx);
    if (r.hTx < 0) return 1;
    r.hRx = Init_Module_Zel(static_cast<usint>(r.devB), static_cast<usint>(r.modB), maskB, 0);
    std::printf("RX Init_Module_Zel handle=%d\n", r.hRx);
    if (r.hRx < 0) {
        // The transmit handle is already open, and the common clean-up below is not reached from
        // here.
        Release_Module_Zel(r.hTx);
        return 1;
    }
    // A failed set-up skips the watch but still runs the stops and releases below.
    if (SetUp(r, bitRate, speed)) program.watch(r, timeoutS);
    Stop_Channel_Zel(r.hTx, kAllChannels);
    Stop_Channel_Zel(r.hRx, kAllChannels);
    Release_Module_Zel(r.hTx);
    Release_Module_Zel(r.hRx);
    return 0;
}

void ZelPairDrain(const ZelPairRun& r, int timeoutS, const char* opening, bool idleSleep, bool printBad) {
    // The opening text must hold two %d, the word limit first and the seconds second.
    std::printf(opening, r.last, timeoutS);
    std::fflush(stdout);
    int lastCount = 0, receivedOk = 0, receivedBad = 0, overwritten = 0;
    usint msg[5] = {};
    const time_t start = time(nullptr);
    while (time(nullptr) - start < timeoutS && lastCount < r.last) {
        const int count = Read_Rcvd_Data_Word_Cnt_Zel(r.hRx, static_cast<usint>(r.chanB));
        // lastCount is the number of entries read here, not the last count polled. If count stays
        // at 5 while lastCount is 2, three passes in a row read one entry each before the loop
        // idles again.
        if (count == lastCount) {
            if (idleSleep) {
                const timespec idle{0, 10000000};
                nanosleep(&idle, nullptr);
            }
            continue;
        }
        const int rc = Read_Next_Data_Zel(r.hRx, static_cast<usint>(r.chanB), 1, msg, &overwritten);
        if (rc < 0) {
            std::printf("Read_Next_Data_Zel returned %d at lastCount=%d\n", rc, lastCount);
            break;
        }
        if (ZelEntryGood(msg)) {
            ++receivedOk;
        } else {
            ++receivedBad;
            if (printBad)
                std::printf("BAD: lastCount=%d msg=[0x%X,0x%X,0x%X,0x%X,0x%X] overwritten=%d\n", lastCount, msg[0],
                            msg[1], msg[2], msg[3], msg[4], overwritten);
        }
        ++lastCount;
        if (lastCount % 10 == 0) {
            std::printf("lastCount=%d ok=%d bad=%d\n", lastCount, receivedOk, receivedBad);
            std::fflush(stdout);
        }
    }
    std::printf("Done. lastCount=%d ok=%d bad=%d\n", lastCount, receivedOk, receivedBad);
}
