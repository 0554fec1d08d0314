/*
 * Simulates a discrete I/O module of up to 24 channels with edge triggers, a capture FIFO, a
 * waveform generator, a time tag and an IRIG clock. A step or a host access runs activity(), which
 * plays due waveform edges, takes the host's register writes and recomputes the levels; a level
 * change while running fires triggers and queues a FIFO entry. publish() then copies the state
 * into the register image and remembers it, so that a later difference reveals a host write. State
 * is changed under mMutex, while deliver() raises interrupts and steps wired models after the lock
 * is released.
 */
#include "DiscreteModel.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace vhlsim {

namespace {

constexpr size_t kWords = discr::kBlockSize / 2;
using Written = std::array<bool, kWords>;

constexpr uint64_t kSecond = 1000000;
constexpr uint64_t kDay = 86400 * kSecond;
constexpr unsigned kDaysPerYear = 366;
constexpr unsigned kMaxChannels = 24;
constexpr unsigned kConfigChannels = 20;  // five config words of four nibbles
constexpr uint16_t kWaveformNibbleBit = 8;
constexpr uint64_t kMillisecond = 1000;
// A wired model woken by another may wake others in turn; a loop of wires
// stops after this many.
constexpr int kMaxWakeDepth = 8;
// Counted per thread, because a chain of wakes is a nest of deliver() calls on one stack; chains
// on other threads do not use up this one's allowance.
thread_local int tWakeDepth = 0;

constexpr size_t Index(uint32_t offset) { return offset / 2; }

// Tests the register's first byte, so an access that begins at its second byte does not count as
// covering it.
bool Covers(uint32_t offset, uint32_t length, uint32_t reg) { return reg >= offset && reg < offset + length; }

// Packs decimal digits into nibbles, lowest first: Bcd(365, 3) gives 0x365. Digits beyond the
// count are dropped.
unsigned Bcd(unsigned value, unsigned digits) {
    unsigned out = 0;
    for (unsigned d = 0; d < digits; ++d, value /= 10) out |= (value % 10) << (4 * d);
    return out;
}

// Works from the top nibble down. Nibbles above 9 are not rejected: 0x1A reads as 1 * 10 + 10 =
// 20.
unsigned FromBcd(unsigned bcd, unsigned digits) {
    unsigned out = 0;
    for (unsigned d = digits; d-- > 0;) out = out * 10 + ((bcd >> (4 * d)) & 0xF);
    return out;
}

// Mask of the channels held in the low word of a register pair: mid 12 gives 0xFFF. The
// constructor keeps mid within 1 to 16.
uint32_t LowMask(unsigned mid) { return (1u << mid) - 1; }

// Host-owned control registers that a completed reset clears.
constexpr uint32_t kClearedByReset[] = {
    discr::kStart,         discr::kIntOnFifo,         discr::kIntCountVal,       discr::kIrigSelect,
    discr::kTrigEnable,    discr::kTrigEnable + 2,    discr::kTrigOnRiseOrFall,  discr::kTrigOnRiseOrFall + 2,
    discr::kTrigOnChange,  discr::kTrigOnChange + 2,  discr::kTrigDest,          discr::kConfig,
    discr::kConfig + 2,    discr::kConfig + 4,        discr::kConfig + 6,        discr::kConfig + 8,
    discr::kWaveFormLo,    discr::kWaveFormHi,        discr::kWaveFormClk,       discr::kDiscrDisable,
    discr::kDiscrDisable + 2, discr::kIrigPreloadSeconds, discr::kIrigPreloadHrMin, discr::kIrigPreloadDays,
};

}  // namespace

DiscreteIdentity DiscreteIdentity::Legacy(uint16_t hwrev) {
    DiscreteIdentity id;
    id.hwrev = hwrev;
    return id;
}

DiscreteIdentity DiscreteIdentity::Featured(uint16_t hwrev, uint16_t features) {
    DiscreteIdentity id;
    id.hwrev = hwrev;
    id.features = features;
    return id;
}

DiscreteIdentity DiscreteIdentity::Full() {
    DiscreteIdentity id = Featured(0x20, 0x3F);
    id.hmdId = 8;
    id.channels = 10;
    return id;
}

