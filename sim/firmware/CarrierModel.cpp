/*
 * Models the registers of a carrier board: a timer, a time tag, an IRIG generator and receiver,
 * and the handshake that programs a box's network settings. Nothing runs in the background;
 * step(), onRead() and onWrite() take mMutex and bring the registers up to the present through
 * updateAndRaise(). Its update() works in a fixed order: timer, host commands, generator,
 * receiver. The image holds what the host wrote and reads, while members remember when things
 * started and with which settings, so most results are computed from elapsed time.
 */
#include "CarrierModel.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace vhlsim {

namespace {

// Gives the byte offset of a register in the image; further words of an array are reached by
// adding 2 for each.
#define REG(field) offsetof(t_globalRegsTarn, field)

constexpr uint64_t kSecond = 1000000;
constexpr uint64_t kSecondsPerDay = 86400;
// The model knows no years: IRIG days run from 1 to 366 and start again.
constexpr uint64_t kDaysPerYear = 366;
// Of the expiries between two steps at most this many raise an interrupt.
constexpr uint64_t kMaxInterruptsPerStep = 1000;

constexpr uint16_t kTimerStart = 1u << TM_STARTBIT;
constexpr uint16_t kTimerReload = 1u << TM_RELOADBIT;
constexpr uint16_t kTimerInterrupt = 1u << TM_INTERRUPTBIT;
constexpr uint16_t kTimerGlobalReset = 1u << TM_GLOBRESETBIT;

constexpr uint16_t kIrigCommandBits = 0x300;  // time, time and reset
constexpr uint16_t kIrigContinuous = 0x001;
constexpr uint16_t kIrigReset = 0x100;
constexpr uint16_t kGeneratorRunning = IRIG_GENERATOR_RUNNING_BITS;

// Whether an access of [offset, offset + length) touches the word at reg.
bool Covers(uint32_t offset, uint32_t length, size_t reg) { return offset < reg + 2 && reg < size_t{offset} + length; }

// Packs the two lowest decimal digits, so 47 becomes 0x47 and hundreds are lost; callers with a
// day number add its hundreds themselves.
uint16_t Bcd(unsigned value) { return static_cast<uint16_t>((value / 10 % 10) << 4 | value % 10); }
unsigned Digit(uint16_t word, unsigned shift, unsigned mask) { return (word >> shift) & mask; }

struct TimeOfYear {
    unsigned day, hours, minutes, seconds;
};

// Counts from the start of day 1, so day 2 at 01:00:00 gives 86,400 + 3,600 = 90,000. Day 0 is
// taken as day 1, which keeps the unsigned subtraction from wrapping.
uint64_t SecondsOfYear(unsigned day, unsigned hours, unsigned minutes, unsigned seconds) {
    return (std::max(day, 1u) - 1) * kSecondsPerDay + hours * 3600ull + minutes * 60ull + seconds;
}

// Undoes SecondsOfYear() and wraps at the end of the year: 366 x 86,400 seconds come out as day 1
// again. Callers may therefore let their second counts run on.
TimeOfYear Split(uint64_t secondsOfYear) {
    secondsOfYear %= kDaysPerYear * kSecondsPerDay;
    const unsigned ofDay = static_cast<unsigned>(secondsOfYear % kSecondsPerDay);
    return {static_cast<unsigned>(secondsOfYear / kSecondsPerDay) + 1, ofDay / 3600, ofDay / 60 % 60, ofDay % 60};
}

std::mutex gDefaultClockMutex;
std::shared_ptr<const Clock> gDefaultClock;

// Created on first use and then shared, so models built without a clock of their own agree on the
// time.
std::shared_ptr<const Clock> DefaultClock() {
    std::lock_guard<std::mutex> lock(gDefaultClockMutex);
    if (!gDefaultClock) gDefaultClock = std::make_shared<MonotonicClock>();
    return gDefaultClock;
}

}  // namespace

