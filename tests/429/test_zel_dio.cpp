// The discrete block of 429 boards: the `_DIO` calls on a simulated block,
// on the block of a local board played by its firmware model, and on the
// discrete module of a Rimo box; and the `_Kov` forwarders.
#include "Zel429Boards.h"
#include "ModuleMap.h"
#include "TestSupport.h"

#include "firmware/Dio429Model.h"
#include "vhldiscr.h"
#include "vhlzel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

namespace {

using namespace img::dio;

// The discrete module's registers that the box paths change.
constexpr uint32_t kDiscrStart = 0x00;
// One enable bit per channel, bit n for channel n.
constexpr uint32_t kDiscrTrigEnable = 0x20;
// One bit per channel again: set for a falling edge, clear for a rising one.
constexpr uint32_t kDiscrTrigOnRiseOrFall = 0x24;
// Four bits per channel, so the low word covers channels 0 to 3, the ones the block uses.
constexpr uint32_t kDiscrConfig = 0x30;

using Call = std::function<int(int)>;
// A call reduced to its handle, with the name kept for the failure message, so one loop can run a
// whole list against any handle.
struct NamedCall {
    const char* name;
    Call call;
};

// Every `_DIO` call with arguments that pass their own checks.
std::vector<NamedCall> DioCalls() {
    // Static, because the lambdas write to these after DioCalls() has returned. The results land
    // in shared variables and are not meant to be checked.
    static usint u;
    static BOOL b;
    return {
        {"Read_All_Input_Discretes_DIO", [](int h) { return Read_All_Input_Discretes_DIO(h, &u); }},
        {"Read_Input_Discrete_DIO", [](int h) { return Read_Input_Discrete_DIO(h, 0, &u); }},
        {"Write_Output_Discrete_DIO", [](int h) { return Write_Output_Discrete_DIO(h, 0, 1); }},
        {"Read_Output_Discrete_DIO", [](int h) { return Read_Output_Discrete_DIO(h, 0, &u); }},
        {"Set_Threshold_DIO", [](int h) { return Set_Threshold_DIO(h, 1); }},
        {"Start_Discrete_DIO", [](int h) { return Start_Discrete_DIO(h); }},
        {"Stop_Discrete_DIO", [](int h) { return Stop_Discrete_DIO(h); }},
        {"Is_Discrete_Started_DIO", [](int h) { return Is_Discrete_Started_DIO(h, &b); }},
        {"Set_Trigger_DIO", [](int h) { return Set_Trigger_DIO(h, 0, 1); }},
        {"Set_Trigger_Mask_DIO", [](int h) { return Set_Trigger_Mask_DIO(h, 1); }},
        {"Set_Trigger_Value_DIO", [](int h) { return Set_Trigger_Value_DIO(h, 1); }},
        {"Set_Trigger_Destination_DIO", [](int h) { return Set_Trigger_Destination_DIO(h, 1); }},
        {"Read_Pending_Register_DIO", [](int h) { return Read_Pending_Register_DIO(h, &u); }},
        {"Read_Pending_DIO", [](int h) { return Read_Pending_DIO(h, 0, &u); }},
        {"Reset_Pending_Register_DIO", [](int h) { return Reset_Pending_Register_DIO(h, 1); }},
        {"Reset_Pending_DIO", [](int h) { return Reset_Pending_DIO(h, 0); }},
        {"Reset_DIO", [](int h) { return Reset_DIO(h); }},
        {"Get_HWid_DIO", [](int h) { return Get_HWid_DIO(h, &u); }},
        {"Peek_DIO", [](int h) { return Peek_DIO(h, 0, &u); }},
    };
}

// Every `_Kov` call, with the same arguments.
std::vector<NamedCall> KovCalls() {
    // Static for the same reason as in DioCalls(): the lambdas outlive this function.
    static usint u;
    return {
        {"Read_Input_Discrete_Kov", [](int h) { return Read_Input_Discrete_Kov(h, 0, &u); }},
        {"Read_All_Input_Discretes_Kov", [](int h) { return Read_All_Input_Discretes_Kov(h, &u); }},
        {"Write_Output_Discrete_Kov", [](int h) { return Write_Output_Discrete_Kov(h, 0, 1); }},
        {"Read_Output_Discrete_Kov", [](int h) { return Read_Output_Discrete_Kov(h, 0, &u); }},
        {"Set_Threshold_Kov", [](int h) { return Set_Threshold_Kov(h, 1); }},
        {"Start_Discrete_Kov", [](int h) { return Start_Discrete_Kov(h); }},
        {"Stop_Discrete_Kov", [](int h) { return Stop_Discrete_Kov(h); }},
        {"Set_Trigger_Kov", [](int h) { return Set_Trigger_Kov(h, 0, 1); }},
        {"Set_Trigger_Mask_Kov", [](int h) { return Set_Trigger_Mask_Kov(h, 1); }},
        {"Set_Trigger_Value_Kov", [](int h) { return Set_Trigger_Value_Kov(h, 1); }},
        {"Set_Trigger_Destination_Kov", [](int h) { return Set_Trigger_Destination_Kov(h, 1); }},
        {"Read_Pending_Kov", [](int h) { return Read_Pending_Kov(h, 0, &u); }},
        {"Read_Pending_Register_Kov", [](int h) { return Read_Pending_Register_Kov(h, &u); }},
        {"Reset_Pending_Kov", [](int h) { return Reset_Pending_Kov(h, 0); }},
        {"Reset_Pending_Register_Kov", [](int h) { return Reset_Pending_Register_Kov(h, 1); }},
        {"Reset_Kov", [](int h) { return Reset_Kov(h); }},
        {"Get_HWid_Kov", [](int h) { return Get_HWid_Kov(h, &u); }},
        {"Peek_Kov", [](int h) { return Peek_Kov(h, 0, &u); }},
    };
}

// How long the block's thread or the box may take to follow a call.
constexpr std::chrono::seconds kSettle(2);

}  // namespace