DiscreteIdentity DiscreteIdentity::TwentyFour() {
    DiscreteIdentity id = Legacy(0x4012);
    id.channels = 24;
    id.mid = 12;
    return id;
}

DiscreteIdentity DiscreteIdentity::Fixed(std::initializer_list<uint8_t> codes) {
    DiscreteIdentity id = Full();
    id.fixedConfig = FixedWords(codes);
    return id;
}

// Packs 2-bit codes eight to a word, channel 0 lowest. Channels not listed keep code 3, which
// leaves the direction to the config registers. Codes {0, 2} turn the first word from 0xFFFF into
// 0xFFFC and then 0xFFF8.
std::array<uint16_t, 3> DiscreteIdentity::FixedWords(std::initializer_list<uint8_t> codes) {
    if (codes.size() > kMaxChannels) throw std::invalid_argument("at most 24 fixed-direction codes");
    std::array<uint16_t, 3> words{{0xFFFF, 0xFFFF, 0xFFFF}};
    unsigned c = 0;
    for (uint8_t code : codes) {
        const unsigned shift = 2 * (c % 8);
        words[c / 8] = static_cast<uint16_t>((words[c / 8] & ~(3u << shift)) | ((code & 3u) << shift));
        ++c;
    }
    return words;
}

// With a feature register its bits alone decide; the hardware revision counts just for boards
// without one. The same holds for hasIrig().
bool DiscreteIdentity::hasTimeTag() const { return featureRegister() ? (features & 0x01) != 0 : hwrev >= 21; }
bool DiscreteIdentity::hasIrig() const { return featureRegister() ? (features & 0x04) != 0 : hwrev >= 22; }

DiscreteModel::DiscreteModel(uint8_t* image, size_t size, const DiscreteIdentity& identity,
                             std::shared_ptr<const Clock> clock)
    : FirmwareModel(image, size),
      mClock(clock ? std::move(clock) : std::make_shared<MonotonicClock>()),
      mIdentity(identity) {
    if (size < discr::kBlockSize) throw std::invalid_argument("discrete image smaller than the register block");
    // The low word of each pair carries mid channels and the high word the rest, so mid must fit
    // 16 bits and not exceed the channel count. The limit of 24 also keeps the channel shifts
    // within 32 bits.
    if (identity.channels > kMaxChannels || identity.mid == 0 || identity.mid > 16 ||
        identity.channels < identity.mid)
        throw std::invalid_argument("channel layout the register block cannot hold");
    mTimeTagBase = mIrigSetAt = mClock->microseconds();
    mDrive = resetDriveWords();
    // No activity runs yet; this first publish fills mPublished, the baseline against which later
    // host writes are detected.
    std::lock_guard<std::mutex> lock(mMutex);
    publish(true);
}

void DiscreteModel::step() {
    Effects effects;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // No write was reported, so a changed output value is noticed by its difference from
        // mPublished; one rewritten with the value already shown goes unseen here.
        effects = activity(Written{});
        publish(true);
    }
    deliver(effects);
}

// Call without mMutex. Interrupts go out first, then the models wired to these outputs are stepped
// so that they see the new levels.
void DiscreteModel::deliver(const Effects& effects) {
    raise(effects.interrupts);
    if (!effects.drivenChanged || tWakeDepth >= kMaxWakeDepth) return;
    std::vector<DiscreteModel*> sinks;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Copied so that the lock is free while the sinks step: a loop of wires can lead back into
        // this model, and the mutex is not recursive.
        sinks = mSinks;
    }
    ++tWakeDepth;
    for (DiscreteModel* sink : sinks) sink->step();
    --tWakeDepth;
}

