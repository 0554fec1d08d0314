/*
 * Takes the words a host has laid out in the module image and hands them to wired receivers, timed
 * against a clock. step() works in two phases. Under mMutex it sends the time-tagged ring, then
 * lets run() draw words for the other transmitting channels from their stacks or FIFOs, gathering
 * deliveries in a list; once the lock is released it passes that list on. Progress is written back
 * to the image as loop counts, skip bits, FIFO indexes, sent marks and word counters, while stack
 * cursors and bus times live in the Channel records.
 */
#include "firmware/Arinc429Transmitter.h"

#include <algorithm>
#include <string>
#include <stdexcept>

namespace vhlsim {

using namespace a429;

namespace {

// Message block of a stack, 8 bytes.
constexpr uint32_t kBlockBytes = 8;
constexpr uint32_t kBlockControl = 0;
constexpr uint32_t kBlockDlyWdcnt = 2;
constexpr uint32_t kBlockData = 4;
constexpr uint32_t kBlockIntermsg = 6;
constexpr uint16_t kEndBlock = 0xFFFF;
constexpr uint16_t kSkip = 0x40;
constexpr uint16_t kOnce = 0x80;
constexpr uint16_t kErrorInjection = 0x3F;
constexpr uint16_t kErrorStatus = 0x80;

// Transmit FIFO: a 20-byte header, then entries of control, data high, data low.
constexpr uint32_t kFifoTicks = 0;
constexpr uint32_t kFifoNumEntries = 2;
constexpr uint32_t kFifoNextTransmit = 4;
constexpr uint32_t kFifoNextLoad = 6;
constexpr uint32_t kFifoStopIndex = 12;
constexpr uint32_t kFifoHeader = 20;
constexpr uint32_t kFifoEntryBytes = 6;
constexpr uint16_t kNeverLoaded = 0xFFFF;
constexpr double kTickMicroseconds = 100;

// Time-tagged transmit entry, 10 bytes.
constexpr uint32_t kTtagEntryBytes = 10;
constexpr uint32_t kTtagTimeHi = 4;
constexpr uint32_t kTtagTimeLo = 6;
constexpr uint32_t kTtagStatus = 8;
constexpr uint16_t kTtagSent = 0xFF;

constexpr uint16_t kCfgSpeedMask = 0x3;
constexpr uint16_t kCfgRateScheduled = 0x400;
constexpr uint32_t kWordBits = 32;
constexpr uint32_t kMinGapBits = 4;
constexpr double kLowSpeed = 12500;
constexpr double kHighSpeed = 100000;
constexpr double kProgrammableClock = 5000000;
// A step that comes late sends at most this many words per channel.
constexpr unsigned kMaxWordsPerStep = 65536;

void CheckChannel(unsigned channel) {
    if (channel >= kChannels) throw std::out_of_range("429 channel " + std::to_string(channel));
}

}  // namespace

Arinc429Transmitter::Arinc429Transmitter(uint8_t* image, size_t size, std::shared_ptr<const Clock> clock)
    : FirmwareModel(image, size), mClock(clock ? std::move(clock) : std::make_shared<MonotonicClock>()) {
    if (size < kImageSize) throw std::invalid_argument("429 module image too small");
}

void Arinc429Transmitter::wire(unsigned txChannel, Arinc429Model& receiver, unsigned rxChannel,
                               std::optional<uint16_t> arrivalStatus) {
    CheckChannel(txChannel);
    CheckChannel(rxChannel);
    std::lock_guard<std::mutex> lock(mMutex);
    // Entries are not checked for duplicates: wiring the same pair twice delivers each word twice.
    mWires.push_back({txChannel, &receiver, rxChannel, arrivalStatus});
}

// Drops the channel's wires to all receivers at once. A channel without wires, or a number out of
// range, matches nothing and changes nothing.
void Arinc429Transmitter::unwire(unsigned txChannel) {
    std::lock_guard<std::mutex> lock(mMutex);
    mWires.erase(std::remove_if(mWires.begin(), mWires.end(), [&](const Wire& w) { return w.txChannel == txChannel; }),
                 mWires.end());
}

// The burst counts only when sending as fast as possible; a burst of 0 then silences stacks and
// FIFOs, but not the time-tagged ring.
void Arinc429Transmitter::setPacing(Pacing pacing, unsigned burst) {
    std::lock_guard<std::mutex> lock(mMutex);
    mPacing = pacing;
    mBurst = burst;
}

void Arinc429Transmitter::setSource(unsigned channel, Source source) {
    CheckChannel(channel);
    std::lock_guard<std::mutex> lock(mMutex);
    Channel& c = mChannels[channel];
    c.source = source;
    c.running = false;  // starts afresh from the new source at the next step
}

uint64_t Arinc429Transmitter::wordsSent(unsigned channel) const {
    CheckChannel(channel);
    std::lock_guard<std::mutex> lock(mMutex);
    return mChannels[channel].words;
}

uint64_t Arinc429Transmitter::loops(unsigned channel) const {
    CheckChannel(channel);
    std::lock_guard<std::mutex> lock(mMutex);
    return mChannels[channel].loops;
}

bool Arinc429Transmitter::fits(uint32_t offset, uint32_t bytes) const {
    // The sum is taken in 64 bits, so an offset near the top of the 32-bit range cannot wrap round
    // and appear to fit.
    return static_cast<uint64_t>(offset) + bytes <= size();
}

bool Arinc429Transmitter::transmits(unsigned channel) const {
    const uint16_t bit = static_cast<uint16_t>(1u << channel);
    return (reg(kChEnable) & bit) && (reg(kGlobalStart) & bit) &&
           reg(kChConfig + 2 * channel) == kRoleTransmit;
}

// Reads the registers on each call, so a new speed applies from the next word on. At 12.5 kbit/s a
// bit lasts 80 microseconds. With speed code 2 and a bit_rate of 49 the rate is 5,000,000 / 50 =
// 100,000 bit/s, or 10 microseconds per bit; the added 1 keeps the divisor from being zero.
double Arinc429Transmitter::bitMicroseconds(unsigned channel) const {
    double hz = kHighSpeed;
    switch (reg(channelRegister(channel, kConfig)) & kCfgSpeedMask) {
    case 0: hz = kLowSpeed; break;
    case 2: hz = kProgrammableClock / ((reg(kBitRate) & 0x7FFF) + 1); break;
    default: break;
    }
    return 1e6 / hz;
}

void Arinc429Transmitter::step() {
    std::vector<Delivery> out;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        const double now = static_cast<double>(mClock->microseconds());
        // Worked out once per step, so that the ring and the loop below agree on which channels
        // belong to the ring and none sends from both.
        const uint16_t timeTagged = timeTaggedChannels();
        if (timeTagged) sendTimeTagged(timeTagged, out);
        for (unsigned ch = 0; ch < kChannels; ++ch) {
            Channel& c = mChannels[ch];
            if (!transmits(ch) || (timeTagged & (1u << ch))) {
                // A channel that stops, or that the ring takes over, loses its place: it later
                // starts from the beginning, not from where it broke off.
                c.running = false;
                continue;
            }
            if (!c.running) {
                // Started (again): from the beginning of the stack or FIFO list.
                c.running = true;
                c.finished = false;
                c.inPass = false;
                // The bus counts as free from now, so the time the channel stood still is not made
                // up with a burst of words.
                c.busFree = now;
                c.nextMessage = now;
                c.nextFifo = 0;
                // An empty table makes nextFifoWord() build a new one, with each FIFO due at once.
                c.fifoDue.clear();
            }
            if (c.finished && reg(channelRegister(ch, kTrLoopCnt)) != 0) c.finished = false;
            run(ch, c, now, out);
        }
    }
    for (const Delivery& d : out) d.receiver->receive(d.channel, d.value, d.status);
}