uint64_t MonotonicClock::microseconds() const {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Fills the registers from the description. Optional entries that are absent leave the image as it
// was. The clock is the default one at this moment; a later SetDefaultClock() does not reach this
// model.
CarrierModel::CarrierModel(uint8_t* image, size_t size, const CarrierDescription& d)
    : FirmwareModel(image, size), mClock(DefaultClock()), mDescription(d) {
    if (size < sizeof(t_globalRegsTarn)) throw std::invalid_argument("carrier image smaller than the register block");
    setReg(REG(boardSigId), d.boardSigId);
    setReg(REG(boardType), d.boardType);
    for (uint32_t m = 0; m < 4; ++m) {
        setReg(REG(moduleInfo) + 2 * m, d.moduleInfo[m]);
        setReg(REG(moduleInfoSecondGroup) + 2 * m, d.moduleInfo[m + 4]);
    }
    // Read as two words by a box's peer, low word first.
    setReg(REG(CommOptions), static_cast<uint16_t>(d.commOptions));
    setReg(REG(CommOptions) + 2, static_cast<uint16_t>(d.commOptions >> 16));
    setReg(REG(OptionsReg), d.optionsReg);
    if (d.fpgaRevision) setReg(REG(fpgaRevision), *d.fpgaRevision);
    if (d.featureRegister) setReg(REG(featureRegister), *d.featureRegister);
    if (d.irigGenerator) setReg(REG(IRGenPreloadSec), IRIG_GENERATOR_PRESENT_BIT);
    if (d.management) {
        const BoxManagement& m = *d.management;
        setReg(REG(SerialNumber), m.serialNumber);
        setReg(REG(VhlTarnFwRevMajor), m.fwRevMajor);
        setReg(REG(VhlTarnFwRevMinor), m.fwRevMinor);
        setReg(REG(DebugLevel), m.debugLevel);
        for (size_t i = 0; i < m.battery.size(); ++i) setReg(REG(BatteryInfo) + 2 * i, m.battery[i]);
        // High word first, the opposite of CommOptions: 0x12345678 is stored as 0x1234 and then
        // 0x5678.
        setReg(REG(IPaddress), static_cast<uint16_t>(m.ipAddress >> 16));
        setReg(REG(IPaddress) + 2, static_cast<uint16_t>(m.ipAddress));
        // The first word is zero and the next three carry the six bytes in pairs, the earlier byte
        // in the upper half. manageBeforeRead() reads them back in the same layout.
        setReg(REG(MACaddress), 0);
        for (size_t i = 0; i < 3; ++i)
            setReg(REG(MACaddress) + 2 + 2 * i, static_cast<uint16_t>(m.macAddress[2 * i] << 8 | m.macAddress[2 * i + 1]));
    }
    mTimeTagBase = mClock->microseconds();
    if (d.irigLoopBack) mIrigInput = IrigInput::Generator;
    // Comes after the loop-back setting, so an external source wins when the description has both.
    if (d.irigSource) {
        mSource = *d.irigSource;
        mSourceSet = mTimeTagBase;
        mIrigInput = IrigInput::External;
    }
}

// Times from two clocks cannot be compared, so each stored time restarts at the new clock's
// present. The time tag returns to 0, a running generator and an external source begin again from
// their set times, and a running timer keeps its remaining ticks. The clock must not be null, as
// it is read at once.
void CarrierModel::setClock(std::shared_ptr<const Clock> clock) {
    std::lock_guard<std::mutex> lock(mMutex);
    mClock = std::move(clock);
    const uint64_t now = mClock->microseconds();
    mTimeTagBase = mTickStart = mGenStart = mSourceSet = mArmedAt = mLastLatched = now;
}

// Affects models constructed afterwards. A null clock makes DefaultClock() create a monotonic one
// at the next need.
void CarrierModel::SetDefaultClock(std::shared_ptr<const Clock> clock) {
    std::lock_guard<std::mutex> lock(gDefaultClockMutex);
    gDefaultClock = std::move(clock);
}

void CarrierModel::step() { updateAndRaise(std::unique_lock<std::mutex>(mMutex)); }

// A read sees the present; a write takes effect at once.
void CarrierModel::onRead(uint32_t offset, uint32_t length) {
    std::unique_lock<std::mutex> lock(mMutex);
    manageBeforeRead(offset, length);
    updateAndRaise(std::move(lock));
}

void CarrierModel::onWrite(uint32_t offset, uint32_t length) {
    std::unique_lock<std::mutex> lock(mMutex);
    manageAfterWrite(offset, length);
    updateAndRaise(std::move(lock));
}

std::vector<ProgrammedNetwork> CarrierModel::programmedNetworks() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mProgrammed;
}