void DiscreteModel::onRead(uint32_t offset, uint32_t length) {
    Effects effects;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Runs before the pop below, so an entry caused by an edge that is due by now is already
        // queued when the host reads.
        effects = activity(Written{});
        publish(false);
        // Reading the data word is what removes a word from the FIFO. Its type stays in the type
        // register until the next pop, so the host can read it afterwards. An empty FIFO yields 0
        // and kNoFifoType.
        if (Covers(offset, length, discr::kFifoDataVal)) {
            if (mFifo.empty()) {
                mFifoValue = 0;
                mFifoType = kNoFifoType;
            } else {
                mFifoValue = mFifo.front().value;
                mFifoType = mFifo.front().type;
                mFifo.pop_front();
            }
            // Published again because the pop changed the data, type, usage and status registers.
            publish(false);
        }
        // Reading the low half latches both halves, so a high half read next belongs to the same
        // moment. At 0x0001FFFF the host gets 0xFFFF and then 1, even if the clock has meanwhile
        // passed 0x00020000. A step() in between refreshes both.
        if (Covers(offset, length, discr::kTtagLo)) {
            const uint32_t t = static_cast<uint32_t>(mClock->microseconds() - mTimeTagBase);
            if (mIdentity.hasTimeTag()) {
                setReg(discr::kTtagLo, static_cast<uint16_t>(t));
                setReg(discr::kTtagHi, static_cast<uint16_t>(t >> 16));
                mPublished[Index(discr::kTtagLo)] = static_cast<uint16_t>(t);
                mPublished[Index(discr::kTtagHi)] = static_cast<uint16_t>(t >> 16);
            }
        }
    }
    deliver(effects);
}

void DiscreteModel::onWrite(uint32_t offset, uint32_t length) {
    Written written{};
    // Marks each word the access touches, a single odd byte included, and ignores what lies past
    // the block. The marks let a write of the value already shown count as a write.
    for (uint32_t o = offset & ~1u; o < offset + length && o < discr::kBlockSize; o += 2) written[Index(o)] = true;
    Effects effects;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        effects = activity(written);
        publish(false);
    }
    deliver(effects);
}

// One pass under mMutex; the caller publishes afterwards and delivers the effects unlocked. The
// order matters: old edges, then reset countdown, then host writes, then the new running state,
// then levels.
DiscreteModel::Effects DiscreteModel::activity(const Written& written) {
    const uint64_t now = mClock->microseconds();
    const uint32_t drivenBefore = mDriven;
    unsigned interrupts = 0;
    // The edges came before whatever the host writes now (a stop, say).
    if (mRunning) interrupts += playWaveform(now);
    // Counted down before new requests are taken, so the requesting pass is not counted: with a
    // delay of 2 the reset completes in the second pass after it. kNeverReset keeps the countdown
    // standing.
    if (mResetCountdown != 0 && mResetCountdown != kNeverReset && --mResetCountdown == 0) completeReset();
    takeHostWrites(written);
    const bool wasRunning = mRunning;
    // A reset under way holds the block stopped even if the start bit is set.
    mRunning = (reg(discr::kStart) & 1) && mResetCountdown == 0;
    if (mRunning && !wasRunning) mWaveStart = now;
    // Stopping forgets the edges played, so the next start begins with the low phase.
    if (!mRunning) mWaveEdges = 0;
    // Comes after the running state is updated, so changes made by the write that starts the block
    // are already captured, and those made by the write that stops it are not.
    interrupts += settleLevels(now);
    return {raiseFor(interrupts), mDriven != drivenBefore};
}

// Levels are taken over even while stopped, so that they do not appear as edges after a start.
// While running, any change on an enabled channel queues one entry holding all channels, whether
// or not a trigger is set for it.
unsigned DiscreteModel::settleLevels(uint64_t now) {
    const uint32_t before = mLevels;
    mLevels = computeLevels();
    // The part driven by outputs; activity() compares it with its earlier value to decide whether
    // wired models must be woken.
    mDriven = mLevels & outputMask();
    unsigned interrupts = 0;
    if (mRunning && ((before ^ mLevels) & enabledMask())) {
        interrupts += fireTriggers(before, mLevels);
        interrupts += pushEntry(mLevels, now);
    }
    return interrupts;
}

uint32_t DiscreteModel::waveformChannels() const {
    uint32_t channels = 0;
    // Each config word holds four channels, one nibble each: channel 6 is in the second word, bits
    // 11..8. Bit 3 of the nibble selects the waveform, which has effect on outputs alone.
    for (unsigned c = 0; c < kConfigChannels && c < mIdentity.channels; ++c)
        if ((reg(discr::kConfig + 2 * (c / 4)) >> (4 * (c % 4))) & kWaveformNibbleBit) channels |= 1u << c;
    return channels & outputMask();
}

