// Remote interrupt waits and counts end to end: interrupts raised by the box
// emulator over UDP on 127.0.0.1 and behind the stand-in USB bridges, local
// modules on the simulated driver. Built twice: once more with the older
// multiple wait dscpair carries, which reports no time-out and lets local
// pairs show only at the deadline.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "EmulatedBox.h"
#include "FakeBoxChannel.h"
#include "Host2Dpr_Error.h"
#include "SimKernelDriver.h"
#include "TestSupport.h"
#include "deviceio.h"

#if VHL_REMOTE_WAIT_OLD
#define RemoteInterrupts RemoteInterruptsOlderWait
#define NetInterrupts NetInterruptsOlderWait
#define NotificationThread NotificationThreadOlderWait
#define Arinc708Interrupt Arinc708InterruptOlderWait
constexpr int kMultipleTimeOut = 0;
constexpr bool kLocalEndsTheWait = false;
#else
constexpr int kMultipleTimeOut = -1038;
constexpr bool kLocalEndsTheWait = true;
#endif

namespace {

using vhlsim::Channel;
using vhltest::Clock;
using vhltest::ElapsedMs;

// Local device 2 with a module in position 5, which is bank 6.
const char kLocalBoard[] =
    "device 2\nsignature 0x9E00\nboardtype 0xE900\nmodule 5 0x05\n"
    "bank 4 0xF0020000 512\nbank 6 0xF0030000 0x10000\n";

class RemoteInterrupts : public EmulatedBox {
protected:
    static constexpr int kSlot = 100;       // module 0: type 5, request offset 0x7012
    static constexpr int kQuietSlot = 103;  // module 3: never raised here
    static constexpr int kLocalSlot = 10;
    static constexpr unsigned kRequest = 0x7012;

    void SetUp() override {
        EmulatedBox::SetUp();
        ASSERT_EQ(b2drmInitRemoteAccessToDevice(kDevice, 0, kSlot), 0);
        ASSERT_EQ(b2drmInitRemoteAccessToDevice(kDevice, 3, kQuietSlot), 0);
        box->log().clear();
    }
    void TearDown() override {
        b2drmReleaseRemoteAccessToDevice(kDevice, 0, kSlot);
        b2drmReleaseRemoteAccessToDevice(kDevice, 3, kQuietSlot);
        if (driver != nullptr) {
            CloseKernelDevice(2);
            vhlsim::SimKernelDriver::Uninstall();
        }
        EmulatedBox::TearDown();
    }

    // Module 5 of local device 2 registered in kLocalSlot.
    void StartLocalBoard() {
        driver = &vhlsim::SimKernelDriver::Install(vhlsim::ParseSimDescription(kLocalBoard));
        ASSERT_EQ(OpenKernelDevice(2), 0);
        ASSERT_EQ(b2drmInitNonRemoteAccessToDevice(2, 5, kLocalSlot), 0);
    }

    // Interrupt messages the box sent since the log was last cleared.
    size_t InterruptMessagesSent() const {
        size_t n = 0;
        for (const vhlsim::LogEntry& e : box->log().entries()) {
            const auto h = vhlsim::wire::decodeHeader(e.bytes.data(), e.bytes.size());
            if (e.direction == vhlsim::Direction::Out && h && h->has(vhlsim::wire::kInterrupt)) ++n;
        }
        return n;
    }

    // Every arm and stop sent before this call has reached the box when it
    // returns: they all travel one way to the box.
    void SyncInterruptPort() {
        const size_t arms = InterruptByteWrites(3, kRequest, 1);
        b2drmWaitForModuleInterrupt(kQuietSlot, 0);
        ASSERT_TRUE(WaitForArm(3, kRequest, arms + 1));
    }

    // Runs `raise` once module 0 is armed: the wait is under way.
    std::thread WhenArmed(std::function<void()> raise) {
        return std::thread([this, raise] {
            if (WaitForArm(0, kRequest)) raise();
        });
    }
    void RaiseRemote() { box->raiseInterrupt(0); }

    vhlsim::SimKernelDriver* driver = nullptr;
};

// Thirty slots on one USB connection would wait one after another.
using NetInterrupts = RemoteInterrupts;

}  // namespace

