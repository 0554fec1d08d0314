// The discrete block of a 429 board: four inputs and four outputs, the
// threshold, the triggers and their destination, pending bits, run, stop and
// reset. On a local board (or a simulated block) the registers are reached
// through the mapped pointer `vhl_dioreg`; in a Rimo box the same calls are
// carried out on the box's discrete module, whose outputs are kept in
// shadows while it is stopped and sent by the next start.
#include "zel_access.h"

#include "vhldiscr.h"

namespace {

constexpr usint kPeekLimit = 0x20;   // the registers a peek may read
constexpr unsigned kHwidShift = 4;   // bits 4 to 7 of `hwid` are the reported id
constexpr usint kHwidMask = 0xF;
constexpr usint kInputsMask = (1u << ZEL_DIO_CHANNELS) - 1;
constexpr int kTriggerOnZero = 0;
constexpr int kTriggerOnOne = 1;
constexpr int kNoTrigger = 2;

bool ChannelValid(usint channel) { return channel < ZEL_DIO_CHANNELS; }

volatile t_vhl_dio_reg& Regs(const t_INSTANCE_DIO& d) { return *d.vhl_dioreg; }

usint Bit(usint channel) { return static_cast<usint>(1u << channel); }

// The discrete trigger of a box channel from the kept mask and value bits.
int DiscreteTrigger(usint mask, usint value, int channel) {
    const usint bit = Bit(static_cast<usint>(channel));
    if (!(mask & bit)) return TRIG_OFF;
    return (value & bit) ? TRIG_FALLING : TRIG_RISING;
}

// Applies `change` to the box's discrete module while it is stopped: stops
// it when it runs and starts it again afterwards, also after a failed change.
// The first failure is the result.
template <typename Change>
int WhileStopped(int discrete, Change change) {
    BOOL running = 0;
    int rc = Is_Discrete_Started_DISCR(discrete, &running);
    if (rc != 0) return rc;
    if (running) {
        rc = Stop_Discrete_DISCR(discrete);
        if (rc != 0) return rc;
    }
    rc = change();
    if (running) {
        const int restart = Start_Discrete_DISCR(discrete);
        if (rc == 0) rc = restart;
    }
    return rc;
}

// Sets the discrete triggers of the four inputs from the kept words.
int ApplyKeptTriggers(const t_INSTANCE_DIO& d) {
    for (int ch = 0; ch < ZEL_DIO_CHANNELS; ++ch) {
        const int rc = Set_Discrete_Trigger_DISCR(d.rimoDiscrHandle, ch,
                                                  DiscreteTrigger(d.rimoDiscrInTrigMask, d.rimoDiscrInTrigValue, ch));
        if (rc != 0) return rc;
    }
    return 0;
}

// Writes the four output shadows to the box; needs-flush stays set until
// all four went out, so a failed write is retried by the next start.
int FlushShadows(t_INSTANCE_DIO& d) {
    int first = 0;
    for (int n = 0; n < ZEL_DIO_CHANNELS; ++n) {
        const int rc = Write_Single_Discrete_DISCR(d.rimoDiscrHandle, d.outchannelOffset + n, d.outChannelShadow[n]);
        if (first == 0) first = rc;
    }
    if (first == 0) d.outChannelShadowNeedsFlush = 0;
    return first;
}

void PresetShadows(t_INSTANCE_DIO& d) {
    for (usint& shadow : d.outChannelShadow) shadow = 1;
    d.outChannelShadowNeedsFlush = 1;
}

// A register word of the block: the local register, or what the box's
// discrete module reports, cut to `boxBits`.
struct BlockRegister {
    usint t_vhl_dio_reg::*local;
    int (*readBox)(int discrete, DWORD* word);
    DWORD boxBits;
};

const BlockRegister kInputs{&t_vhl_dio_reg::input, Read_Register_Discretes_DISCR, kInputsMask};
const BlockRegister kPending{&t_vhl_dio_reg::interrupt_pend, Read_Pending_Register_DISCR, 0xFFFF};  // the whole word

int ReadRegister(int handledio, const BlockRegister& reg, usint* word) {
    if (ZelCheckDioHandle(handledio) != 0) return ZEL_EBADHANDLE;
    const t_INSTANCE_DIO& d = carddio429[handledio];
    if (!ZelDioInBox(d)) {
        *word = Regs(d).*reg.local;
        return 0;
    }
    DWORD boxWord = 0;
    const int rc = reg.readBox(d.rimoDiscrHandle, &boxWord);
    if (rc != 0) return rc;
    *word = static_cast<usint>(boxWord & reg.boxBits);
    return 0;
}

// The bit of input `inchannel` in the register word.
int ReadChannelBit(int handledio, const BlockRegister& reg, usint inchannel, usint* bit) {
    if (ZelCheckDioHandle(handledio) != 0) return ZEL_EBADHANDLE;
    if (!ChannelValid(inchannel)) return ZEL_EDIO_CHANNEL;
    usint word = 0;
    const int rc = ReadRegister(handledio, reg, &word);
    if (rc != 0) return rc;
    *bit = (word >> inchannel) & 1;
    return 0;
}

// The trigger mask or value: the local register, or the kept word from
// which the box's triggers are set again.
int SetTriggerWord(int handledio, usint word, usint t_vhl_dio_reg::*local, usint t_INSTANCE_DIO::*kept) {
    if (ZelCheckDioHandle(handledio) != 0) return ZEL_EBADHANDLE;
    t_INSTANCE_DIO& d = carddio429[handledio];
    if (!ZelDioInBox(d)) {
        Regs(d).*local = word;
        return 0;
    }
    return WhileStopped(d.rimoDiscrHandle, [&] {
        d.*kept = word;
        return ApplyKeptTriggers(d);
    });
}

}  // namespace

