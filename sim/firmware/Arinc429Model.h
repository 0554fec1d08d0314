// Firmware model of the receiving side of an ARINC 429 module over its
// dual-port memory image: the reset and ready handshake, the channel roles a
// reset sets up, the identity registers, the running time tag, and the words
// a channel receives, stored into its ring or its lookup entries. The
// transmitting side (message stacks, frames, FIFOs) is a model of its own
// that hands each word it sends to receive().
//
// The model keeps its own copy of the memory layout, on purpose: it must not
// share the library's header, or a wrong offset there would pass.
//
// Two kinds of host, as for the other models. A message-level front end (the
// box emulator, the simulated driver's block transfers) calls onRead before
// and onWrite after each access, so every write takes effect. A mapped bank
// (the simulated driver) shows the model nothing but memory: step() then
// takes what the host changed since the last activity (a register written
// with the value it already held goes unseen). Every hook, every step() and
// every receive() is one "activity" of the model.
//
// Reset: a nonzero soft_reset starts it (the model clears soft_reset). It
// completes at the k-th activity after the one that saw it (setReadyDelay; 0
// completes in that activity, kNeverReady never). Completing stops every
// channel (global_start 0), clears chan_int, sets ch_config[n] to 2 where bit
// n of ch_xmt_rcv is set and to 1 elsewhere, and writes the ready word 0xA429
// to board_ready, where it stays. The module powers up ready.
//
// Identity (revision, hw_revision, brd_status, glb_serial_num) is written at
// construction and again by every completed reset. The time tag (ttag_lo,
// ttag_hi) counts microseconds of the model's clock since construction or
// the last write of 1 to reset_ttag, and is republished at every activity.
//
// Receiving: a word is stored only on a channel 0..9 that is enabled
// (ch_enable), running (global_start) and a receiver (ch_config 1).
//   - Ring mode (config bit 0x20, rcv_end not 0): entry k since the ring was
//     set up goes to rcv_start + (k mod n) x s, with s = 4 (rcv_mode storage
//     1, data only: data high, data low), 14 (rcv_mode bit 4, IRIG: data
//     high, data low, the four IRIGttag words, status) or 10 (data high, data
//     low, time tag high, time tag low, status) and n = (rcv_end - rcv_start
//     + 1) / s. The entry is written first, then rcv_count = k mod 65,536.
//     The host's write of rcv_count (set-up, clear) restarts k at the value
//     written, and so does a change of rcv_start or rcv_end.
//   - Lookup mode (config bit 0x20 clear, rcv_lut not 0): the entry of the
//     label (low byte of the word) named by the table at rcv_lut gets the
//     data and time-tag words (two, or the four IRIG words in IRIG mode),
//     then its status gets bit 0 (bit 15 stays); rcv_current points at a word
//     of the reserved area (0xFA00 + 2 x channel) whose high byte is the
//     label. rcv_count counts the word as well.
//   - Merged mode (rcv_mode storage 2): every such channel stores into the
//     one ring glb_start..glb_end, at glb_current, entries of 10 bytes (14
//     with rcv_mode bit 4): status 0 first, then the body, then the status
//     with bit 0 set and the channel number in bits 8-11; then glb_current
//     moves on and glb_count counts the entry. When no further entry fits,
//     glb_current goes back to glb_start and glb_wraparound gets bit 14 if
//     glb_config bit 6 is set; otherwise glb_current stays past the end and
//     later words are dropped. A new glb_start or glb_end puts glb_current
//     at glb_start and clears glb_wraparound; the host's write of glb_count
//     restarts the count there.
//   - Filters: with config bit 0x200 (merged mode: glb_config bit 9) the
//     table at rcv_filter (glb_filter) decides by the word's label: a
//     filter word of 0 drops the word (not stored, not counted), any other
//     value keeps it.
// Entries and tables that would reach past the image are not written.
//
// Interrupts of a stored word. The condition (low byte of int_trig_cond;
// merged mode: of glb_int_trig_cond) holds cause bits: 0x01 every word,
// 0x02 the trigger label (config bit 0x80 and rcv_lbl_trig; merged:
// glb_config bit 7 and glb_lbl_trig), 0x04 every n-th word of the count
// (rcv_cnt_trig or glb_cnt_trig n, not 0). A lookup entry whose status has
// bit 15 adds cause 0x08. Causes met: the busy bit of the channel (bit 10
// for the merged ring) is set in int_status_busy, the causes are ORed into
// int_status (glb_int_status), the channel's bit (10) into chan_int, the
// busy bit is cleared, and raiseInterrupt is called once, outside the
// model's lock. The trigger conditions and intervals are not played.
//
// Race hooks for the ring reader: setReceiveCount() moves a channel's
// counter (and k) to any value; storeDuringNextCopy() holds words back until
// the next front-end read that touches the channel's ring (in merged mode:
// the merged ring), and stores them just before that read is served, as if
// they arrived while the host copies.
//
// The discrete block of a 429 board (bank 0 at 0xFFA0) is played when the
// identity gives it a hardware id: a Dio429Model over that window, stepped
// after each activity of this model and raising this model's interrupt.
//
// All members are safe to call from any thread.
#ifndef VHL_SIM_ARINC429MODEL_H
#define VHL_SIM_ARINC429MODEL_H