INSTANTIATE_TEST_SUITE_P(Links, RemoteInterrupts, vhltest::kEveryLink, vhltest::LinkTestName);
INSTANTIATE_TEST_SUITE_P(Links, NetInterrupts, ::testing::Values(vhltest::Link::Net), vhltest::LinkTestName);

TEST_P(RemoteInterrupts, SingleWaitEndsWithTheBoxsInterrupt) {
    std::thread raiser = WhenArmed([this] { RaiseRemote(); });
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(b2drmWaitForModuleInterrupt(kSlot, 5000), 0);
    EXPECT_LT(ElapsedMs(start), 2500);
    raiser.join();
    EXPECT_EQ(remoteDevices[kSlot].lastInterruptDataByte, -1);  // only type 7 keeps it
}

TEST_P(RemoteInterrupts, WaitsInWholeSlicesUntilTheTimeOutHasPassed) {
    Clock::time_point start = Clock::now();
    EXPECT_EQ(b2drmWaitForModuleInterrupt(kSlot, 0), -1038);
    EXPECT_GE(ElapsedMs(start), 45);
    SyncInterruptPort();
    EXPECT_EQ(InterruptByteWrites(0, kRequest, 1), 1u);

    box->log().clear();
    start = Clock::now();
    EXPECT_EQ(b2drmWaitForModuleInterrupt(kSlot, 120), -1038);
    EXPECT_GE(ElapsedMs(start), 120);
    SyncInterruptPort();
    // Re-armed for every slice; a slice may run past its 50 ms on a busy machine.
    EXPECT_GE(InterruptByteWrites(0, kRequest, 1), 2u);
}

TEST_P(RemoteInterrupts, StopDisarmsTheBox) {
    EXPECT_EQ(b2drmWaitForModuleInterrupt(kSlot, 0), -1038);  // leaves the module armed
    EXPECT_EQ(b2drmStopInterruptWait(kSlot), 0);
    SyncInterruptPort();
    const std::vector<Request> sent = Received(InterruptRequests());
    ASSERT_GE(sent.size(), 2u);
    // A byte write of module 0, with the interrupt flag where the channel is in interrupt state.
    EXPECT_EQ(sent[1].header.cmd & 0x1FF, mLink == Link::Usb3 ? 0x08 : 0x28);
    EXPECT_EQ(sent[1].header.offset, kRequest);
    EXPECT_EQ(sent[1].body, std::vector<uint8_t>{0});

    box->log().clear();
    box->raiseInterrupt(0);
    EXPECT_EQ(InterruptMessagesSent(), 0u);
}

// Arming would write byte 1 over byte 0 of a module that cannot interrupt.
TEST_P(RemoteInterrupts, ModuleWithoutRequestOffsetIsNeitherArmedNorStopped) {
    box->writeMemory(2, 0, {0xAA});
    ASSERT_EQ(b2drmInitRemoteAccessToDevice(kDevice, 2, 102), 0);
    ASSERT_EQ(remoteDevices[102].moduleType, 1);
    box->log().clear();
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(b2drmWaitForModuleInterrupt(102, 60), -1038);
    EXPECT_GE(ElapsedMs(start), 60);
    EXPECT_EQ(b2drmStopInterruptWait(102), 0);
    b2drmReleaseRemoteAccessToDevice(kDevice, 2, 102);
    SyncInterruptPort();
    for (const Request& r : Received(InterruptRequests())) EXPECT_NE(r.header.module(), 2u);
    EXPECT_EQ(box->readMemory(2, 0, 1)[0], 0xAA);
}

TEST_P(RemoteInterrupts, CounterIsReadLittleEndianFromTheBox) {
    StartAlwaysOnLog();
    box->writeMemory(0, 0x7013, {0x04, 0x03, 0x02, 0x01});
    unsigned count = 0;
    EXPECT_EQ(b2drmGetModuleInterruptCount(kSlot, &count), 0);
    EXPECT_EQ(count, 0x01020304u);
    box->raiseInterrupt(0);
    EXPECT_EQ(b2drmGetModuleInterruptCount(kSlot, &count), 0);
    EXPECT_EQ(count, 0x01020305u);
    EXPECT_TRUE(EndsWith(LogLines().back(),
                         "): b2drm: b2drmGetModuleInterruptCount success: 16909061 Interrupts received!"))
        << LogLines().back();

    // A box that does not answer: the data channel's error.
    link->failReplies();
    const int result = b2drmGetModuleInterruptCount(kSlot, &count);
    EXPECT_LT(result, 0);
    EXPECT_EQ(result, remoteDevices[kSlot].pHostToDeviceRawMemory->GetLastError());
    EXPECT_TRUE(EndsWith(LogLines().back(), "): b2drm: b2drmGetModuleInterruptCount error: errorNum=" +
                                                std::to_string(result) + " " + Print_Error_RIMO(result)))
        << LogLines().back();
    link->restoreReplies();
}

