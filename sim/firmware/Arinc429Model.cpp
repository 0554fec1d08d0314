/*
 * Turns register writes and arriving words into the memory contents a host would find on the
 * module. Public entry points take the lock and most first run activity(), which compares the
 * registers with the model's own copies to find what the host changed. An arriving word then goes
 * through store() to the merged ring, a channel ring or a lookup entry, and its interrupts are
 * merely counted under the lock. raisePending() delivers them after the lock is released, and the
 * discrete block is likewise stepped outside it.
 */
#include "firmware/Arinc429Model.h"

#include <atomic>
#include <string>
#include <stdexcept>

namespace vhlsim {

using namespace a429;

namespace {

constexpr uint16_t kLookupNewData = 0x0001;

uint16_t High(uint32_t value) { return static_cast<uint16_t>(value >> 16); }
uint16_t Low(uint32_t value) { return static_cast<uint16_t>(value); }

}  // namespace

Arinc429Model::Arinc429Model(uint8_t* image, size_t size, const Arinc429Identity& identity,
                             std::shared_ptr<const Clock> clock)
    : FirmwareModel(image, size),
      mClock(clock ? std::move(clock) : std::make_shared<MonotonicClock>()),
      mIdentity(identity) {
    // Checked before the first register is written; the size passed to the discrete block below
    // also relies on it, as size - kDio would wrap for a smaller image.
    if (size < kImageSize) throw std::invalid_argument("429 module image too small");
    std::lock_guard<std::mutex> lock(mMutex);
    mTimeTagBase = mClock->microseconds();
    publishIdentity();
    setReg(kBoardReady, kReadyWord);
    // Adopts the ring registers already in the image, so the first activity() sees no change and
    // counting continues from the stored rcv_count. The merged copies start at 0 instead, so
    // activity() takes up any merged ring it finds and puts glb_current at its start.
    for (unsigned ch = 0; ch < kChannels; ++ch) {
        Channel& c = mChannels[ch];
        c.start = reg(channelRegister(ch, kRcvStart));
        c.end = reg(channelRegister(ch, kRcvEnd));
        c.count = reg(channelRegister(ch, kRcvCount));
        c.k = c.count;
    }
    activity();
    if (mIdentity.dioHwid != 0) {
        mDio = std::make_unique<Dio429Model>(image + kDio, size - kDio, mIdentity.dioHwid);
        // Looks up the handler when the interrupt comes, so one assigned after construction is
        // used too.
        mDio->raiseInterrupt = [this] {
            if (raiseInterrupt) raiseInterrupt();
        };
    }
}

bool Arinc429Model::fits(uint32_t offset, uint32_t bytes) const {
    // The sum is formed in 64 bits, since a 32-bit one could wrap and let a huge offset pass.
    return static_cast<uint64_t>(offset) + bytes <= size();
}

void Arinc429Model::step() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        activity();
    }
    stepDio();
}

// Outside this model's lock: the block raises its interrupt from its step.
void Arinc429Model::stepDio() {
    if (mDio) mDio->step();
}

void Arinc429Model::onRead(uint32_t offset, uint32_t length) {
    stepDio();
    {
        std::lock_guard<std::mutex> lock(mMutex);
        activity();
        const uint64_t readEnd = static_cast<uint64_t>(offset) + length;
        const bool merged = (reg(kRcvMode) & kModeStorageMask) == kModeMerged;
        for (unsigned ch = 0; ch < kChannels; ++ch) {
            Channel& c = mChannels[ch];
            const uint16_t start = merged ? reg(kGlbStart) : c.start;
            const uint16_t end = merged ? reg(kGlbEnd) : c.end;
            // The ring's end is inclusive and the read's end is not: for a ring at 0x100 to 0x113,
            // a read starting at 0x113 touches it, while one that stops before 0x100 does not.
            if (c.held.empty() || end == 0 || offset > end || readEnd <= start) continue;
            // Emptied before storing, so each batch is played once, and the ring holds the words
            // by the time the host's copy is served.
            const std::vector<uint32_t> words = std::move(c.held);
            c.held.clear();
            for (uint32_t w : words) store(ch, w, c.heldStatus);
        }
    }
    raisePending();
}

