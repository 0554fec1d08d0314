// Per-channel and per-module operations on an open discrete handle: channel
// configuration and enabling, the square wave, triggers and their
// destination, run control, reading and driving the discretes, pending bits
// and raw word access.
#include "discr_access.h"
#include "deviceio.h"
#include "vhldiscr.h"

#include <cstdint>

namespace {

constexpr int kConfigWords = 5;        // four 4-bit channel nibbles per word
constexpr WORD kNibbleOutput = 0x1;
// The top bit of a nibble. Set_Channel_Waveform_DISCR changes it alone and leaves the channel's
// other three bits as they are.
constexpr WORD kNibbleWaveform = 0x8;
constexpr WORD kNibbleMask = 0xF;

// A register of two words: channels below mid in word 0, the rest in word 1.
struct WordPair {
    size_t offset;
    const char* name[2];
};
// Builds both names from the field by joining string literals. Pairs whose name texts differ from
// this pattern are written out in full where they are used.
#define DISCR_PAIR(field) \
    WordPair { DISCR_REG_OFFSET(field), { DISCR_REG_NAME(field) "[0]", DISCR_REG_NAME(field) "[1]" } }

// Offsets count bytes and the registers are 16 bits wide, so word 1 lies 2 bytes after word 0.
WORD ReadWord(int h, const WordPair& reg, int w) { return DiscrReadReg(h, reg.offset + 2 * w, reg.name[w]); }
void WriteWord(int h, const WordPair& reg, int w, WORD value) { DiscrWriteReg(h, reg.offset + 2 * w, value, reg.name[w]); }

// Where a channel sits in the two-word registers.
struct ChannelBit {
    int word;
    WORD mask;
};

// With a mid channel of 10, channel 3 gives word 0 and mask 0x8, and channel 13 gives word 1 and
// the same mask. The channel must have passed ChannelValid, because a negative number would make
// the shift undefined.
ChannelBit BitOf(int h, int channel) {
    const int mid = carddiscr[h].discreteMidChannelNumber;
    const int w = channel >= mid ? 1 : 0;
    return {w, static_cast<WORD>(1u << (channel - w * mid))};
}

// Indexes carddiscr, so the handle must have been checked with DiscrHandleOpen first.
bool ChannelValid(int h, int channel) { return channel >= 0 && channel < carddiscr[h].maxDiscretes; }

// Only the first 20 channels have a configuration nibble: a nibble of a
// higher channel of the 24-channel module would land in the time-tag
// counter after the configuration words.
bool NibbleChannelValid(int h, int channel) { return ChannelValid(h, channel) && channel / 4 < kConfigWords; }

// The configuration calls refuse a module that runs (start reads 1); the
// write calls refuse a stopped one (start reads 0).
bool StartReadsOne(int h) { return DISCR_READ(h, start) == 1; }
// Not the opposite of StartReadsOne: a start word that is neither 0 nor 1 makes both return false,
// and then neither group of calls refuses.
bool StartReadsZero(int h) { return DISCR_READ(h, start) == 0; }

// Value masks of the module revision: the 24-channel module (top nibble 4)
// has a wider low word.
struct ValueMasks {
    DWORD lowWord;
    DWORD drive;
    DWORD clear;  // one bit wider than drive
};

ValueMasks MasksOf(int h) {
    // The revision register is read on each call. A word such as 0x4123 shifts down to 4 and
    // selects 12 channels in the low word and 24 in all; other revisions get 10 and 20.
    if ((DISCR_READ(h, hwrev) >> 12) == 4) return {0xFFF, 0xFFFFFF, 0x1FFFFFF};
    return {0x3FF, 0xFFFFF, 0x1FFFFF};
}

// Replaces the bits `mask` of the channel's nibble with `bits`.
void UpdateNibble(int h, int channel, WORD mask, WORD bits) {
    static const char* const kName = "carddiscr[handledio].vhl_dioreg->config[configentry]";
    const size_t offset = DISCR_REG_OFFSET(config) + 2 * (channel / 4);
    const unsigned shift = 4 * (channel % 4);
    const WORD old = DiscrReadReg(h, offset, kName);
    const WORD value = static_cast<WORD>((old & ~(mask << shift)) | ((bits & mask) << shift));
    DiscrWriteReg(h, offset, value, kName);
}

// For the 32-bit masks kept in memory, where the channel number is the bit number. The split into
// two words applies only to the registers.
void SetMaskBit(uint32_t& mask, int channel, bool on) {
    if (on)
        mask |= 1u << channel;
    else
        mask &= ~(1u << channel);
}

// Bounds of raw word access: the host block of a simulated module, the
// mapped bank of a local one; a remote box answers for its own memory.
int CheckRawOffset(int h, size_t offset) {
    const t_INSTANCE_DISCR& d = carddiscr[h];
    // The + 2 makes both bytes of the word fit, not just its first one. The simulated case is
    // tested first because there is no bank to ask about.
    if (d.card_addr == DISCR_SIMULATED_DEVICE) return offset + 2 <= sizeof(t_vhl_discr_reg) ? 0 : einval;
    if (d.isRimo) return 0;
    unsigned long bankLength = 0;
    const int rc = GetBankRamSize(d.card_addr, &bankLength, d.module);
    // An error from the size query is passed on to the caller unchanged.
    if (rc != 0) return rc;
    return offset + 2 <= bankLength ? 0 : einval;
}

constexpr const char* kRawName = "*((WORD *)carddiscr[handledio].vhl_dioreg + offword)";

}  // namespace

