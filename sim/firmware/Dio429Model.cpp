/*
 * Runs a block of four discrete inputs and four outputs. A step, a reported host access and
 * setInput() each lead to one pass of activity(), which takes a reset first, then pending clears,
 * then compares the inputs with those of the previous pass to fire triggers, and finally rewrites
 * the registers the model owns. The pass runs under mMutex and hands its interrupt decision out as
 * a bool, which raiseIf() acts on once the lock is released.
 */
#include "firmware/Dio429Model.h"

#include <stdexcept>
#include <string>

namespace vhlsim {

using namespace dio429;

namespace {

constexpr uint16_t kChannelsMask = (1u << kChannels) - 1;
constexpr uint16_t kThresholdReady = 1;
constexpr uint16_t kDestInterrupt = 1;

}  // namespace

Dio429Model::Dio429Model(uint8_t* block, size_t size, uint16_t hwid) : FirmwareModel(block, size), mHwid(hwid) {
    if (size < kBlockSize) throw std::invalid_argument("discrete block too small");
    std::lock_guard<std::mutex> lock(mMutex);
    // Levels already in the image count as both current and last seen, so the starting state is
    // not taken for an edge.
    mInputs = static_cast<uint16_t>(reg(kInput) & kChannelsMask);
    mSeen = mInputs;
    mPending = reg(kInterruptPend);
    publish();
}

void Dio429Model::step() {
    bool raise;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        raise = activity();
    }
    raiseIf(raise);
}

void Dio429Model::onRead(uint32_t, uint32_t) { step(); }

void Dio429Model::onWrite(uint32_t, uint32_t) { step(); }

void Dio429Model::setInput(unsigned channel, bool level) {
    if (channel >= kChannels) throw std::out_of_range("no discrete input " + std::to_string(channel));
    bool raise;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        const uint16_t bit = static_cast<uint16_t>(1u << channel);
        mInputs = static_cast<uint16_t>(level ? (mInputs | bit) : (mInputs & ~bit));
        raise = activity();
    }
    raiseIf(raise);
}

uint16_t Dio429Model::inputs() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mInputs;
}

uint16_t Dio429Model::outputs() const {
    std::lock_guard<std::mutex> lock(mMutex);
    uint16_t bits = 0;
    // Bit 0 of each output word counts; output 3 is the word at 0x04 + 6 = 0x0A.
    for (unsigned n = 0; n < kChannels; ++n)
        if (reg(kOutput + 2 * n) & 1) bits = static_cast<uint16_t>(bits | (1u << n));
    return bits;
}

uint16_t Dio429Model::pending() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mPending;
}

bool Dio429Model::running() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return (reg(kStart) & 1) != 0;
}

unsigned Dio429Model::resetsCompleted() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mResets;
}

unsigned Dio429Model::interrupts() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mInterrupts;
}

bool Dio429Model::activity() {
    // The reset goes first because it clears the start bit: an input change found in the same pass
    // then fires nothing.
    if (reg(kReset) != 0) completeReset();
    // Clears precede the trigger check, so an edge found in this pass stays pending even if the
    // host clears its bit now.
    const uint16_t cleared = reg(kResetPend);
    if (cleared != 0) {
        mPending = static_cast<uint16_t>(mPending & ~cleared);
        setReg(kResetPend, 0);
    }

    bool raise = false;
    const uint16_t changed = static_cast<uint16_t>(mInputs ^ mSeen);
    if (changed != 0 && (reg(kStart) & 1)) {
        // Input 0 going from 0 to 1 with mask 1 and value 1 fires, as level and value agree; with
        // value 0 the same edge is ignored.
        const uint16_t mask = reg(kTriggerMask);
        const uint16_t value = reg(kTriggerValue);
        // Inputs that changed into their triggering level.
        const uint16_t fired =
            static_cast<uint16_t>(changed & mask & static_cast<uint16_t>(~(mInputs ^ value)) & kChannelsMask);
        if (fired != 0) {
            mPending = static_cast<uint16_t>(mPending | fired);
            raise = reg(kTriggerDest) == kDestInterrupt;
            if (raise) ++mInterrupts;
        }
    }
    mSeen = mInputs;
    publish();
    return raise;
}

void Dio429Model::completeReset() {
    ++mResets;
    setReg(kReset, 0);
    setReg(kStart, 0);
    for (unsigned n = 0; n < kChannels; ++n) setReg(kOutput + 2 * n, 1);
    setReg(kTriggerMask, 0);
    setReg(kTriggerValue, 0);
    setReg(kTriggerDest, 0);
    mPending = 0;
    setReg(kThreshold, kThresholdReady);
}

void Dio429Model::publish() {
    setReg(kInput, mInputs);
    setReg(kInterruptPend, mPending);
    setReg(kHwid, mHwid);
}

// Must be called without mMutex, which is not recursive: a handler may call back into the model.
void Dio429Model::raiseIf(bool raise) {
    if (raise && raiseInterrupt) raiseInterrupt();
}

}  // namespace vhlsim
