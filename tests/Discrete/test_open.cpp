// Opening, resetting and releasing discrete modules: simulated modules in
// host memory, local modules on the simulated driver, box modules on the
// emulator; capabilities, channel masks and identification.
#include "DiscreteBoards.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

namespace {

using vhlsim::DiscreteIdentity;
using Clock = std::chrono::steady_clock;

// Device number that opens a simulated module; nothing has to be plugged or emulated for it.
constexpr int kSim = 0xFFFF;

// Fetches the library's own table entry for a handle, not a copy, so tests can both read and alter
// module state through it. The check inside is an EXPECT: a bad handle is reported, but the call
// still returns null, so callers assert the handle before they dereference the result.
t_INSTANCE_DISCR* Instance(int handle) {
    t_INSTANCE_DISCR* p = nullptr;
    EXPECT_EQ(Get_PtrModuleInstance_DISCR(handle, &p), 0);
    return p;
}

}  // namespace

// Opens the same device and module number twice and expects two handles. This differs from local
// and box modules, where a second open hands back the handle already in use.
TEST(SimulatedModule, EveryOpenTakesANewEntryWithTheSimulatedIdentity) {
    const int a = Init_Module_DISCR(kSim, 0);
    const int b = Init_Module_DISCR(kSim, 0);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(a, b);
    for (int h : {a, b}) {
        const t_INSTANCE_DISCR& e = *Instance(h);
        EXPECT_STREQ(e.moduleNameStr, "JmdDiscrete");
        EXPECT_EQ(e.vhlModuleInfo.moduleType, 13);
        EXPECT_EQ(e.vhlModuleInfo.numOfBitsAccsess, 16);
        EXPECT_EQ(e.vhlModuleInfo.moduleFamily, 4);
        EXPECT_EQ(e.intnum, 1);
        EXPECT_EQ(e.remoteDevHandle, -1);
        EXPECT_FALSE(e.isRimo);
        EXPECT_NE(e.vhl_dioreg, nullptr);
        int channels = 0;
        EXPECT_EQ(Get_Number_Of_Channels_DISCR(h, &channels), 0);
        EXPECT_EQ(channels, 20);
        EXPECT_EQ(e.discreteMidChannelNumber, 10);
        // Preset to a value the module does not hold, so that reading 0 proves the call stored
        // something.
        WORD hwrev = 0xBEEF;
        EXPECT_EQ(Get_HWRev_DISCR(h, &hwrev), 0);
        EXPECT_EQ(hwrev, 0);
    }
    // The host blocks are apart: one module's register is not the other's.
    Instance(a)->vhl_dioreg->hwrev = 0x15;
    WORD hwrev = 0;
    EXPECT_EQ(Get_HWRev_DISCR(b, &hwrev), 0);
    EXPECT_EQ(hwrev, 0);

    EXPECT_EQ(Release_Module_DISCR(a), 0);
    // The first release freed the entry, so the same handle is now refused like one that was never
    // opened.
    EXPECT_EQ(Release_Module_DISCR(a), -33);
    // Starts as b's valid pointer on purpose: the null found after the failed lookup of a shows
    // that the function clears its output instead of leaving the old pointer there.
    t_INSTANCE_DISCR* p = Instance(b);
    EXPECT_EQ(Get_PtrModuleInstance_DISCR(a, &p), -33);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(Release_Module_DISCR(b), 0);
}