// Each read of Status while programming is one poll of the firmware.
void CarrierModel::manageBeforeRead(uint32_t offset, uint32_t length) {
    if (!mDescription.management || !mProgramming || !Covers(offset, length, REG(Status))) return;
    // With runningReads at 2, the first two polls still see RUNNING and the third gets the
    // outcome. kForever is not counted down, so programming then does not end.
    if (mRunningReadsLeft > 0) {
        if (mRunningReadsLeft != BoxManagement::kForever) --mRunningReadsLeft;
        return;
    }
    mProgramming = false;
    const uint16_t outcome = mDescription.management->statusAfterProgramming;
    setReg(REG(Status), outcome);
    // With Mode cleared, the host has to select the download mode again before another Start is
    // accepted.
    setReg(REG(Mode), 0);
    if (outcome != WAIT_FOR_CMD) return;
    ProgrammedNetwork n;
    // The settings are taken from the registers as they stand at the end of programming, and only
    // a successful outcome is recorded.
    n.ipAddress = static_cast<uint32_t>(reg(REG(IPaddress))) << 16 | reg(REG(IPaddress) + 2);
    for (size_t i = 0; i < 3; ++i) {
        const uint16_t w = reg(REG(MACaddress) + 2 + 2 * i);
        n.macAddress[2 * i] = static_cast<uint8_t>(w >> 8);
        n.macAddress[2 * i + 1] = static_cast<uint8_t>(w);
    }
    mProgrammed.push_back(n);
}

// Runs the host's side of the handshake: writing the download mode sets the guard status, and a
// Start after it begins programming. Writes during programming have no effect on the handshake.
void CarrierModel::manageAfterWrite(uint32_t offset, uint32_t length) {
    if (!mDescription.management || mProgramming) return;
    const BoxManagement& m = *mDescription.management;
    if (Covers(offset, length, REG(Mode)) && reg(REG(Mode)) == DOWNLOAD_NET_MODE)
        setReg(REG(Status), m.statusAfterGuard);
    // Start is taken only after the guard.
    if (Covers(offset, length, REG(Start)) && reg(REG(Start)) == START) {
        // A description whose guard status differs from WAIT_FOR_CMD therefore makes the box
        // refuse to start.
        if (reg(REG(Mode)) != DOWNLOAD_NET_MODE || reg(REG(Status)) != WAIT_FOR_CMD) return;
        mProgramming = true;
        mRunningReadsLeft = m.runningReads;
        setReg(REG(Status), RUNNING);
    }
}

uint64_t CarrierModel::timeTag() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mClock->microseconds() - mTimeTagBase;
}

unsigned CarrierModel::globalResets() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mGlobalResets;
}

// The given time belongs to a frame that begins at this call, and further frames begin at whole
// seconds after it.
void CarrierModel::setIrigSource(const IrigCodeTime& now) {
    std::lock_guard<std::mutex> lock(mMutex);
    mSource = now;
    mSourceSet = mClock->microseconds();
    mIrigInput = IrigInput::External;
}

void CarrierModel::loopBackGenerator() {
    std::lock_guard<std::mutex> lock(mMutex);
    mIrigInput = IrigInput::Generator;
}

void CarrierModel::disconnectIrig() {
    std::lock_guard<std::mutex> lock(mMutex);
    mIrigInput = IrigInput::None;
}

void CarrierModel::countModuleInterrupt(int module) {
    std::lock_guard<std::mutex> lock(mMutex);
    const uint16_t features = reg(REG(featureRegister));
    // A feature register that reads 0xFFFF counts as having no features, although the counter bit
    // is set in it.
    if (features == 0xFFFF || !(features & FEATURE_REG_MODULE_INTERRUPT_COUNTERS)) return;
    if (module < 0 || module > 4) return;
    const size_t counter = REG(moduleIntCounters) + 2 * static_cast<size_t>(module);
    setReg(counter, static_cast<uint16_t>(reg(counter) + 1));
}