// Sends the words that have become due since the last step. At 100 kbit/s with the minimum gap a
// word takes 36 x 10 = 360 microseconds, so if the bus was free at 0 and the step comes at 10,000,
// words start at 0, 360 and so on up to 9,720: 28 words.
void Arinc429Transmitter::run(unsigned channel, Channel& c, double now, std::vector<Delivery>& out) {
    const bool paced = mPacing == Pacing::BitRate;
    const unsigned limit = paced ? kMaxWordsPerStep : mBurst;
    for (unsigned sent = 0; sent < limit; ++sent) {
        if (paced && c.busFree > now) return;
        // When paced, a word starts when the bus became free, not when the step happens to come,
        // so irregular steps do not stretch the schedule.
        const double at = paced ? c.busFree : now;
        Word w;
        const bool got = c.source == Source::Fifos ? nextFifoWord(channel, c, at, &w) : nextStackWord(channel, c, at, &w);
        if (!got) {
            // Idle: the bus is free for whatever comes next.
            c.busFree = std::max(c.busFree, now);
            return;
        }
        send(channel, c, w, out);
        c.busFree = at + (kWordBits + w.gapBits + w.afterBits) * bitMicroseconds(channel);
    }
}

// Moves the cursor to the next word of the pass, past skipped and empty
// messages; at the end of the range it ends the pass. True when a word is
// next.
bool Arinc429Transmitter::settle(unsigned channel, Channel& c) {
    // Each turn either returns or moves on by a block, so passCount bounds the loop even when
    // every message is skipped.
    for (;;) {
        const uint32_t block = c.passPtr + kBlockBytes * c.block;
        if (c.block >= c.passCount || !fits(block, kBlockBytes) || reg(block + kBlockControl) == kEndBlock) {
            endPass(channel, c);
            return false;
        }
        const uint32_t count = reg(block + kBlockDlyWdcnt) & 0xFF;
        // This also holds in the middle of a message: if the host sets the skip bit, shortens the
        // count or moves the data past the image, the remaining words are dropped and the message
        // is not marked as sent once.
        if ((reg(block + kBlockControl) & kSkip) || c.word >= count || !fits(reg(block + kBlockData) + 4u * c.word, 4)) {
            ++c.block;
            c.word = 0;
            continue;
        }
        return true;
    }
}