TEST_P(RemoteInterrupts, RefusedSlotsAndHandles) {
    unsigned count = 7;
    for (int slot : {-1, -2, NUM_REMOTE_DEVICES}) {
        EXPECT_EQ(b2drmWaitForModuleInterrupt(slot, 0), -3240) << slot;
        EXPECT_EQ(b2drmStopInterruptWait(slot), -3240) << slot;
        EXPECT_EQ(b2drmGetModuleInterruptCount(slot, &count), -3240) << slot;
    }
    EXPECT_EQ(b2drmGetModuleInterruptCount(200, &count), -33);  // a free slot has no module
    EXPECT_EQ(count, 7u);

    // Every handle is checked before any thread starts.
    int handles[] = {kSlot, NUM_REMOTE_DEVICES};
    unsigned long bits = 0xFF;
    EXPECT_EQ(b2drmWait_For_Multiple_Interrupts_Qz(2, handles, 1000, &bits), -3240);
    SyncInterruptPort();
    EXPECT_EQ(InterruptByteWrites(0, kRequest, 1), 0u);
}

TEST_P(RemoteInterrupts, MixedWaitSetsTheBitOfThePositionThatInterrupted) {
    StartLocalBoard();
    int handles[] = {kSlot, kLocalSlot};
    struct Case {
        const char* what;
        bool remote;
        unsigned long bits;
    } const cases[] = {{"local module", false, 0x2}, {"remote module", true, 0x1}};
    for (const Case& c : cases) {
        box->log().clear();
        unsigned long bits = 0xF0F0F0F0;  // an earlier call's bits are overwritten
        std::thread raiser = WhenArmed([&] {
            if (c.remote)
                RaiseRemote();
            else
                driver->RaiseInterrupt(2, 6);
        });
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(b2drmWait_For_Multiple_Interrupts_Qz(2, handles, 1500, &bits), 0) << c.what;
        const long took = ElapsedMs(start);
        raiser.join();
        EXPECT_EQ(bits, c.bits) << c.what;
        // The older wait looks only at remote slots until its deadline.
        if (c.remote || kLocalEndsTheWait)
            EXPECT_LT(took, 1400) << c.what;
        else
            EXPECT_GE(took, 1500) << c.what;
    }
}

