// Remote interrupt waits and counts: the wait for one remote module's
// interrupt message, its stop, the module's interrupt counter in the box, and
// the wait for the first interrupt among several slots, remote and local.
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "Bridge2DeviceRawMemory.h"
#include "Host2Dpr.h"
#include "Host2Dpr_Error.h"
#include "RimoTiming.h"
#include "deviceio.h"

namespace {

const int kNoModule = -33;                // counter read of a slot without a module
const unsigned kSliceMs = 50;             // one transport wait of a single wait
const unsigned kNotifyWaitMs = 100;       // one single wait of a notification thread
const unsigned kSignalPauseUs = 200;
const unsigned kJoinPollMs = 10;
const DWORD kLocalSliceMs = 50;          // one kernel wait of the local thread of a mixed wait
const DWORD kInfiniteTimeout = 0xFFFFFFFF;
const int kArinc708ModuleType = 7;        // delivers a status byte with its interrupt

// Built with VHL_REMOTE_WAIT_OLD the multiple wait is the older state dscpair
// carries: it waits for a remote slot only, so local pairs show once the
// time-out has passed, and it reports no time-out (the result is always 0).
#if VHL_REMOTE_WAIT_OLD
constexpr bool kOlderMultipleWait = true;
#else
constexpr bool kOlderMultipleWait = false;
#endif

struct t_InterruptOffsets {
    unsigned request;  // armed with 1, disarmed with 0
    unsigned count;    // 32-bit interrupt counter, little-endian
};

// Module types without an entry have no interrupt: both offsets 0.
t_InterruptOffsets InterruptOffsets(int moduleType) {
    static const struct {
        int moduleType;
        t_InterruptOffsets offsets;
    } table[] = {
        {4, {0xFF86, 0xFF88}}, {5, {0x7012, 0x7013}}, {6, {0x7012, 0x7013}},
        {7, {0x7012, 0x7013}}, {13, {0x7012, 0x7013}}, {18, {0x7012, 0x7013}},
        {8, {0xA8, 0xA4}},     {9, {0xFFB0, 0xFFB2}}, {23, {0x60, 0x64}},
    };
    for (const auto& row : table)
        if (row.moduleType == moduleType) return row.offsets;
    return {0, 0};
}

// The notification threads and the waiting caller share these flags; the
// caller clears `subscribe` while the thread loops on it.
BOOL LoadFlag(const BOOL& flag) { return __atomic_load_n(&flag, __ATOMIC_ACQUIRE); }
void StoreFlag(BOOL& flag, BOOL value) { __atomic_store_n(&flag, value, __ATOMIC_RELEASE); }

// Who is inside a slot's interrupt channel: single waits and notification
// threads. A release closes the slot, stops them and waits until they have
// left before it deletes the channel; while it is closed nobody enters, and
// the entry is reset only then, so a user that got in reads it intact.
class SlotUsers {
public:
    // False while the slot is being released.
    bool enter() {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mClosing) return false;
        ++mUsers;
        return true;
    }
    void leave() {
        std::lock_guard<std::mutex> lock(mMutex);
        if (--mUsers == 0) mLeft.notify_all();
    }
    bool closing() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mClosing;
    }
    void close() {
        std::lock_guard<std::mutex> lock(mMutex);
        mClosing = true;
    }
    // True when every user left within the bound.
    bool waitUntilLeft(std::chrono::milliseconds bound) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mLeft.wait_for(lock, bound, [this] { return mUsers == 0; });
    }
    void reopen() {
        std::lock_guard<std::mutex> lock(mMutex);
        mClosing = false;
    }

private:
    std::mutex mMutex;
    std::condition_variable mLeft;
    int mUsers = 0;
    bool mClosing = false;
};

SlotUsers slotUsers[NUM_REMOTE_DEVICES];