// Edge 1 rises after the low time, edge 2 falls a period after the start.
DiscreteModel::WaveTiming DiscreteModel::waveTiming() const {
    const uint64_t tick = (reg(discr::kWaveFormClk) & 1) ? kMillisecond : 1;
    // A zero time counts as one tick, so the period is never 0; playWaveform() divides by it and
    // would otherwise find no end of edges.
    const uint64_t low = std::max<uint64_t>(reg(discr::kWaveFormLo), 1) * tick;
    return {low, low + std::max<uint64_t>(reg(discr::kWaveFormHi), 1) * tick};
}

// Edges are numbered from 1, odd ones rising. With low 3 and period 5, edges 1, 2 and 3 come 3, 5
// and 8 microseconds after the start.
uint64_t DiscreteModel::WaveTiming::edgeTime(uint64_t start, uint64_t edge) const {
    return start + edge / 2 * period + (edge % 2 ? low : 0);
}

// Catches up with the clock by playing every due edge on its own, each with its own time, so that
// triggers and time tags come out as if the model had run continuously. The number per call is
// bounded.
unsigned DiscreteModel::playWaveform(uint64_t now) {
    if (!waveformChannels()) return 0;
    const WaveTiming wave = waveTiming();
    unsigned interrupts = 0;
    for (uint64_t played = 0; wave.edgeTime(mWaveStart, mWaveEdges + 1) <= now; ++played) {
        // Too many edges are due: the rest are skipped, the FIFO is marked as having lost data,
        // and the edge count is computed directly. With low 3, period 5 and 23 elapsed it is 2 * 4
        // + 1 = 9, since edge 9 falls at 23 and edge 10 at 25.
        if (played == kMaxWaveEdges) {
            mFifoLost = true;
            const uint64_t elapsed = now - mWaveStart;
            mWaveEdges = 2 * (elapsed / wave.period) + (elapsed % wave.period >= wave.low ? 1 : 0);
            return interrupts + settleLevels(now);
        }
        ++mWaveEdges;
        interrupts += settleLevels(wave.edgeTime(mWaveStart, mWaveEdges));
    }
    return interrupts;
}

// Picks up commands the host left in the registers. Command bits are zeroed once taken, so that
// the next pass does not repeat them.
void DiscreteModel::takeHostWrites(const Written& written) {
    for (uint32_t w = 0; w < 2; ++w) {
        const uint32_t offset = discr::kIoValue + 2 * w;
        // The host writes drive values to the same register in which it reads levels. The word is
        // therefore taken as drive only if the host wrote it, or the published levels would
        // overwrite mDrive.
        if (written[Index(offset)] || reg(offset) != mPublished[Index(offset)]) mDrive[w] = reg(offset);
    }
    if (reg(discr::kReset) & 1) {
        setReg(discr::kReset, 0);
        mResetCountdown = mResetDelay;
        // With no delay the reset completes within the pass that sees the request; otherwise
        // activity() counts it down.
        if (mResetDelay == 0) completeReset();
    }
    const uint32_t clear = pair(discr::kResetPending);
    // The raw words are tested rather than the combined mask, so that bits above mid in the low
    // word, which clear nothing, are zeroed too. Edges found later in this pass stay pending.
    if (reg(discr::kResetPending) || reg(discr::kResetPending + 2)) {
        mPending &= ~clear;
        setReg(discr::kResetPending, 0);
        setReg(discr::kResetPending + 2, 0);
    }
    if (reg(discr::kIrigPreloadLoad) & 1) {
        setReg(discr::kIrigPreloadLoad, 0);
        // The load bit is consumed even when the module has no preset. Otherwise the BCD fields
        // are decoded, 0x1345 being 13 hours 45 minutes, and the clock runs on from that whole
        // second.
        if (mIdentity.hasIrigPreset()) {
            const uint16_t hm = reg(discr::kIrigPreloadHrMin);
            const uint64_t day = FromBcd(reg(discr::kIrigPreloadDays) & 0xFFF, 3);
            const uint64_t hours = FromBcd(hm >> 8, 2), minutes = FromBcd(hm & 0xFF, 2);
            const uint64_t seconds = FromBcd(reg(discr::kIrigPreloadSeconds) >> 8, 2);
            mIrigBase = day * kDay + ((hours * 60 + minutes) * 60 + seconds) * kSecond;
            mIrigSetAt = mClock->microseconds();
        }
    }
}

