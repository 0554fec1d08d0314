// The firmware model of the discrete block of 429 boards on a bare block:
// its reset handshake, the triggers and pending bits, and its interrupt.
#include "firmware/Dio429Model.h"

#include "ModuleMap.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <stdexcept>

namespace {

using namespace img::dio;

class DioModelTest : public ::testing::Test {
protected:
    uint16_t W(uint32_t offset) const { return static_cast<uint16_t>(block[offset] | block[offset + 1] << 8); }
    void SetW(uint32_t offset, uint16_t value) {
        block[offset] = static_cast<uint8_t>(value);
        block[offset + 1] = static_cast<uint8_t>(value >> 8);
    }

    // 0x20 bytes is the shortest block the model accepts. It stands before the model, whose
    // initializer takes its address.
    std::array<uint8_t, 0x20> block{};
    vhlsim::Dio429Model model{block.data(), block.size()};
    unsigned raised = 0;
};

TEST(DioModel, RefusesABlockShorterThanItsRegisters) {
    std::array<uint8_t, 0x1F> shortBlock{};
    EXPECT_THROW(vhlsim::Dio429Model(shortBlock.data(), shortBlock.size()), std::invalid_argument);
}

// Each register is first set to something other than its value after a reset, so a register the
// model forgot would show. The identity is wiped for the same reason.
TEST_F(DioModelTest, ResetStopsTheBlockAndAnswersInTheThreshold) {
    EXPECT_EQ(W(kHwid), 29);
    SetW(kStart, 1);
    SetW(kMask, 0xF);
    SetW(kValue, 0x3);
    SetW(kDest, 1);
    SetW(kOutput, 0);
    SetW(kThreshold, 0);
    SetW(kReset, 1);
    SetW(kHwid, 0);
    model.step();
    EXPECT_EQ(model.resetsCompleted(), 1u);
    const struct {
        uint32_t offset;
        uint16_t value;
    } after[] = {{kReset, 0}, {kThreshold, 1}, {kStart, 0}, {kMask, 0}, {kValue, 0}, {kDest, 0}, {kHwid, 29}};
    for (const auto& a : after) EXPECT_EQ(W(a.offset), a.value) << std::hex << a.offset;
    // The reset drives the four outputs high again, also output 0, which was written as 0 above.
    EXPECT_EQ(model.outputs(), 0xF);
}

TEST_F(DioModelTest, InputsEnteringTheirLevelTriggerWhileRunning) {
    model.raiseInterrupt = [this] { ++raised; };
    SetW(kMask, 0x3);   // inputs 0 and 1 trigger
    SetW(kValue, 0x2);  // input 0 on level 0, input 1 on level 1
    SetW(kDest, 1);
    // Input 1 reaches its trigger level while the block is stopped. That passage is lost, so the
    // first step below has to take the input away from its level before it can enter it again.
    model.setInput(1, true);
    EXPECT_EQ(model.pending(), 0) << "stopped: no trigger";
    SetW(kStart, 1);

    // The steps build on each other: pending bits stay set, so the last one adds bit 0 to bit 1
    // and gives 0x3. Moving to the level triggers; leaving it does not.
    struct Step {
        const char* what;
        unsigned input;
        bool level;
        uint16_t pending;
        unsigned raised;
    } const steps[] = {
        {"input 1 leaves its level", 1, false, 0x0, 0},
        {"input 1 enters level 1", 1, true, 0x2, 1},
        {"input 2 has no mask bit", 2, true, 0x2, 1},
        {"input 0 rises, away from its level", 0, true, 0x2, 1},
        {"input 0 falls to level 0", 0, false, 0x3, 2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        model.setInput(s.input, s.level);
        EXPECT_EQ(model.pending(), s.pending);
        EXPECT_EQ(W(kPending), s.pending);
        EXPECT_EQ(raised, s.raised);
    }
    EXPECT_EQ(W(kInput), 0x6);

    // A 1 clears its pending bit: 0x3 without 0x2 leaves 0x1. The model acts on the request in
    // step() and then zeroes the register.
    SetW(kResetPending, 0x2);
    model.step();
    EXPECT_EQ(model.pending(), 0x1);
    EXPECT_EQ(W(kResetPending), 0);

    // Destination none: pending bits without an interrupt.
    SetW(kDest, 0);
    // Down and up again, because a trigger needs the passage to the level. The bit returns, while
    // both interrupt counters stay at 2.
    model.setInput(1, false);
    model.setInput(1, true);
    EXPECT_EQ(model.pending(), 0x3);
    EXPECT_EQ(raised, 2u);
    EXPECT_EQ(model.interrupts(), 2u);
}

}  // namespace