// An entry given up and taken again starts clean: IRIG mode, masks and the
// fixed configuration of the module before must not survive.
TEST(SimulatedModule, ReusedEntryKeepsNothingOfTheModuleBefore) {
    const int h = Init_Module_DISCR(kSim, 3);
    ASSERT_GE(h, 0);
    // This reference is used across the release and the second open. That works because the entry
    // sits in the library's table and the same handle comes back, so the checks below look at the
    // very fields dirtied here.
    t_INSTANCE_DISCR& e = *Instance(h);
    e.isIrigModeEnabled = 1;
    e.isIrigTtagModeSupported = 1;
    e.isFixedModeSupported = 1;
    e.fixedConfig = FIXEDMODE_CONFIG_I3;
    e.discreteDesigIO = 0x3F;
    e.discreteDesigFixed = 0x3FF;
    e.vhlTarnBrdType = 0x5505;
    ASSERT_EQ(Release_Module_DISCR(h), 0);

    // The lowest free entry is taken, which gives the same handle again. It is an ASSERT because
    // with another handle the checks through e would say nothing about reuse.
    ASSERT_EQ(Init_Module_DISCR(kSim, 3), h);
    EXPECT_FALSE(e.isIrigModeEnabled);
    EXPECT_FALSE(e.isIrigTtagModeSupported);
    EXPECT_FALSE(e.isFixedModeSupported);
    EXPECT_EQ(e.fixedConfig, 0);
    EXPECT_EQ(e.discreteDesigIO, 0u);
    EXPECT_EQ(e.discreteDesigFixed, 0u);
    EXPECT_EQ(e.vhlTarnBrdType, 0);
    Release_Module_DISCR(h);
}

