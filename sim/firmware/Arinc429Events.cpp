// The receive side of the 429 model beyond the channel rings: label
// filters, the merged ring writer and the interrupts of stored words (the
// rules are in Arinc429Model.h). All but raisePending run under the model's
// lock.
#include "firmware/Arinc429Model.h"

#include <atomic>

namespace vhlsim {

using namespace a429;

namespace {

// The first number after channels 0 to 9. It serves as a bit position in int_status_busy and
// chan_int, so the merged ring shows up there as 0x400.
constexpr unsigned kMergedSource = 10;
constexpr uint16_t kGlbCfgWrap = 0x40;
constexpr uint16_t kGlbCfgLabelTrigger = 0x80;
constexpr uint16_t kGlbCfgFilter = 0x200;
constexpr uint16_t kWrapped = 0x4000;
constexpr uint16_t kEntryNew = 0x0001;
constexpr unsigned kChannelIdShift = 8;

// The same bit values are used in the condition and in the interrupt status, so causes can be
// masked with one and ORed into the other without translation.
constexpr uint16_t kCauseEveryWord = 0x01;
constexpr uint16_t kCauseLabel = 0x02;
constexpr uint16_t kCauseCount = 0x04;
constexpr uint16_t kCauseLookup = 0x08;
constexpr uint16_t kLookupInterrupt = 0x8000;

// The causes that a condition byte selects among those the word meets.
uint16_t CausesOf(uint16_t condition, bool labelTrigger, uint16_t triggerLabel, uint16_t countTrigger,
                  uint32_t word, uint64_t count) {
    uint16_t met = kCauseEveryWord;
    if (labelTrigger && (word & 0xFF) == (triggerLabel & 0xFF)) met |= kCauseLabel;
    // The zero test also guards the division. The count is the full 64-bit one, so the interval
    // survives the wrap of the 16-bit register: with a trigger of 10, word 65,540 meets it
    // although the register then reads 4.
    if (countTrigger != 0 && count % countTrigger == 0) met |= kCauseCount;
    return static_cast<uint16_t>(met & condition & 0xFF);
}

}  // namespace

bool Arinc429Model::passesFilter(uint32_t tableRegister, bool enabled, uint32_t word) const {
    if (!enabled) return true;
    // Table entries are two bytes each, so label 0x81 is looked up 0x102 bytes into the table.
    // With the filter enabled, an entry outside the image drops the word.
    const uint32_t entry = reg(tableRegister) + 2 * (word & 0xFF);
    return fits(entry, 2) && reg(entry) != 0;
}

bool Arinc429Model::storeMerged(unsigned channel, uint32_t word, uint16_t status) {
    const uint16_t config = reg(kGlbConfig);
    if (!passesFilter(kGlbFilter, (config & kGlbCfgFilter) != 0, word)) return false;
    const uint32_t start = reg(kGlbStart);
    const uint32_t end = reg(kGlbEnd);
    const bool irig = (reg(kRcvMode) & kModeIrig) != 0;
    const uint32_t s = irig ? kIrigEntry : kStandardEntry;
    const uint32_t at = reg(kGlbCurrent);
    // Full without wrapping, or a position outside the ring.
    if (end == 0 || at < start || at + s - 1 > end || !fits(at, s)) return false;

    // The status is the last word of the entry. Zeroing it first keeps a host from taking a
    // half-rewritten entry for a new one while the old status is still there.
    const uint32_t statusAt = at + s - 2;
    setReg(statusAt, 0);
    writeEntryBody(at, word, irig ? Stamp::Irig : Stamp::TimeTag);
    std::atomic_thread_fence(std::memory_order_release);
    // Channel 3 with status 0x81 gives 0x0381. The fence above keeps the body ahead of this word.
    setReg(statusAt, static_cast<uint16_t>(channel << kChannelIdShift | (status & 0xFF) | kEntryNew));

    uint32_t next = at + s;
    // The end is the last byte inside the ring. For 0x100 to 0x113 and 10-byte entries, the one at
    // 0x10A is the last to fit; the next position 0x114 would reach 0x11D, so it goes back to
    // 0x100 or, without the wrap bit, stays there and fails the check above.
    if (next + s - 1 > end && (config & kGlbCfgWrap)) {
        next = start;
        setReg(kGlbWraparound, static_cast<uint16_t>(reg(kGlbWraparound) | kWrapped));
    }
    setReg(kGlbCurrent, static_cast<uint16_t>(next));
    // Counts before the causes are worked out, so that the count trigger includes this word.
    countEntry(mMerged.k, mMerged.count, kGlbCount);

    const uint16_t causes = CausesOf(reg(kGlbIntTrigCond), (config & kGlbCfgLabelTrigger) != 0, reg(kGlbLblTrig),
                                     reg(kGlbCntTrig), word, mMerged.k);
    noteInterrupt(kMergedSource, kGlbIntStatus, causes);
    return true;
}

uint16_t Arinc429Model::lookupCause(unsigned channel, uint32_t word) const {
    const std::optional<LookupEntry> entry = lookupEntry(channel, word);
    return entry && (reg(entry->status) & kLookupInterrupt) ? kCauseLookup : 0;
}

void Arinc429Model::noteChannelInterrupt(unsigned channel, uint32_t word) {
    const uint16_t config = reg(channelRegister(channel, kConfig));
    uint16_t causes = CausesOf(reg(channelRegister(channel, kIntTrigCond)), (config & kCfgLabelTrigger) != 0,
                               reg(channelRegister(channel, kRcvLblTrig)), reg(channelRegister(channel, kRcvCntTrig)),
                               word, mChannels[channel].k);
    // Added after the condition was applied, so bit 15 of a lookup entry interrupts even when the
    // condition byte is 0.
    if (!(config & kCfgSequential)) causes |= lookupCause(channel, word);
    noteInterrupt(channel, channelRegister(channel, kIntStatus), causes);
}

void Arinc429Model::noteInterrupt(unsigned source, uint32_t statusRegister, uint16_t causes) {
    if (causes == 0) return;
    // The busy bit brackets the change of the status register, and chan_int follows the causes, so
    // a host that sees the channel's bit finds them in place. The interrupt itself is just counted
    // here, because the lock is held.
    const uint16_t busy = static_cast<uint16_t>(1u << source);
    setReg(kIntStatusBusy, static_cast<uint16_t>(reg(kIntStatusBusy) | busy));
    setReg(statusRegister, static_cast<uint16_t>(reg(statusRegister) | causes));
    setReg(kChanInt, static_cast<uint16_t>(reg(kChanInt) | busy));
    setReg(kIntStatusBusy, static_cast<uint16_t>(reg(kIntStatusBusy) & ~busy));
    ++mRaises;
}

void Arinc429Model::raisePending() {
    unsigned raises;
    {
        // Takes the count and clears it in one locked step, so two threads cannot raise the same
        // interrupt twice. The handler runs unlocked because it may call back into the model, and
        // the mutex is not recursive.
        std::lock_guard<std::mutex> lock(mMutex);
        raises = mRaises;
        mRaises = 0;
    }
    for (unsigned i = 0; i < raises && raiseInterrupt; ++i) raiseInterrupt();
}

}  // namespace vhlsim
