// Remote interrupt waits beside other threads: stops and releases from a
// second thread, the data byte of an ARINC 708 interrupt end to end, and a
// short stress run over two emulated boxes and a simulated local board.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "EmulatedBox.h"
#include "Host2Dpr_Error.h"
#include "SimKernelDriver.h"
#include "TestSupport.h"
#include "deviceio.h"

namespace {

using vhlsim::Channel;
using vhltest::Clock;
using vhltest::ElapsedMs;

template <class Box>
class WaitRacesOn : public Box {
protected:
    using Box::box;
    using Box::kDevice;

    static constexpr int kSlot = 100;  // module 0: type 5, request offset 0x7012
    static constexpr unsigned kRequest = 0x7012;

    void SetUp() override {
        Box::SetUp();
        ASSERT_EQ(b2drmInitRemoteAccessToDevice(kDevice, 0, kSlot), 0);
        box->log().clear();
    }
    void TearDown() override {
        if (remoteDevices[kSlot].allocated == 1) b2drmReleaseRemoteAccessToDevice(kDevice, 0, kSlot);
        Box::TearDown();
    }
};

// Every link; the stress run with its second box on the network only.
using RemoteWaitRaces = WaitRacesOn<EmulatedBox>;
using NetWaitRaces = WaitRacesOn<NetBox>;
INSTANTIATE_TEST_SUITE_P(Links, RemoteWaitRaces, vhltest::kEveryLink, vhltest::LinkTestName);

}  // namespace

// The release pulls the channels while the waiting thread is inside a slice
// on them (and a third thread stops the wait): the wait must have left them
// first, and end without an interrupt.
TEST_P(RemoteWaitRaces, ReleaseDuringAWaitLetsTheWaitLeaveFirst) {
    int result = 1;
    long waited = 0;
    std::thread waiter([&] {
        const Clock::time_point start = Clock::now();
        result = b2drmWaitForModuleInterrupt(kSlot, 3000);
        waited = ElapsedMs(start);
    });
    ASSERT_TRUE(WaitForArm(0, kRequest));
    // Stops from a third thread meet the release too.
    std::atomic<bool> released{false};
    std::thread stopper([&] {
        while (!released) b2drmStopInterruptWait(kSlot);
    });
    const Clock::time_point start = Clock::now();
    b2drmReleaseRemoteAccessToDevice(kDevice, 0, kSlot);
    const long releaseMs = ElapsedMs(start);
    released = true;
    stopper.join();
    waiter.join();
    EXPECT_EQ(result, ekerneltimeout);
    EXPECT_LT(waited, 1000);     // stopped, not waited out
    EXPECT_LT(releaseMs, 500);   // at most one slice
    EXPECT_EQ(remoteDevices[kSlot].allocated, 0);
    // A wait after the release began: the slot's error, at once.
    EXPECT_EQ(b2drmWaitForModuleInterrupt(kSlot, 1000), eDevNotReady);
}

// The same for the notification thread of a multiple wait.
TEST_P(RemoteWaitRaces, ReleaseDuringAMultipleWaitLetsItsThreadLeaveFirst) {
    int handles[] = {kSlot};
    unsigned long bits = 0xFF;
    int result = 1;
    std::thread waiter([&] { result = b2drmWait_For_Multiple_Interrupts_Qz(1, handles, 1500, &bits); });
    ASSERT_TRUE(WaitForArm(0, kRequest));
    const Clock::time_point start = Clock::now();
    b2drmReleaseRemoteAccessToDevice(kDevice, 0, kSlot);
    EXPECT_LT(ElapsedMs(start), 500);
    waiter.join();
    EXPECT_EQ(result, ekerneltimeout);
    EXPECT_EQ(bits, 0ul);
}