// The fixed-direction codes of ten channels decide the fixed mode; the masks
// show each channel's direction, whether it is fixed and whether it is on.
TEST(SimulatedModule, FixedModeTable) {
    // One case: the channel codes to load and what a reset must derive from them. In the last row
    // channel 2 is the only output (io 0x004), channels 1, 2 and 3 are not free (fixed 0x00E, so a
    // channel that is off counts as fixed), and channel 3 alone is off (enabled 0x3F7).
    struct Row {
        const char* what;
        std::vector<uint8_t> codes;  // channels 0 to 9: 0 off, 1 in, 2 out, 3 free
        int mode;
        uint32_t io, fixed, enabled;
    } const rows[] = {
        {"ten outputs", {2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, FIXEDMODE_CONFIG_I4, 0x3FF, 0x3FF, 0x3FF},
        {"ten inputs", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, FIXEDMODE_CONFIG_I1, 0, 0x3FF, 0x3FF},
        {"ten free", {3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, FIXEDMODE_CONFIG_I0, 0, 0, 0x3FF},
        {"four out, six in", {2, 2, 2, 2, 1, 1, 1, 1, 1, 1}, FIXEDMODE_CONFIG_I2, 0x00F, 0x3FF, 0x3FF},
        {"six in, four out", {1, 1, 1, 1, 1, 1, 2, 2, 2, 2}, FIXEDMODE_CONFIG_I2, 0x3C0, 0x3FF, 0x3FF},
        {"six out, four in", {2, 2, 2, 2, 2, 2, 1, 1, 1, 1}, FIXEDMODE_CONFIG_I3, 0x03F, 0x3FF, 0x3FF},
        {"five and five", {2, 2, 2, 2, 2, 1, 1, 1, 1, 1}, FIXEDMODE_CONFIG_OTHER, 0x01F, 0x3FF, 0x3FF},
        {"nine inputs, one off", {1, 1, 1, 1, 1, 1, 1, 1, 1, 0}, FIXEDMODE_CONFIG_OTHER, 0, 0x3FF, 0x1FF},
        {"free and fixed mixed", {3, 1, 2, 0, 3, 3, 3, 3, 3, 3}, FIXEDMODE_CONFIG_OTHER, 0x004, 0x00E, 0x3F7},
    };
    const int h = Init_Module_DISCR(kSim, 0);
    ASSERT_GE(h, 0);
    t_INSTANCE_DISCR& e = *Instance(h);
    // A simulated module opens with 20 channels and no fixed mode, so both are set by hand to get
    // the ten-channel module that the table describes.
    e.isFixedModeSupported = 1;
    e.maxDiscretes = 10;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Starting from all ones gives code 3, free, to every channel the row does not list.
        uint16_t words[3] = {0xFFFF, 0xFFFF, 0xFFFF};
        // Each channel has two bits, eight channels to a word, lowest channel in the lowest bits.
        // For "nine inputs, one off", channels 0 to 7 make word 0 equal 0x5555; channel 8 puts 1
        // in bits 0-1 of word 1 and channel 9 puts 0 in bits 2-3, giving 0xFFF1.
        for (size_t c = 0; c < r.codes.size(); ++c)
            words[c / 8] = static_cast<uint16_t>((words[c / 8] & ~(3u << (2 * (c % 8)))) | r.codes[c] << (2 * (c % 8)));
        for (int w = 0; w < 3; ++w) e.vhl_dioreg->fixedConfig[w] = words[w];
        // The reset is what makes the library read the configuration words again. Without it the
        // mode and masks of the previous row would still stand.
        ASSERT_EQ(Reset_DISCR(h), 0);
        int mode = -1;
        EXPECT_EQ(Get_Fixed_Discretes_Mode_DISCR(h, &mode), 0);
        EXPECT_EQ(mode, r.mode);
        EXPECT_EQ(e.discreteDesigIO, r.io);
        EXPECT_EQ(e.discreteDesigFixed, r.fixed);
        EXPECT_EQ(e.discreteDesigEnabled, r.enabled);
        EXPECT_EQ(e.outputShadowReg[0], 0xFFFF);
        EXPECT_EQ(e.outputShadowReg[1], 0xFFFF);
        // Plain host memory has no module behind it to act on the reset register, so the 1 written
        // there can still be read.
        EXPECT_EQ(e.vhl_dioreg->reset, 1);
    }
    Release_Module_DISCR(h);
}

// Runs each listed function with handles that must be refused and checks that the refusal comes
// before any output is written.
TEST(DiscreteHandles, EveryEntryPointChecksTheHandleFirst) {
    const int open = Init_Module_DISCR(kSim, 0);
    const int closed = Init_Module_DISCR(kSim, 0);
    ASSERT_GE(closed, 0);
    ASSERT_EQ(Release_Module_DISCR(closed), 0);

    // Recognisable start values, shared by the lambdas below through reference capture; they must
    // be intact after all the refused calls.
    WORD w = 0x1234;
    int i = 77;
    unsigned u = 88;
    // Wraps functions of different signatures into one shape that takes only the handle, so that
    // every bad handle can be tried on each. A new entry point that takes a handle belongs in this
    // list.
    const std::vector<std::pair<const char*, std::function<int(int)>>> calls = {
        {"Release", [](int h) { return Release_Module_DISCR(h); }},
        {"Reset", [](int h) { return Reset_DISCR(h); }},
        {"HWRev", [&](int h) { return Get_HWRev_DISCR(h, &w); }},
        {"TimeTag", [&](int h) { return Get_Time_Tag_DISCR(h, &u); }},
        {"Channels", [&](int h) { return Get_Number_Of_Channels_DISCR(h, &i); }},
        {"FixedMode", [&](int h) { return Get_Fixed_Discretes_Mode_DISCR(h, &i); }},
        {"Features", [&](int h) { return Get_Module_Features_DISCR(h, &w); }},
        {"Wait", [](int h) { return Wait_For_Interrupt_DISCR(h, 0); }},
        {"Count", [&](int h) { return Get_Interrupt_Count_DISCR(h, &u); }},
        {"InitializeInterrupt", [](int h) { return InitializeInterrupt_DISCR(h); }},
    };
    // The three ways to be wrong: below the table, just past its end, and inside it but no longer
    // allocated.
    for (int bad : {-1, MAX_DISCR_HANDLES, closed}) {
        for (const auto& c : calls) EXPECT_EQ(c.second(bad), -33) << c.first << " " << bad;
        MarkDiscreteDesig(bad);  // nothing to do, nothing out of bounds
    }
    EXPECT_EQ(w, 0x1234);
    EXPECT_EQ(i, 77);
    EXPECT_EQ(u, 88u);
    // The handle wins over the missing time-tag counter.
    EXPECT_EQ(Get_Time_Tag_DISCR(open, &u), -37);
    Release_Module_DISCR(open);
}

// Pins the order of the checks in an open: first the module number (0 to 15 for a simulated
// module), then a free entry in the table, and only then the device.
TEST(DiscreteOpen, ModuleNumberThenRoomInTheTable) {
    EXPECT_EQ(Init_Module_DISCR(kSim, 16), -1029);
    EXPECT_EQ(Attach_Module_DISCR(kSim, -1), -1029);
    std::vector<int> handles;
    for (int n = 0; n < MAX_DISCR_HANDLES; ++n) {
        const int h = Init_Module_DISCR(kSim, 0);
        // Handles are given out from 0 upwards, lowest free entry first. The test needs an empty
        // table at its start, so a module left open by an earlier test in the same process would
        // fail it here.
        ASSERT_EQ(h, n);
        handles.push_back(h);
    }
    // With the table full, a bad module number still gives -1029 and not -36, so the number is
    // checked first.
    EXPECT_EQ(Init_Module_DISCR(kSim, 16), -1029);
    EXPECT_EQ(Init_Module_DISCR(kSim, 15), -36);
    EXPECT_EQ(Init_Module_DISCR(3, 0), -36);  // before any look at the device
    // Frees one entry in the middle; the next open has to find exactly that one.
    ASSERT_EQ(Release_Module_DISCR(200), 0);
    EXPECT_EQ(Init_Module_DISCR(kSim, 15), 200);
    for (int h : handles) Release_Module_DISCR(h);
}

// ---------------------------------------------------------------------------
// Local modules

TEST_F(LocalDiscrete, CapabilitiesFollowRevisionFeaturesAndFamily) {
    // One plugged module and the capabilities its open must derive. The flags are plain 0 or 1 so
    // that they compare directly with the fields of the entry.
    struct Row {
        const char* what;
        DiscreteIdentity id;
        int channels, mid;
        bool defined, timeTag, irig, preset, extTrig, waveform, fixed, disabling;
        WORD features;  // Get_Module_Features_DISCR
    };
    DiscreteIdentity hmd = DiscreteIdentity::Legacy(0x16);
    hmd.hmdId = 8;
    // Revisions 20 to 22 are decimal, so 22 is the 0x16 used elsewhere in these tests, while 0x20
    // is 32. Without a feature register the capabilities grow with the revision: time tag from 21,
    // IRIG from 22, preset at 0x20. With the register defined its bits decide instead, which is
    // why revision 0x20 with no bit set has no time tag although the legacy module of that
    // revision does.
    const Row rows[] = {
        {"revision 20", DiscreteIdentity::Legacy(20), 20, 10, 0, 0, 0, 0, 1, 0, 0, 0, 2},
        {"revision 21", DiscreteIdentity::Legacy(21), 20, 10, 0, 1, 0, 0, 1, 0, 0, 0, 2},
        {"revision 22", DiscreteIdentity::Legacy(22), 20, 10, 0, 1, 1, 0, 1, 0, 0, 0, 3},
        {"revision 0x20", DiscreteIdentity::Legacy(0x20), 20, 10, 0, 1, 1, 1, 1, 0, 0, 0, 3},
        {"every feature", DiscreteIdentity::Featured(0x16, 0x3F), 20, 10, 1, 1, 1, 0, 1, 1, 1, 1, 0x3F},
        {"feature register, none set", DiscreteIdentity::Featured(0x20, 0), 20, 10, 1, 0, 0, 1, 0, 0, 0, 0, 0},
        {"24 channels", DiscreteIdentity::TwentyFour(), 24, 12, 0, 1, 1, 1, 1, 0, 0, 0, 3},
        {"larger carrier family", hmd, 10, 10, 0, 1, 1, 0, 1, 0, 0, 0, 3},
    };
    for (int m = 0; m < 8; ++m) Plug(kDev, m, rows[m].id);
    for (int m = 0; m < 8; ++m) {
        const Row& r = rows[m];
        SCOPED_TRACE(r.what);
        const int h = Init_Module_DISCR(kDev, m);
        ASSERT_GE(h, 0);
        const t_INSTANCE_DISCR& e = *Instance(h);
        EXPECT_EQ(e.maxDiscretes, r.channels);
        // The middle is half the channels for 20 and 24, but equals the full count on a
        // ten-channel module.
        EXPECT_EQ(e.discreteMidChannelNumber, r.mid);
        EXPECT_EQ(e.isFeatureRegisterDefined, r.defined);
        EXPECT_EQ(e.isTimetag3ASupported, r.timeTag);
        // Follows from two other capabilities: it needs both a defined feature register and the
        // time tag. Only the "every feature" row has the two together.
        EXPECT_EQ(e.isDebounceInternal, r.defined && r.timeTag);
        EXPECT_EQ(e.isIrigTtagModeSupported, r.irig);
        EXPECT_EQ(e.isIrigPresetSupported, r.preset);
        EXPECT_EQ(e.isExternalTrigSupported, r.extTrig);
        EXPECT_EQ(e.isWaveformSupported, r.waveform);
        EXPECT_EQ(e.isFixedModeSupported, r.fixed);
        EXPECT_EQ(e.isDisabledDiscretesSupported, r.disabling);
        // One bit per existing channel, lowest first: 10 channels give 0x3FF, 24 give 0xFFFFFF.
        EXPECT_EQ(e.discreteDesigEnabled, (1u << r.channels) - 1);
        WORD features = 0;
        EXPECT_EQ(Get_Module_Features_DISCR(h, &features), 0);
        // Modules without the register still get a feature word, made from the derived
        // capabilities: 2 for the external trigger alone, 3 when IRIG is there as well. The preset
        // does not show in it.
        EXPECT_EQ(features, r.features);
        WORD hwrev = 0;
        EXPECT_EQ(Get_HWRev_DISCR(h, &hwrev), 0);
        EXPECT_EQ(hwrev, r.id.hwrev);
    }
}

TEST_F(LocalDiscrete, InitResetsAttachDoesNotAndAnOpenModuleIsReturnedAsItIs) {
    vhlsim::DiscreteModel& five = Plug(kDev, 5, DiscreteIdentity::Legacy(0x16));
    vhlsim::DiscreteModel& two = Plug(kDev, 2, DiscreteIdentity::Legacy(0x16));

    const int h = Init_Module_DISCR(kDev, 5);
    ASSERT_GE(h, 0);
    const t_INSTANCE_DISCR& e = *Instance(h);
    // Number 5 is kept as 6, while number 2 further down stays 2. Code that needs the number the
    // caller passed must use originalModuleNumber.
    EXPECT_EQ(e.module, 6);
    EXPECT_EQ(e.originalModuleNumber, 5);
    EXPECT_EQ(e.card_addr, kDev);
    EXPECT_EQ(e.intnum, static_cast<int>(kIrq));
    EXPECT_EQ(e.vhlTarnBrdType, 0xE900);
    EXPECT_EQ(e.remoteDevHandle, -1);
    EXPECT_EQ(five.resetsCompleted(), 1u);
    // Registered under its own handle for the mixed interrupt wait.
    EXPECT_EQ(remoteDevices[h].allocated, 1);
    EXPECT_FALSE(remoteDevices[h].remoteAccess);
    EXPECT_EQ(remoteDevices[h].currentDeviceNum, kDev);
    EXPECT_EQ(remoteDevices[h].currentModuleNum, 5);
    // The library's block is the bank the module serves.
    sim->Bank(kDev, 6)[0x56] = 0x5A;
    EXPECT_EQ(e.vhl_dioreg->reserved_c[0], 0x5A);

    // Neither Init nor Attach touches a module that is already open: same handle, and the reset
    // count stays at 1.
    EXPECT_EQ(Init_Module_DISCR(kDev, 5), h);
    EXPECT_EQ(Attach_Module_DISCR(kDev, 5), h);
    EXPECT_EQ(five.resetsCompleted(), 1u);

    const int h2 = Attach_Module_DISCR(kDev, 2);
    ASSERT_GE(h2, 0);
    EXPECT_NE(h2, h);
    // Attach alone opens the module without a reset, so its running state survives.
    EXPECT_EQ(two.resetsCompleted(), 0u);
    EXPECT_EQ(Instance(h2)->module, 2);

    // One release is enough although this module was opened three times, since repeated opens are
    // not counted. The descriptor check below would show it if they were.
    EXPECT_EQ(Release_Module_DISCR(h), 0);
    EXPECT_EQ(Release_Module_DISCR(h2), 0);
    EXPECT_EQ(sim->OpenDescriptors(kDev), 0);
}

TEST_F(LocalDiscrete, FailedHandshakeOrA429DiscreteBlockReleasesTheEntry) {
    // This module never finishes its reset, so an open that waits for the handshake has to give
    // up.
    Plug(kDev, 0, DiscreteIdentity::Legacy(0x16)).setResetDelay(vhlsim::DiscreteModel::kNeverReset);
    Plug(kDev, 1, DiscreteIdentity::Legacy(VHL_DISCR_HWREV_429_DIO));
    Plug(kDev, 2, DiscreteIdentity::Legacy(0x16));

    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Init_Module_DISCR(kDev, 0), -26);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150));  // 15 polls 10 ms apart
    EXPECT_EQ(Init_Module_DISCR(kDev, 1), -27);
    // Attach skips the handshake, not the identity check.
    EXPECT_EQ(Attach_Module_DISCR(kDev, 1), -27);
    // Both failures happen after the board was opened, so the error path must close the descriptor
    // and unmap the bank as well as free the entry.
    EXPECT_EQ(sim->OpenDescriptors(kDev), 0);
    EXPECT_EQ(sim->MappedBanks(kDev), 0u);
    EXPECT_EQ(Attach_Module_DISCR(kDev, 0), 0);  // the module that never finishes a reset
    EXPECT_EQ(Init_Module_DISCR(kDev, 2), 1);    // the refused entries were given back
}

