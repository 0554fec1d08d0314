// Transmit channels: the message stack (a row of 8-byte blocks closed by an
// end block), messages allocated on it and loaded with their words and
// timing, frames that restrict transmission to a range of messages, skipped
// and send-once messages, and the loop and word counters.
#include "zel_access.h"
#include "vhlzel.h"

#include <cstdint>

namespace {

constexpr uint32_t kBlockBytes = sizeof(TRANS_BLK);
constexpr uint32_t kFrameEntryBytes = 16;
constexpr uint32_t kFrameExtraBytes = 40;
// Both limits are exclusive, so a word count and a delay are at most 255 and each fits into one
// byte of the combined dly_wdcnt word.
constexpr usint kMaxMessageWords = 256;      // message sizes and word counts stay below
constexpr usint kMaxInterwordDelay = 256;
// 1310 * 50 = 65500 still fits into the 16-bit inter-message field, while 1311 * 50 = 65550 would
// not.
constexpr usint kMaxRate = 1310;             // rate-scheduled inter-message limit
// The low six bits are left out of the mask, so each load replaces them with its own error
// injection.
constexpr usint kControlKeptBits = 0xFFC0;   // skip and once survive a load
constexpr usint kOnceClearMask = 0xFF3F;
constexpr int kMinOnceRevision = 624;

constexpr uint32_t kControl = offsetof(TRANS_BLK, control);
constexpr uint32_t kDlyWdcnt = offsetof(TRANS_BLK, dly_wdcnt);
constexpr uint32_t kData = offsetof(TRANS_BLK, data);
constexpr uint32_t kIntermsg = offsetof(TRANS_BLK, intermsg);

usint ReadBlock(int h, uint32_t block, uint32_t field, const char* name) {
    return ZelReadWord(h, block + field, name);
}

void WriteBlock(int h, uint32_t block, uint32_t field, usint value, const char* name) {
    ZelWriteWord(h, block + field, value, name);
}

// Offset 0 stands for "no stack set up", which works because nothing is allocated there.
bool HasStack(int h, usint channel) { return cardzel[h].transmit_data_begin[channel] != 0; }

// Block of message m (1-based) on the stack as set up.
uint32_t MessageBlock(int h, usint channel, usint msg) {
    // Message 1 is the first block, so with 8-byte blocks message 3 lies 16 bytes in. The base is
    // the recorded start of the stack, not tr_stk_ptr, which Setup_Frame_Zel moves.
    return cardzel[h].transmit_data_begin[channel] + kBlockBytes * (msg - 1u);
}

bool ValidMessage(int h, usint channel, usint msg) {
    // The bound is the number of messages allocated so far, not the size of the stack.
    return msg != 0 && msg <= cardzel[h].total_num_messages[channel];
}

bool IsTransmitChannel(int h, usint channel) {
    return ZEL_READ_AT(h, ch_config, channel) == ZEL_ROLE_TRANSMIT;
}

bool FormatChangeWhileRunning(int h, usint channel, usint config) {
    // Only the format bits matter here; other config changes are allowed while the card runs, and
    // any change is allowed while it is stopped.
    const usint current = ZEL_CHAN_READ(h, channel, config);
    return (config & ZEL_CFG_FORMAT_MASK) != (current & ZEL_CFG_FORMAT_MASK) &&
           ZEL_READ(h, global_start) != 0;
}

// The inter-message value of a rate-scheduled channel in rate units of its
// bit rate; false when the rate field names no bit rate.
bool RateUnits(const INSTANCE_ZEL& inst, usint config, usint rate, usint* value) {
    // A rate of 10 gives 10 * 400 / 64 = 62 in case 0, rounded down, and 500 in case 1. Case 2
    // scales with the programmed bit rate and multiplies in 64 bits so that the product cannot
    // overflow before the division.
    switch (config & ZEL_CFG_SPEED_MASK) {
    case 0: *value = static_cast<usint>(rate * 400u / 64u); return true;
    case 1: *value = static_cast<usint>(rate * 50u); return true;
    case 2: *value = static_cast<usint>(static_cast<int64_t>(rate) * inst.prog_bit_rate / 2000); return true;
    default: return false;
    }
}

}  // namespace