// The interrupts are raised without the lock: the host's handler may access the model.
void CarrierModel::updateAndRaise(std::unique_lock<std::mutex> lock) {
    const unsigned interrupts = update();
    lock.unlock();
    for (unsigned i = 0; i < interrupts && raiseInterrupt; ++i) raiseInterrupt();
}

unsigned CarrierModel::update() {
    const uint64_t now = mClock->microseconds();
    // Count with what was seen so far, then take up what the host wrote since.
    const unsigned interrupts = advanceTimer(now);
    observeCommands(now);
    updateGenerator(now);
    updateReceiver(now);
    // A host's write of the seconds preload does not clear the present bit.
    if (mDescription.irigGenerator) setReg(REG(IRGenPreloadSec), reg(REG(IRGenPreloadSec)) | IRIG_GENERATOR_PRESENT_BIT);
    return interrupts;
}

// Catches up on all expiries since the last update. With prescale 10, preload 100 and reload,
// started at 0 and seen at 2,550 microseconds, 255 ticks have passed: the first expiry was at
// 1,000 and the last at 2,000, and 45 ticks remain, so the next comes at 3,000.
unsigned CarrierModel::advanceTimer(uint64_t now) {
    if (!mTimerRunning) return 0;
    uint64_t ticks = now > mTickStart ? (now - mTickStart) / mTimerPrescale : 0;
    if (ticks < mTicksLeft) {
        mTicksLeft -= ticks;
        // Moves on by whole ticks only. With prescale 10 and 25 microseconds gone, the start moves
        // by 20 and the other 5 count towards the next tick; setting it to now would lose time at
        // every poll.
        mTickStart += ticks * mTimerPrescale;
        setReg(REG(TMcounter), static_cast<uint16_t>(mTicksLeft));
        return 0;
    }
    // Expired, perhaps again and again with reload.
    const uint64_t firstExpiry = mTickStart + mTicksLeft * mTimerPrescale;
    ticks -= mTicksLeft;
    uint64_t expiries = 1;
    uint64_t lastExpiry = firstExpiry;
    const uint16_t preload = reg(REG(TMpreload));
    // A preload of 0 cannot reload, which would divide by zero; such a timer expires once and
    // stops.
    if ((mTimerControl & kTimerReload) && preload != 0) {
        expiries += ticks / preload;
        lastExpiry += (expiries - 1) * preload * mTimerPrescale;
        mTicksLeft = preload - ticks % preload;
        mTickStart = firstExpiry + ticks * mTimerPrescale;
    } else {
        mTicksLeft = 0;
        mTimerRunning = false;
        mTimerControl &= ~kTimerStart;
        // The start bit must go from the register too, or observeCommands(), which runs next,
        // would start the timer again.
        setReg(REG(TMcontrol), reg(REG(TMcontrol)) & ~kTimerStart);
    }
    setReg(REG(TMcounter), static_cast<uint16_t>(mTicksLeft));
    if (mTimerControl & kTimerGlobalReset) {
        mGlobalResets += static_cast<unsigned>(expiries);
        // The time tag restarts at the expiry itself, not when it was noticed: in the example
        // above it reads 550 at 2,550.
        mTimeTagBase = lastExpiry;
    }
    return (mTimerControl & kTimerInterrupt) ? static_cast<unsigned>(std::min(expiries, kMaxInterruptsPerStep)) : 0;
}