#include "FirmwareModel.h"
#include "firmware/CarrierModel.h"
#include "firmware/Dio429Model.h"

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vhlsim {

// Byte offsets of the 429 module's memory.
namespace a429 {
constexpr uint32_t kReservedArea = 0xFA00;
constexpr uint32_t kChannelBlocks = 0xFD20;
constexpr uint32_t kChannelBlockSize = 48;
constexpr unsigned kChannels = 10;
// Inside a channel block.
constexpr uint32_t kFrEnd = 0x04;
constexpr uint32_t kFrStart = 0x06;
constexpr uint32_t kIntStatus = 0x08;
constexpr uint32_t kIntTrigCond = 0x0A;
constexpr uint32_t kTrLoopCnt = 0x0E;
constexpr uint32_t kTrStkCnt = 0x10;
constexpr uint32_t kTrStkPtr = 0x12;
constexpr uint32_t kRcvLblTrig = 0x14;
constexpr uint32_t kRcvErrCnt = 0x16;
constexpr uint32_t kRcvCntTrig = 0x1C;
constexpr uint32_t kRcvCount = 0x20;
constexpr uint32_t kRcvFilter = 0x22;
constexpr uint32_t kRcvLut = 0x24;
constexpr uint32_t kRcvCurrent = 0x26;
constexpr uint32_t kRcvEnd = 0x28;
constexpr uint32_t kRcvStart = 0x2A;
constexpr uint32_t kConfig = 0x2E;
// Global registers.
constexpr uint32_t kSerialNum = 0xFF2E;
constexpr uint32_t kLastWritten = 0xFF3A;
constexpr uint32_t kIntStatusBusy = 0xFF3C;
// Merge registers (also the time-tagged transmit ring's).
constexpr uint32_t kGlbIntStatus = 0xFF3E;
constexpr uint32_t kGlbIntTrigCond = 0xFF40;
constexpr uint32_t kGlbConfig = 0xFF42;
constexpr uint32_t kGlbLblTrig = 0xFF44;
constexpr uint32_t kGlbErrCnt = 0xFF46;
constexpr uint32_t kGlbWraparound = 0xFF4A;
constexpr uint32_t kGlbCntTrig = 0xFF4C;
constexpr uint32_t kGlbCount = 0xFF4E;
constexpr uint32_t kGlbFilter = 0xFF50;
constexpr uint32_t kGlbCurrent = 0xFF52;
constexpr uint32_t kGlbEnd = 0xFF54;
constexpr uint32_t kGlbStart = 0xFF56;
constexpr uint32_t kRcvMode = 0xFF58;
constexpr uint32_t kChConfig = 0xFF5A;
constexpr uint32_t kBitRate = 0xFF6E;
constexpr uint32_t kChanInt = 0xFF70;
constexpr uint32_t kRevision = 0xFF72;
constexpr uint32_t kBrdStatus = 0xFF74;
constexpr uint32_t kBoardReady = 0xFF76;
constexpr uint32_t kGlobalStart = 0xFF7A;
constexpr uint32_t kResetTtag = 0xFF7C;
constexpr uint32_t kSoftReset = 0xFF84;
constexpr uint32_t kTtagLo = 0xFF90;
constexpr uint32_t kTtagHi = 0xFF92;
constexpr uint32_t kHwRevision = 0xFF94;
constexpr uint32_t kChEnable = 0xFF98;
constexpr uint32_t kChXmtRcv = 0xFF9A;
constexpr uint32_t kIrigTtag = 0xFFC0;
constexpr uint32_t kImageSize = 0xFFC8;
// Entry sizes: ring and merged entries, and lookup entries (a word longer).
constexpr uint32_t kDataOnlyEntry = 4;
constexpr uint32_t kStandardEntry = 10;
constexpr uint32_t kIrigEntry = 14;
constexpr uint32_t kLookupEntry = 12;
constexpr uint32_t kLookupIrigEntry = 16;
// The discrete block.
constexpr uint32_t kDio = 0xFFA0;
constexpr uint32_t kDioThreshold = kDio + dio429::kThreshold;
constexpr uint32_t kDioReset = kDio + dio429::kReset;
constexpr uint32_t kDioHwid = kDio + dio429::kHwid;

constexpr uint16_t kReadyWord = 0xA429;
constexpr uint16_t kCfgSequential = 0x20;
constexpr uint16_t kCfgLabelTrigger = 0x80;
constexpr uint16_t kCfgFilter = 0x200;
constexpr uint16_t kModeStorageMask = 0x3;
constexpr uint16_t kModeDataOnly = 1;
constexpr uint16_t kModeMerged = 2;
constexpr uint16_t kModeIrig = 0x10;
constexpr uint16_t kModeTimeTagged = 0x4;
constexpr uint16_t kRoleReceive = 1;
constexpr uint16_t kRoleTransmit = 2;

inline constexpr uint32_t channelRegister(unsigned channel, uint32_t reg) {
    return kChannelBlocks + channel * kChannelBlockSize + reg;
}
}  // namespace a429

// What the module is.
struct Arinc429Identity {
    uint16_t revision = 624;
    uint16_t hwRevision = 0xA001;   // bits 12-15 channels (5 makes a 5-channel module)
    uint16_t brdStatus = 0xA000;    // bit 15 Nios firmware, bit 13 rate-scheduled transmit
    uint16_t serialNumber = 1;
    uint16_t dioHwid = 0;           // discrete block's hwid; 0 none
};

class Arinc429Model : public FirmwareModel {
public:
    static constexpr unsigned kNeverReady = UINT_MAX;
    static constexpr uint16_t kGoodStatus = 0x81;

    // The image must hold the module memory (at least 65,480 bytes); the
    // identity is written into it, the rest is left as it is. Null clock: a
    // monotonic clock.
    Arinc429Model(uint8_t* image, size_t size, const Arinc429Identity& identity = Arinc429Identity(),
                  std::shared_ptr<const Clock> clock = nullptr);

    const Arinc429Identity& identity() const { return mIdentity; }

    void step() override;
    void onRead(uint32_t offset, uint32_t length) override;
    void onWrite(uint32_t offset, uint32_t length) override;

    // Reset handshake.
    void setReadyDelay(unsigned activities);
    unsigned resetsCompleted() const;

    // One word arriving on a receive channel, with its entry status; false
    // when the channel stored nothing (see the rules above).
    bool receive(unsigned channel, uint32_t word, uint16_t status = kGoodStatus);
    // Words stored on the channel since its ring was set up (k).
    uint64_t received(unsigned channel) const;

    // Race hooks.
    void setReceiveCount(unsigned channel, uint16_t count);
    void storeDuringNextCopy(unsigned channel, const std::vector<uint32_t>& words,
                             uint16_t status = kGoodStatus);

    // The IRIG time-tag words that IRIG entries carry from now on.
    void setIrigTimeTag(const std::array<uint16_t, 4>& words);
    // The time tag now.
    uint32_t timeTag() const;

    // The discrete block the identity names; null when there is none.
    Dio429Model* dio() { return mDio.get(); }

private:
    struct Channel {
        uint64_t k = 0;             // entries stored since the ring was set up
        uint16_t count = 0;         // rcv_count as the model last wrote or saw it
        uint16_t start = 0;         // ring registers as last seen
        uint16_t end = 0;
        std::vector<uint32_t> held; // words stored at the next read of the ring
        uint16_t heldStatus = kGoodStatus;
    };

    uint16_t reg(uint32_t offset) const { return word(offset); }
    void setReg(uint32_t offset, uint16_t value) { setWord(offset, value); }
    bool fits(uint32_t offset, uint32_t bytes) const;

    // One activity, under mMutex.
    void activity();
    void stepDio();
    void completeReset();
    void publishIdentity();
    void publishTimeTag();
    bool store(unsigned channel, uint32_t word, uint16_t status);
    bool storeRing(unsigned channel, Channel& c, uint32_t word, uint16_t status);
    bool storeLookup(unsigned channel, uint32_t word);
    // What follows the data words of an entry.
    enum class Stamp { None, TimeTag, Irig };
    void writeEntryBody(uint32_t at, uint32_t word, Stamp stamp);
    void countEntry(uint64_t& k, uint16_t& count, uint32_t countRegister);
    struct LookupEntry {
        uint32_t at;
        uint32_t status;
        bool irig;
    };
    // The entry that the channel's table gives the word's label, when it fits.
    std::optional<LookupEntry> lookupEntry(unsigned channel, uint32_t word) const;
    // Filters, the merged ring and interrupts (Arinc429Events.cpp).
    bool passesFilter(uint32_t tableRegister, bool enabled, uint32_t word) const;
    bool storeMerged(unsigned channel, uint32_t word, uint16_t status);
    void noteChannelInterrupt(unsigned channel, uint32_t word);
    void noteInterrupt(unsigned source, uint32_t statusRegister, uint16_t causes);
    uint16_t lookupCause(unsigned channel, uint32_t word) const;
    void raisePending();
    uint32_t timeTagNow() const;

    mutable std::mutex mMutex;
    std::shared_ptr<const Clock> mClock;
    Arinc429Identity mIdentity;
    std::array<Channel, a429::kChannels> mChannels{};
    unsigned mReadyDelay = 0;
    unsigned mResetCountdown = 0;   // activities left
    bool mResetPending = false;
    unsigned mResets = 0;
    uint64_t mTimeTagBase = 0;
    std::array<uint16_t, 4> mIrig{};
    std::unique_ptr<Dio429Model> mDio;
    struct Merged {
        uint64_t k = 0;             // entries stored since glb_count was last written
        uint16_t count = 0;         // glb_count as last written or seen
        uint16_t start = 0;         // ring registers as last seen
        uint16_t end = 0;
    } mMerged;
    unsigned mRaises = 0;           // interrupts to raise once the lock is released
};

}  // namespace vhlsim

#endif