std::array<uint16_t, 2> DiscreteModel::resetDriveWords() const {
    return {{static_cast<uint16_t>(mIdentity.resetDrive & LowMask(mIdentity.mid)),
             static_cast<uint16_t>(mIdentity.resetDrive >> mIdentity.mid)}};
}

// Puts registers and capture state back to their start values. Clearing the start bit stops the
// block when activity() next evaluates it, so level changes caused by the reset queue nothing. The
// time tag restarts at 0; the IRIG time, interrupt counts and external inputs are kept.
void DiscreteModel::completeReset() {
    mResetCountdown = 0;
    for (uint32_t offset : kClearedByReset) setReg(offset, 0);
    mDrive = resetDriveWords();
    mPending = 0;
    mFifo.clear();
    mFifoLost = false;
    mFifoValue = 0;
    mFifoType = kNoFifoType;
    mTimeTagBase = mClock->microseconds();
    ++mResets;
}

// Joins a register pair into one channel mask. With mid 12 the words 0x0ABC and 0x0012 give
// 0x12ABC; setPair() splits it the same way.
uint32_t DiscreteModel::pair(uint32_t offset) const {
    return (reg(offset) & LowMask(mIdentity.mid)) | static_cast<uint32_t>(reg(offset + 2)) << mIdentity.mid;
}

void DiscreteModel::setPair(uint32_t offset, uint32_t value) {
    setReg(offset, static_cast<uint16_t>(value & LowMask(mIdentity.mid)));
    setReg(offset + 2, static_cast<uint16_t>(value >> mIdentity.mid));
}

// Channels the module has and has not disabled, by register or fixed code.
uint32_t DiscreteModel::enabledMask() const {
    uint32_t enabled = ((1u << mIdentity.channels) - 1) & ~pair(discr::kDiscrDisable);
    if (mIdentity.hasFixedMode()) {
        for (unsigned c = 0; c < mIdentity.channels; ++c) {
            // Fixed code 0 disables a channel whatever the disable register says.
            const unsigned code = (mIdentity.fixedConfig[c / 8] >> (2 * (c % 8))) & 3;
            if (code == 0) enabled &= ~(1u << c);
        }
    }
    return enabled;
}

uint32_t DiscreteModel::outputMask() const {
    uint32_t out = 0;
    for (unsigned c = 0; c < mIdentity.channels; ++c) {
        // Bit 0 of the channel's config nibble makes it an output. Channels from 20 on have no
        // nibble, so without a fixed code they are inputs.
        const bool configured = c < kConfigChannels && ((reg(discr::kConfig + 2 * (c / 4)) >> (4 * (c % 4))) & 1);
        bool output = configured;
        if (mIdentity.hasFixedMode()) {
            const unsigned code = (mIdentity.fixedConfig[c / 8] >> (2 * (c % 8))) & 3;
            // Code 2 is an output regardless of the config register, code 3 follows it, and the
            // other codes are never outputs.
            output = code == 2 || (code == 3 && configured);
        }
        if (output) out |= 1u << c;
    }
    return out;
}