TEST_F(LocalDiscrete, TimeTagReadsTheLatchedCounter) {
    Plug(kDev, 3, DiscreteIdentity::Legacy(21));
    const int h = Init_Module_DISCR(kDev, 3);
    ASSERT_GE(h, 0);
    // The two halves of the value differ, so a counter put together with its words swapped would
    // be noticed.
    clock->advance(0x12345678);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the module takes the time up
    unsigned ttag = 0;
    EXPECT_EQ(Get_Time_Tag_DISCR(h, &ttag), 0);
    EXPECT_EQ(ttag, 0x12345678u);
}

TEST_F(LocalDiscrete, IdentificationWithoutOpening) {
    DiscreteIdentity hmd = DiscreteIdentity::Legacy(0x16);
    hmd.hmdId = 8;
    Plug(kOtherDev, 0, hmd);
    Plug(kDev, 6, DiscreteIdentity::Legacy(0x16));
    // Expected answers for one position. In the type word the board type fills the upper 16 bits
    // and the module type the lowest ones; 0x8000 goes with the hmd flag and 0x200 with the wide
    // flag. The first row is thus 0xE900820D and the second 0xE900000D.
    struct Row {
        int device, module, rc;
        unsigned type;
        WORD carrierType;
        BOOL hmd, wide;
    } const rows[] = {
        {kOtherDev, 0, 0, 0xE900u << 16 | 0x8000 | 0x200 | 13, 13, 1, 1},
        {kDev, 6, 0, 0xE900u << 16 | 13, 13, 0, 0},
        {kOtherDev, 1, -27, 31, 4, 0, 0},
        {kOtherDev, 2, -28, 31, 31, 0, 0},
        {kOtherDev, 3, -27, 31, 0, 0, 0},
        {9, 0, -1001, 31, 31, 0, 0},  // no such board
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.device << "/" << r.module);
        unsigned type = 0;
        WORD carrierType = 0;
        // Neither 0 nor 1, so the comparison shows that the flags are written on failure too.
        // Unlike the calls that refuse a handle, this one fills its outputs when it fails: type 31
        // and both flags 0.
        BOOL hmdFlag = 7, wideFlag = 7;
        EXPECT_EQ(Get_DiscreteModule_Type_DISCR(static_cast<WORD>(r.device), static_cast<WORD>(r.module), &type,
                                                &carrierType, &hmdFlag, &wideFlag),
                  r.rc);
        EXPECT_EQ(type, r.type);
        EXPECT_EQ(carrierType, r.carrierType);
        EXPECT_EQ(hmdFlag, r.hmd);
        EXPECT_EQ(wideFlag, r.wide);
    }
    // Identification opens the board for itself and must close it again on every path, the failing
    // ones included.
    EXPECT_EQ(sim->OpenDescriptors(kOtherDev), 0);
    EXPECT_EQ(sim->OpenDescriptors(kDev), 0);
}