void Arinc429Model::onWrite(uint32_t offset, uint32_t length) {
    (void)offset;
    (void)length;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Runs after the host's bytes are in memory, so the write takes effect at once. No word is
        // stored on this path, so there are no interrupts of this model to raise.
        activity();
    }
    stepDio();
}

void Arinc429Model::setReadyDelay(unsigned activities) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Applies to resets seen from now on; one already pending keeps the countdown it started with.
    mReadyDelay = activities;
}

unsigned Arinc429Model::resetsCompleted() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mResets;
}

bool Arinc429Model::receive(unsigned channel, uint32_t word, uint16_t status) {
    bool stored;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Takes up the host's latest set-up first, so a ring or enable bit written just before
        // applies to this word.
        activity();
        stored = store(channel, word, status);
    }
    raisePending();
    return stored;
}

uint64_t Arinc429Model::received(unsigned channel) const {
    std::lock_guard<std::mutex> lock(mMutex);
    return channel < kChannels ? mChannels[channel].k : 0;
}

void Arinc429Model::setReceiveCount(unsigned channel, uint16_t count) {
    if (channel >= kChannels) throw std::out_of_range("no 429 channel " + std::to_string(channel));
    std::lock_guard<std::mutex> lock(mMutex);
    // Pending host changes go first, or the next activity would let them overwrite the new count.
    // The register is then set along with both copies; if it kept the old value, that would look
    // like a host write and put k back.
    activity();
    Channel& c = mChannels[channel];
    c.k = count;
    c.count = count;
    setReg(channelRegister(channel, kRcvCount), count);
}

void Arinc429Model::storeDuringNextCopy(unsigned channel, const std::vector<uint32_t>& words, uint16_t status) {
    if (channel >= kChannels) throw std::out_of_range("no 429 channel " + std::to_string(channel));
    std::lock_guard<std::mutex> lock(mMutex);
    // Replaces words still held from an earlier call. Nothing is stored until a read touches the
    // ring.
    mChannels[channel].held = words;
    mChannels[channel].heldStatus = status;
}

void Arinc429Model::setIrigTimeTag(const std::array<uint16_t, 4>& words) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Entries are stamped from this copy, not from the registers written below.
    mIrig = words;
    for (unsigned i = 0; i < 4; ++i) setReg(kIrigTtag + 2 * i, words[i]);
}

uint32_t Arinc429Model::timeTag() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return timeTagNow();
}

uint32_t Arinc429Model::timeTagNow() const {
    // Cut to 32 bits, the tag starts over at 0 after 2^32 microseconds, about 71.6 minutes.
    return static_cast<uint32_t>(mClock->microseconds() - mTimeTagBase);
}