// Decides each channel's level: an output shows its drive, a wired input the source's output, and
// any other input the level set by the test. Disabled channels read 0.
uint32_t DiscreteModel::computeLevels() const {
    const uint32_t outputs = outputMask();
    const uint32_t wave = waveformChannels();
    uint32_t drive = (mDrive[0] & LowMask(mIdentity.mid)) | static_cast<uint32_t>(mDrive[1]) << mIdentity.mid;
    // Waveform channels ignore the host's drive value and are high after an odd number of edges.
    drive = (drive & ~wave) | ((mRunning && mWaveEdges % 2) ? wave : 0);
    // For wires from the model to itself: they need the values of this pass, while mDriven still
    // holds the previous one.
    const uint32_t ownDriven = drive & outputs & enabledMask();
    uint32_t levels = 0;
    for (unsigned c = 0; c < mIdentity.channels; ++c) {
        const uint32_t bit = 1u << c;
        bool level;
        if (outputs & bit)
            level = drive & bit;
        else if (mSources[c].model == this)
            level = (ownDriven >> mSources[c].channel) & 1;
        else if (mSources[c].model)
            level = (mSources[c].model->drivenOutputs() >> mSources[c].channel) & 1;
        else
            level = mInputs & bit;
        if (level) levels |= bit;
    }
    return levels & enabledMask();
}

unsigned DiscreteModel::fireTriggers(uint32_t before, uint32_t after) {
    const uint32_t changed = (before ^ after) & enabledMask();
    const uint32_t onChange = pair(discr::kTrigOnChange);
    const uint32_t falling = pair(discr::kTrigOnRiseOrFall);
    // A clear bit in the rise-or-fall register selects the rising edge, a set bit the falling one,
    // and the on-change bit accepts both. With that bit clear, 0 to 1 fires and 1 to 0 does not.
    const uint32_t fired = changed & pair(discr::kTrigEnable) & (onChange | (~falling & after) | (falling & ~after));
    if (!fired) return 0;
    // Pending bits are set whatever the destination. Destination bit 0 asks for an interrupt, one
    // however many channels fired, and bit 1 counts an external trigger.
    mPending |= fired;
    const uint16_t dest = reg(discr::kTrigDest);
    if (dest & 2) ++mExternalTriggers;
    return (dest & 1) ? 1 : 0;
}

// Pushes one entry of the levels and the time now; returns the FIFO
// threshold interrupt it causes.
unsigned DiscreteModel::pushEntry(uint32_t levels, uint64_t now) {
    // Types 0 and 1 mark the two level words. The time follows as two time tag words or four IRIG
    // words, so an entry is four or six words long.
    std::vector<FifoWord> entry = {{static_cast<uint16_t>(levels & LowMask(mIdentity.mid)), 0},
                                   {static_cast<uint16_t>(levels >> mIdentity.mid), 1}};
    if (reg(discr::kIrigSelect) & 1) {
        const std::array<uint16_t, 4> irig = irigWords();
        // irigWords() puts the days first but the FIFO takes the finest part first: type 2 is
        // irig[3] and type 5 is irig[0].
        for (uint16_t type = 2; type <= 5; ++type) entry.push_back({irig[5 - type], type});
    } else {
        // The 32-bit microsecond count wraps after about 71.6 minutes.
        const uint32_t t = static_cast<uint32_t>(now - mTimeTagBase);
        entry.push_back({static_cast<uint16_t>(t), 2});
        entry.push_back({static_cast<uint16_t>(t >> 16), 3});
    }
    return enqueue(entry.data(), entry.size());
}

unsigned DiscreteModel::enqueue(const FifoWord* words, size_t count) {
    // An entry that does not fit is dropped whole, so the queue never holds part of one. The loss
    // flag stands until a reset completes.
    if (mFifo.size() + count > kFifoDepth) {
        mFifoLost = true;
        return 0;
    }
    const size_t before = mFifo.size();
    mFifo.insert(mFifo.end(), words, words + count);
    const uint16_t threshold = reg(discr::kIntCountVal);
    const bool armed = (reg(discr::kIntOnFifo) & 1) && threshold != 0;
    // Interrupts on crossing the threshold, not on staying above it: with threshold 8 and
    // four-word entries, going from 4 to 8 raises one and from 8 to 12 none. The host must drain
    // below the threshold to get another.
    return armed && before < threshold && mFifo.size() >= threshold ? 1 : 0;
}