// The local kernel wait must not hold the call after a remote slot answered.
TEST_P(RemoteInterrupts, RemoteInterruptEndsAMixedWaitWithoutWaitingOutTheLocalTimeOut) {
    StartLocalBoard();
    int handles[] = {kSlot, kLocalSlot};
    unsigned long bits = 0;
    std::thread raiser = WhenArmed([&] { RaiseRemote(); });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(b2drmWait_For_Multiple_Interrupts_Qz(2, handles, 20000, &bits), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    raiser.join();
    EXPECT_EQ(bits, 0x1ul);
    EXPECT_LT(took, std::chrono::seconds(3));
}

TEST_P(RemoteInterrupts, PositionAbove31SharesTheBitOfItsPositionModulo32) {
    std::vector<int> handles(34, kQuietSlot);  // one slot named 33 times
    handles[33] = kSlot;
    unsigned long bits = 0;
    std::thread raiser = WhenArmed([this] { RaiseRemote(); });
    EXPECT_EQ(b2drmWait_For_Multiple_Interrupts_Qz(34, handles.data(), 3000, &bits), 0);
    raiser.join();
    EXPECT_EQ(bits, 0x2ul);
    // The slot named many times had one thread, and it has ended with the call.
    EXPECT_FALSE(remoteDevices[kQuietSlot].intThreadParams.running);
    EXPECT_FALSE(remoteDevices[kSlot].intThreadParams.running);
}

TEST_P(RemoteInterrupts, MixedWaitTimesOut) {
    StartLocalBoard();
    int handles[] = {kSlot, kLocalSlot};
    unsigned long bits = 0xFF;
    Clock::time_point start = Clock::now();
    EXPECT_EQ(b2drmWait_For_Multiple_Interrupts_Qz(2, handles, 300, &bits), kMultipleTimeOut);
    EXPECT_GE(ElapsedMs(start), 300);
    EXPECT_LT(ElapsedMs(start), 1500);
    EXPECT_EQ(bits, 0ul);

    // Without handles the call waits out the time-out.
    start = Clock::now();
    EXPECT_EQ(b2drmWait_For_Multiple_Interrupts_Qz(0, nullptr, 100, &bits), kMultipleTimeOut);
    EXPECT_GE(ElapsedMs(start), 100);
}

// The caller is still starting threads when the first one signals: its
// interrupt message was already queued, and thirty more threads follow it.
TEST_P(NetInterrupts, InterruptBeforeTheCallerBlocksEndsTheWaitAtOnce) {
    std::vector<int> handles = {kSlot};
    for (int slot = 110; slot < 140; ++slot) {
        ASSERT_EQ(b2drmInitRemoteAccessToDevice(kDevice, 3, slot), 0);
        handles.push_back(slot);
    }
    box->log().clear();
    EXPECT_EQ(b2drmWaitForModuleInterrupt(kSlot, 0), -1038);  // leaves the module armed
    ASSERT_TRUE(WaitForArm(0, kRequest));
    box->raiseInterrupt(0);
    ASSERT_EQ(InterruptMessagesSent(), 1u);

    unsigned long bits = 0;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(b2drmWait_For_Multiple_Interrupts_Qz(static_cast<int>(handles.size()), handles.data(),
                                                   3000, &bits),
              0);
    EXPECT_LT(ElapsedMs(start), 1000);
    EXPECT_EQ(bits, 0x1ul);
    for (int slot = 110; slot < 140; ++slot) b2drmReleaseRemoteAccessToDevice(kDevice, 3, slot);
}

namespace {

// Hands on an interrupt with the data byte 0x5A, as the USB 3 channel does.
class ByteDeliveringChannel : public FakeBoxChannel {
public:
    void mWait_For_Module_Interrupt(WORD, unsigned, unsigned, int* pErrReturn) override {
        *pErrReturn = 0x5A;
    }
};

// A box whose interrupt waits fail at once (a transport error).
class FailingWaitChannel : public FakeBoxChannel {
public:
    std::atomic<int> waits{0};
    void mWait_For_Module_Interrupt(WORD, unsigned, unsigned, int* pErrReturn) override {
        ++waits;
        *pErrReturn = eWriteSocketError;
    }
};

}  // namespace

TEST(NotificationThread, FailingWaitsDoNotSpin) {
    FailingWaitChannel channel;
    InstallRemoteSlot(121, 5, 1, &channel, 5);
    int handles[] = {121};
    unsigned long bits = 0;
    EXPECT_EQ(b2drmWait_For_Multiple_Interrupts_Qz(1, handles, 500, &bits), kMultipleTimeOut);
    EXPECT_EQ(bits, 0ul);
    // One retry per 50 ms slice, not thousands.
    EXPECT_GE(channel.waits.load(), 2);
    EXPECT_LE(channel.waits.load(), 20);
    remoteDevicesInit.InitRDevInstanceEntry(121);
}

TEST(Arinc708Interrupt, WaitKeepsTheDataByteForTheStatusReads) {
    ByteDeliveringChannel channel;
    InstallRemoteSlot(120, 5, 1, &channel, 7);
    EXPECT_EQ(b2drmWaitForModuleInterrupt(120, 0), 0);
    EXPECT_EQ(remoteDevices[120].lastInterruptDataByte, 0x5A);
    EXPECT_EQ(b2drmReadWordFromDpr(0x0A, "status", 120), 0xA);
    EXPECT_TRUE(channel.requests.empty());
    remoteDevicesInit.InitRDevInstanceEntry(120);
}
