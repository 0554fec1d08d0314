// The discrete block's calls under the suffix `_Kov`: each checks the
// handle's range (-33) and that its entry is an open discrete block (-501),
// then hands over to its `_DIO` twin.
#include "zel_access.h"

namespace {

// The range is tested first because a failure of ZelCheckDioHandle is reported here with a
// different code; calling a _DIO twin directly would give ZEL_EBADHANDLE in both cases. Pointer
// arguments pass straight through, so the twin writes the caller's variable itself.
template <typename Fn, typename... Args>
int Forward(Fn fn, int handledio, Args... args) {
    if (handledio < 0 || handledio >= ZEL_MAX_HANDLES) return ZEL_EBADHANDLE;
    if (ZelCheckDioHandle(handledio) != 0) return ZEL_EDIO_HWID;
    return fn(handledio, args...);
}

}  // namespace

extern "C" {

int Read_Input_Discrete_Kov(int handledio, usint inchannel, usint* value) {
    return Forward(Read_Input_Discrete_DIO, handledio, inchannel, value);
}

int Read_All_Input_Discretes_Kov(int handledio, usint* readbuf) {
    return Forward(Read_All_Input_Discretes_DIO, handledio, readbuf);
}

// For a stopped box the twin keeps the value in a shadow, and it goes out with the next
// Start_Discrete_Kov.
int Write_Output_Discrete_Kov(int handledio, usint outchannel, usint value) {
    return Forward(Write_Output_Discrete_DIO, handledio, outchannel, value);
}

int Read_Output_Discrete_Kov(int handledio, usint outchannel, usint* value) {
    return Forward(Read_Output_Discrete_DIO, handledio, outchannel, value);
}

int Set_Threshold_Kov(int handledio, usint threshold) { return Forward(Set_Threshold_DIO, handledio, threshold); }

int Start_Discrete_Kov(int handledio) { return Forward(Start_Discrete_DIO, handledio); }

int Stop_Discrete_Kov(int handledio) { return Forward(Stop_Discrete_DIO, handledio); }

int Set_Trigger_Kov(int handledio, usint inchannel, int triggerval) {
    return Forward(Set_Trigger_DIO, handledio, inchannel, triggerval);
}

// Replaces the mask bits of all inputs at once, while Set_Trigger_Kov changes one input's bit in
// both mask and value.
int Set_Trigger_Mask_Kov(int handledio, usint mask) { return Forward(Set_Trigger_Mask_DIO, handledio, mask); }

int Set_Trigger_Value_Kov(int handledio, usint value) { return Forward(Set_Trigger_Value_DIO, handledio, value); }

// The external-trigger destination (bit 1) is not offered under this name.
int Set_Trigger_Destination_Kov(int handledio, usint dest) {
    // The test sits inside the forwarded function, so a bad handle is reported before a bad dest.
    // Values 2 and 3 have bit 1 set and are refused; 0 and 1 go on.
    return Forward(
        [](int h, usint d) { return (d & 2) ? static_cast<int>(ZEL_EINVAL) : Set_Trigger_Destination_DIO(h, d); },
        handledio, dest);
}

int Read_Pending_Kov(int handledio, usint inchannel, usint* pending_val) {
    return Forward(Read_Pending_DIO, handledio, inchannel, pending_val);
}

int Read_Pending_Register_Kov(int handledio, usint* pending_reg) {
    return Forward(Read_Pending_Register_DIO, handledio, pending_reg);
}

int Reset_Pending_Kov(int handledio, usint inchannel) { return Forward(Reset_Pending_DIO, handledio, inchannel); }

int Reset_Pending_Register_Kov(int handledio, usint pending_reg) {
    return Forward(Reset_Pending_Register_DIO, handledio, pending_reg);
}

// Also presets the four output shadows to 1, even when the box's own reset fails.
int Reset_Kov(int handledio) { return Forward(Reset_DIO, handledio); }

int Get_HWid_Kov(int handledio, usint* hwid) { return Forward(Get_HWid_DIO, handledio, hwid); }

// On a local board the offset must be below 0x20 and is halved to a word index: offset 6 reads
// word 3.
int Peek_Kov(int handledio, usint offset, usint* val) { return Forward(Peek_DIO, handledio, offset, val); }

}  // extern "C"