// Compares the registers with the remembered state and acts on changes, so it may run at every
// access without repeating a command.
void CarrierModel::observeCommands(uint64_t now) {
    const uint16_t control = reg(REG(TMcontrol));
    if ((control & kTimerStart) && !mTimerRunning) {
        mTimerRunning = true;
        // Prescale and preload are taken at the start, so writing the prescale later does not
        // disturb a running timer. A prescale of 0 counts as 1, as advanceTimer() divides by it.
        mTimerPrescale = std::max<uint16_t>(reg(REG(TMprescale)), 1);
        mTicksLeft = reg(REG(TMpreload));
        mTickStart = now;
        setReg(REG(TMcounter), static_cast<uint16_t>(mTicksLeft));
    } else if (!(control & kTimerStart)) {
        mTimerRunning = false;
    }
    mTimerControl = control;

    const uint16_t reset = reg(REG(softwareReset));
    if (reset & VHLTARNPCI_GLOBAL_TTAG_RESET) {
        mTimeTagBase = now;
        setReg(REG(softwareReset), reset & ~VHLTARNPCI_GLOBAL_TTAG_RESET);
    }

    // A command written by the host reads with IRIG_TIME_AVAIL clear until
    // the receiver has latched a frame for it.
    const uint16_t command = reg(REG(IRcommand));
    if (!(command & IRIG_TIME_AVAIL)) {
        if (!(command & kIrigCommandBits)) {
            mReceiverArmed = false;
        } else if (!mReceiverArmed || command != mArmedCommand) {
            mReceiverArmed = true;
            mArmedCommand = command;
            mReceiverContinuous = command & kIrigContinuous;
            mResetOnFrame = command & kIrigReset;
            mArmedAt = now;
        }
    }

    const bool start = (reg(REG(IRGenStart)) & kGeneratorRunning) == kGeneratorRunning;
    // The preloads are read only when the generator starts; later writes wait for a stop and a new
    // start. The fields are decimal digits, so a day word of 0x123 is day 123.
    if (start && !mGenRunning) {
        const uint16_t s = reg(REG(IRGenPreloadSec));
        const uint16_t hm = reg(REG(IRGenPreloadHourMin));
        const uint16_t d = reg(REG(IRGenPreloadDay));
        mGenSecondsOfYear =
            SecondsOfYear(Digit(d, 8, 3) * 100 + Digit(d, 4, 0xF) * 10 + Digit(d, 0, 0xF),
                          Digit(hm, 12, 0xF) * 10 + Digit(hm, 8, 0xF), Digit(hm, 4, 0xF) * 10 + Digit(hm, 0, 0xF),
                          Digit(s, 4, 0x7) * 10 + Digit(s, 0, 0xF));
        // The straight-binary seconds have 17 bits: 8 in the low register and 9 in the high one.
        mGenSbs = (reg(REG(IRGenPreloadSbsLo)) & 0xFFu) | (reg(REG(IRGenPreloadSbsHi)) & 0x1FFu) << 8;
        mGenCtrlLo = reg(REG(IRGenPreloadCtrlLo));
        mGenCtrlHi = reg(REG(IRGenPreloadCtrlHi)) & 0x7FF;
        mGenStart = now;
        mGenRunning = true;
    } else if (!start) {
        mGenRunning = false;
    }
}

// Computes the frame from the time since the start, without stored progress, so the receiver can
// also ask for a frame in the past.
bool CarrierModel::generatorFrameAt(uint64_t at, IrigFrame* frame) const {
    if (!mGenRunning || at < mGenStart) return false;
    const uint64_t elapsed = (at - mGenStart) / kSecond;
    frame->secondsOfYear = mGenSecondsOfYear + elapsed;
    // The straight-binary seconds run on from their preload until midnight.
    const bool pastMidnight = mGenSecondsOfYear % kSecondsPerDay + elapsed >= kSecondsPerDay;
    // Preloaded with 23:59:58 and a count of 5, the generator gives 5, then 6, then 0 at midnight,
    // when the count is taken from the time of day.
    frame->sbs = pastMidnight ? static_cast<uint32_t>(frame->secondsOfYear % kSecondsPerDay)
                              : static_cast<uint32_t>((mGenSbs + elapsed) & 0x1FFFF);
    frame->control = static_cast<uint32_t>(mGenCtrlHi) << 16 | mGenCtrlLo;
    return true;
}

void CarrierModel::updateGenerator(uint64_t now) {
    IrigFrame f;
    // While the generator is stopped the read registers keep their last values.
    if (!generatorFrameAt(now, &f)) return;
    const TimeOfYear t = Split(f.secondsOfYear);
    setReg(REG(IRGenReadSec), Bcd(t.seconds));
    setReg(REG(IRGenReadMin), Bcd(t.minutes));
    setReg(REG(IRGenReadHour), Bcd(t.hours));
    setReg(REG(IRGenReadDay), static_cast<uint16_t>((t.day / 100) << 8 | Bcd(t.day % 100)));
    setReg(REG(IRGenReadCtrlLo), mGenCtrlLo);
    setReg(REG(IRGenReadCtrlHi), mGenCtrlHi);
    // For 86,399, which is 0x1517F, the low register gets 0x7F and the high one 0x151.
    setReg(REG(IRGenReadSbsLo), static_cast<uint16_t>(f.sbs & 0xFF));
    setReg(REG(IRGenReadSbsHi), static_cast<uint16_t>(f.sbs >> 8));
}

