// Two discrete modules wired line for line pass 25 four-bit values from the
// first to the second with a two-line handshake: each handshake edge raises
// an interrupt, which one waiting thread takes for both modules with the
// multiple-module wait; a second thread drives the handshake lines.
#include "DiscreteDemo.h"
#include "console_utils.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pthread.h>

namespace {

constexpr int kValues = 25;
constexpr int kInterruptsOfTransfer = 2 * kValues;
constexpr int kDataLines = 4;
constexpr DWORD kDataMask = 0xF;
constexpr int kLine1To2 = 6;
constexpr int kLine2To1 = 7;
constexpr unsigned kWaitMs = 1000;
constexpr unsigned kSignalDelayMs = 300;
// Both threads end within one wait or one signal delay once told to.
constexpr int kJoinSeconds = 5;

// State shared by main and the two threads. Main fills the handles and sentData before it creates
// the threads, and nobody changes them afterwards, so they need no atomics. rcvdData is written
// only by the waiting thread once the transfer runs. The atomic flags carry the requests between
// threads: skidaddle tells both to end, beginXfer releases the waiting thread, and the sendSignal
// pair asks the signalling thread for an edge.
struct t_InterruptThreadParams {
    int handleMod1;
    int handleMod2;
    std::atomic<bool> skidaddle{false};
    std::atomic<bool> multiIsrRunning{false};
    std::atomic<bool> delayedSigRunning{false};
    std::atomic<bool> beginXfer{false};
    std::atomic<bool> xferInProgress{false};
    std::atomic<bool> sendSignal1To2{false};
    std::atomic<bool> sendSignal2To1{false};
    unsigned char sentData[kValues];
    unsigned char rcvdData[kValues];
    std::atomic<int> numberMod1Ints{0};
    std::atomic<int> numberMod2Ints{0};
};

// Only the signalling thread advances these counters, so they are plain integers.
unsigned toggle1To2 = 0;
unsigned toggle2To1 = 0;

// The low bit of the counter gives the level, so calls write 0, 1, 0, 1 and so on. Each write
// after the first differs from the one before it and is therefore one edge for the TRIG_CHANGE
// trigger at the other end.
void Signal1To2(int handle) { Write_Single_Discrete_DISCR(handle, kLine1To2, static_cast<int>(toggle1To2++ & 1)); }
void Signal2To1(int handle) { Write_Single_Discrete_DISCR(handle, kLine2To1, static_cast<int>(toggle2To1++ & 1)); }

// The format must hold three %d: module 1, module 2 and their sum. The counts are copied first so
// that the sum agrees with the two numbers printed.
void PrintCounts(const char* format, const t_InterruptThreadParams& p) {
    const int n1 = p.numberMod1Ints, n2 = p.numberMod2Ints;
    std::printf(format, n1, n2, n1 + n2);
}

// Runs the transfer as a small state machine. An interrupt of module 1 means the last value was
// taken, so the next one is put out; an interrupt of module 2 means a value is ready to read. It
// never toggles a handshake line itself but leaves that to SendDelayedSignal through the flags.
void* MultiModuleIsr(void* arg) {
    t_InterruptThreadParams& p = *static_cast<t_InterruptThreadParams*>(arg);
    int handles[2] = {p.handleMod1, p.handleMod2};
    p.multiIsrRunning = true;
    // The interrupt counts are taken as a baseline before the transfer may begin, so interrupts
    // from earlier use of the modules are not counted towards the 50.
    unsigned initial1 = 0, initial2 = 0;
    Get_Interrupt_Count_DISCR(p.handleMod1, &initial1);
    Get_Interrupt_Count_DISCR(p.handleMod2, &initial2);
    std::printf("ISR ready. Waiting for transfer start...");
    while (!p.beginXfer && !p.skidaddle) Sleep(1);
    p.xferInProgress = true;
    Sleep(50);
    int dataIndex = 0;
    // No interrupt announces the first value, so the first pass pretends module 1 had one (bits =
    // 1) and thereby puts out sentData[0].
    bool priming = true;
    while (!p.skidaddle) {
        unsigned long bits = 0;
        if (priming) {
            bits = 1;
            priming = false;
        } else {
            const int rc = Wait_For_Multiple_Interrupts_DISCR(2, handles, kWaitMs, &bits);
            // A timeout is normal here: it brings the loop back to test skidaddle at least once
            // per wait.
            if (rc == ekerneltimeout) continue;
            if (rc < 0) {
                std::printf("[ISR] Interrupt error: %s\n", DiscreteErrorText(rc).c_str());
                break;
            }
        }
        // After the 25th value is read dataIndex is 25, yet one acknowledging edge to module 1 is
        // still to come. This test lets that last interrupt be counted without reading past
        // sentData.
        if (dataIndex < kValues) {
            // Bit 0 stands for handles[0], module 1, and bit 1 for handles[1], module 2.
            if (bits & 1) {
                DWORD value = 0;
                Read_Register_Discretes_DISCR(p.handleMod1, &value);
                // Only the low four bits are replaced; the rest go back as read, so putting out a
                // value does not alter the handshake lines' bits.
                value = (value & ~kDataMask) | p.sentData[dataIndex];
                Write_Register_Discretes_DISCR(p.handleMod1, value);
                // Requested only after the data is written, because the edge tells module 2 that
                // the value can be read.
                p.sendSignal1To2 = true;
                bits &= ~1ul;
            }
            if (bits & 2) {
                DWORD value = 0;
                Read_Register_Discretes_DISCR(p.handleMod2, &value);
                p.rcvdData[dataIndex] = static_cast<unsigned char>(value & kDataMask);
                p.sendSignal2To1 = true;
                bits &= ~2ul;
                // The index moves on at the receiving side only, so the value sent and the value
                // stored in one round share the same index.
                ++dataIndex;
            }
        }
        unsigned count1 = 0, count2 = 0;
        Get_Interrupt_Count_DISCR(p.handleMod1, &count1);
        Get_Interrupt_Count_DISCR(p.handleMod2, &count2);
        // Unsigned subtraction keeps the difference right even if a module's counter wraps past
        // its maximum.
        p.numberMod1Ints.exchange(static_cast<int>(count1 - initial1));
        p.numberMod2Ints.exchange(static_cast<int>(count2 - initial2));
        const unsigned n1 = count1 - initial1, n2 = count2 - initial2;
        std::printf("\r[ISR] Current interrupt counts: MOD1=%u, MOD2=%u, Total=%u", n1, n2, n1 + n2);
        std::fflush(stdout);
        if (n1 + n2 >= kInterruptsOfTransfer) {
            p.xferInProgress = false;
            // Also ends the signalling thread, which watches the same flag.
            p.skidaddle = true;
            break;
        }
    }
    p.multiIsrRunning = false;
    std::printf("\n[ISR] ISR exiting... Press any key to exit.");
    return nullptr;
}

// Turns the request flags into edges on the handshake lines. Having its own thread keeps the 300
// ms delays out of the thread that waits for interrupts.
void* SendDelayedSignal(void* arg) {
    if (arg == nullptr) {
        std::fprintf(stderr, "Received NULL pointer in SendDelayedSignal.\n");
        return nullptr;
    }
    t_InterruptThreadParams& p = *static_cast<t_InterruptThreadParams*>(arg);
    p.delayedSigRunning = true;
    while (!p.skidaddle) {
        // The exchange reads and clears the request in one step, so one request gives one edge. A
        // flag holds a single request, which is enough because each side waits for the other's
        // edge before going on.
        if (p.sendSignal1To2.exchange(false)) {
            // The data lines have been steady for 300 ms when the edge arrives. With 50 edges a
            // full transfer takes about 15 seconds.
            Sleep(kSignalDelayMs);
            Signal1To2(p.handleMod1);
        }
        if (p.sendSignal2To1.exchange(false)) {
            Sleep(kSignalDelayMs);
            Signal2To1(p.handleMod2);
        }
        Sleep(1);
    }
    p.delayedSigRunning = false;
    return nullptr;
}

// Joins a thread, giving up after kJoinSeconds.
bool Join(pthread_t thread) {
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    // pthread_timedjoin_np takes an absolute CLOCK_REALTIME time, not a duration, so the seconds
    // are added to the current time.
    deadline.tv_sec += kJoinSeconds;
    return pthread_timedjoin_np(thread, nullptr, &deadline) == 0;
}

// Handles opened so far; -1 marks a module not opened, which ReleaseOpened skips.
int g_Opened[2] = {-1, -1};

void ReleaseOpened() {
    for (int& h : g_Opened)
        if (h >= 0) Release_Module_DISCR(h);
}

// One number read with scanf "%d", asking again after an answer that is not
// one; the end of input ends the program with an error.
int AskNumber(const char* prompt) {
    int value = 0;
    for (;;) {
        std::printf("%s", prompt);
        switch (TakeAnswer(std::scanf("%d", &value))) {
        case Answer::Value: return value;
        case Answer::End:
            ReleaseOpened();
            std::exit(1);
        // This break leaves only the switch, so the loop prompts again.
        case Answer::NoMatch: break;
        }
    }
}

// The format must hold one %s for the error text. Whatever is open is released before the wait for
// a key.
[[noreturn]] void FailAndExit(const char* format, int rc) {
    ReleaseOpened();
    std::printf(format, DiscreteErrorText(rc).c_str());
    _getch();
    std::exit(1);
}

// Asks for, opens and identifies module 1 or 2; its handle.
int OpenModule(int which, const char* devicePrompt, const char* modulePrompt) {
    const int device = AskNumber(devicePrompt);
    const int module = AskNumber(modulePrompt);
    std::printf("\n");
    const WORD dev = static_cast<WORD>(device), mod = static_cast<WORD>(module);
    const int handle = Init_Module_DISCR(dev, mod);
    if (handle < 0) FailAndExit("Init_Module_DISCR Failure. %s\n", handle);
    // Recorded before the next library call so that a failure there still releases this module.
    g_Opened[which - 1] = handle;
    WORD revision = 0;
    const int rc = Get_HWRev_DISCR(handle, &revision);
    if (rc < 0) FailAndExit("Get_HWRev_DISCR Failure. %s\n", rc);
    std::printf("Module %d (dev %u mod %u) revision level is  %d.%d\n\n", which, unsigned{dev}, unsigned{mod},
                RevisionMajor(revision), RevisionMinor(revision));
    return handle;
}

void Configure(int h1, int h2) {
    int rc = 0;
    for (int line = 0; line < kDataLines; ++line) Configure_Output_Discrete_DISCR(h1, line);
    for (int line = 0; line < kDataLines; ++line)
        rc = Configure_Input_Discrete_DISCR(h2, line, CONFIG_THRESH_TTL, CONFIG_DEBOUNCE_DISABLE);
    if (rc != 0) std::fprintf(stderr, "WARNING: Configure/Trigger call failed: %d\n", rc);
    Configure_Output_Discrete_DISCR(h1, kLine1To2);
    Configure_Input_Discrete_DISCR(h2, kLine1To2, CONFIG_THRESH_TTL, CONFIG_DEBOUNCE_DISABLE);
    // Triggering on either direction of change makes a single toggle count as one interrupt; no
    // return to an idle level is needed.
    Set_Discrete_Trigger_DISCR(h2, kLine1To2, TRIG_CHANGE);
    Configure_Output_Discrete_DISCR(h2, kLine2To1);
    Configure_Input_Discrete_DISCR(h1, kLine2To1, CONFIG_THRESH_TTL, CONFIG_DEBOUNCE_DISABLE);
    Set_Discrete_Trigger_DISCR(h1, kLine2To1, TRIG_CHANGE);
    // Reads the directions back from both modules. A mismatch is only reported, and the demo goes
    // on.
    if (Discrete_Designation_DISCR(h1, kLine1To2) != OUTDISCRETE || Discrete_Designation_DISCR(h1, kLine2To1) != INDISCRETE ||
        Discrete_Designation_DISCR(h2, kLine1To2) != INDISCRETE || Discrete_Designation_DISCR(h2, kLine2To1) != OUTDISCRETE)
        std::printf("Setup Error: Handshaking/Signaling lines are not set up correctly\n");
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    std::puts("VORNHAL Two Module Discrete Multi-Interrupt Demo\n");
    std::puts("This program demonstrates communication between two");
    std::puts("Discrete modules or cards installed on a single computer.\n");
    PrintDashes();
    std::puts("This program will prompt you for Device Numbers, and Module Numbers.\n");
    std::puts("Device Numbers: Use 25 for TarnPCI[e] boards");
    std::puts("               \tOr use the device number from VhlConfig");
    PrintDashes();
    std::puts("");

    const int h1 = OpenModule(1, "Enter the device number of the first Discrete board: ",
                              "Enter the module number of the first Discrete module: ");
    const int h2 = OpenModule(2, "Enter the device number of the second Discrete board: ",
                              "Enter the module number of the second Discrete module: ");
    Configure(h1, h2);
    Set_Trigger_Destination_DISCR(h1, DEST_INTERRUPT);
    Set_Trigger_Destination_DISCR(h2, DEST_INTERRUPT);
    Start_Discrete_DISCR(h1);
    Start_Discrete_DISCR(h2);

    // Static storage outlives main's own variables, so a thread that could not be joined still
    // finds its parameters while the program exits.
    static t_InterruptThreadParams params;
    params.handleMod1 = h1;
    params.handleMod2 = h2;
    // The values run from 0 to 15 and start over: value 16 is sent as 0 and the last, 24, as 8.
    for (int i = 0; i < kValues; ++i) params.sentData[i] = static_cast<unsigned char>(i & 0xF);
    std::memset(params.rcvdData, 0, sizeof params.rcvdData);
    pthread_t isr, signaller;
    const bool isrStarted = pthread_create(&isr, nullptr, MultiModuleIsr, &params) == 0;
    const int rc = pthread_create(&signaller, nullptr, SendDelayedSignal, &params);
    if (rc != 0) {
        // Without the signalling thread no edge would ever come, so the waiting thread is told to
        // end and joined before the modules are released.
        params.skidaddle = true;
        if (isrStarted) Join(isr);
        ReleaseOpened();
        std::fprintf(stderr, "pthread_create delayed: %s\n", std::strerror(rc));
        _getch();
        return 1;
    }
    PrintCounts("Interrupt Counts at beginning of test: %d numberMod1Ints + %d numberMod2Ints = %d TotalInterrupts\n\n",
                params);

    // Gives the waiting thread time to take its baseline counts before the transfer is released.
    Sleep(100);
    params.beginXfer = true;
    Sleep(100);
    // Set by the waiting thread soon after beginXfer. If that thread never started, the flag stays
    // false and no key is awaited. Otherwise a key pressed during the transfer cuts it short, and
    // one pressed afterwards answers the thread's closing prompt.
    if (params.xferInProgress) {
        _getch();
        params.skidaddle = true;
        Sleep(200);
    }
    Sleep(100);
    std::printf("\nClose up shop...");
    Stop_Discrete_DISCR(h1);
    Stop_Discrete_DISCR(h2);
    params.skidaddle = true;
    Sleep(100);
    // A waiting thread that was never created is not joined. If joining it fails, the signalling
    // thread is not tried, since the result is already false.
    const bool joined = (!isrStarted || Join(isr)) && Join(signaller);
    PrintCounts("\n\nInterrupt Counts at end of test: %d numberMod1Ints + %d numberMod2Ints = %d TotalInterrupts\n\n",
                params);
    // A thread that did not end may still use the modules: the exit takes them.
    if (!joined) {
        std::printf("A thread of the transfer did not end.\n");
        return 1;
    }
    ReleaseOpened();
    std::printf("User requested exit.\n");
    _getch();
    return 0;
}