// Holds a place among a slot's users for one scope.
class SlotVisit {
public:
    explicit SlotVisit(int slot) : mUsers(slotUsers[slot]), mEntered(mUsers.enter()) {}
    ~SlotVisit() {
        if (mEntered) mUsers.leave();
    }
    SlotVisit(const SlotVisit&) = delete;
    SlotVisit& operator=(const SlotVisit&) = delete;
    bool entered() const { return mEntered; }
    bool released() { return mUsers.closing(); }

private:
    SlotUsers& mUsers;
    bool mEntered;
};

// Time a release waits for the slot's waits to leave its channel: one slice
// of every transport with room to spare.
const std::chrono::milliseconds kLeaveBound(2000);

int WaitSlices(int slot, unsigned timeOutInMilliSeconds) {
    SlotVisit visit(slot);
    if (!visit.entered()) return eDevNotReady;  // the slot is being released
    t_RemoteDeviceInfo& entry = remoteDevices[slot];
    CHost2Dpr* channel = entry.pHostToDeviceInterrupt;
    if (channel == nullptr) return eDevNotReady;  // a local or free slot has nothing to wait on
    const unsigned request = InterruptOffsets(entry.moduleType).request;
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    if (request == 0) {
        // Arming would write byte 1 at offset 0 of the module, which never
        // interrupts: the time-out passes in slices, so a release need not wait it out.
        double elapsedMs = 0;
        while (!visit.released() && elapsedMs < timeOutInMilliSeconds) {
            const double left = timeOutInMilliSeconds - elapsedMs;
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(std::min<double>(left, kSliceMs)));
            Get_ElapsedTimeMilliSecs_WinApi(start, &elapsedMs);
        }
        return ekerneltimeout;
    }
    for (;;) {
        int err = 0;
        channel->Wait_For_Module_Interrupt(entry.currentModuleNum, request, kSliceMs, &err);
        if (err >= 0) {
            // Read by the access functions on other threads.
            if (entry.moduleType == kArinc708ModuleType)
                __atomic_store_n(&entry.lastInterruptDataByte, err, __ATOMIC_RELAXED);
            return 0;
        }
        if (err != ekerneltimeout) return err;
        // A release stopped the box's wait: no interrupt came.
        if (visit.released()) return ekerneltimeout;
        double elapsedMs = 0;
        Get_ElapsedTimeMilliSecs_WinApi(start, &elapsedMs);
        if (static_cast<unsigned>(elapsedMs) >= timeOutInMilliSeconds) return ekerneltimeout;
    }
}

// ---------------------------------------------------------------------------
// Multiple wait

// The argument of the thread that waits for all local pairs of one call.
struct t_PCIInterruptThreadParams {
    int numDevModulePairs;
    t_VhlDevModPair* DevModPairs;
    DWORD dwTimeout;
    DWORD* pdwInterruptBitfield;  // bit i = pair i; written under the caller's mutex
    pthread_cond_t* cv;
    pthread_mutex_t* mutex;
    BOOL subscribe;
};

// Sets the waiter's flag and wakes it, both under its mutex: the waiter looks
// at the flags before it first blocks, so an early interrupt is not lost.
template <typename SetFlag>
int SignalWaiter(pthread_mutex_t* mutex, pthread_cond_t* cv, SetFlag setFlag) {
    pthread_mutex_lock(mutex);
    setFlag();
    const int rc = pthread_cond_signal(cv);
    pthread_mutex_unlock(mutex);
    return rc;
}