// The frame that began at `at`, or false when no signal comes in then.
bool CarrierModel::irigFrameAt(uint64_t at, IrigFrame* frame) const {
    switch (mIrigInput) {
    case IrigInput::External: {
        if (at < mSourceSet) return false;
        // The seconds may run past the end of the year here; Split() wraps them when they are
        // shown.
        frame->secondsOfYear = SecondsOfYear(mSource.day, mSource.hours, mSource.minutes, mSource.seconds) +
                               (at - mSourceSet) / kSecond;
        frame->sbs = static_cast<uint32_t>(frame->secondsOfYear % kSecondsPerDay);
        frame->control = mSource.control & 0x07FFFFFF;
        return true;
    }
    case IrigInput::Generator:
        return generatorFrameAt(at, frame);
    case IrigInput::None:
        break;
    }
    return false;
}

// A frame is decoded when it ends: the latest frame that ended after the
// command was armed (and after the one latched before) is latched.
void CarrierModel::updateReceiver(uint64_t now) {
    if (!mReceiverArmed) return;
    // The time at which the input's first frame began; frames follow it at whole seconds.
    uint64_t phase = 0;
    switch (mIrigInput) {
    case IrigInput::External:
        phase = mSourceSet;
        break;
    case IrigInput::Generator:
        if (!mGenRunning) return;
        phase = mGenStart;
        break;
    case IrigInput::None:
        return;
    }
    if (now < phase + kSecond) return;
    // The end of the last complete frame. With a phase of 300,000 and now at 2,750,000 it is
    // 2,300,000, so the frame that began at 1,300,000 is latched. Frames that ended unnoticed
    // before it are passed over.
    const uint64_t end = phase + (now - phase) / kSecond * kSecond;
    if (end <= mArmedAt || end <= mLastLatched) return;
    IrigFrame f;
    if (!irigFrameAt(end - kSecond, &f)) return;
    latchReceiver(f);
    mLastLatched = end;
    if (mResetOnFrame) {
        // The time tag restarts at the end of the frame, however late the update comes, and only
        // for the first frame of a command, even in continuous mode.
        mTimeTagBase = end;
        mResetOnFrame = false;
    }
    if (!mReceiverContinuous) mReceiverArmed = false;
}

void CarrierModel::latchReceiver(const IrigFrame& f) {
    const TimeOfYear t = Split(f.secondsOfYear);
    // The fields are decimal digits, with two bits for the hundreds of days and two for the tens
    // of hours. Day 123 at 14 hours gives 0x48D4.
    setReg(REG(IRdaysHours), static_cast<uint16_t>((t.day / 100) << 14 | (t.day / 10 % 10) << 10 | (t.day % 10) << 6 |
                                                   (t.hours / 10) << 4 | t.hours % 10));
    setReg(REG(IRminsSecs), static_cast<uint16_t>((t.minutes / 10) << 12 | (t.minutes % 10) << 8 |
                                                  (t.seconds / 10) << 4 | t.seconds % 10));
    // Holds only the low 16 of the 17 bits; the top one goes into the command register below. Thus
    // 86,399 is stored as 0x517F with bit 0 of the command set.
    setReg(REG(IRsecondsOfDay), static_cast<uint16_t>(f.sbs));
    setReg(REG(IRcontrol1), static_cast<uint16_t>((f.control >> 16) & 0x7FF));
    setReg(REG(IRcontrol2), static_cast<uint16_t>(f.control));
    // Bit 0 reads back as bit 16 of the straight-binary seconds.
    const uint16_t command = reg(REG(IRcommand));
    // This overwrites the host's continuous flag, which is why mReceiverContinuous keeps it from
    // the moment of arming. IRIG_TIME_AVAIL stops observeCommands() from taking the register for a
    // new command.
    setReg(REG(IRcommand), static_cast<uint16_t>((command & kIrigCommandBits) | IRIG_TIME_AVAIL | ((f.sbs >> 16) & 1)));
}

}  // namespace vhlsim