int Setup_Transmit_Channel_Zel(int handlezel, usint channel, usint config, usint max_messages, usint loop_cntr) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    INSTANCE_ZEL& inst = cardzel[handlezel];
    if (!ZelChannelHasBlock(handlezel, channel) || max_messages == 0) return ZEL_EBAD_XMTSETUP;
    if (FormatChangeWhileRunning(handlezel, channel, config)) return ZEL_EFORMAT_RUNNING;
    // One block more than max_messages is needed for the end block: 10 messages take 11 * 8 = 88
    // bytes. With a frame, another 10 * 16 + 40 = 200 bytes are added.
    const uint32_t stackBytes = (max_messages + 1u) * kBlockBytes;
    const bool frame = (config & ZEL_CFG_FRAME) != 0;
    const uint32_t frameBytes = frame ? max_messages * kFrameEntryBytes + kFrameExtraBytes : 0;
    // This one test covers the stack and the frame area together, so a setup that cannot have both
    // is refused before the first allocation and neither result is tested later.
    if (!ZelHasRoom(inst, stackBytes + frameBytes)) return ZEL_ENOROOM_STACK;
    if ((config & ZEL_CFG_RATE_SCHED) && !(ZEL_READ(handlezel, brd_status) & ZEL_BRD_RATE_SCHED))
        return ZEL_ENORATESCHED;
    if (!IsTransmitChannel(handlezel, channel)) return ZEL_ENOTXMT;

    ZEL_CHAN_WRITE(handlezel, channel, config, config);
    const uint32_t stack = static_cast<uint32_t>(ZelAllocate(inst, stackBytes));
    inst.transmit_data_begin[channel] = static_cast<usint>(stack);
    ZEL_CHAN_WRITE(handlezel, channel, tr_stk_ptr, static_cast<usint>(stack));
    // Control words are cleared so that leftover memory contents cannot pass for an end block in
    // the middle of the stack.
    for (uint32_t b = 0; b < max_messages; ++b)
        WriteBlock(handlezel, stack + b * kBlockBytes, kControl, 0, "trans_blk->control");
    // This marker is what limits the stack later: Allocate_Message_Zel stops when the next free
    // block carries it, as max_messages itself is not recorded.
    WriteBlock(handlezel, stack + max_messages * kBlockBytes, kControl, ZEL_MSG_END_BLOCK, "trans_blk->control");
    if (frame) {
        const uint32_t area = static_cast<uint32_t>(ZelAllocate(inst, frameBytes));
        ZEL_CHAN_WRITE(handlezel, channel, fr_start, static_cast<usint>(area));
        // fr_end names the last 16-bit word inside the area, not the first offset behind it.
        ZEL_CHAN_WRITE(handlezel, channel, fr_end, static_cast<usint>(area + frameBytes - 2));
    }
    ZEL_CHAN_WRITE(handlezel, channel, tr_loop_cnt, loop_cntr);
    // Both counts start at 0, so nothing is in the transmitted range until messages are allocated,
    // and message numbers from an earlier setup are no longer valid.
    ZEL_CHAN_WRITE(handlezel, channel, tr_stk_cnt, 0);
    inst.total_num_messages[channel] = 0;
    return 0;
}

int Allocate_Message_Zel(int handlezel, usint channel, usint max_msg_size) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    INSTANCE_ZEL& inst = cardzel[handlezel];
    // A size of 0 is accepted and still uses up a block, but Load_Message_Zel then finds no
    // capacity and refuses any words for it.
    if (!ZelChannelHasBlock(handlezel, channel) || max_msg_size >= kMaxMessageWords) return ZEL_EBAD_MSGSIZE;
    if (!HasStack(handlezel, channel)) return ZEL_ENOSTACK;
    const uint32_t dataBytes = 4u * max_msg_size;
    if (!ZelHasRoom(inst, dataBytes)) return ZEL_ENOROOM_MSGDATA;

    // The whole stack becomes the transmitted range again, also when the
    // stack turns out to be full.
    ZEL_CHAN_WRITE(handlezel, channel, tr_stk_ptr, inst.transmit_data_begin[channel]);
    ZEL_CHAN_WRITE(handlezel, channel, tr_stk_cnt, inst.total_num_messages[channel]);
    // Messages are numbered from 1, so with n messages allocated the block at index n is the next
    // free one.
    const uint32_t block = inst.transmit_data_begin[channel] + kBlockBytes * inst.total_num_messages[channel];
    // This block and the next one's data field, as far as the end block
    // read from module memory lets the stack grow.
    if (!ZelInsideAllocArea(block, 2 * kBlockBytes)) return ZEL_EINVAL;
    if (ReadBlock(handlezel, block, kControl, "trans_blk->control") == ZEL_MSG_END_BLOCK) return ZEL_ESTACKFULL;

    const uint32_t data = static_cast<uint32_t>(ZelAllocate(inst, dataBytes));
    WriteBlock(handlezel, block, kData, static_cast<usint>(data), "trans_blk->data");
    // The next block's data field marks the end of this message's data, and Load_Message_Zel
    // derives the capacity from the two fields. For the last message that field belongs to the end
    // block, so only its control word is the marker.
    WriteBlock(handlezel, block + kBlockBytes, kData, static_cast<usint>(data + dataBytes), "trans_blk->data");
    const usint sent = ZEL_CHAN_READ(handlezel, channel, tr_stk_cnt);
    ZEL_CHAN_WRITE(handlezel, channel, tr_stk_cnt, static_cast<usint>(sent + 1));
    // The new count is also the 1-based number of the new message, which callers pass to the
    // functions below.
    return ++inst.total_num_messages[channel];
}