void* InterruptNotificationThread(void* pparam) {
    t_InterruptThreadParams& params = *static_cast<t_InterruptThreadParams*>(pparam);
    const int slot = params.handle;
    const t_RemoteDeviceInfo& entry = remoteDevices[slot];
    StoreFlag(params.running, 1);
    // A release of the slot ends the thread before the entry is reset.
    SlotVisit visit(slot);
    while (visit.entered() && !visit.released() && LoadFlag(params.subscribe)) {
        const int result = b2drmWaitForModuleInterrupt(params.handle, kNotifyWaitMs);
        if (result == 0) {
            usleep(kSignalPauseUs);
            const int rc = SignalWaiter(params.mutex, params.cv, [&] { params.signaled = 1; });
            if (entry.debugOn && RimoLog != nullptr) {
                if (rc == 0)
                    RimoLogStream() << "b2drm: InterruptNotificationThread Error: The call to "
                                "pthread_cond_signal for cv "
                             << std::hex << reinterpret_cast<uintptr_t>(params.cv) << std::dec
                             << " Succeeded!" << std::endl;
                else
                    RimoLogStream() << "b2drm: InterruptNotificationThread Error: The call to "
                                "pthread_cond_signal failed with error "
                             << entry.pHostToDeviceRawMemory->GetLastError() << std::endl;
            }
        } else if (result != ekerneltimeout) {
            if (entry.debugOn && RimoLog != nullptr)
                RimoLogStream() << "b2drm: InterruptNotificationThread Error: The call to "
                            "b2drmWaitForModuleInterrupt returned error "
                         << result << std::endl;
            // A wait that fails at once (a send error, say) would otherwise
            // spin this thread; try again after one slice.
            std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
        }
    }
    if (entry.debugOn && RimoLog != nullptr)
        RimoLogStream() << "b2drm: InterruptNotificationThread Status: Exiting the Interrupt "
                    "Notification thread ( ThreadID = 0x"
                 << std::hex << static_cast<unsigned long>(pthread_self()) << std::dec << ")"
                 << std::endl;
    StoreFlag(params.running, 0);
    return nullptr;
}

timespec MonotonicDeadline(unsigned timeoutMs) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t ns = int64_t{now.tv_sec} * 1000000000 + now.tv_nsec + int64_t{timeoutMs} * 1000000;
    timespec deadline;
    deadline.tv_sec = static_cast<time_t>(ns / 1000000000);
    deadline.tv_nsec = static_cast<long>(ns % 1000000000);
    return deadline;
}

// Whole milliseconds from now until a monotonic deadline, 0 once it passed.
DWORD MillisecondsUntil(const timespec& deadline) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t ns = (int64_t{deadline.tv_sec} - now.tv_sec) * 1000000000 + (deadline.tv_nsec - now.tv_nsec);
    return ns <= 0 ? 0 : static_cast<DWORD>((ns + 999999) / 1000000);
}

void* Run_Vhl_Wait_For_Multiple_InterruptsThread(void* pparam) {
    t_PCIInterruptThreadParams& params = *static_cast<t_PCIInterruptThreadParams*>(pparam);
    // The kernel wait cannot be called off, so it runs in slices: once the
    // caller has its answer (from a remote slot) the thread ends within one
    // slice instead of holding the call until the whole time-out has passed.
    const bool endless = params.dwTimeout == kInfiniteTimeout;
    const timespec deadline = MonotonicDeadline(endless ? 0 : params.dwTimeout);
    DWORD bits = 0;
    for (;;) {
        const DWORD slice = endless ? kLocalSliceMs : std::min(MillisecondsUntil(deadline), kLocalSliceMs);
        const int rc = Vhl_Wait_For_Multiple_Interrupts(params.numDevModulePairs, params.DevModPairs, slice, &bits);
        if (rc == 0) break;
        // Another error, the time-out, or a caller that stopped listening:
        // the caller's wait ends at its deadline.
        if (rc != ekerneltimeout || !LoadFlag(params.subscribe)) return nullptr;
        if (!endless && MillisecondsUntil(deadline) == 0) return nullptr;
    }
    const int rc = SignalWaiter(params.mutex, params.cv, [&] { *params.pdwInterruptBitfield = bits; });
    if (rc != 0 && RimoLog != nullptr)
        RimoLogStream() << "b2drm: Run_Vhl_Wait_For_Multiple_InterruptsThread Error: The call to "
                           "pthread_cond_signal failed with error "
                        << std::flush;  // no line end follows; the thread ends
    return nullptr;
}

void JoinPolling(pthread_t thread) {
    while (pthread_tryjoin_np(thread, nullptr) == EBUSY)
        std::this_thread::sleep_for(std::chrono::milliseconds(kJoinPollMs));
}