void Arinc429Model::activity() {
    bool took = false;
    if (reg(kSoftReset) != 0) {
        setReg(kSoftReset, 0);
        mResetPending = true;
        mResetCountdown = mReadyDelay;
        took = true;
    }
    if (mResetPending && mResetCountdown != kNeverReady) {
        // The activity that saw the reset is not counted. With a delay of 2 it leaves 2, the next
        // one leaves 1, and the one after reaches 0 and completes; with a delay of 0 the reset
        // completes at once.
        if (!took && mResetCountdown > 0) --mResetCountdown;
        if (mResetCountdown == 0) completeReset();
    }
    if (reg(kResetTtag) != 0) {
        setReg(kResetTtag, 0);
        mTimeTagBase = mClock->microseconds();
    }
    // Comes after the reset of the base, so the host finds the restarted time in the same
    // activity.
    publishTimeTag();

    // The host set a ring up or rewrote its counter: count on from there.
    for (unsigned ch = 0; ch < kChannels; ++ch) {
        Channel& c = mChannels[ch];
        const uint16_t start = reg(channelRegister(ch, kRcvStart));
        const uint16_t end = reg(channelRegister(ch, kRcvEnd));
        const uint16_t count = reg(channelRegister(ch, kRcvCount));
        // The copies hold what the model last wrote or saw, so a difference means the host wrote.
        // Clearing rcv_count to 0 thus sends the next word to the start of the ring.
        if (start != c.start || end != c.end || count != c.count) {
            c.start = start;
            c.end = end;
            c.count = count;
            c.k = count;
        }
    }
    // A new merged ring moves the write position but leaves the count alone; glb_count has its own
    // test below.
    if (reg(kGlbStart) != mMerged.start || reg(kGlbEnd) != mMerged.end) {
        mMerged.start = reg(kGlbStart);
        mMerged.end = reg(kGlbEnd);
        setReg(kGlbCurrent, mMerged.start);
        setReg(kGlbWraparound, 0);
    }
    if (reg(kGlbCount) != mMerged.count) {
        mMerged.count = reg(kGlbCount);
        mMerged.k = mMerged.count;
    }
}

void Arinc429Model::completeReset() {
    mResetPending = false;
    ++mResets;
    setReg(kGlobalStart, 0);
    setReg(kChanInt, 0);
    // With ch_xmt_rcv 0x0003, channels 0 and 1 become transmitters and the other eight receivers.
    const uint16_t xmt = reg(kChXmtRcv);
    for (unsigned ch = 0; ch < kChannels; ++ch)
        setReg(kChConfig + 2 * ch, (xmt & (1u << ch)) ? kRoleTransmit : kRoleReceive);
    publishIdentity();
    // Written last, so a host waiting for the ready word finds the roles and identity already in
    // place.
    setReg(kBoardReady, kReadyWord);
}

void Arinc429Model::publishIdentity() {
    setReg(kRevision, mIdentity.revision);
    setReg(kHwRevision, mIdentity.hwRevision);
    setReg(kBrdStatus, mIdentity.brdStatus);
    setReg(kSerialNum, mIdentity.serialNumber);
}

void Arinc429Model::publishTimeTag() {
    const uint32_t t = timeTagNow();
    setReg(kTtagLo, Low(t));
    setReg(kTtagHi, High(t));
}

bool Arinc429Model::store(unsigned channel, uint32_t word, uint16_t status) {
    if (channel >= kChannels) return false;
    const uint16_t bit = static_cast<uint16_t>(1u << channel);
    if (!(reg(kChEnable) & bit) || !(reg(kGlobalStart) & bit) || reg(kChConfig + 2 * channel) != kRoleReceive)
        return false;
    // Merged storage branches off before the channel's own config is read, so the channel's filter
    // and storage bit play no part in it.
    if ((reg(kRcvMode) & kModeStorageMask) == kModeMerged) return storeMerged(channel, word, status);
    const uint16_t config = reg(channelRegister(channel, kConfig));
    if (!passesFilter(channelRegister(channel, kRcvFilter), (config & kCfgFilter) != 0, word)) return false;
    const bool stored = (config & kCfgSequential) ? storeRing(channel, mChannels[channel], word, status)
                                                  : storeLookup(channel, word);
    // Follows the store because the count trigger needs the counter with this word already in it.
    if (stored) noteChannelInterrupt(channel, word);
    return stored;
}