extern "C" {

int Read_All_Input_Discretes_DIO(int handledio, usint* readbuf) { return ReadRegister(handledio, kInputs, readbuf); }

int Read_Input_Discrete_DIO(int handledio, usint inchannel, usint* value) {
    return ReadChannelBit(handledio, kInputs, inchannel, value);
}

int Write_Output_Discrete_DIO(int handledio, usint outchannel, usint value) {
    if (ZelCheckDioHandle(handledio) != 0) return ZEL_EBADHANDLE;
    if (!ChannelValid(outchannel)) return ZEL_EDIO_CHANNEL;
    if (value > 1) return ZEL_EINVAL;
    t_INSTANCE_DIO& d = carddio429[handledio];
    d.outChannelShadow[outchannel] = value;
    if (!ZelDioInBox(d)) {
        Regs(d).output[outchannel] = value;
        return 0;
    }
    BOOL running = 0;
    const int rc = Is_Discrete_Started_DISCR(d.rimoDiscrHandle, &running);
    if (rc != 0) return rc;
    if (running) return Write_Single_Discrete_DISCR(d.rimoDiscrHandle, d.outchannelOffset + outchannel, value);
    d.outChannelShadowNeedsFlush = 1;
    return 0;
}

int Read_Output_Discrete_DIO(int handledio, usint outchannel, usint* value) {
    if (ZelCheckDioHandle(handledio) != 0) return ZEL_EBADHANDLE;
    if (!ChannelValid(outchannel)) return ZEL_EDIO_CHANNEL;
    const t_INSTANCE_DIO& d = carddio429[handledio];
    *value = ZelDioInBox(d) ? d.outChannelShadow[outchannel] : Regs(d).output[outchannel];
    return 0;
}

int Set_Threshold_DIO(int handledio, usint threshold) {
    if (ZelCheckDioHandle(handledio) != 0) return ZEL_EBADHANDLE;
    if (threshold > 1) return ZEL_EINVAL;
    const t_INSTANCE_DIO& d = carddio429[handledio];
    if (!ZelDioInBox(d)) {
        Regs(d).threshold = threshold;
        return 0;
    }
    const int discreteThreshold = threshold == 1 ? CONFIG_THRESH_TTL : CONFIG_THRESH_AVIONICS;
    return WhileStopped(d.rimoDiscrHandle, [&] {
        for (int ch = 0; ch < ZEL_DIO_CHANNELS; ++ch) {
            int rc = Configure_Discrete_DISCR(d.rimoDiscrHandle, ch, INDISCRETE, discreteThreshold,
                                              CONFIG_DEBOUNCE_DISABLE);
            if (rc == 0)
                rc = Configure_Discrete_DISCR(d.rimoDiscrHandle, d.outchannelOffset + ch, OUTDISCRETE,
                                              discreteThreshold, CONFIG_DEBOUNCE_DISABLE);
            if (rc != 0) return rc;
        }
        return 0;
    });
}

int Start_Discrete_DIO(int handledio) {
    if (ZelCheckDioHandle(handledio) != 0) return ZEL_EBADHANDLE;
    t_INSTANCE_DIO& d = carddio429[handledio];
    if (!ZelDioInBox(d)) {
        Regs(d).start = 1;
        return 0;
    }
    const int rc = Start_Discrete_DISCR(d.rimoDiscrHandle);
    if (rc != 0) return rc;
    return d.outChannelShadowNeedsFlush ? FlushShadows(d) : 0;
}

int Stop_Discrete_DIO(int handledio) {
    if (ZelCheckDioHandle(handledio) != 0) return ZEL_EBADHANDLE;
    const t_INSTANCE_DIO& d = carddio429[handledio];
    if (ZelDioInBox(d)) return Stop_Discrete_DISCR(d.rimoDiscrHandle);
    Regs(d).start = 0;
    return 0;
}

int Is_Discrete_Started_DIO(int handledio, BOOL* startedFlag) {
    if (ZelCheckDioHandle(handledio) != 0) return ZEL_EBADHANDLE;
    const t_INSTANCE_DIO& d = carddio429[handledio];
    if (ZelDioInBox(d)) return Is_Discrete_Started_DISCR(d.rimoDiscrHandle, startedFlag);
    *startedFlag = Regs(d).start & 1;
    return 0;
}

int Set_Trigger_DIO(int handledio, usint inchannel, int triggerval) {
    if (ZelCheckDioHandle(handledio) != 0) return ZEL_EBADHANDLE;
    if (!ChannelValid(inchannel)) return ZEL_EDIO_CHANNEL;
    if (triggerval < kTriggerOnZero || triggerval > kNoTrigger) return ZEL_EINVAL;
    t_INSTANCE_DIO& d = carddio429[handledio];
    const usint bit = Bit(inchannel);
    const bool box = ZelDioInBox(d);
    usint mask = box ? d.rimoDiscrInTrigMask : Regs(d).trigger_mask;
    usint value = box ? d.rimoDiscrInTrigValue : Regs(d).trigger_value;
    if (triggerval == kNoTrigger) {
        mask = static_cast<usint>(mask & ~bit);
        value = static_cast<usint>(value & ~bit);
    } else {
        mask = static_cast<usint>(mask | bit);
        value = triggerval == kTriggerOnOne ? static_cast<usint>(value | bit) : static_cast<usint>(value & ~bit);
    }
    if (!box) {
        const int rc = Set_Trigger_Mask_DIO(handledio, mask);
        return rc != 0 ? rc : Set_Trigger_Value_DIO(handledio, value);
    }
    // The box's codes stay as the block's users know them: value 0 rising, value 1 falling.
    d.rimoDiscrInTrigMask = mask;
    d.rimoDiscrInTrigValue = value;
    static const int kBoxCode[] = {TRIG_RISING, TRIG_FALLING, TRIG_OFF};
    return Set_Discrete_Trigger_DISCR(d.rimoDiscrHandle, inchannel, kBoxCode[triggerval]);
}

int Set_Trigger_Mask_DIO(int handledio, usint mask) {
    return SetTriggerWord(handledio, mask, &t_vhl_dio_reg::trigger_mask, &t_INSTANCE_DIO::rimoDiscrInTrigMask);
}

int Set_Trigger_Value_DIO(int handledio, usint value) {
    return SetTriggerWord(handledio, value, &t_vhl_dio_reg::trigger_value, &t_INSTANCE_DIO::rimoDiscrInTrigValue);
}

int Set_Trigger_Destination_DIO(int handledio, usint dest) {
    if (ZelCheckDioHandle(handledio) != 0) return ZEL_EBADHANDLE;
    const t_INSTANCE_DIO& d = carddio429[handledio];
    if (ZelDioInBox(d))
        return WhileStopped(d.rimoDiscrHandle, [&] { return Set_Trigger_Destination_DISCR(d.rimoDiscrHandle, dest); });
    if (dest > 1) return ZEL_EINVAL;
    Regs(d).trigger_dest = dest;
    return 0;
}

int Read_Pending_Register_DIO(int handledio, usint* pending_reg) {
    return ReadRegister(handledio, kPending, pending_reg);
}

int Read_Pending_DIO(int handledio, usint inchannel, usint* pending_val) {
    return ReadChannelBit(handledio, kPending, inchannel, pending_val);
}

int Reset_Pending_Register_DIO(int handledio, usint pending_reg) {
    if (ZelCheckDioHandle(handledio) != 0) return ZEL_EBADHANDLE;
    const t_INSTANCE_DIO& d = carddio429[handledio];
    if (ZelDioInBox(d)) return Reset_Pending_DISCR(d.rimoDiscrHandle, pending_reg);
    Regs(d).reset_pend = pending_reg;
    return 0;
}

int Reset_Pending_DIO(int handledio, usint inchannel) {
    if (ZelCheckDioHandle(handledio) != 0) return ZEL_EBADHANDLE;
    if (!ChannelValid(inchannel)) return ZEL_EDIO_CHANNEL;
    return Reset_Pending_Register_DIO(handledio, Bit(inchannel));
}

int Reset_DIO(int handledio) {
    if (ZelCheckDioHandle(handledio) != 0) return ZEL_EBADHANDLE;
    t_INSTANCE_DIO& d = carddio429[handledio];
    int rc = 0;
    if (ZelDioInBox(d))
        rc = Reset_DISCR(d.rimoDiscrHandle);
    else
        Regs(d).reset = 1;
    PresetShadows(d);
    return rc;
}

int Get_HWid_DIO(int handledio, usint* hwid) {
    if (ZelCheckDioHandle(handledio) != 0) return ZEL_EBADHANDLE;
    const t_INSTANCE_DIO& d = carddio429[handledio];
    if (!ZelDioInBox(d)) {
        *hwid = (Regs(d).hwid >> kHwidShift) & kHwidMask;
        return 0;
    }
    WORD revision = 0;
    const int rc = Get_HWRev_DISCR(d.rimoDiscrHandle, &revision);
    if (rc == 0) *hwid = revision;
    return rc;
}

int Peek_DIO(int handledio, usint offset, usint* val) {
    if (ZelCheckDioHandle(handledio) != 0) return ZEL_EBADHANDLE;
    const t_INSTANCE_DIO& d = carddio429[handledio];
    if (ZelDioInBox(d)) return Peek_DISCR(d.rimoDiscrHandle, offset, val);
    if (offset >= kPeekLimit) return ZEL_EINVAL;
    *val = reinterpret_cast<volatile const usint*>(d.vhl_dioreg)[offset / 2];
    return 0;
}

}  // extern "C"
