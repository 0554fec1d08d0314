// Interrupt waits and counts of the kernel-device layer against the simulated
// driver: pending and consumed interrupts, time-outs as the driver gets them,
// waits released from another thread, multiple pairs across devices, and the
// argument and driver errors. Built twice: once more with the older driver's
// multi-device wait record.
#include "deviceio.h"
#include "tarn_errors.h"

#include "SimKernelDriver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#ifdef VHL_OLD_MULTIPLE_WAIT
// The macro names both the fixture class and the suite of each TEST_F, so the two builds report
// their results under different suite names.
#define WAITS KernelWaitsOldDriver
#else
#define WAITS KernelWaits
#endif

namespace {

using vhlsim::SimCall;
using vhlsim::SimKernelDriver;

constexpr int kDev = 1;
constexpr int kOther = 2;
// Described in kBoards but never opened by SetUp, so calls on it show what a known board gives
// while its device is closed.
constexpr int kClosed = 3;
// All bits set means no time-out at all. The value just below it, 0xFFFFFFFE, still counts as a
// finite wait; TimeoutsReachTheDriverFinite relies on that border.
constexpr DWORD kForever = 0xFFFFFFFF;

// The tests depend on these numbers: Counts expects irq 11 from device 1, and the multiple waits
// pair banks of device 1 with bank 3 of device 2. A change here has to be carried into those
// expectations.
const char kBoards[] = R"(
device 1
signature 0x9E00
boardtype 0xE902
bank 0 0xF0000000 0x1000
bank 1 0xF0010000 0x1000
bank 4 0xF0020000 512
bank 5 0xF0030000 0x1000
irq 11

device 2
signature 0x9E00
boardtype 0xE902
bank 0 0xE0000000 0x1000
bank 3 0xE0010000 0x1000
bank 4 0xE0020000 512

device 3
signature 0x9E00
bank 0 0xD0000000 0x1000
bank 4 0xD0020000 512
)";

// Each test gets a newly installed simulator with kDev and kOther open, so pending interrupts,
// counts and injected errors do not carry over from one test to the next.
class WAITS : public ::testing::Test {
protected:
    void SetUp() override {
        // The simulator has to be in place before the first OpenKernelDevice, because the opens
        // are meant to reach it.
        sim = &SimKernelDriver::Install(vhlsim::ParseSimDescription(kBoards));
        ASSERT_EQ(0, OpenKernelDevice(kDev));
        ASSERT_EQ(0, OpenKernelDevice(kOther));
        // Drops whatever the opens logged. ArgumentErrors needs an empty log at its start, and
        // Bank255IsTheDeviceWait counts exactly two entries.
        sim->ClearLog();
    }
    void TearDown() override { SimKernelDriver::Uninstall(); }

    // The time-out of the last poll or wait request on the device.
    int LastTimeout(int device) const {
        // INT_MIN stands for "no wait was logged". It differs from -1, which the endless waits
        // hand to the driver, and from every finite time-out expected here.
        int timeout = INT_MIN;
        // The loop runs to the end without a break, so the newest match wins.
        // VHL_IOCTL_WAIT_FOR_INTERRUPT is left out on purpose: it follows the poll of a timed
        // device wait, and the time-out to be checked is the poll's.
        for (const vhlsim::SimLogEntry& e : sim->Log())
            if (e.device == device && (e.call == SimCall::Poll || e.request == VHL_IOCTL_WAIT_FOR_MODULE_INTERRUPT ||
                                       e.request == VHL_IOCTL_MULTIPLE_WAIT))
                timeout = e.timeout;
        return timeout;
    }

    SimKernelDriver* sim = nullptr;
};

// One kind of wait on bank 1 of kDev (or any bank), given a time-out.
struct TimedWait {
    const char* name;
    // Returns the library's result unchanged: 0 for an interrupt, ekerneltimeout when the time
    // runs out.
    std::function<int(DWORD timeout)> wait;
};

// Bit 0 of the result belongs to bank 1 of kDev and bit 1 to bank 3 of kOther. The second pair
// lets a test end the wait from the other device.
int MultipleWaitOnBank1(DWORD timeout, DWORD* bits) {
    t_VhlDevModPair pairs[] = {{kDev, 1}, {kOther, 3}};
    return Vhl_Wait_For_Multiple_Interrupts(2, pairs, timeout, bits);
}