bool Arinc429Model::storeRing(unsigned channel, Channel& c, uint32_t word, uint16_t status) {
    if (c.end == 0 || c.end < c.start) return false;
    const uint16_t mode = reg(kRcvMode);
    const uint32_t s = (mode & kModeStorageMask) == kModeDataOnly ? kDataOnlyEntry
                       : (mode & kModeIrig)                       ? kIrigEntry
                                                                  : kStandardEntry;
    // The end is inclusive, hence the + 1: 0x100 to 0x131 is 50 bytes, or five entries of 10. Word
    // k = 7 then goes to slot 2 at 0x114. A ring shorter than one entry has capacity 0 and must be
    // refused before the modulo.
    const uint32_t capacity = (static_cast<uint32_t>(c.end) - c.start + 1) / s;
    if (capacity == 0) return false;
    // Uses the 64-bit k because the 16-bit counter loses the position when it wraps: with five
    // slots, k = 65,536 belongs in slot 1, not in slot 0.
    const uint32_t at = c.start + static_cast<uint32_t>(c.k % capacity) * s;
    if (!fits(at, s)) return false;

    writeEntryBody(at, word, s == kDataOnlyEntry ? Stamp::None : s == kIrigEntry ? Stamp::Irig : Stamp::TimeTag);
    if (s != kDataOnlyEntry) setReg(at + s - 2, status);
    // The entry is complete before the counter names it.
    std::atomic_thread_fence(std::memory_order_release);
    countEntry(c.k, c.count, channelRegister(channel, kRcvCount));
    return true;
}

std::optional<Arinc429Model::LookupEntry> Arinc429Model::lookupEntry(unsigned channel, uint32_t word) const {
    const uint16_t lut = reg(channelRegister(channel, kRcvLut));
    // The table holds a two-byte entry address per label: for a table at 0x2000, label 0x0A is
    // found at 0x2014.
    const uint32_t slot = lut + 2 * (word & 0xFF);
    if (lut == 0 || !fits(slot, 2)) return std::nullopt;
    const uint32_t entry = reg(slot);
    const bool irig = (reg(kRcvMode) & kModeIrig) != 0;
    const uint32_t size = irig ? kLookupIrigEntry : kLookupEntry;
    if (!fits(entry, size)) return std::nullopt;
    // The status is the last word of the entry, at offset 10 or, with IRIG, 14. The word just
    // before it is left unwritten, since the body ends at offset 8 or 12.
    return LookupEntry{entry, entry + size - 2, irig};
}

bool Arinc429Model::storeLookup(unsigned channel, uint32_t word) {
    const std::optional<LookupEntry> entry = lookupEntry(channel, word);
    if (!entry) return false;

    writeEntryBody(entry->at, word, entry->irig ? Stamp::Irig : Stamp::TimeTag);
    std::atomic_thread_fence(std::memory_order_release);
    // ORed in, so the host's interrupt bit 15 survives for lookupCause() to test.
    setReg(entry->status, static_cast<uint16_t>(reg(entry->status) | kLookupNewData));

    const uint32_t current = kReservedArea + 2 * channel;
    // For channel 3 the label goes to 0xFA06, and it is written before rcv_current points there.
    setReg(current, static_cast<uint16_t>((word & 0xFF) << 8));
    setReg(channelRegister(channel, kRcvCurrent), static_cast<uint16_t>(current));

    Channel& c = mChannels[channel];
    countEntry(c.k, c.count, channelRegister(channel, kRcvCount));
    return true;
}

// Writes the high half of the data first, then the stamp. It does no bounds check, so callers must
// have passed the whole entry through fits(); the status word is left to them as well.
void Arinc429Model::writeEntryBody(uint32_t at, uint32_t word, Stamp stamp) {
    setReg(at, High(word));
    setReg(at + 2, Low(word));
    if (stamp == Stamp::TimeTag) {
        const uint32_t t = timeTagNow();
        setReg(at + 4, High(t));
        setReg(at + 6, Low(t));
    } else if (stamp == Stamp::Irig) {
        for (unsigned i = 0; i < 4; ++i) setReg(at + 4 + 2 * i, mIrig[i]);
    }
}

void Arinc429Model::countEntry(uint64_t& k, uint16_t& count, uint32_t countRegister) {
    // The copy and the register change together, otherwise activity() would take the model's own
    // count for a host write and cut k to 16 bits. At k = 65,537 the register reads 1.
    ++k;
    count = static_cast<uint16_t>(k);
    setReg(countRegister, count);
}

}  // namespace vhlsim