extern "C" {

// Answers from the masks held in carddiscr without reading a register. A disabled channel reports
// OFF whatever its direction, and the FIXED variants appear only on modules that support the fixed
// mode.
int Discrete_Designation_DISCR(int handledio, int discreteNum) {
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    if (!ChannelValid(handledio, discreteNum)) return ebaddisnum;
    const t_INSTANCE_DISCR& d = carddiscr[handledio];
    const uint32_t bit = 1u << discreteNum;
    const bool enabled = d.discreteDesigEnabled & bit;
    const bool output = d.discreteDesigIO & bit;
    if (d.isFixedModeSupported && (d.discreteDesigFixed & bit))
        return enabled ? (output ? OUTDISCRETE_FIXED : INDISCRETE_FIXED) : OFFDISCRETE_FIXED;
    return enabled ? (output ? OUTDISCRETE : INDISCRETE) : OFFDISCRETE;
}

// The order of the checks decides which error is returned when several apply: handle, channel,
// fixed direction, disabled channel, argument values, running module. Nothing is changed until all
// of them have passed.
int Configure_Discrete_DISCR(int handledio, int discreteNum, int designation, int threshold, int debounce) {
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    if (!NibbleChannelValid(handledio, discreteNum)) return ebaddisnum;
    t_INSTANCE_DISCR& d = carddiscr[handledio];
    const int current = Discrete_Designation_DISCR(handledio, discreteNum);
    // Only a direction opposite to the fixed one is refused. A fixed input may still be given a
    // new threshold or debounce setting.
    if (d.isFixedModeSupported && ((current == INDISCRETE_FIXED && designation == OUTDISCRETE) ||
                                   (current == OUTDISCRETE_FIXED && designation == INDISCRETE)))
        return eFixedModeDiscrDirection;
    if (d.isDisabledDiscretesSupported && (current == OFFDISCRETE || current == OFFDISCRETE_FIXED))
        return eChannelDisabled;
    if ((designation != INDISCRETE && designation != OUTDISCRETE) ||
        (debounce != CONFIG_DEBOUNCE_DISABLE && debounce != CONFIG_DEBOUNCE_ENABLE) ||
        (threshold != CONFIG_THRESH_TTL && threshold != CONFIG_THRESH_AVIONICS))
        return einval;
    // Last among the checks because it reads a register, while the ones before it use only the
    // arguments and the stored state.
    if (StartReadsOne(handledio)) return estarted;
    // The sum works as a combination of bits as long as the three constants occupy different bits.
    // The full mask replaces the whole nibble, so a waveform bit set earlier has to be set again
    // afterwards.
    UpdateNibble(handledio, discreteNum, kNibbleMask, static_cast<WORD>(designation + threshold + debounce));
    // Keeps the stored direction in step with the register. Discrete_Designation_DISCR and the
    // direction check in Write_Single_Discrete_DISCR depend on it.
    SetMaskBit(d.discreteDesigIO, discreteNum, designation == OUTDISCRETE);
    return 0;
}

int Configure_Input_Discrete_DISCR(int handledio, int discreteNum, int threshold, int debounce) {
    return Configure_Discrete_DISCR(handledio, discreteNum, INDISCRETE, threshold, debounce);
}

// Threshold and debounce are passed only because Configure_Discrete_DISCR insists on valid values
// for both.
int Configure_Output_Discrete_DISCR(int handledio, int discreteNum) {
    return Configure_Discrete_DISCR(handledio, discreteNum, OUTDISCRETE, CONFIG_THRESH_TTL, CONFIG_DEBOUNCE_DISABLE);
}

// Uses the plain channel check, not the nibble one, because the disable register has a bit for the
// channels above 19 too.
int Enable_Discrete_Channel_DISCR(int handledio, int discreteNum, BOOL enableDisableFlag) {
    static const WordPair kDisable = {DISCR_REG_OFFSET(discrDisable),
                                      {"carddiscr[handledio].vhl_dioreg->discrDisable[configentry]",
                                       "carddiscr[handledio].vhl_dioreg->discrDisable[configentry]"}};
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    if (!ChannelValid(handledio, discreteNum)) return ebaddisnum;
    // Only the two constants are accepted; another nonzero value does not count as true.
    if (enableDisableFlag != ENABLE && enableDisableFlag != DISABLE) return einval;
    t_INSTANCE_DISCR& d = carddiscr[handledio];
    if (!d.isDisabledDiscretesSupported) return eDisableChannelNotSupported;
    if (StartReadsOne(handledio)) return estarted;
    const bool enable = enableDisableFlag == ENABLE;
    const ChannelBit b = BitOf(handledio, discreteNum);
    // The stored mask and the register have opposite senses: a set bit means enabled here and
    // disabled in the register.
    SetMaskBit(d.discreteDesigEnabled, discreteNum, enable);
    const WORD old = ReadWord(handledio, kDisable, b.word);
    // Disabling channel 2 turns a word of 0x0001 into 0x0005, and enabling it again gives back
    // 0x0001. The other channels of the word are kept.
    WriteWord(handledio, kDisable, b.word, static_cast<WORD>(enable ? (old & ~b.mask) : (old | b.mask)));
    return 0;
}

int Set_Channel_Waveform_DISCR(int handledio, int discreteNum, int waveformFlag) {
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    if (!carddiscr[handledio].isWaveformSupported) return efeature_not_supported_DISCR;
    if (!NibbleChannelValid(handledio, discreteNum)) return ebaddisnum;
    // Two values switch the wave on, the ENABLE constant and the raw nibble bit 8, and both store
    // the same bit.
    if (waveformFlag != CONFIG_WAVEFORM_DISABLE && waveformFlag != CONFIG_WAVEFORM_ENABLE &&
        waveformFlag != kNibbleWaveform)
        return einval;
    if (StartReadsOne(handledio)) return estarted;
    // Changes only the top bit: a nibble of 0x1 becomes 0x9 and returns to 0x1 when the wave is
    // switched off.
    UpdateNibble(handledio, discreteNum, kNibbleWaveform,
                 waveformFlag == CONFIG_WAVEFORM_DISABLE ? 0 : kNibbleWaveform);
    return 0;
}

// Sets the one wave that the whole module shares. The two times are written as given, without a
// range check; only the clock choice is tested.
int Configure_Module_Waveform_DISCR(int handledio, WORD lowTime, WORD hiTime, WORD clkResolution) {
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    if (!carddiscr[handledio].isWaveformSupported) return efeature_not_supported_DISCR;
    if (clkResolution != WAVEFORM_CLK_MICROSEC && clkResolution != WAVEFORM_CLK_MILLISEC) return einval;
    if (StartReadsOne(handledio)) return estarted;
    DISCR_WRITE(handledio, waveFormLo, lowTime);
    DISCR_WRITE(handledio, waveFormHi, hiTime);
    DISCR_WRITE(handledio, waveFormClk, clkResolution);
    return 0;
}

int Set_Trigger_Destination_DISCR(int handledio, WORD triggerDest) {
    static const WordPair kRiseOrFall = DISCR_PAIR(trigOnRiseOrFall);
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    // The destinations are flags that may be combined, so the largest legal value is both of them
    // together.
    if (triggerDest > (DEST_INTERRUPT | DEST_EXT_TRIG)) return einval;
    if ((triggerDest & DEST_EXT_TRIG) && !carddiscr[handledio].isExternalTrigSupported)
        return eExternalTrigNotSupported;
    // Writing the destination disturbs the edge selection on some modules:
    // restore it from what was there before.
    const WORD riseOrFall[2] = {ReadWord(handledio, kRiseOrFall, 0), ReadWord(handledio, kRiseOrFall, 1)};
    DISCR_WRITE(handledio, trigDest, triggerDest);
    // Both words are put back, because the destination applies to the whole module and not to a
    // single channel.
    WriteWord(handledio, kRiseOrFall, 0, riseOrFall[0]);
    WriteWord(handledio, kRiseOrFall, 1, riseOrFall[1]);
    return 0;
}

// Works while the module runs as well, since it does not look at the start register.
int Set_Discrete_Trigger_DISCR(int handledio, int discreteNum, int triggerVal) {
    static const WordPair kEnable = DISCR_PAIR(trigEnable);
    static const WordPair kRiseOrFall = DISCR_PAIR(trigOnRiseOrFall);
    static const WordPair kChange = DISCR_PAIR(trigOnChange);
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    if (!ChannelValid(handledio, discreteNum)) return ebaddisnum;
    // The range test relies on the trigger constants being consecutive from TRIG_OFF to
    // TRIG_CHANGE.
    if (triggerVal < TRIG_OFF || triggerVal > TRIG_CHANGE) return einval;

    WORD enable[2], riseOrFall[2], change[2];
    // All six words are read before the first write, so the new values are built from the state as
    // it was on entry. Only the channel's own word is written back.
    for (int w = 0; w < 2; ++w) {
        enable[w] = ReadWord(handledio, kEnable, w);
        riseOrFall[w] = ReadWord(handledio, kRiseOrFall, w);
        change[w] = ReadWord(handledio, kChange, w);
    }
    const ChannelBit b = BitOf(handledio, discreteNum);
    const int w = b.word;
    const auto with = [&](WORD v, bool on) { return static_cast<WORD>(on ? (v | b.mask) : (v & ~b.mask)); };
    // Switching a trigger off clears just its enable bit. The edge selection stays in the
    // registers.
    if (triggerVal != TRIG_OFF) {
        // Written for single edges too, where it clears the bit, so that an earlier TRIG_CHANGE
        // does not stay in force.
        WriteWord(handledio, kChange, w, with(change[w], triggerVal == TRIG_CHANGE));
        // A set bit selects the falling edge and a clear one the rising edge. With TRIG_CHANGE the
        // bit is left alone, as both edges count.
        if (triggerVal != TRIG_CHANGE)
            WriteWord(handledio, kRiseOrFall, w, with(riseOrFall[w], triggerVal == TRIG_FALLING));
    }
    // The enable word goes last, once the edge selection is in place.
    WriteWord(handledio, kEnable, w, with(enable[w], triggerVal != TRIG_OFF));
    return 0;
}

// Does not test whether the module already runs. Once start reads 1, the configuration calls
// return estarted and the output writes are let through.
int Start_Discrete_DISCR(int handledio) {
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    DISCR_WRITE(handledio, start, 1);
    return 0;
}

int Stop_Discrete_DISCR(int handledio) {
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    DISCR_WRITE(handledio, start, 0);
    return 0;
}

// Looks at bit 0 alone, whereas the checks inside the other calls compare the whole start word.
// The pointer must be valid, as the result is stored without a test.
int Is_Discrete_Started_DISCR(int handledio, BOOL* startedFlag) {
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    *startedFlag = DISCR_READ(handledio, start) & 1;
    return 0;
}

// Reads the level register for inputs and outputs alike, and on a stopped module too.
int Read_Single_Discrete_DISCR(int handledio, int discreteNum, int* discreteVal) {
    static const WordPair kLevels = {DISCR_REG_OFFSET(ioValue),
        {"(carddiscr[handledio].vhl_dioreg->ioValue[((discreteNum) >= carddiscr[handledio].discreteMidChannelNumber)])",
         "(carddiscr[handledio].vhl_dioreg->ioValue[((discreteNum) >= carddiscr[handledio].discreteMidChannelNumber)])"}};
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    if (!ChannelValid(handledio, discreteNum)) return ebaddisnum;
    const ChannelBit b = BitOf(handledio, discreteNum);
    *discreteVal = (ReadWord(handledio, kLevels, b.word) & b.mask) ? 1 : 0;
    return 0;
}

// Joins the two words at the mid channel: with mid 10, a high word of 0x001 and a low word of
// 0x3FF give 0x7FF. They come from two separate reads, so a level that changes in between may
// appear in one half only.
int Read_Register_Discretes_DISCR(int handledio, DWORD* discreteData) {
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    const WORD low = DISCR_READ(handledio, ioValue[0]);
    const WORD high = DISCR_READ(handledio, ioValue[1]);
    *discreteData = (static_cast<DWORD>(high) << carddiscr[handledio].discreteMidChannelNumber) | low;
    return 0;
}

int Write_Single_Discrete_DISCR(int handledio, int discreteNum, int discreteVal) {
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    if (!ChannelValid(handledio, discreteNum)) return ebaddisnum;
    // Checked before direction and value, so a stopped module returns estopped even when those are
    // wrong as well.
    if (StartReadsZero(handledio)) return estopped;
    t_INSTANCE_DISCR& d = carddiscr[handledio];
    if (!(d.discreteDesigIO & (1u << discreteNum))) return edesig;
    if (discreteVal != 0 && discreteVal != 1) return einval;
    const ChannelBit b = BitOf(handledio, discreteNum);
    // The new word is built from the last values written and not from ioValue, because reading
    // that register gives levels. Write_Register_Discretes_DISCR keeps the same shadow, so the two
    // calls can be mixed.
    WORD& shadow = d.outputShadowReg[b.word];
    shadow = static_cast<WORD>(discreteVal ? (shadow | b.mask) : (shadow & ~b.mask));
    DISCR_WRITE(handledio, ioValue[0], d.outputShadowReg[0]);
    DISCR_WRITE(handledio, ioValue[1], d.outputShadowReg[1]);
    return 0;
}

// Drives all outputs at once and replaces the whole shadow. Unlike the single write, it does not
// test the direction of the channels.
int Write_Register_Discretes_DISCR(int handledio, DWORD discreteData) {
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    const ValueMasks masks = MasksOf(handledio);
    // A value with a bit above the last channel is refused as a whole, not cut down.
    if (discreteData > masks.drive) return einval;
    if (StartReadsZero(handledio)) return estopped;
    t_INSTANCE_DISCR& d = carddiscr[handledio];
    // With 10 channels in the low word, 0xC01 splits into 0x001 and 0x3. The mask and the shift
    // must agree on the mid channel, or a channel would be lost or doubled.
    d.outputShadowReg[0] = static_cast<WORD>(discreteData & masks.lowWord);
    d.outputShadowReg[1] = static_cast<WORD>(discreteData >> d.discreteMidChannelNumber);
    DISCR_WRITE(handledio, ioValue[0], d.outputShadowReg[0]);
    DISCR_WRITE(handledio, ioValue[1], d.outputShadowReg[1]);
    return 0;
}

int Is_Discrete_Pending_DISCR(int handledio, int discreteNum, BOOL* pendingVal) {
    // The two pairs address the same register and differ only in the name passed along with a read
    // or a write.
    static const WordPair kPendingRead = {DISCR_REG_OFFSET(pending),
        {"(carddiscr[handledio].vhl_dioreg->pending[((discreteNum) >= carddiscr[handledio].discreteMidChannelNumber)])",
         "(carddiscr[handledio].vhl_dioreg->pending[((discreteNum) >= carddiscr[handledio].discreteMidChannelNumber)])"}};
    static const WordPair kPendingWrite = DISCR_PAIR(pending);
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    if (!ChannelValid(handledio, discreteNum)) return ebaddisnum;
    const ChannelBit b = BitOf(handledio, discreteNum);
    *pendingVal = (ReadWord(handledio, kPendingRead, b.word) & b.mask) ? 1 : 0;
    if (*pendingVal) {
        const WORD now = ReadWord(handledio, kPendingRead, b.word);
        WriteWord(handledio, kPendingWrite, b.word, static_cast<WORD>(now | b.mask));
    }
    return 0;
}

// Pending bits are read from one register and cleared through another, resetPending. Reading
// therefore consumes them: a second call reports only what has arrived since.
int Read_Pending_Register_DISCR(int handledio, DWORD* pendingregVal) {
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    const WORD low = DISCR_READ(handledio, pending[0]);
    const WORD high = DISCR_READ(handledio, pending[1]);
    // Clear exactly what was read: a bit set since stays pending.
    DISCR_WRITE(handledio, resetPending[0], low);
    DISCR_WRITE(handledio, resetPending[1], high);
    *pendingregVal = (static_cast<DWORD>(high) << carddiscr[handledio].discreteMidChannelNumber) | low;
    return 0;
}

int Reset_Pending_DISCR(int handledio, DWORD resetVal) {
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    const ValueMasks masks = MasksOf(handledio);
    // The limit lies one bit above the last channel. On a 20-channel module 0x100000 is still
    // accepted and reaches the high word as 0x400.
    if (resetVal > masks.clear) return einval;
    DISCR_WRITE(handledio, resetPending[0], static_cast<WORD>(resetVal & masks.lowWord));
    // The shift puts the first channel of the upper half at bit 0, as in the other two-word
    // registers. Zero is a legal argument and writes zero to both words.
    DISCR_WRITE(handledio, resetPending[1], static_cast<WORD>(resetVal >> carddiscr[handledio].discreteMidChannelNumber));
    return 0;
}

int Peek_DISCR(int handledio, WORD offset, WORD* val) {
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    // An odd byte offset is rounded down to the start of its word, so 7 reads the word at 6. The
    // bounds check sees the rounded value.
    const size_t offword = offset / 2 * 2;
    const int rc = CheckRawOffset(handledio, offword);
    if (rc != 0) return rc;
    *val = DiscrReadReg(handledio, offword, kRawName);
    return 0;
}

// Writes straight to the register: it tests neither the start state nor the channel rules, and the
// masks and output shadow in carddiscr are not updated. After poking a configuration or output
// word, the calls that rely on those still work with the old values.
int Poke_DISCR(int handledio, WORD offset, WORD val) {
    if (!DiscrHandleOpen(handledio)) return ebadhandle;
    const size_t offword = offset / 2 * 2;
    const int rc = CheckRawOffset(handledio, offword);
    if (rc != 0) return rc;
    DiscrWriteReg(handledio, offword, val, kRawName);
    return 0;
}

}  // extern "C"