// An interrupt on bank 1 of kDev satisfies all four waits, so a test can raise that one interrupt
// and run the same expectations over the whole table.
std::vector<TimedWait> TimedWaits() {
    return {
        {"timed device wait", [](DWORD t) { return Vhl_Wait_For_Interrupt_Timeout(kDev, t); }},
        {"bank wait", [](DWORD t) { return Vhl_Wait_For_Module_Interrupt(kDev, 1, t); }},
        {"bank 255 wait", [](DWORD t) { return Vhl_Wait_For_Module_Interrupt(kDev, 255, t); }},
        {"multiple wait",
         [](DWORD t) {
             // A start value other than zero proves that the call writes the result on a time-out
             // too: 0xDEAD has to become 0, not stay as it was.
             DWORD bits = 0xDEAD;
             int rc = MultipleWaitOnBank1(t, &bits);
             EXPECT_EQ(rc == 0 ? 0x1u : 0u, bits);
             return rc;
         }},
    };
}

TEST_F(WAITS, PendingInterruptsAreTakenOnce) {
    for (const TimedWait& w : TimedWaits()) {
        EXPECT_EQ(ekerneltimeout, w.wait(0)) << w.name << ": nothing pending";
        // Raised twice but taken by a single wait: pending is a state, not a queue. The second
        // wait below must therefore time out, although Counts shows that both raises are counted.
        sim->RaiseInterrupt(kDev, 1);
        sim->RaiseInterrupt(kDev, 1);
        EXPECT_EQ(0, w.wait(0)) << w.name;
        EXPECT_EQ(ekerneltimeout, w.wait(0)) << w.name << ": the interrupt was consumed";
    }
    // A bank wait sees only its own bank.
    sim->RaiseInterrupt(kDev, 5);
    // The failed wait on bank 1 must leave the interrupt of bank 5 pending, or the next line would
    // find nothing to take.
    EXPECT_EQ(ekerneltimeout, Vhl_Wait_For_Module_Interrupt(kDev, 1, 0));
    EXPECT_EQ(0, Vhl_Wait_For_Module_Interrupt(kDev, 5, 0));
}

// Bank 255 is the timed device wait: readiness, then the blocking request.
TEST_F(WAITS, Bank255IsTheDeviceWait) {
    // Raised before the wait, so the poll finds the device ready at once and the blocking request
    // after it returns without delay.
    sim->RaiseInterrupt(kDev, 5);
    EXPECT_EQ(0, Vhl_Wait_For_Module_Interrupt(kDev, 255, 40));
    std::vector<vhlsim::SimLogEntry> log = sim->Log();
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ(SimCall::Poll, log[0].call);
    EXPECT_EQ(40, log[0].timeout);
    EXPECT_EQ(VHL_IOCTL_WAIT_FOR_INTERRUPT, log[1].request);
}

TEST_F(WAITS, TimeoutsReachTheDriverFinite) {
    struct Case {
        DWORD timeout;
        // The driver takes a signed int. A plain cast would turn 0x80000000 into INT_MIN and
        // 0xFFFFFFFE into -2, so everything above INT_MAX is expected as INT_MAX, and only
        // kForever may arrive as -1.
        int driver;
    } cases[] = {
        {0, 0}, {1234, 1234}, {0x7FFFFFFF, INT_MAX}, {0x80000000u, INT_MAX}, {0xFFFFFFFEu, INT_MAX},
    };
    for (const TimedWait& w : TimedWaits()) {
        for (const Case& c : cases) {
            // Needed anew for each case, since the wait before has consumed the last one.
            sim->RaiseInterrupt(kDev, 1);  // so that no wait lasts
            EXPECT_EQ(0, w.wait(c.timeout)) << w.name << " " << c.timeout;
            EXPECT_EQ(c.driver, LastTimeout(kDev)) << w.name << " " << c.timeout;
        }
    }
}