WORD BankOfModule(WORD module) { return module <= 3 ? module : static_cast<WORD>(module + 1); }


// One call's condition variable (on the monotonic clock) and mutex.
class WaitSignal {
public:
    WaitSignal() {
        pthread_condattr_t attr;
        pthread_condattr_init(&attr);
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        pthread_cond_init(&cv, &attr);
        pthread_condattr_destroy(&attr);
        pthread_mutex_init(&mutex, nullptr);
    }
    ~WaitSignal() {
        pthread_mutex_destroy(&mutex);
        pthread_cond_destroy(&cv);
    }
    WaitSignal(const WaitSignal&) = delete;
    WaitSignal& operator=(const WaitSignal&) = delete;

    pthread_cond_t cv;
    pthread_mutex_t mutex;
};

void SetPositionBit(unsigned long* pBitfield, int position) {
    *pBitfield |= 1ul << (position % 32);
}

}  // namespace

int b2drmWaitForModuleInterrupt(int remoteModuleHandle, unsigned timeOutInMilliSeconds) {
    if (!b2drmIsTableSlot(remoteModuleHandle)) return eBadRDHandle;
    const int result = WaitSlices(remoteModuleHandle, timeOutInMilliSeconds);
    if (RimoLog_AlwaysOn_FileIsOpen) {
        if (result == 0)
            RimoLogLine() << "b2drm: b2drmWaitForModuleInterrupt success: Interrupt received!"
                          << std::endl;
        else
            RimoLogLine() << "b2drm: b2drmWaitForModuleInterrupt error: errorNum=" << result << ' '
                          << Print_Error_RIMO(result) << std::endl;
    }
    return result;
}

namespace {

// The disarm write: the box takes a 0 at the request offset as the end of
// the pending wait.
int DisarmInterrupt(const t_RemoteDeviceInfo& entry) {
    if (entry.pHostToDeviceInterrupt == nullptr) return eDevNotReady;
    const unsigned request = InterruptOffsets(entry.moduleType).request;
    // Without a request offset nothing was armed, and byte 0 of the module is data.
    if (request != 0) entry.pHostToDeviceInterrupt->WriteByteToDpr(entry.currentModuleNum, request, 0, false);
    return 0;
}

}  // namespace

int b2drmStopInterruptWait(int remoteModuleHandle) {
    if (!b2drmIsTableSlot(remoteModuleHandle)) return eBadRDHandle;
    // A release under way stops the slot's waits itself and owns its channel.
    SlotVisit visit(remoteModuleHandle);
    if (!visit.entered()) return 0;
    return DisarmInterrupt(remoteDevices[remoteModuleHandle]);
}

bool b2drmEndInterruptWaits(int remoteModuleHandle) {
    SlotUsers& users = slotUsers[remoteModuleHandle];
    users.close();
    DisarmInterrupt(remoteDevices[remoteModuleHandle]);
    return users.waitUntilLeft(kLeaveBound);
}

void b2drmReopenInterruptWaits(int remoteModuleHandle) { slotUsers[remoteModuleHandle].reopen(); }

int b2drmGetModuleInterruptCount(int remoteModuleHandle, unsigned* pInterruptCount) {
    if (!b2drmIsTableSlot(remoteModuleHandle)) return eBadRDHandle;
    const t_RemoteDeviceInfo& entry = remoteDevices[remoteModuleHandle];
    if (entry.moduleType == REMOTE_NO_MODULE_TYPE) return kNoModule;
    CHost2Dpr* channel = entry.pHostToDeviceRawMemory;
    if (channel == nullptr) return eDevNotReady;

    exclusiveIntCount.Lock();
    channel->Get_Module_Interrupt_Count(entry.currentModuleNum,
                                        InterruptOffsets(entry.moduleType).count, pInterruptCount);
    const int result = channel->GetLastError();
    if (RimoLog_AlwaysOn_FileIsOpen) {
        if (result == 0)
            RimoLogLine() << "b2drm: b2drmGetModuleInterruptCount success: " << *pInterruptCount
                          << " Interrupts received!" << std::endl;
        else
            RimoLogLine() << "b2drm: b2drmGetModuleInterruptCount error: errorNum=" << result << ' '
                          << Print_Error_RIMO(result) << std::endl;
    }
    exclusiveIntCount.Unlock();
    return result;
}