uint64_t DiscreteModel::irigMicrosecondsOfYear() const {
    // While frozen the time reads as it was last set. Unfreezing adds everything that has passed
    // since then, because mIrigSetAt is not moved.
    const uint64_t now = mIrigBase + (mIrigFrozen ? 0 : mClock->microseconds() - mIrigSetAt);
    const uint64_t day = now / kDay;
    // Days run 1 to 366 and then start again at 1.
    return day <= kDaysPerYear ? now : ((day - 1) % kDaysPerYear + 1) * kDay + now % kDay;
}

// Returns the time as BCD words, days first. Day 45, 13:07:09.123456 gives 0x0045, 0x1307, 0x0912
// and 0x3456; without a signal bit 15 of the days word is set, making it 0x8045.
std::array<uint16_t, 4> DiscreteModel::irigWords() const {
    const uint64_t t = irigMicrosecondsOfYear();
    const unsigned day = static_cast<unsigned>(t / kDay);
    const uint64_t ofDay = t % kDay;
    const unsigned seconds = static_cast<unsigned>(ofDay / kSecond);
    const unsigned micro = static_cast<unsigned>(ofDay % kSecond);
    return {{static_cast<uint16_t>(Bcd(day, 3) | (mIrigSignal ? 0 : 0x8000)),
             static_cast<uint16_t>(Bcd(seconds / 3600, 2) << 8 | Bcd(seconds / 60 % 60, 2)),
             static_cast<uint16_t>(Bcd(seconds % 60, 2) << 8 | Bcd(micro / 10000, 2)),
             static_cast<uint16_t>(Bcd(micro % 10000, 4))}};
}

uint16_t DiscreteModel::fifoStatus() const {
    const uint16_t threshold = reg(discr::kIntCountVal);
    uint16_t status = 0;
    if (mFifo.empty()) status |= kFifoEmpty;
    if (mFifoLost) status |= kFifoLost;
    // Follows the present fill, unlike the threshold interrupt, which comes once per crossing. It
    // does not depend on the interrupt being enabled.
    if (threshold != 0 && mFifo.size() >= threshold) status |= kFifoThreshold;
    if (mFifo.size() == kFifoDepth) status |= kFifoFull;
    return status;
}

// Call under mMutex after each change of state. With timeTag false the time tag registers stay
// untouched, which preserves the pair latched by a read of the low half.
void DiscreteModel::publish(bool timeTag) {
    setPair(discr::kIoValue, mLevels);
    setPair(discr::kPending, mPending);
    setReg(discr::kFifoDataVal, mFifoValue);
    setReg(discr::kFifoDataType, mFifoType);
    setReg(discr::kFifoUsage, static_cast<uint16_t>(mFifo.size()));
    setReg(discr::kFifoStatus, fifoStatus());
    setReg(discr::kHwRev, mIdentity.hwrev);
    setReg(discr::kFeatures, mIdentity.features);
    for (uint32_t w = 0; w < 3; ++w) setReg(discr::kFixedConfig + 2 * w, mIdentity.fixedConfig[w]);
    setReg(discr::kHmdId, mIdentity.hmdId);
    setReg(discr::kIntCounter, mIntCounter);
    if (mIdentity.hasIrig()) {
        const std::array<uint16_t, 4> irig = irigWords();
        for (uint32_t i = 0; i < 4; ++i) setReg(discr::kIrigTtag + 2 * i, irig[3 - i]);
    }
    if (timeTag && mIdentity.hasTimeTag()) {
        const uint32_t t = static_cast<uint32_t>(mClock->microseconds() - mTimeTagBase);
        setReg(discr::kTtagLo, static_cast<uint16_t>(t));
        setReg(discr::kTtagHi, static_cast<uint16_t>(t >> 16));
    }
    // Must stay last: the snapshot has to include everything written above, or takeHostWrites()
    // would mistake the model's own output for a host write.
    for (size_t i = 0; i < kWords; ++i) mPublished[i] = reg(static_cast<uint32_t>(2 * i));
}

// Counts interrupts under the lock, before publish(), so the counter register is already up to
// date when the handler runs. The register counter wraps at 16 bits.
unsigned DiscreteModel::raiseFor(unsigned count) {
    mInterrupts += count;
    mIntCounter = static_cast<uint16_t>(mIntCounter + count);
    return count;
}