// ---------------------------------------------------------------------------
// Box modules

TEST_F(RemoteDiscrete, InitResetsTheBoxModuleThroughItsOwnSlot) {
    const int h = Init_Module_DISCR(kBox, 0);
    ASSERT_GE(h, 0) << Print_Error_DISCR(h);
    const t_INSTANCE_DISCR& e = *Instance(h);
    EXPECT_TRUE(e.isRimo);
    // A box module gets a slot from the dynamic range, apart from its handle; a local module is
    // registered under the handle itself and keeps -1 here.
    EXPECT_GE(e.remoteDevHandle, REMOTE_DYNAMIC_SLOT_FIRST);
    // There is no mapped memory for a box module. Code shared with local modules has to test
    // isRimo before it goes through this pointer.
    EXPECT_EQ(e.vhl_dioreg, nullptr);
    EXPECT_EQ(e.intnum, 1);
    EXPECT_EQ(e.module, 0);
    EXPECT_EQ(e.vhlTarnBrdType, 0x5508);
    const t_RemoteDeviceInfo& slot = remoteDevices[e.remoteDevHandle];
    EXPECT_TRUE(slot.allocated == 1 && slot.remoteAccess);
    EXPECT_EQ(slot.currentDeviceNum, kBox);
    EXPECT_EQ(full->resetsCompleted(), 1u);
    // The handshake word is set before the reset; the module cleared it.
    const auto writes = WordWrites(0);
    // An ASSERT, because the next lines index the first two writes.
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[0], (std::pair<uint32_t, uint16_t>{0x2C, 1}));
    EXPECT_EQ(writes[1], (std::pair<uint32_t, uint16_t>{0x0E, 1}));
    // Every feature of the module, read over the wire.
    EXPECT_TRUE(e.isFeatureRegisterDefined && e.isTimetag3ASupported && e.isIrigTtagModeSupported &&
                e.isIrigPresetSupported && e.isWaveformSupported && e.isFixedModeSupported &&
                e.isDisabledDiscretesSupported && e.isExternalTrigSupported);
    // Ten free channels of the larger carrier family.
    EXPECT_EQ(e.maxDiscretes, 10);
    EXPECT_EQ(e.fixedConfig, FIXEDMODE_CONFIG_I0);

    const int wideHandle = Init_Module_DISCR(kBox, 1);
    ASSERT_GE(wideHandle, 0);
    EXPECT_EQ(Instance(wideHandle)->maxDiscretes, 24);
    EXPECT_EQ(Instance(wideHandle)->discreteMidChannelNumber, 12);
    // Each open box module holds a slot of its own, so releasing one leaves the other connected.
    EXPECT_NE(Instance(wideHandle)->remoteDevHandle, e.remoteDevHandle);

    // An open module is handed back without a word to the box.
    box->log().clear();
    EXPECT_EQ(Init_Module_DISCR(kBox, 0), h);
    EXPECT_TRUE(Requests(0).empty());

    // Identification works while the module is open, and the checks after the release show that
    // the open entry was still in order.
    unsigned type = 0;
    WORD carrierType = 0;
    BOOL hmdFlag = 1, wideFlag = 1;
    EXPECT_EQ(Get_DiscreteModule_Type_DISCR(kBox, 0, &type, &carrierType, &hmdFlag, &wideFlag), 0);
    EXPECT_EQ(type, 0x5508u << 16 | 0x8000 | 13);
    EXPECT_TRUE(hmdFlag);
    EXPECT_FALSE(wideFlag);

    // Copied before the release, which sets the field in the entry to -1; the slot could not be
    // looked up afterwards.
    const int slotNumber = e.remoteDevHandle;
    EXPECT_EQ(Release_Module_DISCR(h), 0);
    EXPECT_EQ(e.remoteDevHandle, -1);
    EXPECT_FALSE(e.isRimo);
    EXPECT_NE(remoteDevices[slotNumber].allocated, 1);
}