// Waits without time-out block until another thread raises an interrupt.
TEST_F(WAITS, EndlessWaitsEndWithAnInterrupt) {
    struct Case {
        const char* name;
        std::function<int()> wait;
        std::function<void()> raise;
    } cases[] = {
        {"device wait", [] { return Vhl_Wait_For_Interrupt(kDev); }, [this] { sim->RaiseInterrupt(kDev, 0); }},
        {"timed device wait", [] { return Vhl_Wait_For_Interrupt_Timeout(kDev, kForever); },
         [this] { sim->RaiseInterrupt(kDev, 1); }},
        // Bank 4 interrupts come from the carrier's firmware.
        {"bank wait", [] { return Vhl_Wait_For_Module_Interrupt(kDev, GLOBALREG_BANK, kForever); },
         [this] { sim->Carrier(kDev).raiseInterrupt(); }},
        {"multiple wait",
         [] {
             // Folds the return code and the pair bits into one result. Only the kOther interrupt
             // is raised, so bit 1 alone must be set; any other outcome becomes -1.
             DWORD bits = 0;
             int rc = MultipleWaitOnBank1(kForever, &bits);
             return rc == 0 && bits == 0x2 ? 0 : -1;
         },
         [this] { sim->RaiseInterrupt(kOther, 3); }},
    };
    for (const Case& c : cases) {
        // Without this, the -1 logged by an earlier case could satisfy the time-out check of a
        // later one.
        sim->ClearLog();
        // The async policy forces a real thread. A deferred call would not start before get(), and
        // wait_for would answer "deferred" instead of "timeout".
        std::future<int> waiting = std::async(std::launch::async, c.wait);
        EXPECT_EQ(std::future_status::timeout, waiting.wait_for(std::chrono::milliseconds(50))) << c.name;
        c.raise();
        // Asserted before get(), which has no time limit of its own and would hang the test if the
        // wait never ended.
        ASSERT_EQ(std::future_status::ready, waiting.wait_for(std::chrono::seconds(5))) << c.name;
        EXPECT_EQ(0, waiting.get()) << c.name;
        // The plain device wait goes straight to the blocking request, which LastTimeout does not
        // look at. Comparing through std::string compares the text, not the pointers.
        if (c.name != std::string("device wait")) {
            EXPECT_EQ(-1, LastTimeout(kDev)) << c.name;
        }
    }
}

TEST_F(WAITS, MultiplePairsAcrossDevices) {
    // Bit i of the result stands for pairs[i]. kDev appears twice, once for bank 0 and once for
    // any bank.
    t_VhlDevModPair pairs[] = {{kDev, 0}, {kOther, 3}, {kDev, 255}};
    DWORD bits = 0;
    sim->RaiseInterrupt(kOther, 3);
    EXPECT_EQ(0, Vhl_Wait_For_Multiple_Interrupts(3, pairs, 100, &bits));
    EXPECT_EQ(0x2u, bits);
    // One request for all pairs, on the first pair's device.
    EXPECT_EQ(1u, sim->Count(kDev, SimCall::Ioctl, VHL_IOCTL_MULTIPLE_WAIT));
    EXPECT_EQ(0u, sim->Count(kOther, SimCall::Ioctl));

    // Bank 5 is not bank 0, so only the third pair matches: 1 << 2 = 0x4.
    sim->RaiseInterrupt(kDev, 5);
    EXPECT_EQ(0, Vhl_Wait_For_Multiple_Interrupts(3, pairs, 0, &bits));
    EXPECT_EQ(0x4u, bits) << "255 takes any bank of the device";
    // One interrupt may satisfy several pairs: bank 0 matches the first pair and the 255 pair,
    // giving 0x1 + 0x4 = 0x5.
    sim->RaiseInterrupt(kDev, 0);
    EXPECT_EQ(0, Vhl_Wait_For_Multiple_Interrupts(3, pairs, 0, &bits));
    EXPECT_EQ(0x5u, bits);
    bits = 0xDEAD;
    EXPECT_EQ(ekerneltimeout, Vhl_Wait_For_Multiple_Interrupts(3, pairs, 0, &bits));
    EXPECT_EQ(0u, bits);

    // All 32 pairs.
    std::vector<t_VhlDevModPair> many(VHL_MAX_WAIT_PAIRS, t_VhlDevModPair{kDev, 0});
    // Only the last pair, index 31, gets an interrupt, so the top bit is expected alone. The 31
    // equal pairs before it also show that duplicates are accepted.
    many.back() = {kOther, 3};
    sim->RaiseInterrupt(kOther, 3);
    EXPECT_EQ(0, Vhl_Wait_For_Multiple_Interrupts(VHL_MAX_WAIT_PAIRS, many.data(), 0, &bits));
    EXPECT_EQ(0x80000000u, bits);
}