int Load_Message_Zel(int handlezel, usint channel, usint msg_num, usint err_inj, usint word_cnt,
                     usint interword_dly, usint intermsg_rate, usint* msgptr) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    const INSTANCE_ZEL& inst = cardzel[handlezel];
    if (!ZelChannelHasBlock(handlezel, channel)) return ZEL_EBAD_MSGPARAM;
    if (!HasStack(handlezel, channel)) return ZEL_ENOSTACK;
    if (!ValidMessage(handlezel, channel, msg_num)) return ZEL_EBAD_MSGNUM;
    if (word_cnt == 0 || word_cnt >= kMaxMessageWords || interword_dly >= kMaxInterwordDelay)
        return ZEL_EBAD_MSGPARAM;
    const usint config = ZEL_CHAN_READ(handlezel, channel, config);
    const bool rateScheduled = (config & ZEL_CFG_RATE_SCHED) != 0;
    if (rateScheduled && (intermsg_rate == 0 || intermsg_rate > kMaxRate)) return ZEL_EBAD_MSGPARAM;
    const uint32_t block = MessageBlock(handlezel, channel, msg_num);
    const usint data = ReadBlock(handlezel, block, kData, "trans_blk->data");
    const usint end = ReadBlock(handlezel, block + kBlockBytes, kData, "trans_blk->data");
    // Each word takes 4 bytes: data at 0x1000 and end at 0x1040 give 16 words. If end does not lie
    // above data, the capacity is 0 instead of a wrapped huge value, and the load is refused.
    const uint32_t capacity = end > data ? (end - data) / 4u : 0;
    if (word_cnt > capacity) return ZEL_EBAD_MSGPARAM;
    // The data offset comes from module memory: it must lie in the allocation area.
    if (!ZelInsideAllocArea(data, 4u * word_cnt)) return ZEL_EINVAL;

    const usint control = ReadBlock(handlezel, block, kControl, "trans_blk->control");
    // The low six bits are replaced and the rest is kept: control 0x0043 with err_inj 0x0001
    // becomes 0x0041.
    WriteBlock(handlezel, block, kControl, static_cast<usint>(err_inj | (control & kControlKeptBits)),
               "trans_blk->control");
    // The word count goes into the low byte and the delay into the high byte: 32 words with a
    // delay of 4 give 0x0420.
    WriteBlock(handlezel, block, kDlyWdcnt, static_cast<usint>(word_cnt | (interword_dly << 8)),
               "trans_blk->dly_wdcnt");
    usint intermsg = intermsg_rate;
    // Without rate scheduling the caller's value is stored unchanged; otherwise RateUnits converts
    // it first. When the speed field names no bit rate, the old inter-message value stays and the
    // load goes on.
    if (!rateScheduled || RateUnits(inst, config, intermsg_rate, &intermsg))
        WriteBlock(handlezel, block, kIntermsg, intermsg, "trans_blk->intermsg");
    // The count is in 16-bit words, hence two per message word; msgptr must supply 4 * word_cnt
    // bytes.
    ZelWriteWords(handlezel, data, msgptr, 2u * word_cnt, "Load_Message_Zel");
    return 0;
}

int Set_Skip_Message_Zel(int handlezel, usint channel, usint msg_num, usint skip_flag) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    if (!ZelChannelHasBlock(handlezel, channel)) return ZEL_EBADCHAN_SKIP;
    if (!HasStack(handlezel, channel)) return ZEL_ENOSTACK;
    if (!ValidMessage(handlezel, channel, msg_num)) return ZEL_EBAD_SKIPMSG;
    const uint32_t block = MessageBlock(handlezel, channel, msg_num);
    const usint control = ReadBlock(handlezel, block, kControl, "trans_blk->control");
    // Only the exact value ZEL_MSG_SKIP sets the bit; any other flag, not just 0, clears it. The
    // remaining control bits are kept.
    const usint updated = skip_flag == ZEL_MSG_SKIP ? static_cast<usint>(control | ZEL_MSG_SKIP)
                                                    : static_cast<usint>(control & ~ZEL_MSG_SKIP);
    WriteBlock(handlezel, block, kControl, updated, "trans_blk->control");
    return 0;
}