// A box's module 4 is its global register block: nothing of the discrete
// open or identification may reach it.
TEST_F(RemoteDiscrete, ModulesAboveThreeOfABoxAreRefused) {
    EXPECT_EQ(Init_Module_DISCR(kBox, 4), -1029);
    EXPECT_EQ(Attach_Module_DISCR(kBox, 7), -1029);
    unsigned type = 0;
    WORD carrierType = 0;
    BOOL hmdFlag = 0, wideFlag = 0;
    EXPECT_EQ(Get_DiscreteModule_Type_DISCR(kBox, 4, &type, &carrierType, &hmdFlag, &wideFlag), -1029);
    // Identification may read the global block, but must not write to it, and offset 0xFC must not
    // be touched even by a read.
    for (const Request& r : Requests(4)) EXPECT_FALSE(r.write) << std::hex << r.offset;
    for (const Request& r : Requests(4)) EXPECT_NE(r.offset, 0xFCu);
}

// A model that makes the box stop answering once the module is told to reset.
class SilencingModel : public vhlsim::DiscreteModel {
public:
    // Builds a full-featured module on the box's own image of that position. The box is kept by
    // reference and has to outlive the model.
    SilencingModel(vhlsim::BoxCore& box, int position)
        : DiscreteModel(box.image(position), box.imageSize(position), DiscreteIdentity::Full()), mBox(box) {}
    // The base class handles the write first, so the module really takes the reset; only then does
    // the box fall silent. The open therefore gets through identification and the reset write and
    // loses the box while it waits for the handshake.
    void onWrite(uint32_t offset, uint32_t length) override {
        DiscreteModel::onWrite(offset, length);
        if (offset == vhlsim::discr::kReset) mBox.faults().inject(vhlsim::Fault::silence());
    }

private:
    vhlsim::BoxCore& mBox;
};

