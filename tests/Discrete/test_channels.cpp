// Channel configuration, enabling, the square wave, triggers and their
// destination, reading and driving the discretes, pending bits and raw word
// access: on simulated modules for the checks and masks, on an emulated box
// for the exact register writes of each channel layout, and on a simulated
// local board for the bank bound of raw access.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DiscreteBoards.h"
#include "DiscreteTestBox.h"

namespace {

namespace reg = vhlsim::discr;
using vhlsim::DiscreteIdentity;

// Every feature, the IRIG preset included, and 20 channels.
DiscreteIdentity AllFeatures() { return DiscreteIdentity::Featured(0x20, 0x3F); }

// Used for the 20- and 24-channel modules; on this board type the module identity decides which of
// the two the library sees.
constexpr uint16_t kBoxBoard = 0x5508;
// With the same Legacy(0x16) identity that gives 20 channels on kBoxBoard, this board type gives
// 8, so the channel count depends on the board as well as on the module.
constexpr uint16_t kEightChannelBoard = 0x5505;

// ---------------------------------------------------------------------------
// Simulated module

using ChannelsSimulated = SimulatedDiscrete;

// Each configuration word holds four channels, four bits each, lowest channel in the lowest
// nibble. Channel 6 is word 6 / 4 = 1, nibble 6 % 4 = 2, so bits 8 to 11 change from the preset
// 0x1234 and the digits 1, 3 and 4 have to survive each call.
TEST_F(ChannelsSimulated, ConfigurationReplacesOnlyTheChannelsNibble) {
    // Without this flag the square wave calls are refused with -37, as the table of refused calls
    // below shows.
    inst->isWaveformSupported = 1;
    ASSERT_EQ(Reset_DISCR(handle), 0);  // the masks of a simulated module
    Block().config[1] = 0x1234;  // channels 4 to 7

    ASSERT_EQ(Configure_Input_Discrete_DISCR(handle, 6, CONFIG_THRESH_AVIONICS, CONFIG_DEBOUNCE_ENABLE), 0);
    EXPECT_EQ(Block().config[1], 0x1634);
    EXPECT_EQ(Discrete_Designation_DISCR(handle, 6), INDISCRETE);

    // The square wave is bit 3 of the nibble and is switched without touching the rest: 6 | 8 =
    // 0xE, and back to 6 when disabled.
    ASSERT_EQ(Set_Channel_Waveform_DISCR(handle, 6, CONFIG_WAVEFORM_ENABLE), 0);
    EXPECT_EQ(Block().config[1], 0x1E34);
    ASSERT_EQ(Set_Channel_Waveform_DISCR(handle, 6, CONFIG_WAVEFORM_DISABLE), 0);
    EXPECT_EQ(Block().config[1], 0x1634);
    // The plain value 8 is accepted too and has the same effect as the enable constant.
    ASSERT_EQ(Set_Channel_Waveform_DISCR(handle, 6, 8), 0);
    EXPECT_EQ(Block().config[1], 0x1E34);

    // A configuration clears the square wave.
    ASSERT_EQ(Configure_Output_Discrete_DISCR(handle, 6), 0);
    // The output nibble is 1. It replaces the whole 0xE, so the threshold and debounce bits of the
    // earlier input configuration go along with the square wave.
    EXPECT_EQ(Block().config[1], 0x1134);
    EXPECT_EQ(Discrete_Designation_DISCR(handle, 6), OUTDISCRETE);
    // discreteDesigIO keeps one bit per channel, set for an output and clear for an input; it has
    // to follow the nibble written to the block.
    EXPECT_EQ(inst->discreteDesigIO, 1u << 6);
    ASSERT_EQ(Configure_Input_Discrete_DISCR(handle, 6, CONFIG_THRESH_TTL, CONFIG_DEBOUNCE_DISABLE), 0);
    EXPECT_EQ(Block().config[1], 0x1034);
    EXPECT_EQ(inst->discreteDesigIO, 0u);

    // "Started" for the configuration calls is start reading exactly 1.
    Block().start = 3;
    EXPECT_EQ(Configure_Output_Discrete_DISCR(handle, 19), 0);
    // Channel 19 is the last one: word 19 / 4 = 4, nibble 19 % 4 = 3, hence the top digit.
    EXPECT_EQ(Block().config[4], 0x1000);
}

// Every refusal leaves the block and the instance's masks as they were.
TEST_F(ChannelsSimulated, RefusedCallsWriteNothing) {
    // Both flags and the fixed configuration are in place before Reset_DISCR; the designations
    // asserted after it are derived from them.
    inst->isFixedModeSupported = 1;
    inst->isDisabledDiscretesSupported = 1;
    // Channel 0 a fixed input, 1 a fixed output, 2 fixed off, the rest free.
    Block().fixedConfig[0] = 0xFFC9;
    Block().fixedConfig[1] = Block().fixedConfig[2] = 0xFFFF;
    ASSERT_EQ(Reset_DISCR(handle), 0);
    ASSERT_EQ(Discrete_Designation_DISCR(handle, 0), INDISCRETE_FIXED);
    ASSERT_EQ(Discrete_Designation_DISCR(handle, 1), OUTDISCRETE_FIXED);
    ASSERT_EQ(Discrete_Designation_DISCR(handle, 2), OFFDISCRETE_FIXED);
    ASSERT_EQ(Discrete_Designation_DISCR(handle, 3), INDISCRETE);
    // Channel 4 is switched off at run time and so reports OFFDISCRETE, not OFFDISCRETE_FIXED;
    // configuring either kind of switched-off channel gives -508.
    ASSERT_EQ(Enable_Discrete_Channel_DISCR(handle, 4, DISABLE), 0);
    ASSERT_EQ(Discrete_Designation_DISCR(handle, 4), OFFDISCRETE);

    // One refused call: the start register value to put in the block first, the call itself and
    // the exact return code.
    struct Case {
        const char* what;
        WORD start;
        std::function<int()> call;
        int rc;
    };
    const int h = handle;
    // Several rows fix the order of the checks. Channel 99 without square wave support gives -37
    // and not -500; value 5 written to an input gives -503, while the same value on an output
    // gives -2. The mask rows sit just past the limit: bit 20 is the first refused when driving 20
    // channels, but clearing accepts bit 20 and refuses from bit 21.
    const Case cases[] = {
        {"fixed input asked to be an output", 0, [&] { return Configure_Output_Discrete_DISCR(h, 0); }, -509},
        {"fixed output asked to be an input", 0, [&] { return Configure_Input_Discrete_DISCR(h, 1, 0, 0); }, -509},
        {"fixed off", 0, [&] { return Configure_Output_Discrete_DISCR(h, 2); }, -508},
        {"disabled", 0, [&] { return Configure_Output_Discrete_DISCR(h, 4); }, -508},
        {"channel past the module", 0, [&] { return Configure_Output_Discrete_DISCR(h, 20); }, -500},
        {"negative channel", 0, [&] { return Configure_Output_Discrete_DISCR(h, -1); }, -500},
        {"designation 2", 0, [&] { return Configure_Discrete_DISCR(h, 3, 2, 0, 0); }, -2},
        {"threshold 1", 0, [&] { return Configure_Discrete_DISCR(h, 3, 0, 1, 0); }, -2},
        {"debounce 2", 0, [&] { return Configure_Discrete_DISCR(h, 3, 0, 0, 2); }, -2},
        {"configured while running", 1, [&] { return Configure_Output_Discrete_DISCR(h, 3); }, -501},
        {"no square wave, before the channel check", 0, [&] { return Set_Channel_Waveform_DISCR(h, 99, 1); }, -37},
        {"module waveform without square wave", 0, [&] { return Configure_Module_Waveform_DISCR(h, 1, 1, 0); }, -37},
        {"enable flag 2", 0, [&] { return Enable_Discrete_Channel_DISCR(h, 3, 2); }, -2},
        {"enabled while running", 1, [&] { return Enable_Discrete_Channel_DISCR(h, 3, DISABLE); }, -501},
        {"enable channel past the module", 0, [&] { return Enable_Discrete_Channel_DISCR(h, 20, ENABLE); }, -500},
        {"trigger 4", 0, [&] { return Set_Discrete_Trigger_DISCR(h, 3, 4); }, -2},
        {"trigger on channel 20", 0, [&] { return Set_Discrete_Trigger_DISCR(h, 20, TRIG_RISING); }, -500},
        {"destination 4", 0, [&] { return Set_Trigger_Destination_DISCR(h, 4); }, -2},
        {"external trigger not supported", 0, [&] { return Set_Trigger_Destination_DISCR(h, DEST_EXT_TRIG); }, -510},
        {"write while stopped", 0, [&] { return Write_Single_Discrete_DISCR(h, 3, 1); }, -504},
        {"write to an input", 2, [&] { return Write_Single_Discrete_DISCR(h, 3, 5); }, -503},
        {"write all above the drive mask", 2, [&] { return Write_Register_Discretes_DISCR(h, 0x100000); }, -2},
        {"clear above the clear mask", 0, [&] { return Reset_Pending_DISCR(h, 0x200000); }, -2},
        {"poke past the block", 0, [&] { return Poke_DISCR(h, 0xFE, 0x1234); }, -2},
        {"closed handle", 0, [&] { return Configure_Output_Discrete_DISCR(h + 1, 3); }, -33},
        {"handle 257", 0, [&] { return Start_Discrete_DISCR(257); }, -33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the snapshot is taken, so the test's own change does not count as a
        // difference, while a refused call that touched the register would.
        Block().start = c.start;
        unsigned char before[sizeof(t_vhl_discr_reg)];
        // memcpy and memcmp take no volatile pointers, hence the casts. Comparing raw bytes covers
        // the whole block without naming its registers, and nothing but the library changes it
        // between the two looks.
        std::memcpy(before, const_cast<t_vhl_discr_reg*>(inst->vhl_dioreg), sizeof before);
        // A copy by value, because inst points at the live instance that the call could change.
        const t_INSTANCE_DISCR instBefore = *inst;
        EXPECT_EQ(c.call(), c.rc);
        EXPECT_EQ(std::memcmp(before, const_cast<t_vhl_discr_reg*>(inst->vhl_dioreg), sizeof before), 0);
        EXPECT_EQ(inst->discreteDesigIO, instBefore.discreteDesigIO);
        EXPECT_EQ(inst->discreteDesigEnabled, instBefore.discreteDesigEnabled);
        EXPECT_EQ(inst->outputShadowReg[0], instBefore.outputShadowReg[0]);
        EXPECT_EQ(inst->outputShadowReg[1], instBefore.outputShadowReg[1]);
    }
}

// The disable registers hold ten channels per word: channel 4 is bit 4 of word 0, channel 14 is
// bit 4 of word 1. Until the feature flag is set, the call is refused with -507.
TEST_F(ChannelsSimulated, DisablingAChannelSetsItsDisableBit) {
    EXPECT_EQ(Enable_Discrete_Channel_DISCR(handle, 4, DISABLE), -507);
    inst->isDisabledDiscretesSupported = 1;
    ASSERT_EQ(Reset_DISCR(handle), 0);
    ASSERT_EQ(Configure_Output_Discrete_DISCR(handle, 14), 0);
    // A bit set behind the library's back. It must still be there after channel 4 is disabled
    // (0x0011) and enabled again (0x0001), which shows that the word is read, changed and written
    // back.
    Block().discrDisable[0] = 0x0001;

    ASSERT_EQ(Enable_Discrete_Channel_DISCR(handle, 4, DISABLE), 0);
    ASSERT_EQ(Enable_Discrete_Channel_DISCR(handle, 14, DISABLE), 0);
    EXPECT_EQ(Block().discrDisable[0], 0x0011);
    EXPECT_EQ(Block().discrDisable[1], 0x0010);
    EXPECT_EQ(Discrete_Designation_DISCR(handle, 4), OFFDISCRETE);
    EXPECT_EQ(Discrete_Designation_DISCR(handle, 14), OFFDISCRETE);

    ASSERT_EQ(Enable_Discrete_Channel_DISCR(handle, 4, ENABLE), 0);
    ASSERT_EQ(Enable_Discrete_Channel_DISCR(handle, 14, ENABLE), 0);
    EXPECT_EQ(Block().discrDisable[0], 0x0001);
    EXPECT_EQ(Block().discrDisable[1], 0x0000);
    EXPECT_EQ(Discrete_Designation_DISCR(handle, 4), INDISCRETE);
    // The direction outlives the disabling: channel 14 comes back as an output without being
    // configured again.
    EXPECT_EQ(Discrete_Designation_DISCR(handle, 14), OUTDISCRETE);
}

// A single write changes one bit in a shadow copy and sends both words from the shadows, not from
// what the register reads. Channel 2 is bit 2 of word 0 and channel 12 is bit 2 of word 1, so each
// clears 0x0004 from 0xFFFF and leaves 0xFFFB.
TEST_F(ChannelsSimulated, SingleWritesDriveBothWordsFromTheShadows) {
    ASSERT_EQ(Reset_DISCR(handle), 0);  // shadows 0xFFFF
    ASSERT_EQ(Configure_Output_Discrete_DISCR(handle, 2), 0);
    ASSERT_EQ(Configure_Output_Discrete_DISCR(handle, 12), 0);
    Block().start = 2;  // any non-zero value counts as running for the writes

    // On an output the level itself is checked, and 5 is neither 0 nor 1.
    EXPECT_EQ(Write_Single_Discrete_DISCR(handle, 2, 5), -2);
    ASSERT_EQ(Write_Single_Discrete_DISCR(handle, 2, 0), 0);
    EXPECT_EQ(Block().ioValue[0], 0xFFFB);  // the other outputs go high
    EXPECT_EQ(Block().ioValue[1], 0xFFFF);
    ASSERT_EQ(Write_Single_Discrete_DISCR(handle, 12, 0), 0);
    EXPECT_EQ(Block().ioValue[0], 0xFFFB);
    EXPECT_EQ(Block().ioValue[1], 0xFFFB);

    // 0x401 has bits 0 and 10 set, which are bit 0 of each word. The call also replaces the
    // shadows: the next single write adds 0x004 to 0x001 and gives 0x005, where stale shadows
    // would have brought the other high bits back.
    ASSERT_EQ(Write_Register_Discretes_DISCR(handle, 0x401), 0);
    EXPECT_EQ(Block().ioValue[0], 0x001);
    EXPECT_EQ(Block().ioValue[1], 0x001);
    ASSERT_EQ(Write_Single_Discrete_DISCR(handle, 12, 1), 0);
    EXPECT_EQ(Block().ioValue[0], 0x001);
    EXPECT_EQ(Block().ioValue[1], 0x005);
}

TEST_F(ChannelsSimulated, ReadsTakeTheChannelsWordAndBit) {
    Block().ioValue[0] = 0x0005;
    Block().ioValue[1] = 0x0003;
    DWORD all = 0;
    ASSERT_EQ(Read_Register_Discretes_DISCR(handle, &all), 0);
    // The second word starts at channel 10: 0x0005 | 0x0003 << 10 = 0xC05.
    EXPECT_EQ(all, 0xC05u);
    // Channels 9 and 10 lie on either side of the word boundary, and 19 is the last valid channel.
    const std::pair<int, int> levels[] = {{0, 1}, {1, 0}, {2, 1}, {9, 0}, {10, 1}, {11, 1}, {12, 0}, {19, 0}};
    for (const auto& [channel, level] : levels) {
        int value = -1;
        ASSERT_EQ(Read_Single_Discrete_DISCR(handle, channel, &value), 0);
        EXPECT_EQ(value, level) << "channel " << channel;
    }
    int value = -1;
    EXPECT_EQ(Read_Single_Discrete_DISCR(handle, 20, &value), -500);

    // Preset to a value the call would not report, so that the 0 below must come from the call. A
    // start of 0xFFFE is non-zero and still reads as not started, unlike the rule for the writes,
    // where any non-zero value counts as running.
    BOOL started = 7;
    Block().start = 0xFFFE;
    ASSERT_EQ(Is_Discrete_Started_DISCR(handle, &started), 0);
    EXPECT_EQ(started, 0u);
}

// Offsets are in bytes and an odd one is rounded down to its word: 0x1D reaches the revision at
// 0x1C, and 0xFD the last word of the block at 0xFC.
TEST_F(ChannelsSimulated, PeekAndPokeStayInsideTheBlock) {
    Block().hwrev = 0x1234;
    WORD value = 0;
    ASSERT_EQ(Peek_DISCR(handle, 0x1D, &value), 0);
    EXPECT_EQ(value, 0x1234);
    ASSERT_EQ(Poke_DISCR(handle, 0xFD, 0xABCD), 0);
    EXPECT_EQ(Block().hmd_id, 0xABCD);
    // 0xFE is the first offset past the block. A refused peek must also leave the caller's
    // variable alone, hence the 0x5555.
    for (WORD offset : {WORD{0xFE}, WORD{0xFF}, WORD{0x100}, WORD{0xFFFF}}) {
        value = 0x5555;
        EXPECT_EQ(Peek_DISCR(handle, offset, &value), -2) << offset;
        EXPECT_EQ(value, 0x5555);
        EXPECT_EQ(Poke_DISCR(handle, offset, 1), -2) << offset;
    }
}

// ---------------------------------------------------------------------------
// Emulated box

// Where a channel sits in the two-word registers of a layout.
struct Layout {
    const char* what;
    DiscreteIdentity identity;
    uint16_t boardType;
    // The number of channels the library is expected to find, checked against maxDiscretes after
    // opening.
    int channels;
    int channel;
    // Which of the two 16-bit words holds the channel; it is doubled to get the byte offset. The
    // mask is the channel's bit inside that word.
    uint32_t word;
    uint16_t mask;
};

using ChannelsBox = DiscreteBox;

// The split between the words depends on the module. With 20 channels it is at 10, so channel 13
// is bit 3 of word 1; with 24 it is at 12, so channel 23 is bit 11, 0x0800. With 8 channels,
// channel 7 is bit 7 of word 0.
const Layout kLayouts[] = {
    {"20 channels, low word", DiscreteIdentity::Legacy(0x16), kBoxBoard, 20, 3, 0, 0x0008},
    {"20 channels, high word", DiscreteIdentity::Legacy(0x16), kBoxBoard, 20, 13, 1, 0x0008},
    {"24 channels", DiscreteIdentity::TwentyFour(), kBoxBoard, 24, 23, 1, 0x0800},
    {"8 channels", DiscreteIdentity::Legacy(0x16), kEightChannelBoard, 8, 7, 0, 0x0080},
};

TEST_F(ChannelsBox, TriggerWritesOfEveryChannelLayout) {
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(l.what);
        // Open closes the module of the previous round and builds a new box under a new device
        // number, so the rounds share no state.
        ASSERT_GE(Open(l.identity, l.boardType), 0);
        ASSERT_EQ(inst->maxDiscretes, l.channels);
        const uint32_t enable = reg::kTrigEnable + 2 * l.word;
        const uint32_t riseOrFall = reg::kTrigOnRiseOrFall + 2 * l.word;
        const uint32_t change = reg::kTrigOnChange + 2 * l.word;
        // The complement is computed as an int, so it is cut back to 16 bits to match a register
        // value.
        const uint16_t m = l.mask, notM = static_cast<uint16_t>(~l.mask);
        struct Case {
            int trigger;
            uint16_t presetEnable, presetRiseOrFall, presetChange;
            Writes writes;
        };
        // Registers whose bit must be cleared are preset to ones and those whose bit must be set
        // to zeros, so the expected value also proves that the neighbouring bits are kept. The
        // enable bit is written last, once the edge choice is in place. For TRIG_CHANGE the
        // rise-or-fall register does not matter and gets no write; TRIG_OFF touches the enable
        // register alone.
        const Case cases[] = {
            {TRIG_OFF, 0xFFFF, 0xFFFF, 0xFFFF, {{enable, notM}}},
            {TRIG_RISING, 0x0000, 0xFFFF, 0xFFFF, {{change, notM}, {riseOrFall, notM}, {enable, m}}},
            {TRIG_FALLING, 0x0000, 0x0000, 0xFFFF, {{change, notM}, {riseOrFall, m}, {enable, m}}},
            {TRIG_CHANGE, 0x0000, 0x1234, 0x0000, {{change, m}, {enable, m}}},
            {TRIG_CHANGE + 1, 0x0000, 0x0000, 0x0000, {}},
            {-1, 0x0000, 0x0000, 0x0000, {}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.trigger);
            // Both words get the same preset, so a write to the wrong word shows up by its offset.
            // SetReg goes straight to the box's memory and leaves no entry in the log.
            for (uint32_t w = 0; w < 2; ++w) {
                SetReg(reg::kTrigEnable + 2 * w, c.presetEnable);
                SetReg(reg::kTrigOnRiseOrFall + 2 * w, c.presetRiseOrFall);
                SetReg(reg::kTrigOnChange + 2 * w, c.presetChange);
            }
            // Clearing waits for the box first. Writes get no reply, so one still under way could
            // otherwise land in the new log.
            ClearLog();
            // An empty list of writes marks the rows that must be refused.
            EXPECT_EQ(Set_Discrete_Trigger_DISCR(handle, l.channel, c.trigger), c.writes.empty() ? -2 : 0);
            EXPECT_EQ(WritesSeen(), c.writes);
        }
        ClearLog();
        // The channel count is itself the first invalid channel number.
        EXPECT_EQ(Set_Discrete_Trigger_DISCR(handle, l.channels, TRIG_RISING), -500);
        EXPECT_TRUE(WritesSeen().empty());
    }
}

// The 24-channel module has configuration nibbles for its first 20
// channels only; the words after them are the time-tag counter.
TEST_F(ChannelsBox, ConfigurationWordsOfEveryChannelLayout) {
    for (const Layout& l : kLayouts) {
        // Skips the low-word entry of the 20-channel module, which would only repeat the high-word
        // one; 20, 24 and 8 channels remain, one run each.
        if (l.word != 1 && l.channels == 20) continue;  // one run per module
        SCOPED_TRACE(l.what);
        ASSERT_GE(Open(l.identity, l.boardType), 0);
        for (int c = 0; c < l.channels; ++c) {
            ClearLog();
            // Channels 20 to 23 of the 24-channel module can have triggers but no configuration; a
            // write at their computed place would hit the counter.
            if (c >= 20) {
                EXPECT_EQ(Configure_Output_Discrete_DISCR(handle, c), -500) << c;
                EXPECT_TRUE(WritesSeen().empty()) << c;
                continue;
            }
            // The three neighbours must keep their 4. For channel 6 the mask is 0x0F00 and the one
            // expected write is (0x4444 & 0xF0FF) | 0x0100 = 0x4144.
            SetReg(reg::kConfig + 2 * (c / 4), 0x4444);
            ASSERT_EQ(Configure_Output_Discrete_DISCR(handle, c), 0) << c;
            const uint16_t nibble = static_cast<uint16_t>(0xF << (4 * (c % 4)));
            EXPECT_EQ(WritesSeen(), (Writes{{reg::kConfig + 2 * (c / 4),
                                             static_cast<uint16_t>((0x4444 & ~nibble) | (0x1111 & nibble))}}))
                << c;
        }
        ClearLog();
        EXPECT_EQ(Configure_Output_Discrete_DISCR(handle, l.channels), -500);
        EXPECT_TRUE(WritesSeen().empty());
    }
}

// Driving accepts one bit per channel of the revision, and clearing accepts one bit more, which
// goes to the second word.
TEST_F(ChannelsBox, ValueMasksFollowTheRevision) {
    struct Case {
        const char* what;
        bool clear;  // Reset_Pending_DISCR, else Write_Register_Discretes_DISCR
        DWORD value;
        int rc;
        Writes writes;
    };
    struct Module {
        const char* what;
        DiscreteIdentity identity;
        uint16_t boardType;
        std::vector<Case> cases;
    };
    const uint32_t io = reg::kIoValue, clr = reg::kResetPending;
    // With 20 channels, clear bit 20 lands at bit 20 - 10 = 10 of the second word, 0x400. On the
    // 8-channel board the low word still takes ten bits but the high word is the value shifted by
    // 8: 0x3FF gives 0x3FF and 0x3, so bits 8 and 9 appear in both words.
    const Module modules[] = {
        {"20 channels", DiscreteIdentity::Legacy(0x16), kBoxBoard,
         {{"largest drive", false, 0xFFFFF, 0, {{io, 0x3FF}, {io + 2, 0x3FF}}},
          {"drive too wide", false, 0x100000, -2, {}},
          {"clear one past the drive mask", true, 0x100000, 0, {{clr, 0}, {clr + 2, 0x400}}},
          {"largest clear", true, 0x1FFFFF, 0, {{clr, 0x3FF}, {clr + 2, 0x7FF}}},
          {"clear too wide", true, 0x200000, -2, {}}}},
        {"24 channels", DiscreteIdentity::TwentyFour(), kBoxBoard,
         {{"largest drive", false, 0xFFFFFF, 0, {{io, 0xFFF}, {io + 2, 0xFFF}}},
          {"drive too wide", false, 0x1000000, -2, {}},
          {"largest clear", true, 0x1FFFFFF, 0, {{clr, 0xFFF}, {clr + 2, 0x1FFF}}},
          {"clear too wide", true, 0x2000000, -2, {}}}},
        {"8 channels: the masks are the revision's, the split at 8", DiscreteIdentity::Legacy(0x16),
         kEightChannelBoard,
         {{"drive", false, 0x3FF, 0, {{io, 0x3FF}, {io + 2, 0x3}}},
          {"clear", true, 0x1FFFFF, 0, {{clr, 0x3FF}, {clr + 2, 0x1FFF}}}}},
    };
    for (const Module& m : modules) {
        SCOPED_TRACE(m.what);
        ASSERT_GE(Open(m.identity, m.boardType), 0);
        // Driving is refused with -504 while the module is stopped, so it has to run for the rows
        // that expect writes.
        ASSERT_EQ(Start_Discrete_DISCR(handle), 0);
        for (const Case& c : m.cases) {
            SCOPED_TRACE(c.what);
            ClearLog();
            EXPECT_EQ(c.clear ? Reset_Pending_DISCR(handle, c.value) : Write_Register_Discretes_DISCR(handle, c.value),
                      c.rc);
            EXPECT_EQ(WritesSeen(), c.writes);
        }
    }
    // This is the module of the last round, which is still open.
    ASSERT_EQ(Stop_Discrete_DISCR(handle), 0);
    ClearLog();
    EXPECT_EQ(Write_Register_Discretes_DISCR(handle, 1), -504);
    EXPECT_TRUE(WritesSeen().empty());
}

TEST_F(ChannelsBox, ModuleWritesGoInOrder) {
    ASSERT_GE(Open(AllFeatures()), 0);
    // Two different values, so that the write-back after the destination shows each word returning
    // to its own register.
    SetReg(reg::kTrigOnRiseOrFall, 0x1111);
    SetReg(reg::kTrigOnRiseOrFall + 2, 0x2222);
    // The handle of this first module. The calls in the table use it before the module is opened
    // anew below, after which the tests go back to handle.
    const int h = handle;
    struct Case {
        const char* what;
        std::function<int()> call;
        int rc;
        Writes writes;
    };
    // The order of the writes is part of the expectation. A bad clock must be caught before the
    // low and high times go out, so its row expects no write at all.
    const Case cases[] = {
        {"destination, then the edges put back", [&] { return Set_Trigger_Destination_DISCR(h, 3); }, 0,
         {{reg::kTrigDest, 3}, {reg::kTrigOnRiseOrFall, 0x1111}, {reg::kTrigOnRiseOrFall + 2, 0x2222}}},
        {"square wave low, high, clock", [&] { return Configure_Module_Waveform_DISCR(h, 100, 200, 1); }, 0,
         {{reg::kWaveFormLo, 100}, {reg::kWaveFormHi, 200}, {reg::kWaveFormClk, 1}}},
        {"clock 2", [&] { return Configure_Module_Waveform_DISCR(h, 100, 200, 2); }, -2, {}},
        {"start", [&] { return Start_Discrete_DISCR(h); }, 0, {{reg::kStart, 1}}},
        {"stop", [&] { return Stop_Discrete_DISCR(h); }, 0, {{reg::kStart, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearLog();
        EXPECT_EQ(c.call(), c.rc);
        EXPECT_EQ(WritesSeen(), c.writes);
    }

    // A module with a feature register that lacks the external trigger.
    ASSERT_GE(Open(DiscreteIdentity::Featured(0x20, 0x3D)), 0);
    // 0x3D is 0x3F without bit 1, the one difference in features from the module above, which
    // accepted destination 3.
    EXPECT_EQ(Set_Trigger_Destination_DISCR(handle, DEST_EXT_TRIG), -510);
    EXPECT_EQ(Set_Trigger_Destination_DISCR(handle, DEST_INTERRUPT), 0);
    // Without a feature register the external trigger is taken for granted.
    ASSERT_GE(Open(DiscreteIdentity::Legacy(0x16)), 0);
    EXPECT_EQ(Set_Trigger_Destination_DISCR(handle, DEST_INTERRUPT | DEST_EXT_TRIG), 0);
}

// Edges of the module's channels set pending bits by the trigger settings;
// the pending calls report and clear them where the module expects it.
TEST_F(ChannelsBox, TriggersSetPendingBitsThatThePendingCallsClear) {
    ASSERT_GE(Open(DiscreteIdentity::Legacy(0x16)), 0);
    ASSERT_EQ(Set_Discrete_Trigger_DISCR(handle, 3, TRIG_RISING), 0);
    ASSERT_EQ(Set_Discrete_Trigger_DISCR(handle, 12, TRIG_FALLING), 0);
    ASSERT_EQ(Set_Trigger_Destination_DISCR(handle, DEST_INTERRUPT), 0);
    ASSERT_EQ(Start_Discrete_DISCR(handle), 0);
    Sync();  // running before the first edge
    DWORD levels = 0;
    // The model notices a new input level when the module is next accessed, so each change is
    // followed by a read; two changes in a row without one could hide an edge. An ASSERT in here
    // leaves the lambda, not the test.
    const auto drive = [&](unsigned channel, bool level) {
        model->setInput(channel, level);
        ASSERT_EQ(Read_Register_Discretes_DISCR(handle, &levels), 0);  // the module sees the change
    };
    drive(3, true);
    drive(12, true);  // rising: channel 12 waits for falling edges
    drive(12, false);
    drive(5, true);   // no trigger
    // Bits 3 and 5: channel 12 has gone low again. Channel 5 is high but has no trigger, so it is
    // missing from the pending bits 0x1008, which are 3 and 12.
    EXPECT_EQ(levels, 0x28u);
    ASSERT_EQ(model->pending(), 0x1008u);

    BOOL pending = 7;
    ClearLog();
    ASSERT_EQ(Is_Discrete_Pending_DISCR(handle, 4, &pending), 0);
    EXPECT_EQ(pending, 0u);
    // A channel that is not pending is only read; nothing is written for it.
    EXPECT_TRUE(WritesSeen().empty());
    ASSERT_EQ(Is_Discrete_Pending_DISCR(handle, 12, &pending), 0);
    EXPECT_EQ(pending, 1u);
    // The query for channel 12 reads its pending word twice. The query for channel 4 used the
    // first word and does not count here.
    EXPECT_EQ(ReadsOf(reg::kPending + 2), 2u);
    // Channel 12 is bit 12 - 10 = 2 of the second word, and this call writes that bit to the
    // pending register itself.
    EXPECT_EQ(WritesSeen(), (Writes{{reg::kPending + 2, 0x0004}}));

    ClearLog();
    DWORD all = 0;
    ASSERT_EQ(Read_Pending_Register_DISCR(handle, &all), 0);
    EXPECT_EQ(all, 0x1008u);
    // The bits just reported are written back to the reset registers, 0x1008 split at 10 into
    // 0x0008 and 0x0004, and this brings the model's pending bits to 0.
    EXPECT_EQ(WritesSeen(), (Writes{{reg::kResetPending, 0x0008}, {reg::kResetPending + 2, 0x0004}}));
    EXPECT_EQ(model->pending(), 0u);

    // Channel 3 is still high from before and has to fall first, or there would be no new rising
    // edge.
    drive(3, false);
    drive(3, true);
    ASSERT_EQ(model->pending(), 0x8u);
    ClearLog();
    ASSERT_EQ(Reset_Pending_DISCR(handle, 0x8), 0);
    // Both reset words are written even when one of them has nothing to clear.
    EXPECT_EQ(WritesSeen(), (Writes{{reg::kResetPending, 0x0008}, {reg::kResetPending + 2, 0}}));
    EXPECT_EQ(model->pending(), 0u);
}

// Outputs driven through the library reach the module's pins.
TEST_F(ChannelsBox, DrivenOutputsReachTheModule) {
    ASSERT_GE(Open(DiscreteIdentity::TwentyFour()), 0);
    // Configured before the start, since configuration is refused once the module runs.
    ASSERT_EQ(Configure_Output_Discrete_DISCR(handle, 1), 0);
    ASSERT_EQ(Configure_Output_Discrete_DISCR(handle, 14), 0);
    ASSERT_EQ(Start_Discrete_DISCR(handle), 0);
    // Sets all shadows low, so the single write that follows raises channel 14 alone and channel 1
    // stays low.
    ASSERT_EQ(Write_Register_Discretes_DISCR(handle, 0), 0);
    ASSERT_EQ(Write_Single_Discrete_DISCR(handle, 14, 1), 0);
    DWORD levels = 0;
    ASSERT_EQ(Read_Register_Discretes_DISCR(handle, &levels), 0);
    EXPECT_EQ(levels, 1u << 14);
    EXPECT_EQ(model->drivenOutputs(), 1u << 14);
    int level = -1;
    ASSERT_EQ(Read_Single_Discrete_DISCR(handle, 14, &level), 0);
    EXPECT_EQ(level, 1);
}

// A remote module's raw access reaches past the register block: the box
// answers for its memory.
TEST_F(ChannelsBox, PeekAndPokeReachTheBoxModule) {
    ASSERT_GE(Open(DiscreteIdentity::Legacy(0x16)), 0);
    SetReg(0x2000, 0xBEEF);
    WORD value = 0;
    // The odd offset is rounded down to 0x2000, far past the end of the register block that bounds
    // a simulated module.
    ASSERT_EQ(Peek_DISCR(handle, 0x2001, &value), 0);
    EXPECT_EQ(value, 0xBEEF);
    ASSERT_EQ(Peek_DISCR(handle, 0x1D, &value), 0);
    EXPECT_EQ(value, 0x16);
    ASSERT_EQ(Poke_DISCR(handle, 0xFFFF, 0x1234), 0);
    // Opening the module left the log empty and the two peeks are reads, so the poke is the one
    // write. Its odd offset 0xFFFF goes out as 0xFFFE.
    EXPECT_EQ(WritesSeen(), (Writes{{0xFFFE, 0x1234}}));
}

// ---------------------------------------------------------------------------
// Local board: raw access ends at the mapped bank.

using ChannelsLocal = LocalDiscrete;

// The limit here is the length of the bank, neither the register block of a simulated module nor
// the full offset range of a remote one.
TEST_F(ChannelsLocal, PeekAndPokeStayInsideTheBank) {
    const int h = Attach_Module_DISCR(kDev, 0);
    ASSERT_GE(h, 0);
    uint8_t* bank = sim->Bank(kDev, 0);
    // The last word of the bank, low byte first, so it reads as 0x1234.
    bank[kBankLength - 2] = 0x34;
    bank[kBankLength - 1] = 0x12;
    WORD value = 0;
    // The last byte of the bank is still a valid offset, since it is rounded down to the word at
    // kBankLength - 2.
    ASSERT_EQ(Peek_DISCR(h, kBankLength - 1, &value), 0);
    EXPECT_EQ(value, 0x1234);
    ASSERT_EQ(Poke_DISCR(h, kBankLength - 2, 0xCDAB), 0);
    EXPECT_EQ(bank[kBankLength - 2], 0xAB);
    // The first offset past the bank is refused, and so is 0xFFFF, which the box above accepted.
    EXPECT_EQ(Peek_DISCR(h, kBankLength, &value), -2);
    EXPECT_EQ(Poke_DISCR(h, 0xFFFF, 1), -2);
}

}  // namespace