int Set_Transmit_Message_Once_Zel(int handlezel, usint channel, usint msg_num) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    const int revision = Read_Revision_Zel(handlezel);
    // This test comes before the check of revision, so a card without that processor gets
    // ZEL_ENOONCE even when the revision could not be read.
    if (cardzel[handlezel].isNiosProcessor != 1) return ZEL_ENOONCE;
    // A box that did not answer says nothing about the firmware's features.
    if (revision < 0) return revision;
    if (revision < kMinOnceRevision) return ZEL_ENOONCE;
    if (!ZelChannelHasBlock(handlezel, channel)) return ZEL_EBADCHAN_SKIP;
    if (!HasStack(handlezel, channel)) return ZEL_ENOSTACK;
    if (!ValidMessage(handlezel, channel, msg_num)) return ZEL_EBAD_SKIPMSG;
    const uint32_t block = MessageBlock(handlezel, channel, msg_num);
    const usint control = ReadBlock(handlezel, block, kControl, "trans_blk->control");
    // Bits 6 and 7 are cleared before the once flag is set, so nothing left in them mixes with it;
    // the other control bits stay.
    WriteBlock(handlezel, block, kControl, static_cast<usint>((control & kOnceClearMask) | ZEL_MSG_ONCE),
               "trans_blk->control");
    return 0;
}

int Read_Tx_Loop_Cnt_Zel(int handlezel, usint channel) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    if (!ZelChannelHasBlock(handlezel, channel)) return ZEL_EBADCHAN_LOOPCNT;
    return ZEL_CHAN_READ(handlezel, channel, tr_loop_cnt);
}

int Read_Tx_Total_Words_Sent_Zel(int handlezel, usint channel) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    if (!ZelChannelHasBlock(handlezel, channel)) return ZEL_EBADCHAN_WORDSSENT;
    return ZEL_CHAN_READ(handlezel, channel, rcv_count);
}

// Counted from the transmitted range (tr_stk_ptr), which a frame may have moved.
int Get_Message_Address_Zel(int handlezel, usint channel, usint msg_num, uint** card_dataptr) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    if (!ZelChannelHasBlock(handlezel, channel)) return ZEL_EBAD_MSGPARAM;
    if (!ValidMessage(handlezel, channel, msg_num)) return ZEL_EBAD_MSGNUM;
    // After a frame that begins at message 3, msg_num 1 yields the block of message 3. The number
    // is checked against all allocated messages and not against the frame, so the resulting offset
    // gets its own range check.
    const uint32_t block = ZEL_CHAN_READ(handlezel, channel, tr_stk_ptr) + kBlockBytes * (msg_num - 1u);
    if (!ZelInsideAllocArea(block, kBlockBytes)) return ZEL_EINVAL;
    const usint data = ReadBlock(handlezel, block, kData, "trans_blk->data");
    *card_dataptr = reinterpret_cast<uint*>(ZelAddress(handlezel, data));
    return 0;
}

int Set_Transmit_Loop_Counter_Zel(int handlezel, usint channel, usint loop_cntr) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    if (!ZelChannelHasBlock(handlezel, channel) || !IsTransmitChannel(handlezel, channel)) return ZEL_ENOTXMT;
    ZEL_CHAN_WRITE(handlezel, channel, tr_loop_cnt, loop_cntr);
    return 0;
}

int Setup_Frame_Zel(int handlezel, usint channel, usint begin_message, usint end_message) {
    if (const int rc = ZelCheckHandle(handlezel)) return rc;
    if (!ZelChannelHasBlock(handlezel, channel) || !IsTransmitChannel(handlezel, channel)) return ZEL_ENOTXMT;
    const usint total = cardzel[handlezel].total_num_messages[channel];
    // An end of 0 means "up to the last message".
    const usint last = end_message == 0 ? total : end_message;
    // With no messages allocated, total is 0 and any begin_message fails here.
    if (begin_message == 0 || begin_message > total || last > total || last < begin_message) return ZEL_ENOHANDLE;
    // Both ends are included: messages 3 to 5 give a count of 3 and a pointer 16 bytes into the
    // stack. The recorded stack start and message total are not changed, so a later call can
    // choose any other range, and begin 1 with end 0 restores the whole stack.
    ZEL_CHAN_WRITE(handlezel, channel, tr_stk_cnt, static_cast<usint>(last - begin_message + 1));
    ZEL_CHAN_WRITE(handlezel, channel, tr_stk_ptr, static_cast<usint>(MessageBlock(handlezel, channel, begin_message)));
    return 0;
}