// A block simulated in host memory (device 0xFFFF): the test reads and
// writes its registers as the board would.
class SimulatedDio : public ::testing::Test {
protected:
    // Takes the register pointer straight from the handle's entry in carddio429, so a test sees
    // the bytes that the calls work on. It is volatile so that each access really goes to memory.
    void SetUp() override {
        handle = Init_Module_DIO(ZEL_SIMULATED_DEVICE);
        ASSERT_GE(handle, 0);
        regs = reinterpret_cast<volatile uint8_t*>(carddio429[handle].vhl_dioreg);
    }
    // Releases the handles that a test opened itself as well, so none are left for the next test.
    void TearDown() override { ReleaseAllZelHandles(); }

    uint16_t Word(uint32_t offset) const { return static_cast<uint16_t>(regs[offset] | regs[offset + 1] << 8); }
    void SetWord(uint32_t offset, uint16_t value) {
        regs[offset] = static_cast<uint8_t>(value);
        regs[offset + 1] = static_cast<uint8_t>(value >> 8);
    }

    int handle = -1;
    volatile uint8_t* regs = nullptr;
};

// No firmware runs behind this block, so request registers such as kReset and kResetPending keep
// what was written and can be compared afterwards. Outputs have one word each, which puts output 2
// at kOutput + 4, and input 3 becomes the mask 1 << 3 = 0x8.
TEST_F(SimulatedDio, EachCallWritesItsRegister) {
    struct Case {
        const char* what;
        Call call;
        uint32_t offset;
        uint16_t expected;
    } const cases[] = {
        {"output 2 driven", [](int h) { return Write_Output_Discrete_DIO(h, 2, 1); }, kOutput + 4, 1},
        {"threshold", [](int h) { return Set_Threshold_DIO(h, 0); }, kThreshold, 0},
        {"start", [](int h) { return Start_Discrete_DIO(h); }, kStart, 1},
        {"stop", [](int h) { return Stop_Discrete_DIO(h); }, kStart, 0},
        {"trigger mask", [](int h) { return Set_Trigger_Mask_DIO(h, 0xA); }, kMask, 0xA},
        {"trigger value", [](int h) { return Set_Trigger_Value_DIO(h, 0x5); }, kValue, 0x5},
        {"trigger destination", [](int h) { return Set_Trigger_Destination_DIO(h, 1); }, kDest, 1},
        {"pending bits cleared", [](int h) { return Reset_Pending_Register_DIO(h, 0x6); }, kResetPending, 0x6},
        {"pending bit of input 3", [](int h) { return Reset_Pending_DIO(h, 3); }, kResetPending, 0x8},
        {"reset", [](int h) { return Reset_DIO(h); }, kReset, 1},
    };
    // Set to 1 beforehand, so that the 0 written by the threshold case is a visible change.
    SetWord(kThreshold, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(handle), 0);
        EXPECT_EQ(Word(c.offset), c.expected);
    }
}