// Opens a pass if none is open, takes the word under the cursor and moves the cursor on. An empty
// pass returns false instead of starting another, which ends run() for this step; a pass that sent
// words may be followed by the next one within the same step.
bool Arinc429Transmitter::nextStackWord(unsigned channel, Channel& c, double at, Word* out) {
    if (c.finished) return false;
    if (!c.inPass) {
        c.passPtr = reg(channelRegister(channel, kTrStkPtr));
        c.passCount = reg(channelRegister(channel, kTrStkCnt));
        c.block = 0;
        c.word = 0;
        c.passWords = 0;
        c.inPass = true;
    }
    // Again, as the host may have changed the stack since the last word.
    if (!settle(channel, c)) return false;
    const uint32_t block = c.passPtr + kBlockBytes * c.block;
    const uint16_t control = reg(block + kBlockControl);
    const uint16_t dlyWdcnt = reg(block + kBlockDlyWdcnt);
    const bool rateScheduled = (reg(channelRegister(channel, kConfig)) & kCfgRateScheduled) != 0;
    if (c.word == 0) {
        // Only the first word of a message waits for the schedule; the later ones follow at the
        // word gap.
        if (mPacing == Pacing::BitRate && rateScheduled && at < c.nextMessage) return false;
        c.messageStart = at;
    }
    const uint32_t data = reg(block + kBlockData) + 4u * c.word;
    out->value = static_cast<uint32_t>(reg(data)) << 16 | reg(data + 2);
    const uint16_t injected = control & kErrorInjection;
    // The shift binds tighter than the OR: injection code 3 gives 0x80 | 6 = 0x86.
    out->status = injected ? static_cast<uint16_t>(kErrorStatus | injected << 1) : Arinc429Model::kGoodStatus;
    // A dly_wdcnt of 0x0A03 means 3 words with a gap of 10 bit times; 0x0203 also means 3 words,
    // but its gap of 2 is raised to 4.
    out->gapBits = std::max<uint32_t>(kMinGapBits, dlyWdcnt >> 8);
    out->afterBits = 0;
    ++c.passWords;
    // settle() has made sure that the word index was below the count, so the increment meets the
    // count exactly at the last word.
    if (++c.word == (dlyWdcnt & 0xFFu)) {
        const uint16_t intermsg = reg(block + kBlockIntermsg);
        // With rate scheduling, intermsg runs from the start of the message: 1000 at 100 kbit/s
        // puts the next start 10,000 microseconds after this one. Otherwise it is added after the
        // last word.
        if (rateScheduled)
            c.nextMessage = c.messageStart + intermsg * bitMicroseconds(channel);
        else
            out->afterBits = intermsg;
        if (control & kOnce) setReg(block + kBlockControl, static_cast<uint16_t>(control | kSkip));
        ++c.block;
        c.word = 0;
    }
    // A pass ends with its last word, so that its loop is counted at once.
    settle(channel, c);
    return true;
}

// Ends the pass. A pass that sent nothing (an empty or all-skipped range)
// is not a loop.
void Arinc429Transmitter::endPass(unsigned channel, Channel& c) {
    c.inPass = false;
    if (c.passWords == 0) return;
    ++c.loops;
    const uint32_t loopCount = channelRegister(channel, kTrLoopCnt);
    const uint16_t left = reg(loopCount);
    // A count of 2 becomes 1 and the passes go on; a count of 1 becomes 0 and finishes the
    // channel. A count found at 0 is left alone, which is what makes it endless.
    if (left != 0) {
        setReg(loopCount, static_cast<uint16_t>(left - 1));
        if (left == 1) c.finished = true;
    }
}

