// The older state of the carrier units that dscpair carries, on the
// simulated driver: the kernel-device unit's 32 devices and 9 banks, its
// timed device wait that blocks without end and its last-error query by
// result, and the board services' shorter module record and older board check.
#include "deviceio.h"
#include "tarn_errors.h"
#include "vhltarn.h"

#include "SimKernelDriver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

using vhlsim::SimCall;
using vhlsim::SimKernelDriver;
using Clock = std::chrono::steady_clock;

// Device 31 is the highest the older unit knows; device 5 has no node.
const char kBoards[] = R"(
device 1
signature 0x9E00
boardtype 0xE400
module 0 0x0D
bank 0 0xF0000000 0x1000
bank 4 0xF0020000 512
bank 8 0xF0030000 0x1000

device 31
signature 0x9E00
boardtype 0xE400
bank 0 0xE0000000 0x1000
bank 4 0xE0020000 512
)";

class CarrierDscpairState : public ::testing::Test {
protected:
    void SetUp() override { driver = &SimKernelDriver::Install(vhlsim::ParseSimDescription(kBoards)); }
    void TearDown() override {
        while (CloseKernelDevice(1) == 0) {
        }
        while (CloseKernelDevice(31) == 0) {
        }
        SimKernelDriver::Uninstall();
    }
    SimKernelDriver* driver = nullptr;
};

}  // namespace

TEST_F(CarrierDscpairState, KnowsThirtyTwoDevicesAndNineBanks) {
    EXPECT_EQ(OpenKernelDevice(31), 0);
    EXPECT_EQ(OpenKernelDevice(32), ekernelbadparam);
    ASSERT_EQ(OpenKernelDevice(1), 0);
    void* p = nullptr;
    EXPECT_EQ(MapMemory(1, &p, 8), 0);
    EXPECT_EQ(MapMemory(1, &p, 9), ekernelbadparam);
    DWORD count = 0;
    EXPECT_EQ(Vhl_Get_Channel_Interrupt_Count(1, 9, &count), ekernelbadparam);
    EXPECT_EQ(Vhl_Wait_For_Module_Interrupt(1, 9, 0), ekernelbadparam);
    t_VhlDevModPair pairs[] = {{1, 9}};
    DWORD bits = 0;
    EXPECT_EQ(Vhl_Wait_For_Multiple_Interrupts(1, pairs, 0, &bits), ekernelbadparam);
}

TEST_F(CarrierDscpairState, LastKernelErrorIsTheResult) {
    EXPECT_EQ(OpenKernelDevice(5), eopenkernel);
    EXPECT_EQ(Vhl_Get_Last_Kernel_Error(5), ENOENT);
    EXPECT_EQ(Vhl_Get_Last_Kernel_Error(32), ekernelbadparam);
    EXPECT_EQ(Vhl_Get_Last_Kernel_Error(-1), ekernelbadparam);
}

// The time-out is not handed on: the call blocks until the interrupt.
TEST_F(CarrierDscpairState, TimedDeviceWaitIgnoresItsTimeOut) {
    ASSERT_EQ(OpenKernelDevice(1), 0);
    std::thread raiser([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        driver->RaiseInterrupt(1, 0);
    });
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Vhl_Wait_For_Interrupt_Timeout(1, 20), 0);
    const auto took = Clock::now() - start;
    raiser.join();
    EXPECT_GE(took, std::chrono::milliseconds(350));
    EXPECT_EQ(driver->Count(1, SimCall::Poll), 0u);
    EXPECT_EQ(driver->Count(1, SimCall::Ioctl, VHL_IOCTL_WAIT_FOR_INTERRUPT), 1u);
}

TEST_F(CarrierDscpairState, MultipleWaitSpeaksTheOlderDriverRecord) {
    ASSERT_EQ(OpenKernelDevice(1), 0);
    driver->RaiseInterrupt(1, 8);
    t_VhlDevModPair pairs[] = {{1, 0}, {1, 8}};
    DWORD bits = 0;
    EXPECT_EQ(Vhl_Wait_For_Multiple_Interrupts(2, pairs, 100, &bits), 0);
    EXPECT_EQ(bits, 0x2u);
    EXPECT_EQ(driver->Count(1, SimCall::Ioctl, 0xC1104509u), 1u);
}

// Board types by their high byte (the signature's when the type reads 0).
TEST_F(CarrierDscpairState, OlderBoardCheck) {
    struct Case {
        WORD boardType;
        WORD signature;
        int expected;
    } const cases[] = {
        {0x4012, 0x9E00, 0},       {0x8034, 0x9E00, 0},         {0xAF00, 0x0000, 0},
        {0xE400, 0x9E00, 0},       {0xE8FF, 0x9E00, 0},         {0x0000, 0x4000, 0},
        {0x0000, 0xAF07, 0},       {0xE902, 0x9E00, ekernelnotTarncard},
        {0x9000, 0x9000, ekernelnotTarncard}, {0x0000, 0x9E00, ekernelnotTarncard},
        {0x0000, 0xB000, ekernelnotTarncard},
    };
    for (const Case& c : cases) {
        t_globalRegsTarn regs{};
        regs.boardType = c.boardType;
        regs.boardSigId = c.signature;
        EXPECT_EQ(VerifyTarnSeriesBoard(&regs), c.expected) << std::hex << c.boardType << " " << c.signature;
    }
}

// The record has three words, a 30-character name and 13 reserved words:
// the call writes nothing behind it.
TEST_F(CarrierDscpairState, ModuleInfoFillsTheShorterRecord) {
    struct {
        t_ModuleInfo info;
        unsigned char guard[80];
    } out;
    std::memset(&out, 0xA5, sizeof out);
    ASSERT_EQ(Get_TarnModule_Info(1, 0, &out.info), 0);
    EXPECT_EQ(out.info.moduleType, VHLTARN_MODTYPE_DIO);
    EXPECT_EQ(out.info.numOfBitsAccess, 16);
    EXPECT_NE(std::memchr(out.info.moduleNameStr, '\0', sizeof out.info.moduleNameStr), nullptr);
    EXPECT_GT(std::strlen(out.info.moduleNameStr), 0u);
    for (WORD w : out.info.reserved) EXPECT_EQ(w, 0);
    for (unsigned char b : out.guard) ASSERT_EQ(b, 0xA5);

    std::memset(&out, 0xA5, sizeof out);
    ASSERT_EQ(Get_TarnModule_Info(1, 3, &out.info), 0);
    EXPECT_STREQ(out.info.moduleNameStr, "(no module found)");
    for (unsigned char b : out.guard) ASSERT_EQ(b, 0xA5);
}