void DiscreteModel::raise(unsigned count) {
    // Runs without the lock and tests the handler before each call, so no call is made once it is
    // empty.
    for (unsigned i = 0; i < count && raiseInterrupt; ++i) raiseInterrupt();
}

void DiscreteModel::setResetDelay(unsigned activities) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Applies to the next reset request; a countdown already under way keeps its value.
    mResetDelay = activities;
}

unsigned DiscreteModel::resetsCompleted() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mResets;
}

// Replaces any wire on the channel. The level takes effect at the next activity, so a change
// undone before then leaves no edge.
void DiscreteModel::setInput(unsigned channel, bool level) {
    if (channel >= kMaxChannels) throw std::out_of_range("no such channel");
    std::lock_guard<std::mutex> lock(mMutex);
    mSources[channel] = Source{};
    if (level)
        mInputs |= 1u << channel;
    else
        mInputs &= ~(1u << channel);
}

// The two locks are taken one after the other, never together, so models wired to each other from
// two threads cannot deadlock. Plain pointers are kept on both sides, so each model must exist
// while the other may use it.
void DiscreteModel::wire(unsigned input, DiscreteModel& source, unsigned output) {
    if (input >= kMaxChannels || output >= kMaxChannels) throw std::out_of_range("no such channel");
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mSources[input] = Source{&source, output};
    }
    if (&source == this) return;
    std::lock_guard<std::mutex> lock(source.mMutex);
    // Listed once however many wires join the two models, so one output change steps the sink
    // once.
    if (std::find(source.mSinks.begin(), source.mSinks.end(), this) == source.mSinks.end())
        source.mSinks.push_back(this);
}

// The channel falls back to the level last given to setInput(). The source keeps this model in its
// sink list and goes on stepping it.
void DiscreteModel::unwire(unsigned input) {
    if (input >= kMaxChannels) throw std::out_of_range("no such channel");
    std::lock_guard<std::mutex> lock(mMutex);
    mSources[input] = Source{};
}

uint32_t DiscreteModel::levels() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mLevels;
}

uint32_t DiscreteModel::outputs() const {
    std::lock_guard<std::mutex> lock(mMutex);
    // Tells which channels are outputs, not what they drive. It is worked out from the registers
    // as they are now, without waiting for an activity.
    return outputMask();
}

uint32_t DiscreteModel::pending() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mPending;
}

bool DiscreteModel::running() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRunning;
}

// Queues a single word outside the entry format, under the same depth and threshold rules as
// captured entries and without running an activity.
void DiscreteModel::pushFifoWord(uint16_t value, uint16_t type) {
    unsigned count;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        const FifoWord w{value, type};
        count = raiseFor(enqueue(&w, 1));
        publish(false);
    }
    raise(count);
}

size_t DiscreteModel::fifoWords() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mFifo.size();
}

void DiscreteModel::setIrigTime(unsigned day, unsigned hours, unsigned minutes, unsigned seconds,
                                unsigned microseconds) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Days are counted from 0, so day 1 begins at 86400 seconds and dividing by kDay gives the day
    // number back directly.
    mIrigBase = uint64_t{day} * kDay + ((uint64_t{hours} * 60 + minutes) * 60 + seconds) * kSecond + microseconds;
    mIrigSetAt = mClock->microseconds();
    publish(false);
}

void DiscreteModel::setIrigFrozen(bool frozen) {
    std::lock_guard<std::mutex> lock(mMutex);
    mIrigFrozen = frozen;
    publish(false);
}

void DiscreteModel::setIrigSignal(bool present) {
    std::lock_guard<std::mutex> lock(mMutex);
    mIrigSignal = present;
    publish(false);
}

unsigned DiscreteModel::interrupts() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mInterrupts;
}

unsigned DiscreteModel::externalTriggers() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mExternalTriggers;
}

uint32_t DiscreteModel::timeTag() const {
    std::lock_guard<std::mutex> lock(mMutex);
    // Read fresh from the clock, so it can be ahead of the time tag registers, which hold the
    // value last published or latched.
    return static_cast<uint32_t>(mClock->microseconds() - mTimeTagBase);
}

}  // namespace vhlsim