TEST_F(RemoteDiscrete, BoxThatStopsAnsweringFailsTheOpen) {
    SilencingModel silencing(*box, 0);
    box->plugModel(0, &silencing);
    const int rc = Init_Module_DISCR(kBox, 0);
    // Unplugged before anything is checked, because the box belongs to the fixture and outlives
    // this local model; otherwise it would keep a pointer to a destroyed object.
    box->plugModel(0, nullptr);
    // Codes below -3000 tell a lost connection from a module that answers but never finishes its
    // reset, which gives -26.
    EXPECT_LT(rc, -3000) << "open answered " << rc;
    // The handle is not known after a failure, so the whole table is searched for an entry left
    // allocated.
    for (int h = 0; h < MAX_DISCR_HANDLES; ++h) EXPECT_FALSE(carddiscr[h].allocated) << h;
}

// The same box with another board type, which the fixture takes as its constructor argument.
class RemoteQelnDiscrete : public RemoteDiscrete {
protected:
    RemoteQelnDiscrete() : RemoteDiscrete(0x5505) {}
};

TEST_F(RemoteQelnDiscrete, BoardTypeOverridesTheChannelCount) {
    const int h = Init_Module_DISCR(kBox, 1);
    ASSERT_GE(h, 0) << Print_Error_DISCR(h);
    // Module 1 has 24 channels under the default board type; here the board type wins and leaves
    // 8. The middle then equals the full count, as on ten-channel modules, and the enabled mask
    // shrinks to (1 << 8) - 1 = 0xFF.
    EXPECT_EQ(Instance(h)->maxDiscretes, 8);
    EXPECT_EQ(Instance(h)->discreteMidChannelNumber, 8);
    EXPECT_EQ(Instance(h)->discreteDesigEnabled, 0xFFu);
}