int b2drmWait_For_Multiple_Interrupts_Qz(int numints, int* handle_array, unsigned timeout,
                                         unsigned long* pInterrupt_Bitfield) {
    *pInterrupt_Bitfield = 0;
    for (int p = 0; p < numints; ++p)
        if (!b2drmIsTableSlot(handle_array[p])) return eBadRDHandle;

    WaitSignal signal;
    pthread_mutex_lock(&signal.mutex);

    std::vector<int> remotePositions;  // caller positions of remote slots
    std::vector<int> remoteThreads;    // slots that got a thread in this call
    std::vector<int> localPositions;   // caller position of each local pair
    std::vector<t_VhlDevModPair> localPairs;
    for (int p = 0; p < numints; ++p) {
        const int slot = handle_array[p];
        t_RemoteDeviceInfo& entry = remoteDevices[slot];
        if (!entry.remoteAccess) {
            localPairs.push_back({entry.currentDeviceNum, BankOfModule(entry.currentModuleNum)});
            localPositions.push_back(p);
            continue;
        }
        remotePositions.push_back(p);
        // A slot named twice gets one thread: two would share its parameters.
        bool started = false;
        for (int s : remoteThreads) started = started || s == slot;
        if (started) continue;
        t_InterruptThreadParams& params = entry.intThreadParams;
        params.cv = &signal.cv;
        params.mutex = &signal.mutex;
        params.subscribe = 1;
        params.signaled = 0;
        params.handle = slot;
        if (pthread_create(&entry.hThread, nullptr, InterruptNotificationThread, &params) == 0)
            remoteThreads.push_back(slot);
        else
            params.subscribe = 0;
    }

    DWORD localBits = 0;
    t_PCIInterruptThreadParams localParams{static_cast<int>(localPairs.size()), localPairs.data(),
                                           timeout, &localBits, &signal.cv, &signal.mutex, 1};
    pthread_t localThread;
    const bool localStarted =
        !localPairs.empty() &&
        pthread_create(&localThread, nullptr, Run_Vhl_Wait_For_Multiple_InterruptsThread,
                       &localParams) == 0;

    auto seen = [&] {
        if (!kOlderMultipleWait && localBits != 0) return true;
        for (int p : remotePositions)
            if (remoteDevices[handle_array[p]].intThreadParams.signaled) return true;
        return false;
    };
    int result = 0;
    const timespec deadline = MonotonicDeadline(timeout);
    while (!seen()) {
        const int rc = pthread_cond_timedwait(&signal.cv, &signal.mutex, &deadline);
        if (rc == ETIMEDOUT && !seen()) {
            if (!kOlderMultipleWait) result = ekerneltimeout;
            break;
        }
    }

    unsigned long bits = 0;
    for (int p : remotePositions)
        if (remoteDevices[handle_array[p]].intThreadParams.signaled) SetPositionBit(&bits, p);
    for (size_t j = 0; j < localPairs.size(); ++j)
        if (j < 32 && ((localBits >> j) & 1) != 0) SetPositionBit(&bits, localPositions[j]);
    *pInterrupt_Bitfield = bits;
    for (int slot : remoteThreads) StoreFlag(remoteDevices[slot].intThreadParams.subscribe, 0);
    StoreFlag(localParams.subscribe, 0);
    // The threads take the mutex to signal: let go of it before joining them.
    pthread_mutex_unlock(&signal.mutex);

    for (int slot : remoteThreads) JoinPolling(remoteDevices[slot].hThread);
    if (localStarted) JoinPolling(localThread);
    return result;
}
