// Module-wide operations of an open 429 handle: identification and status
// reads, the receive storage and IRIG time-tag modes, starting and stopping
// channels, the programmable bit rate, reconfiguring a channel, the module
// time tag, the bus delay of the merged-ring reader and the memory pointer.
#include "zel_access.h"
#include "zel_rcv.h"
#include "vhlzel.h"

#include <cstdint>

namespace {

constexpr usint kChannelMaskLimit = 0x400;   // channels 0 to 9
constexpr usint kBusyAnyChannel = 0xFFFF;
constexpr unsigned long kMinBitRate = 2500;
constexpr unsigned long kMaxBitRate = 5000000;
constexpr usint kProgBitRateFlag = 0x8000;
constexpr usint kChanConfigMax = 15;
constexpr size_t kBusDelayOffset = offsetof(GLOBAL, reservedg);

// A word just read from the module, or the remote-access error when the
// read went to a box that did not answer (the failed read gave 0).
int Reported(int h, usint value) {
    const int error = b2drmLastAccessError(ZelSlot(h));
    return error < 0 ? error : value;
}

// A global register of an open handle, -33, or the remote-access error.
int ReadGlobal(int h, size_t offset, const char* name) {
    if (const int rc = ZelCheckHandle(h)) return rc;
    return Reported(h, ZelReadWord(h, offset, name));
}
#define ZEL_READ_GLOBAL(h, field) ReadGlobal((h), ZEL_OFFSET(field), "cardzel[handlezel].glob->" #field)

usint ChannelBit(usint channel) { return static_cast<usint>(1u << channel); }

// Bits of the channels 0 to max_channels.
usint ValidChannels(int h) { return static_cast<usint>((1u << (cardzel[h].max_channels + 1)) - 1); }

}  // namespace

int Read_Revision_Zel(int handlezel) { return ZEL_READ_GLOBAL(handlezel, revision); }
int Read_SerialNumber_Zel(int handlezel) { return ZEL_READ_GLOBAL(handlezel, glb_serial_num); }
int Read_Board_Status_Zel(int handlezel) { return ZEL_READ_GLOBAL(handlezel, brd_status); }
int Read_Global_Start_Zel(int handlezel) { return ZEL_READ_GLOBAL(handlezel, global_start); }

int Read_HwRevision_Zel(int handlezel) {
    const int value = ZEL_READ_GLOBAL(handlezel, hw_revision);
    return value < 0 ? value : (value & 0xFFF);
}

int Read_Number_Of_Channels_Zel(int handlezel) {
    const int value = ZEL_READ_GLOBAL(handlezel, hw_revision);
    return value < 0 ? value : (value >> 12);
}

int Read_Chan_Config_Stat_Zel(int handlezel, usint channel) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    if (!ZelChannelHasBlock(handlezel, channel)) return ZEL_EBADCHAN_CONFIG;
    return Reported(handlezel, ZEL_READ_AT(handlezel, ch_config, channel));
}

int Read_Chan_Config_Register_Zel(int handlezel, usint channel) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    if (!ZelChannelHasBlock(handlezel, channel)) return ZEL_EBADCHAN_CONFIG;
    return Reported(handlezel, ZEL_CHAN_READ(handlezel, channel, config));
}

int Read_Board_Intr_Status_Zel(int handlezel) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    if (const int rc = ZelAwaitNotBusy(handlezel, kBusyAnyChannel)) return rc;
    const usint pending = ZEL_READ(handlezel, chan_int);
    if (pending != 0) ZEL_WRITE(handlezel, chan_int, 0);
    return pending;
}

int Reset_Ttag_Zel(int handlezel) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    ZEL_WRITE(handlezel, reset_ttag, 1);
    return 0;
}

int Get_Time_Tag_Zel(int handlezel, uint* timetag) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    const usint lo = ZEL_READ(handlezel, ttag_lo);
    const usint hi = ZEL_READ(handlezel, ttag_hi);
    // A low word that went down again carried into the high word somewhere
    // between the reads: take the high word anew with the later low word.
    const usint loAgain = ZEL_READ(handlezel, ttag_lo);
    if (loAgain < lo)
        *timetag = (static_cast<uint>(ZEL_READ(handlezel, ttag_hi)) << 16) | loAgain;
    else
        *timetag = (static_cast<uint>(hi) << 16) | lo;
    return 0;
}

int Set_Global_Storage_Mode_Zel(int handlezel, usint mode) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    if (mode > ZEL_RCVMODE_MERGED) return ZEL_EBADMODE;
    const usint value =
        static_cast<usint>((ZEL_READ(handlezel, rcv_mode) & ~ZEL_RCVMODE_STORAGE_MASK) | mode);
    ZEL_WRITE(handlezel, rcv_mode, value);
    cardzel[handlezel].mrcv_mode = value;
    return 0;
}