TEST_F(SimulatedDio, ReadsTakeTheirRegisters) {
    SetWord(kInput, 0x9);
    SetWord(kPending, 0x4);
    // More than bit 0 is set, so that the started flag is shown to come out as 1 and not as a copy
    // of the register.
    SetWord(kStart, 0x3);
    SetWord(kOutput + 2, 1);
    // Starts with all bits set, so a call that reported success without storing a result would be
    // caught.
    usint v = 0xFFFF;
    EXPECT_EQ(Read_All_Input_Discretes_DIO(handle, &v), 0);
    EXPECT_EQ(v, 0x9);
    EXPECT_EQ(Read_Input_Discrete_DIO(handle, 3, &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(Read_Input_Discrete_DIO(handle, 1, &v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(Read_Pending_Register_DIO(handle, &v), 0);
    EXPECT_EQ(v, 0x4);
    EXPECT_EQ(Read_Pending_DIO(handle, 2, &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(Read_Output_Discrete_DIO(handle, 1, &v), 0);
    EXPECT_EQ(v, 1);
    BOOL started = 0;
    EXPECT_EQ(Is_Discrete_Started_DIO(handle, &started), 0);
    EXPECT_EQ(started, 1u);
    EXPECT_EQ(Get_HWid_DIO(handle, &v), 0);
    // 29 is 0x1D; its bits 4 to 7 give 1, while the peek at the same register below returns the
    // full 29.
    EXPECT_EQ(v, 1) << "bits 4 to 7 of 29";

    // The host block holds every word a peek may read, the two bytes past
    // the registers zeroed.
    struct Peek {
        usint offset;
        int rc;
        usint value;
    } const peeks[] = {{0x1D, 0, 29}, {0x1C, 0, 29}, {0x03, 0, 0}, {0x1E, 0, 0}, {0x1F, 0, 0}, {0x20, -2, 0xBEEF}};
    // An odd offset reads the word it falls in: 0x1D gives the same 29 as 0x1C, and 0x1F the word
    // at 0x1E. Offset 0x20 is refused with -2, and the caller's variable keeps its 0xBEEF.
    for (const Peek& p : peeks) {
        SCOPED_TRACE(p.offset);
        usint value = 0xBEEF;
        EXPECT_EQ(Peek_DIO(handle, p.offset, &value), p.rc);
        EXPECT_EQ(value, p.value);
    }
}

// Input 2 is bit 0x4. Code 0 sets its mask bit and clears its value bit, code 1 sets both, code 2
// clears both. Mask bit 0 belongs to input 0 and has to survive each case. The cases run on the
// same registers, so the last one starts from 0x5 and 0x4.
TEST_F(SimulatedDio, TriggerOfOneInputChangesItsBitsOnly) {
    SetWord(kMask, 0x1);
    SetWord(kValue, 0x4);
    struct Case {
        int code;
        uint16_t mask, value;
    } const cases[] = {{0, 0x5, 0x0}, {1, 0x5, 0x4}, {2, 0x1, 0x0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Set_Trigger_DIO(handle, 2, c.code), 0);
        EXPECT_EQ(Word(kMask), c.mask);
        EXPECT_EQ(Word(kValue), c.value);
    }
}

// A bad channel gives -500 and a bad value -2. Where both are wrong, as with output 4 and value 2,
// the channel is reported, which fixes the order of the two checks.
TEST_F(SimulatedDio, ChannelThenValueRefusals) {
    usint v = 0;
    struct Case {
        const char* what;
        Call call;
        int rc;
    } const cases[] = {
        {"input 4", [&](int h) { return Read_Input_Discrete_DIO(h, 4, &v); }, -500},
        {"output 4 before its bad value", [](int h) { return Write_Output_Discrete_DIO(h, 4, 2); }, -500},
        {"output 4 read", [&](int h) { return Read_Output_Discrete_DIO(h, 4, &v); }, -500},
        {"trigger of input 4", [](int h) { return Set_Trigger_DIO(h, 4, 7); }, -500},
        {"pending of input 4", [&](int h) { return Read_Pending_DIO(h, 4, &v); }, -500},
        {"pending reset of input 4", [](int h) { return Reset_Pending_DIO(h, 4); }, -500},
        {"output value 2", [](int h) { return Write_Output_Discrete_DIO(h, 0, 2); }, -2},
        {"threshold 2", [](int h) { return Set_Threshold_DIO(h, 2); }, -2},
        {"trigger code 3", [](int h) { return Set_Trigger_DIO(h, 0, 3); }, -2},
        {"trigger code -1", [](int h) { return Set_Trigger_DIO(h, 0, -1); }, -2},
        {"destination 2", [](int h) { return Set_Trigger_Destination_DIO(h, 2); }, -2},
        {"peek past the registers", [&](int h) { return Peek_DIO(h, 0x20, &v); }, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(handle), c.rc);
    }
    // The refused calls must not have written anything: output 0 and the destination still hold 0.
    EXPECT_EQ(Word(kOutput), 0);
    EXPECT_EQ(Word(kDest), 0);
}

// Out of range, released, and held by a 429 handle: every call refuses the
// handle; the `_Kov` twins tell a closed entry (-501) from a range (-33).
TEST_F(SimulatedDio, EveryCallChecksTheHandleFirst) {
    // Opened while the other handle has not yet been released, so this open cannot take over its
    // number and turn the "released" case into a second 429 handle.
    const int zel = Init_Module_Zel(ZEL_SIMULATED_DEVICE, 0, 1, 0);
    ASSERT_GE(zel, 0);
    const int released = Init_Module_DIO(ZEL_SIMULATED_DEVICE);
    ASSERT_GE(released, 0);
    ASSERT_EQ(Release_Module_DIO(released), 0);
    struct Bad {
        const char* what;
        int handle;
        int dio, kov;
    } const bads[] = {{"-1", -1, -33, -33},
                      {"257", ZEL_MAX_HANDLES, -33, -33},
                      {"released", released, -33, -501},
                      {"a 429 handle", zel, -33, -501}};
    for (const Bad& b : bads) {
        SCOPED_TRACE(b.what);
        // The arguments in both lists are valid ones, so the return code can come only from the
        // handle check.
        for (const NamedCall& c : DioCalls()) EXPECT_EQ(c.call(b.handle), b.dio) << c.name;
        for (const NamedCall& c : KovCalls()) EXPECT_EQ(c.call(b.handle), b.kov) << c.name;
    }
}

// Runs the whole list on one open block and then looks at the registers it left. The order in
// KovCalls() matters here: the destination is set to 1 there, and the later reset call is merely
// recorded, as no firmware answers it.
TEST_F(SimulatedDio, KovCallsForwardToTheirTwins) {
    for (const NamedCall& c : KovCalls()) EXPECT_EQ(c.call(handle), 0) << c.name;
    usint v = 0;
    EXPECT_EQ(Read_Input_Discrete_Kov(handle, 4, &v), -500);
    // The odd offset is passed on unchanged and rounded down by the twin, as in
    // ReadsTakeTheirRegisters.
    EXPECT_EQ(Peek_Kov(handle, 0x1D, &v), 0);
    EXPECT_EQ(v, 29);
    EXPECT_EQ(Set_Trigger_Kov(handle, 1, 1), 0);
    EXPECT_EQ(Word(kMask) & 0x2, 0x2);
    // Destination: bit 1 is refused before the twin sees it.
    EXPECT_EQ(Set_Trigger_Destination_Kov(handle, 2), -2);
    EXPECT_EQ(Set_Trigger_Destination_Kov(handle, 3), -2);
    EXPECT_EQ(Word(kDest), 1) << "left as the call list set it";
    EXPECT_EQ(Set_Trigger_Destination_Kov(handle, 0), 0);
    EXPECT_EQ(Word(kDest), 0);
}

// --- Local board: the block in bank 0, played by its firmware model ---------

class LocalDio : public Zel429Local {
protected:
    // The board with its model is plugged in before the open, because Init_Module_DIO() already
    // resets the block and needs firmware that answers. `block` points into that model and is not
    // owned here.
    void SetUp() override {
        Zel429Local::SetUp();
        vhlsim::Arinc429Identity id;
        id.dioHwid = vhlsim::dio429::kHwid429Board;
        block = Plug(0, id).dio();
        ASSERT_NE(block, nullptr);
        handle = Init_Module_DIO(kDev);
        ASSERT_GE(handle, 0);
    }

    vhlsim::Dio429Model* block = nullptr;
    int handle = -1;
};

TEST_F(LocalDio, CallsDriveTheBlocksFirmware) {
    EXPECT_EQ(block->resetsCompleted(), 1u) << "the open resets the block";
    EXPECT_EQ(Write_Output_Discrete_DIO(handle, 1, 0), 0);
    EXPECT_EQ(Write_Output_Discrete_DIO(handle, 3, 0), 0);
    // Outputs 1 and 3 were written low, 0x2 and 0x8, so 0xF falls to 0x5. The two untouched
    // outputs are high from the reset.
    EXPECT_EQ(block->outputs(), 0x5);

    block->setInput(2, true);
    usint v = 0;
    EXPECT_EQ(Read_All_Input_Discretes_DIO(handle, &v), 0);
    EXPECT_EQ(v, 0x4);

    // Input 1 triggers on level 1 into the interrupt.
    EXPECT_EQ(Set_Trigger_DIO(handle, 1, 1), 0);
    EXPECT_EQ(Set_Trigger_Destination_DIO(handle, 1), 0);
    EXPECT_EQ(Start_Discrete_DIO(handle), 0);
    // The start is taken up by the block's own thread. The input may change only after that, since
    // the model ignores a passage that happens while it is stopped and the trigger would be lost.
    ASSERT_TRUE(vhltest::Eventually([&] { return block->running(); }, kSettle));
    block->setInput(1, true);
    EXPECT_EQ(Read_Pending_DIO(handle, 1, &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(block->interrupts(), 1u);
    EXPECT_EQ(Reset_Pending_DIO(handle, 1), 0);
    EXPECT_TRUE(vhltest::Eventually([&] { return block->pending() == 0; }, kSettle));

    EXPECT_EQ(Reset_DIO(handle), 0);
    // The second reset: the first was the one made by the open.
    EXPECT_TRUE(vhltest::Eventually([&] { return block->resetsCompleted() == 2; }, kSettle));
    EXPECT_EQ(block->outputs(), 0xF);
    // Preset to 1, so the 0 checked below must have been written by the call.
    BOOL started = 1;
    EXPECT_EQ(Is_Discrete_Started_DIO(handle, &started), 0);
    EXPECT_EQ(started, 0u);
}

// --- Rimo box: the box's discrete module serves the block --------------------

// The box's discrete module has every feature, so that a channel can be
// switched off underneath the block.
class BoxDio : public Zel429Box {
protected:
    // Slot 2 of the box is emptied before `discrete` gets its new model, as that assignment
    // destroys any model it held and the box must not keep a pointer to it. The open comes last,
    // so that it finds the new model.
    void SetUp() override {
        Zel429Box::SetUp();
        box->plugModel(2, nullptr);
        discrete = std::make_unique<vhlsim::DiscreteModel>(box->image(2), box->imageSize(2),
                                                           vhlsim::DiscreteIdentity::Full());
        box->plugModel(2, discrete.get());
        handle = Init_Module_DIO(kBox);
        ASSERT_GE(handle, 0);
        // The block on a box works through a handle of the discrete module. The tests keep it to
        // change or close that module without the block knowing.
        discr = carddio429[handle].rimoDiscrHandle;
        ASSERT_GE(discr, 0);
    }

    // Writes get no reply: waits until the box's memory holds the word.
    uint16_t BoxWord(uint32_t offset, uint16_t expected) {
        // The result of the wait is dropped on purpose: after a timeout the caller gets the word
        // as it stands, and its EXPECT_EQ shows the wrong value.
        vhltest::Eventually([&] { return box->readWord(2, offset) == expected; }, kSettle);
        return box->readWord(2, offset);
    }
    // A failed call counts as not running, so EXPECT_TRUE(Running()) also covers the return code.
    bool Running() {
        BOOL started = 0;
        return Is_Discrete_Started_DIO(handle, &started) == 0 && started == 1;
    }

    int handle = -1;
    int discr = -1;
};

TEST_F(BoxDio, OutputsWaitInTheShadowsUntilTheStart) {
    // A reference to the table entry, so the checks below read the current flags rather than a
    // copy from before the start.
    const t_INSTANCE_DIO& d = carddio429[handle];
    EXPECT_EQ(d.outChannelShadowNeedsFlush, 1);
    EXPECT_EQ(Write_Output_Discrete_DIO(handle, 1, 0), 0);
    usint v = 1;
    // The read is answered from the shadow: it gives the 0 just written, although the stopped
    // module does not drive anything yet.
    EXPECT_EQ(Read_Output_Discrete_DIO(handle, 1, &v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(discrete->drivenOutputs() & 0xF, 0u) << "nothing went to the stopped module";

    EXPECT_EQ(Start_Discrete_DIO(handle), 0);
    // The start hands the shadows to the module: output 1 was written low and the others are still
    // at 1, so 0xF without 0x2 gives 0xD.
    EXPECT_TRUE(vhltest::Eventually([&] { return (discrete->drivenOutputs() & 0xF) == 0xD; }, kSettle));
    EXPECT_EQ(d.outChannelShadowNeedsFlush, 0);
    // Running: written through at once.
    EXPECT_EQ(Write_Output_Discrete_DIO(handle, 1, 1), 0);
    EXPECT_TRUE(vhltest::Eventually([&] { return (discrete->drivenOutputs() & 0xF) == 0xF; }, kSettle));

    // A reset puts the shadows back to 1 and marks them for the next start, as after the open.
    EXPECT_EQ(Reset_DIO(handle), 0);
    EXPECT_EQ(d.outChannelShadow[0], 1);
    EXPECT_EQ(d.outChannelShadowNeedsFlush, 1);
}

// The block's own coding stays in the two kept words, value bit set for level 1. The box's edge
// bit follows that value bit: code 0 clears it and code 1 sets it. Channel 2 is used, so the kept
// bit is 0x4.
TEST_F(BoxDio, TriggersBecomeDiscreteTriggersAsTheBoxCodesThem) {
    struct Case {
        int code;
        uint16_t keptMask, keptValue;
        bool enabled, falling;
    } const cases[] = {{0, 0x4, 0x0, true, false}, {1, 0x4, 0x4, true, true}, {2, 0x0, 0x0, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Set_Trigger_DIO(handle, 2, c.code), 0);
        EXPECT_EQ(carddio429[handle].rimoDiscrInTrigMask, c.keptMask);
        EXPECT_EQ(carddio429[handle].rimoDiscrInTrigValue, c.keptValue);
        // Writes get no reply: the box may still be taking them.
        const auto bit = [&](uint32_t offset) { return (box->readWord(2, offset) >> 2) & 1; };
        EXPECT_TRUE(vhltest::Eventually([&] { return bit(kDiscrTrigEnable) == (c.enabled ? 1 : 0); }, kSettle));
        // The edge bit is checked for an enabled trigger only; with the trigger off it has no
        // effect, so `falling` of the last case is not compared.
        if (c.enabled) {
            EXPECT_TRUE(
                vhltest::Eventually([&] { return bit(kDiscrTrigOnRiseOrFall) == (c.falling ? 1 : 0); }, kSettle));
        }
    }

    // Mask and value: all four channels from the kept words, the module
    // running again afterwards.
    EXPECT_EQ(Start_Discrete_DIO(handle), 0);
    // Each of the two calls sets up the four channels from both kept words, so the order does not
    // matter for the result. Mask 0x3 enables channels 0 and 1 and drops any trigger on 2 and 3;
    // value 0x2 sets the edge bit of channel 1.
    EXPECT_EQ(Set_Trigger_Value_DIO(handle, 0x2), 0);
    EXPECT_EQ(Set_Trigger_Mask_DIO(handle, 0x3), 0);
    EXPECT_EQ(BoxWord(kDiscrTrigEnable, 0x3), 0x3);
    EXPECT_TRUE(
        vhltest::Eventually([&] { return (box->readWord(2, kDiscrTrigOnRiseOrFall) & 0x3) == 0x2; }, kSettle));
    EXPECT_TRUE(Running());
}

TEST_F(BoxDio, ThresholdReconfiguresTheFourChannelsAndRestarts) {
    EXPECT_EQ(Start_Discrete_DIO(handle), 0);
    // Each nibble: output (1) plus the threshold code.
    EXPECT_EQ(Set_Threshold_DIO(handle, 0), 0);
    // Threshold 0 adds the code 2 to the output code 1, so each nibble reads 3; threshold 1 adds
    // nothing and leaves 1.
    EXPECT_EQ(BoxWord(kDiscrConfig, 0x3333), 0x3333);
    EXPECT_EQ(Set_Threshold_DIO(handle, 1), 0);
    EXPECT_EQ(BoxWord(kDiscrConfig, 0x1111), 0x1111);
    // The change needs a stop in between, and this shows that the module was started again
    // afterwards.
    EXPECT_TRUE(Running());
    EXPECT_EQ(Stop_Discrete_DIO(handle), 0);
    EXPECT_EQ(Set_Threshold_DIO(handle, 0), 0);
    EXPECT_FALSE(Running()) << "a stopped module stays stopped";
}

TEST_F(BoxDio, ReconfigurationFailuresArePassedOn) {
    // A channel switched off refuses its configuration; the module runs
    // again after the failed change.
    EXPECT_EQ(Start_Discrete_DIO(handle), 0);
    // Goes past the block, straight to the discrete module: channel 2 is switched off there and
    // the module started again, so the block meets a running module with a channel it cannot
    // configure.
    ASSERT_EQ(Stop_Discrete_DISCR(discr), 0);
    ASSERT_EQ(Enable_Discrete_Channel_DISCR(discr, 2, DISABLE), 0);
    ASSERT_EQ(Start_Discrete_DISCR(discr), 0);
    EXPECT_EQ(Set_Threshold_DIO(handle, 0), eChannelDisabled);
    EXPECT_TRUE(Running());

    // The discrete module closed underneath: the run-state read fails first.
    ASSERT_EQ(Release_Module_DISCR(discr), 0);
    const struct {
        const char* what;
        Call call;
    } calls[] = {
        {"threshold", [](int h) { return Set_Threshold_DIO(h, 1); }},
        {"mask", [](int h) { return Set_Trigger_Mask_DIO(h, 1); }},
        {"value", [](int h) { return Set_Trigger_Value_DIO(h, 1); }},
        {"destination", [](int h) { return Set_Trigger_Destination_DIO(h, 1); }},
        {"one trigger", [](int h) { return Set_Trigger_DIO(h, 0, 0); }},
        {"start", [](int h) { return Start_Discrete_DIO(h); }},
        {"output", [](int h) { return Write_Output_Discrete_DIO(h, 0, 1); }},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(handle), ebadhandle);
    }
}

TEST_F(BoxDio, ReadsComeFromTheDiscreteModule) {
    EXPECT_EQ(Start_Discrete_DIO(handle), 0);
    // The channels are outputs that read back their own drive, so the inputs give 0xF only once
    // the flush of the start has arrived.
    ASSERT_TRUE(vhltest::Eventually([&] { return (discrete->drivenOutputs() & 0xF) == 0xF; }, kSettle));
    usint v = 0;
    EXPECT_EQ(Read_All_Input_Discretes_DIO(handle, &v), 0);
    EXPECT_EQ(v, 0xF) << "channels 0 to 3 read their drive";
    EXPECT_EQ(Get_HWid_DIO(handle, &v), 0);
    // On a box the call returns the module's whole revision word, not bits 4 to 7 as on a block of
    // its own.
    EXPECT_EQ(v, vhlsim::DiscreteIdentity::Full().hwrev);
    // The offset counts in the discrete module's registers here, so offset 0 is its start
    // register, which holds 1 while it runs.
    EXPECT_EQ(Peek_DIO(handle, kDiscrStart, &v), 0);
    EXPECT_EQ(v, 1);

    // A rising edge of channel 0 (the block's code 0) leaves its pending
    // bit, which the read hands out and clears.
    EXPECT_EQ(Set_Trigger_DIO(handle, 0, 0), 0);
    // The output is high after the start, so it has to go low first; writing 1 alone would make no
    // edge. The module runs, so both writes go through at once, and the channel's input follows
    // its own output.
    EXPECT_EQ(Write_Output_Discrete_DIO(handle, 0, 0), 0);
    EXPECT_EQ(Write_Output_Discrete_DIO(handle, 0, 1), 0);
    // The read below clears the bit, so it can be made only once and must wait until the edge has
    // reached the module.
    ASSERT_TRUE(vhltest::Eventually([&] { return discrete->pending() & 1; }, kSettle));
    EXPECT_EQ(Read_Pending_DIO(handle, 0, &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_TRUE(vhltest::Eventually([&] { return discrete->pending() == 0; }, kSettle));
}