// Takes one word from the next FIFO that is ready, in turn, so that a busy FIFO cannot hold back
// the others.
bool Arinc429Transmitter::nextFifoWord(unsigned channel, Channel& c, double at, Word* out) {
    const bool paced = mPacing == Pacing::BitRate;
    const uint16_t list = reg(channelRegister(channel, kTrStkPtr));
    const uint16_t count = reg(channelRegister(channel, kTrStkCnt));
    if (count == 0) return false;
    // A list of another length starts with new due times; the waits of the old list are forgotten.
    if (c.fifoDue.size() != count) c.fifoDue.assign(count, at);
    for (uint32_t tried = 0; tried < count; ++tried) {
        const uint32_t n = c.nextFifo % count;
        c.nextFifo = (n + 1) % count;
        const uint32_t entry = list + 2u * n;
        if (!fits(entry, 2)) continue;
        const uint32_t fifo = reg(entry);
        if (!fits(fifo, kFifoHeader) || (paced && at < c.fifoDue[n])) continue;
        const uint16_t entries = reg(fifo + kFifoNumEntries);
        if (reg(fifo + kFifoNextLoad) == kNeverLoaded || entries == 0) continue;
        uint16_t t = reg(fifo + kFifoNextTransmit);
        // The host may have made the FIFO shorter than its transmit index, which then goes back to
        // the first entry.
        if (t >= entries) t = 0;
        if (t == reg(fifo + kFifoStopIndex)) continue;
        const uint32_t e = fifo + kFifoHeader + kFifoEntryBytes * t;
        if (!fits(e, kFifoEntryBytes)) continue;
        out->value = static_cast<uint32_t>(reg(e + 2)) << 16 | reg(e + 4);
        out->status = Arinc429Model::kGoodStatus;
        out->gapBits = kMinGapBits;
        out->afterBits = 0;
        // With 4 entries and a stop index of 3 the FIFO sends entries 0, 1 and 2 and then rests at
        // 3 until the host moves the stop index.
        setReg(fifo + kFifoNextTransmit, static_cast<uint16_t>((t + 1u) % entries));
        // The wait runs from the start of this word: 50 ticks make the FIFO due again 5,000
        // microseconds later.
        c.fifoDue[n] = at + reg(fifo + kFifoTicks) * kTickMicroseconds;
        return true;
    }
    return false;
}

uint16_t Arinc429Transmitter::timeTaggedChannels() const {
    if (!(reg(kRcvMode) & kModeTimeTagged)) return 0;
    const uint32_t map = reg(kGlbFilter);
    if (!fits(map, 2 * kChannels)) return 0;
    uint16_t channels = 0;
    for (unsigned ch = 0; ch < kChannels; ++ch)
        if (reg(map + 2 * ch) != 0 && transmits(ch)) channels = static_cast<uint16_t>(channels | 1u << ch);
    return channels;
}

void Arinc429Transmitter::sendTimeTagged(uint16_t channels, std::vector<Delivery>& out) {
    const uint32_t start = reg(kGlbStart);
    const uint32_t end = reg(kGlbEnd);
    const uint32_t written = reg(kLastWritten);
    // glb_end names the last byte of the ring, hence the added 1, while last_written is the first
    // offset not yet written. With a start of 0x100 and an end of 0x113, a fully written ring
    // holds two entries.
    const uint32_t limit = std::min(written, end + 1);
    const uint32_t now = static_cast<uint32_t>(reg(kTtagHi)) << 16 | reg(kTtagLo);
    struct Due {
        uint32_t tag;
        uint32_t at;
    };
    std::vector<Due> due;
    for (uint32_t at = start; at + kTtagEntryBytes <= limit && fits(at, kTtagEntryBytes); at += kTtagEntryBytes) {
        if ((reg(at + kTtagStatus) & 0xFF) == kTtagSent) continue;
        const uint32_t tag = static_cast<uint32_t>(reg(at + kTtagTimeHi)) << 16 | reg(at + kTtagTimeLo);
        if (tag <= now) due.push_back({tag, at});
    }
    std::stable_sort(due.begin(), due.end(), [](const Due& a, const Due& b) { return a.tag < b.tag; });
    for (const Due& d : due) {
        Word w;
        w.value = static_cast<uint32_t>(reg(d.at)) << 16 | reg(d.at + 2);
        for (unsigned ch = 0; ch < kChannels; ++ch)
            if (channels & (1u << ch)) send(ch, mChannels[ch], w, out);
        // Marked once, after all channels have had the word, so the next step passes it over; the
        // upper status byte is kept.
        setReg(d.at + kTtagStatus, static_cast<uint16_t>((reg(d.at + kTtagStatus) & 0xFF00) | kTtagSent));
    }
}

// Counts the word whether or not a wire leads anywhere. The image counter wraps after 65,535,
// while the 64-bit total behind wordsSent() runs on.
void Arinc429Transmitter::send(unsigned channel, Channel& c, const Word& w, std::vector<Delivery>& out) {
    ++c.words;
    const uint32_t count = channelRegister(channel, kRcvCount);
    setReg(count, static_cast<uint16_t>(reg(count) + 1));
    for (const Wire& wire : mWires)
        if (wire.txChannel == channel)
            out.push_back({wire.receiver, wire.rxChannel, w.value, wire.arrivalStatus.value_or(w.status)});
}

}  // namespace vhlsim