// Stops from a second thread while one-slice waits run on a module that
// never interrupts: a stop must not turn a wait's time-out into success.
TEST_P(RemoteWaitRaces, StopStormNeverMakesAWaitReportAnInterrupt) {
    std::atomic<bool> done{false};
    std::atomic<int> stops{0};
    std::thread stopper([&] {
        while (!done) {
            EXPECT_EQ(b2drmStopInterruptWait(kSlot), 0);
            ++stops;
        }
    });
    int interrupts = 0;
    int others = 0;
    for (int i = 0; i < 40; ++i) {
        const int result = b2drmWaitForModuleInterrupt(kSlot, 0);
        if (result == 0) ++interrupts;
        else if (result != ekerneltimeout) ++others;
    }
    done = true;
    stopper.join();
    EXPECT_GT(stops.load(), 40);
    EXPECT_EQ(interrupts, 0);
    EXPECT_EQ(others, 0);
}

// The data byte of an ARINC 708 interrupt reaches the slot over UDP, and the
// two status reads are answered from it without a message.
TEST_P(RemoteWaitRaces, Arinc708DataByteAnswersTheStatusReadsWithoutAMessage) {
    constexpr int kSlot708 = 101;  // module 1 of the box is an ARINC 708 module
    ASSERT_EQ(b2drmInitRemoteAccessToDevice(kDevice, 1, kSlot708), 0);
    ASSERT_EQ(remoteDevices[kSlot708].moduleType, 7);
    box->log().clear();
    std::thread raiser([this] {
        if (WaitForArm(1, kRequest)) box->raiseInterrupt(1, 0x5A);
    });
    EXPECT_EQ(b2drmWaitForModuleInterrupt(kSlot708, 3000), 0);
    raiser.join();
    EXPECT_EQ(remoteDevices[kSlot708].lastInterruptDataByte, 0x5A);

    box->log().clear();
    EXPECT_EQ(b2drmReadWordFromDpr(0x0A, "status", kSlot708), 0xA);
    EXPECT_EQ(b2drmReadWordFromDpr(0x40A, "status", kSlot708), 0x5);
    EXPECT_TRUE(Received(Channel::Data).empty());
    b2drmReleaseRemoteAccessToDevice(kDevice, 1, kSlot708);
}

namespace {

// Local device 2 with a module in position 5, which is bank 6.
const char kLocalBoard[] =
    "device 2\nsignature 0x9E00\nboardtype 0xE900\nmodule 5 0x05\n"
    "bank 4 0xF0020000 512\nbank 6 0xF0030000 0x10000\n";

constexpr unsigned kWaitMs = 200;
constexpr long kSliceMs = 50;
constexpr long kSchedulingMs = 30;  // a loaded machine's wake-up, on top of the bound

struct Waiter {
    int slot;
    std::atomic<int> interrupts{0};
    std::atomic<int> failures{0};
    std::atomic<long> longestMs{0};
};

void RecordCall(Waiter& w, int result, long ms) {
    if (result == 0) ++w.interrupts;
    else if (result != ekerneltimeout) ++w.failures;
    long seen = w.longestMs;
    while (ms > seen && !w.longestMs.compare_exchange_weak(seen, ms)) {
    }
}

// One thread per waiter, each making single waits of waitMs until stop.
template <size_t N>
void StartWaiters(std::vector<std::thread>& threads, Waiter (&waiters)[N], const std::atomic<bool>& stop,
                  unsigned waitMs) {
    for (Waiter& w : waiters)
        threads.emplace_back([&stop, &w, waitMs] {
            while (!stop) {
                const Clock::time_point start = Clock::now();
                const int result = b2drmWaitForModuleInterrupt(w.slot, waitMs);
                RecordCall(w, result, ElapsedMs(start));
            }
        });
}

uint32_t BoxCount(vhlsim::BoxCore& box, int module) {
    const std::vector<uint8_t> b = box.readMemory(module, 0x7013, 4);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t{b[3]} << 24);
}

// Interrupt messages carry the interrupt bit; a USB 3 box sends them on its
// one channel with the replies, which never do.
size_t InterruptMessagesTo(vhlsim::BoxCore& box, int module) {
    size_t n = 0;
    for (const vhlsim::LogEntry& e : box.log().entries())
        if (e.direction == vhlsim::Direction::Out && !e.bytes.empty() && (e.bytes[0] & 0x20) != 0 &&
            (e.bytes[0] & 7) == module)
            ++n;
    return n;
}

}  // namespace