TEST_F(WAITS, Counts) {
    sim->RaiseInterrupt(kDev, 1);
    sim->RaiseInterrupt(kDev, 1);
    sim->Carrier(kDev).raiseInterrupt();
    ASSERT_EQ(0, Vhl_Wait_For_Interrupt(kDev));  // waits take interrupts, not counts
    // Channel 255 is the total, 2 + 1 = 3. Channel 9 is valid although kBoards gives device 1 no
    // such bank; it counts 0 and is no error.
    struct Case {
        unsigned channel;
        DWORD count;
    } cases[] = {{0, 0}, {1, 2}, {GLOBALREG_BANK, 1}, {9, 0}, {255, 3}};
    for (const Case& c : cases) {
        DWORD count = 0xDEAD;
        EXPECT_EQ(0, Vhl_Get_Channel_Interrupt_Count(kDev, c.channel, &count)) << c.channel;
        EXPECT_EQ(c.count, count) << c.channel;
    }
    EXPECT_EQ(1u, sim->Count(kDev, SimCall::Ioctl, VHL_IOCTL_GET_CHANNEL_INTERRUPT_COUNT, 1));
    DWORD count = 0;
    EXPECT_EQ(0, Vhl_Get_Interrupt_Count(kDev, &count));
    EXPECT_EQ(3u, count);
    EXPECT_EQ(0, Vhl_Get_Interrupt_Count(kOther, &count));
    EXPECT_EQ(0u, count);
    int irq = 0;
    EXPECT_EQ(0, Get_IRQ_Number(kDev, &irq));
    EXPECT_EQ(11, irq);
}

TEST_F(WAITS, ArgumentErrors) {
    DWORD count = 0;
    DWORD bits = 0;
    int irq = 0;
    // One pair more than VHL_MAX_WAIT_PAIRS, each valid by itself, so that the "33 pairs" case can
    // fail only for its number.
    t_VhlDevModPair good[33];
    for (t_VhlDevModPair& p : good) p = {kDev, 0};
    auto multiple = [&](std::vector<t_VhlDevModPair> pairs) {
        return Vhl_Wait_For_Multiple_Interrupts(static_cast<int>(pairs.size()), pairs.data(), 0, &bits);
    };
    // A closed device gives ekernelbadparam everywhere except inside a pair list, where the result
    // is ekerneldevicenotopen. The NULL cases use an open device, so that the pointer is the only
    // bad argument.
    struct Case {
        const char* name;
        std::function<int()> call;
        int result;
    } cases[] = {
        {"device wait, device 64", [] { return Vhl_Wait_For_Interrupt(MAX_DEVICES); }, ekernelbadparam},
        {"device wait, closed", [] { return Vhl_Wait_For_Interrupt(kClosed); }, ekernelbadparam},
        {"timed wait, device -1", [] { return Vhl_Wait_For_Interrupt_Timeout(-1, 0); }, ekernelbadparam},
        {"timed wait, closed", [] { return Vhl_Wait_For_Interrupt_Timeout(kClosed, 0); }, ekernelbadparam},
        {"bank 10", [] { return Vhl_Wait_For_Module_Interrupt(kDev, 10, 0); }, ekernelbadparam},
        {"bank -1", [] { return Vhl_Wait_For_Module_Interrupt(kDev, -1, 0); }, ekernelbadparam},
        {"bank wait, closed", [] { return Vhl_Wait_For_Module_Interrupt(kClosed, 1, 0); }, ekernelbadparam},
        {"bank 255, closed", [] { return Vhl_Wait_For_Module_Interrupt(kClosed, 255, 0); }, ekernelbadparam},
        {"0 pairs", [&] { return Vhl_Wait_For_Multiple_Interrupts(0, good, 0, &bits); }, ekernelbadparam},
        {"33 pairs", [&] { return Vhl_Wait_For_Multiple_Interrupts(33, good, 0, &bits); }, ekernelbadparam},
        {"pair bank 10", [&] { return multiple({{kDev, 0}, {kDev, 10}}); }, ekernelbadparam},
        {"pair device 64", [&] { return multiple({{kDev, 0}, {MAX_DEVICES, 0}}); }, ekernelbadparam},
        {"pair on a closed device", [&] { return multiple({{kDev, 0}, {kClosed, 0}}); }, ekerneldevicenotopen},
        {"count, device 64", [&] { return Vhl_Get_Interrupt_Count(MAX_DEVICES, &count); }, ekernelbadparam},
        {"count, NULL", [] { return Vhl_Get_Interrupt_Count(kDev, nullptr); }, ekernelbadpointer},
        {"count, closed", [&] { return Vhl_Get_Interrupt_Count(kClosed, &count); }, ekernelbadparam},
        {"channel 10", [&] { return Vhl_Get_Channel_Interrupt_Count(kDev, 10, &count); }, ekernelbadparam},
        {"channel, NULL", [] { return Vhl_Get_Channel_Interrupt_Count(kDev, 1, nullptr); }, ekernelbadpointer},
        {"channel, closed", [&] { return Vhl_Get_Channel_Interrupt_Count(kClosed, 1, &count); }, ekernelbadparam},
        {"IRQ, closed", [&] { return Get_IRQ_Number(kClosed, &irq); }, ekernelbadparam},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.call()) << c.name;
    EXPECT_TRUE(sim->Log().empty()) << "no request reached the driver";
}