int Set_IRIG_Timetag_Mode_Zel(int handlezel, usint mode) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    if (cardzel[handlezel].isNiosProcessor != 1) return ZEL_ENOIRIG;
    if (mode != ZEL_RCVMODE_IRIG && mode != 0) return ZEL_EBAD_IRIGMODE;
    usint value = ZEL_READ(handlezel, rcv_mode);
    // Mode 0 switches the IRIG time tags off again.
    value = static_cast<usint>(mode == ZEL_RCVMODE_IRIG ? (value | ZEL_RCVMODE_IRIG) : (value & ~ZEL_RCVMODE_IRIG));
    ZEL_WRITE(handlezel, rcv_mode, value);
    cardzel[handlezel].mrcv_mode = value;
    return 0;
}

int Start_Channel_Zel(int handlezel, usint channel) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    const int h = handlezel;
    if (channel > cardzel[h].max_channels) return ZEL_EBADCHAN_START;
    if (ZEL_READ(h, rcv_mode) == ZEL_RCVMODE_MERGED) {
        // The merged ring is read from its start once nothing runs.
        if (ZEL_READ(h, global_start) == 0) cardzel[h].cur_read_ptr[ZEL_MERGED_CHANNEL] = ZEL_READ(h, glb_start);
    } else {
        if (ZEL_READ(h, global_start) & ChannelBit(channel)) return 0;
        ZelClearReceiveRing(h, channel, "Start_Channel_Zel");
    }
    ZEL_WRITE(h, global_start, static_cast<usint>(ZEL_READ(h, global_start) | ChannelBit(channel)));
    return 0;
}

int Start_Selected_Channels_Zel(int handlezel, usint selected_channels, BOOL keep_existing_as_is) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    const int h = handlezel;
    if (selected_channels >= kChannelMaskLimit) return ZEL_EBADMASK;
    if (keep_existing_as_is != 0 && keep_existing_as_is != 1) return ZEL_EINVAL;
    const usint running = ZEL_READ(h, global_start);
    const usint selected = static_cast<usint>(selected_channels & ValidChannels(h));
    for (usint channel = 0; channel <= cardzel[h].max_channels; ++channel) {
        if ((selected & ChannelBit(channel)) && !(running & ChannelBit(channel)))
            ZelClearReceiveRing(h, channel, "Start_Selected_Channels_Zel");
    }
    // A selected channel that already runs keeps running; without keep the
    // channels that were not selected stop.
    const usint next = keep_existing_as_is ? static_cast<usint>(running | selected) : selected;
    ZEL_WRITE(h, global_start, next);
    return 0;
}

int Stop_Channel_Zel(int handlezel, usint channel) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    const int h = handlezel;
    if (channel == ZEL_MERGED_CHANNEL) {
        ZEL_WRITE(h, global_start, 0);
        return 0;
    }
    if (channel > cardzel[h].max_channels) return ZEL_EBADCHAN_STOP;
    ZEL_WRITE(h, global_start, static_cast<usint>(ZEL_READ(h, global_start) & ~ChannelBit(channel)));
    return 0;
}

int Stop_Selected_Channels_Zel(int handlezel, usint selected_channels) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    const int h = handlezel;
    if (selected_channels >= kChannelMaskLimit) return ZEL_EBADMASK;
    const usint mask = static_cast<usint>(selected_channels & ValidChannels(h));
    ZEL_WRITE(h, global_start, static_cast<usint>(ZEL_READ(h, global_start) & ~mask));
    return 0;
}

int Set_Prog_Bit_Rate_Zel(int handlezel, unsigned long hz) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    if (hz < kMinBitRate || hz > kMaxBitRate) return ZEL_EBITRATE;
    cardzel[handlezel].prog_bit_rate = static_cast<int64_t>(hz);
    ZEL_WRITE(handlezel, bit_rate, static_cast<usint>((kMaxBitRate / hz - 1) | kProgBitRateFlag));
    return 0;
}

int Reset_Channel_Configuration_Zel(int handlezel, usint channel, usint config) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    const int h = handlezel;
    if (!ZelChannelHasBlock(h, channel)) return ZEL_EBADMASK;
    const usint role = ZEL_READ_AT(h, ch_config, channel);
    if (role < 1 || role > kChanConfigMax) return ZEL_EBADMASK;
    if (ZEL_READ(h, global_start) != 0 && ((config ^ ZEL_CHAN_READ(h, channel, config)) & ZEL_CFG_FORMAT_MASK) != 0)
        return ZEL_EFORMAT_RUNNING;
    ZEL_CHAN_WRITE(h, channel, config, config);
    return 0;
}

void wait2micro(void) {
    const int h = g_handlezel;
    if (ZelCheckHandle(h) != 0 || cardzel[h].isRimo || cardzel[h].segaddr == nullptr) return;
    // Two reads of an unused word only to let the bus settle.
    auto* word = reinterpret_cast<const volatile usint*>(cardzel[h].segaddr + kBusDelayOffset);
    (void)*word;
    (void)*word;
}

int Get_Memory_Pointer_Zel(int handlezel, uint offset, char** memptr) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    *memptr = reinterpret_cast<char*>(ZelAddress(handlezel, offset));
    return 0;
}