// Two boxes raising interrupts as fast as they can on two modules each,
// one waiting thread per module, counter readers, and a local module on the
// simulated driver: every interrupt message the boxes sent is reported by
// exactly one wait, counts only grow and end at the box's, and no call
// outlasts its time-out by more than one slice.
TEST_F(NetWaitRaces, StressRunLosesAndDuplicatesNoSingleWaitInterrupt) {
    constexpr WORD kSecondDevice = 6;
    vhlsim::BoxCore secondBox(Description());
    vhlsim::UdpFrontEnd secondUdp(secondBox);
    secondUdp.start(0);
    b2drmReleaseRemoteAccessToDevice(kDevice, 0, kSlot);
    StartBox(vhltest::NetRegistryEntry(kSecondDevice, secondUdp.dataPort()));
    vhlsim::BoxCore* boxes[2] = {box, &secondBox};
    const WORD devices[2] = {kDevice, kSecondDevice};
    const int modules[2] = {0, 3};
    Waiter waiters[4];
    for (int b = 0; b < 2; ++b)
        for (int m = 0; m < 2; ++m) {
            Waiter& w = waiters[2 * b + m];
            w.slot = 100 + 10 * b + modules[m];
            ASSERT_EQ(b2drmInitRemoteAccessToDevice(devices[b], modules[m], w.slot), 0);
        }
    vhlsim::SimKernelDriver& driver = vhlsim::SimKernelDriver::Install(vhlsim::ParseSimDescription(kLocalBoard));
    ASSERT_EQ(OpenKernelDevice(2), 0);
    constexpr int kLocalSlot = 10;
    ASSERT_EQ(b2drmInitNonRemoteAccessToDevice(2, 5, kLocalSlot), 0);
    for (vhlsim::BoxCore* b : boxes) b->log().clear();

    std::atomic<bool> raising{true};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    StartWaiters(threads, waiters, stop, kWaitMs);
    std::atomic<int> countsDecreased{0};
    std::atomic<int> countFailures{0};
    for (Waiter& w : waiters)
        threads.emplace_back([&stop, &w, &countsDecreased, &countFailures] {
            unsigned last = 0;
            while (!stop) {
                unsigned count = 0;
                if (b2drmGetModuleInterruptCount(w.slot, &count) != 0) ++countFailures;
                else if (count < last) ++countsDecreased;
                last = std::max(last, count);
            }
        });
    Waiter local;
    local.slot = kLocalSlot;
    threads.emplace_back([&stop, &local] {
        int handles[] = {kLocalSlot};
        while (!stop) {
            unsigned long bits = 0;
            const Clock::time_point start = Clock::now();
            const int result = b2drmWait_For_Multiple_Interrupts_Qz(1, handles, kWaitMs, &bits);
            RecordCall(local, result, ElapsedMs(start));
        }
    });
    for (vhlsim::BoxCore* b : boxes)
        threads.emplace_back([&raising, b, &modules] {
            while (raising)
                for (int m : modules) b->raiseInterrupt(m);
        });
    threads.emplace_back([&raising, &driver] {
        while (raising) {
            driver.RaiseInterrupt(2, 6);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    std::this_thread::sleep_for(std::chrono::seconds(2));
    raising = false;
    // Messages still on their way are taken by the next waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * kWaitMs));
    stop = true;
    for (std::thread& t : threads) t.join();

    for (int b = 0; b < 2; ++b)
        for (int m = 0; m < 2; ++m) {
            Waiter& w = waiters[2 * b + m];
            SCOPED_TRACE(testing::Message() << "box " << b << " module " << modules[m]);
            EXPECT_GT(w.interrupts.load(), 10);
            EXPECT_EQ(static_cast<size_t>(w.interrupts.load()), InterruptMessagesTo(*boxes[b], modules[m]));
            EXPECT_EQ(w.failures.load(), 0);
            EXPECT_LE(w.longestMs.load(), long{kWaitMs} + kSliceMs + kSchedulingMs);
            unsigned count = 0;
            EXPECT_EQ(b2drmGetModuleInterruptCount(w.slot, &count), 0);
            EXPECT_EQ(count, BoxCount(*boxes[b], modules[m]));
            b2drmReleaseRemoteAccessToDevice(devices[b], modules[m], w.slot);
        }
    EXPECT_EQ(countsDecreased.load(), 0);
    EXPECT_EQ(countFailures.load(), 0);
    EXPECT_GT(local.interrupts.load(), 10);
    EXPECT_EQ(local.failures.load(), 0);
    EXPECT_LE(local.longestMs.load(), long{kWaitMs} + kSliceMs + kSchedulingMs);

    remoteDevicesInit.InitRDevInstanceEntry(kLocalSlot);
    CloseKernelDevice(2);
    vhlsim::SimKernelDriver::Uninstall();
    secondUdp.stop();
}

// Two threads waiting on two modules of one box while both interrupt every
// few milliseconds: the waits take turns at the box's interrupt messages, so
// no wait outlasts its time-out by more than two slices, each module is
// armed about as often as the other, and every message the box sent is
// reported by its own module's wait.
TEST_P(RemoteWaitRaces, WaitsOnOneBoxTakeTurns) {
    constexpr unsigned kTurnWaitMs = 100;
    constexpr int kSecondSlot = 103;  // module 3: type 13, the same request offset
    ASSERT_EQ(b2drmInitRemoteAccessToDevice(kDevice, 3, kSecondSlot), 0);
    box->log().clear();
    const int modules[2] = {0, 3};
    Waiter waiters[2];
    waiters[0].slot = kSlot;
    waiters[1].slot = kSecondSlot;
    std::atomic<bool> raising{true};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    StartWaiters(threads, waiters, stop, kTurnWaitMs);
    threads.emplace_back([&] {
        unsigned gapUs = 200;
        while (raising) {
            for (int m : modules) {
                box->raiseInterrupt(m);
                std::this_thread::sleep_for(std::chrono::microseconds(gapUs));
                gapUs = 200 + (gapUs * 7 + 1300) % 4000;  // 0.2 to 4.2 ms apart
            }
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    raising = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * kTurnWaitMs));
    stop = true;
    for (std::thread& t : threads) t.join();

    int fewest = waiters[0].interrupts;
    int most = fewest;
    for (int i = 0; i < 2; ++i) {
        const Waiter& w = waiters[i];
        SCOPED_TRACE(testing::Message() << "module " << modules[i]);
        EXPECT_GT(w.interrupts.load(), 10);
        EXPECT_EQ(static_cast<size_t>(w.interrupts.load()), InterruptMessagesTo(*box, modules[i]));
        EXPECT_EQ(w.failures.load(), 0);
        EXPECT_LE(w.longestMs.load(), long{kTurnWaitMs} + 2 * kSliceMs + kSchedulingMs);
        fewest = std::min(fewest, w.interrupts.load());
        most = std::max(most, w.interrupts.load());
    }
    EXPECT_GE(fewest * 2, most);
    b2drmReleaseRemoteAccessToDevice(kDevice, 3, kSecondSlot);
}

// Eight threads reading through the one channel of a slot: each call waits
// for the others in turn, every value is right and every call's error, read
// while the other threads' calls store theirs, is 0.
TEST_P(RemoteWaitRaces, ThreadsSharingAChannelAreServedInTurn) {
    constexpr int kThreads = 8;
    for (int t = 0; t < kThreads; ++t) box->writeWord(0, 0x100 + 2 * t, static_cast<uint16_t>(0xA000 + t));
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::atomic<int> failed{0};
    std::atomic<long> longestMs{0};
    std::atomic<int> calls{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            while (!stop) {
                const Clock::time_point start = Clock::now();
                const WORD value = b2drmReadWordFromDpr(0x100 + 2 * t, "shared", kSlot);
                const int error = b2drmLastAccessError(kSlot);
                const long ms = ElapsedMs(start);
                if (value != 0xA000 + t) ++wrong;
                if (error != 0) ++failed;
                ++calls;
                long seen = longestMs;
                while (ms > seen && !longestMs.compare_exchange_weak(seen, ms)) {
                }
            }
        });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    stop = true;
    for (std::thread& t : threads) t.join();
    EXPECT_GT(calls.load(), 8 * kThreads);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(failed.load(), 0);
    EXPECT_LE(longestMs.load(), 250);
}