TEST_F(WAITS, DriverFailures) {
    DWORD count = 0;
    DWORD bits = 0xDEAD;
    int irq = 0;
    struct Case {
        const char* name;
        SimCall call;
        // 0 for the poll, which is no ioctl and so has no request code.
        unsigned long request;
        std::function<int()> run;
        int result;
    } cases[] = {
        {"poll", SimCall::Poll, 0, [] { return Vhl_Wait_For_Interrupt_Timeout(kDev, 10); }, ekernelwaitfailed},
        {"timed wait's request", SimCall::Ioctl, VHL_IOCTL_WAIT_FOR_INTERRUPT,
         [] { return Vhl_Wait_For_Interrupt_Timeout(kDev, 10); }, egeteventhand1},
        {"device wait", SimCall::Ioctl, VHL_IOCTL_WAIT_FOR_INTERRUPT, [] { return Vhl_Wait_For_Interrupt(kDev); },
         egeteventhand1},
        {"bank wait", SimCall::Ioctl, VHL_IOCTL_WAIT_FOR_MODULE_INTERRUPT,
         [] { return Vhl_Wait_For_Module_Interrupt(kDev, 1, 10); }, ekernelwaitinterrupt},
        {"multiple wait", SimCall::Ioctl, VHL_IOCTL_MULTIPLE_WAIT, [&] { return MultipleWaitOnBank1(10, &bits); },
         ekernelwaitinterrupt},
        {"count", SimCall::Ioctl, VHL_IOCTL_GET_INTERRUPT_COUNT, [&] { return Vhl_Get_Interrupt_Count(kDev, &count); },
         egetintcount},
        {"channel count", SimCall::Ioctl, VHL_IOCTL_GET_CHANNEL_INTERRUPT_COUNT,
         [&] { return Vhl_Get_Channel_Interrupt_Count(kDev, 1, &count); }, egetchintcount},
        {"IRQ", SimCall::Ioctl, VHL_IOCTL_GET_IRQ_NUMBER, [&] { return Get_IRQ_Number(kDev, &irq); }, egetirq},
    };
    // Starting at EINTR also shows that an interrupted poll is reported and not retried. Each case
    // then gets its own number, so an error saved by an earlier case cannot pass for the current
    // one.
    int err = EINTR;
    for (const Case& c : cases) {
        sim->RaiseInterrupt(kDev, 1);  // a failure, not a wait, ends each call
        sim->InjectError(kDev, c.call, err, c.request);
        EXPECT_EQ(c.result, c.run()) << c.name;
        DWORD saved = 0;
        EXPECT_EQ(0, Vhl_Get_Last_Kernel_Error(kDev, &saved));
        EXPECT_EQ(static_cast<DWORD>(err), saved) << c.name;
        // Error 0 takes the injection back. "timed wait's request" and "device wait" fail the same
        // ioctl, so a leftover would blur which case caused what.
        sim->InjectError(kDev, c.call, 0, c.request);
        ++err;
    }
    EXPECT_EQ(0u, bits) << "a failed multiple wait reports no pairs";
}

}  // namespace
