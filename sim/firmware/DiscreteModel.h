// Firmware model of a discrete I/O module over its 254-byte register block:
// the reset handshake, the identity words, channel levels, triggers and
// pending bits, the time-tagged FIFO, the time-tag counter and the IRIG time
// registers with their preset.
//
// The model keeps its own copy of the register layout, on purpose: it must
// not share the library's header, or a wrong offset there would pass.
//
// Two kinds of host. A message-level front end (the box emulator, the
// simulated driver's block transfers) calls onRead before and onWrite after
// each access: every write takes effect, a read of nextFifoDataVal pops the
// FIFO and latches the type into nextFifoDataType, a read of ttaglo3A latches
// the high word into ttaghi3A. A mapped bank (the simulated driver) shows the
// model nothing but memory: step() then takes what the host changed since
// the last activity (a register written with the value it already held goes
// unseen) and republishes the module's own registers; pop-on-read cannot
// work there. Every hook and every step() is one "activity" of the model.
//
// Registers the model owns and republishes at each activity: ioValue (the
// levels), the FIFO words, pending, hwrev, features, fixedConfig, hmd_id,
// the time tag, intCounter and IRIGttag. Writes to pending are ignored (the
// module clears pending bits through resetPending). reset, resetPending and
// IrigPreload_load clear themselves once taken.
//
// Reset: writing 1 to reset starts it; it completes at the k-th activity
// after the one that saw it (setResetDelay, kNeverReset for a module that
// never finishes). Completing clears trigDest (the handshake the library
// polls), the control registers, the drive, the FIFO and the pending bits.
//
// Channels: bit 0 of a channel's configuration nibble makes it an output;
// with fixed mode in the features the fixed-direction code decides (0 off,
// 1 input, 2 output, 3 free). An output reads its drive, an input the level
// the test set or the output it is wired to, a disabled channel 0. Channels
// above 19 have no configuration nibble and are inputs unless fixed. An
// input wired to an output of the same module follows it within the same
// activity; a model whose outputs change gives every other model wired to
// them an activity at once, so a box needs no stepping for its wires.
//
// Waveform: an output whose configuration nibble has bit 3 set plays the
// square wave of waveFormLo / waveFormHi ticks (waveFormClk 0: 1 us, 1:
// 1 ms; 0 ticks count as 1) from the moment the module starts, low first.
// Each edge takes effect at its own time: an activity first plays the edges
// due since the last one, each pushing its FIFO entry with its own time tag
// (at most kMaxWaveEdges per activity; past that the wave jumps to its level
// of now and the FIFO notes a lost entry).
//
// While running (start bit 0), a change of the levels of enabled channels
// pushes one FIFO entry (types 0, 1, then 2, 3; with IRIGselect 2 to 5 with
// the IRIG words 3 to 0) and fires the triggers: enabled channels set their
// pending bits per trigOnChange / trigOnRiseOrFall; trigDest bit 0 then
// raises the interrupt, bit 1 counts an external trigger. intOnFifo raises
// the interrupt when fifoUsage reaches intCountVal (words). Each interrupt
// also counts up intCounter.
//
// FIFO status bits (the module's choice): 1 empty, 2 an entry was lost
// (until the next reset), 4 usage at or above intCountVal (when not 0),
// 8 full. The FIFO holds kFifoDepth words; an entry that does not fit is
// dropped whole. A read of an empty FIFO gives word 0 of type kNoFifoType.
//
// Time tag: microseconds of the model's clock since construction or the last
// reset, 32 bits. IRIG time: runs with the clock from the time last set by
// the test (setIrigTime, the signal's time) or by the preset (loaded with
// microseconds 0); bit 15 of the day word is set while no signal comes in.
// Both exist only where the identity says the module has them.
//
// All members are safe to call from any thread; interrupts are raised
// outside the model's lock.
#ifndef VHL_SIM_DISCRETEMODEL_H
#define VHL_SIM_DISCRETEMODEL_H

#include "FirmwareModel.h"
#include "firmware/CarrierModel.h"

#include <array>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

namespace vhlsim {

// Byte offsets of the discrete module's registers.
namespace discr {
constexpr uint32_t kStart = 0x00;
constexpr uint32_t kIoValue = 0x02;
constexpr uint32_t kFifoDataVal = 0x06;
constexpr uint32_t kFifoDataType = 0x08;
constexpr uint32_t kFifoUsage = 0x0A;
constexpr uint32_t kFifoStatus = 0x0C;
constexpr uint32_t kReset = 0x0E;
constexpr uint32_t kPending = 0x10;
constexpr uint32_t kResetPending = 0x14;
constexpr uint32_t kIntOnFifo = 0x18;
constexpr uint32_t kIntCountVal = 0x1A;
constexpr uint32_t kHwRev = 0x1C;
constexpr uint32_t kIrigSelect = 0x1E;
constexpr uint32_t kTrigEnable = 0x20;
constexpr uint32_t kTrigOnRiseOrFall = 0x24;
constexpr uint32_t kTrigOnChange = 0x28;
constexpr uint32_t kTrigDest = 0x2C;
constexpr uint32_t kConfig = 0x30;
constexpr uint32_t kTtagLo = 0x3A;
constexpr uint32_t kTtagHi = 0x3C;
constexpr uint32_t kFeatures = 0x3E;
constexpr uint32_t kIntCounter = 0x40;
constexpr uint32_t kWaveFormLo = 0x42;
constexpr uint32_t kWaveFormHi = 0x44;
constexpr uint32_t kWaveFormClk = 0x46;
constexpr uint32_t kDiscrDisable = 0x48;
constexpr uint32_t kFixedConfig = 0x50;
constexpr uint32_t kIrigTtag = 0xC0;  // IRIG words 3, 2, 1, 0
constexpr uint32_t kIrigPreloadSeconds = 0xD2;
constexpr uint32_t kIrigPreloadHrMin = 0xD4;
constexpr uint32_t kIrigPreloadDays = 0xD6;
constexpr uint32_t kIrigPreloadLoad = 0xD8;
constexpr uint32_t kHmdId = 0xFC;
constexpr uint32_t kBlockSize = 0xFE;
}  // namespace discr

// What the module is: the identity words and the channel layout.
struct DiscreteIdentity {
    uint16_t hwrev = 0x16;
    uint16_t features = 0xFFFF;  // 0xFFFF: no feature register
    std::array<uint16_t, 3> fixedConfig{{0xFFFF, 0xFFFF, 0xFFFF}};  // all free
    uint16_t hmdId = 0;          // 8: module of the larger carrier family
    unsigned channels = 20;
    unsigned mid = 10;           // first channel of word 1 of the two-word registers
    uint32_t resetDrive = 0;     // what the outputs drive after power-on and each reset

    // A module without feature register of this revision.
    static DiscreteIdentity Legacy(uint16_t hwrev);
    // A module with feature register.
    static DiscreteIdentity Featured(uint16_t hwrev, uint16_t features);
    // Every feature (0x3F), revision 0x20: a module of the larger carrier
    // family (hmd_id 8) with ten free channels.
    static DiscreteIdentity Full();
    // The 24-channel module (revision 0x4012), mid 12.
    static DiscreteIdentity TwentyFour();
    // A fixed-mode module: codes of channels 0, 1, ... (the rest free).
    static DiscreteIdentity Fixed(std::initializer_list<uint8_t> codes);
    // Fixed-direction words from per-channel codes.
    static std::array<uint16_t, 3> FixedWords(std::initializer_list<uint8_t> codes);

    bool featureRegister() const { return features != 0xFFFF; }
    bool hasTimeTag() const;
    bool hasIrig() const;
    bool hasIrigPreset() const { return hwrev >= 0x20; }
    bool hasFixedMode() const { return featureRegister() && (features & 0x10); }
};

class DiscreteModel : public FirmwareModel {
public:
    static constexpr unsigned kNeverReset = UINT_MAX;
    static constexpr size_t kFifoDepth = 4096;  // words
    static constexpr uint16_t kNoFifoType = 0xFFFF;
    static constexpr uint16_t kFifoEmpty = 1;
    static constexpr uint16_t kFifoLost = 2;
    static constexpr uint16_t kFifoThreshold = 4;
    static constexpr uint16_t kFifoFull = 8;
    static constexpr uint64_t kMaxWaveEdges = 65536;

    // The image must hold the register block; the identity words are written
    // into it, the rest is left as it is. Null clock: a monotonic clock.
    DiscreteModel(uint8_t* image, size_t size, const DiscreteIdentity& identity,
                  std::shared_ptr<const Clock> clock = nullptr);

    const DiscreteIdentity& identity() const { return mIdentity; }

    void step() override;
    void onRead(uint32_t offset, uint32_t length) override;
    void onWrite(uint32_t offset, uint32_t length) override;

    // Reset handshake.
    void setResetDelay(unsigned activities);
    unsigned resetsCompleted() const;

    // Inputs: a level set by the test, seen at the next activity, or the
    // output of a channel of a model (this one or another, which wakes this
    // one when its outputs change; both must outlive the wiring).
    void setInput(unsigned channel, bool level);
    void wire(unsigned input, DiscreteModel& source, unsigned output);
    void unwire(unsigned input);

    // The levels as the module reads them (bit n = channel n), what its
    // outputs drive (bits of output channels only), and its outputs.
    uint32_t levels() const;
    uint32_t drivenOutputs() const { return mDriven.load(); }
    uint32_t outputs() const;
    uint32_t pending() const;
    bool running() const;

    // Puts one raw word into the FIFO, whatever its type.
    void pushFifoWord(uint16_t value, uint16_t type);
    size_t fifoWords() const;

    // IRIG time: the signal's time now, from which it runs on; and whether
    // a signal comes in.
    void setIrigTime(unsigned day, unsigned hours, unsigned minutes, unsigned seconds, unsigned microseconds = 0);
    void setIrigSignal(bool present);
    // A frozen IRIG time stands still at the time last set.
    void setIrigFrozen(bool frozen);

    // Interrupts raised and external triggers driven so far.
    unsigned interrupts() const;
    unsigned externalTriggers() const;
    // The time-tag counter now.
    uint32_t timeTag() const;

private:
    struct FifoWord {
        uint16_t value;
        uint16_t type;
    };
    struct Source {
        const DiscreteModel* model = nullptr;
        unsigned channel = 0;
    };

    uint16_t reg(uint32_t offset) const { return word(offset); }
    void setReg(uint32_t offset, uint16_t value) { setWord(offset, value); }

    // What an activity leaves to do once the lock is released.
    struct Effects {
        unsigned interrupts = 0;
        bool drivenChanged = false;
    };

    // One activity, under mMutex; `written` marks the words the host wrote
    // (by word index), beyond what differs from what was published.
    Effects activity(const std::array<bool, discr::kBlockSize / 2>& written);
    // Outside the lock: raises the interrupts and wakes the wired models.
    void deliver(const Effects& effects);
    // Plays the waveform edges due by `now`; returns the interrupts.
    unsigned playWaveform(uint64_t now);
    struct WaveTiming {
        uint64_t low;     // microseconds
        uint64_t period;  // microseconds
        uint64_t edgeTime(uint64_t start, uint64_t edge) const;
    };
    WaveTiming waveTiming() const;
    uint32_t waveformChannels() const;
    // Levels, triggers and the FIFO entry of a change at time `now`.
    unsigned settleLevels(uint64_t now);
    void takeHostWrites(const std::array<bool, discr::kBlockSize / 2>& written);
    void completeReset();
    std::array<uint16_t, 2> resetDriveWords() const;
    uint32_t computeLevels() const;
    uint32_t outputMask() const;
    uint32_t enabledMask() const;
    uint32_t pair(uint32_t offset) const;
    void setPair(uint32_t offset, uint32_t value);
    unsigned fireTriggers(uint32_t before, uint32_t after);
    unsigned pushEntry(uint32_t levels, uint64_t now);
    // Appends whole or not at all; returns the threshold interrupt it causes.
    unsigned enqueue(const FifoWord* words, size_t count);
    std::array<uint16_t, 4> irigWords() const;  // words 0 (day) to 3
    uint64_t irigMicrosecondsOfYear() const;
    void publish(bool timeTag);
    uint16_t fifoStatus() const;
    unsigned raiseFor(unsigned count);
    void raise(unsigned count);

    mutable std::mutex mMutex;
    std::shared_ptr<const Clock> mClock;
    DiscreteIdentity mIdentity;
    std::array<uint16_t, discr::kBlockSize / 2> mPublished{};

    unsigned mResetDelay = 1;
    unsigned mResetCountdown = 0;  // activities left; 0 = not resetting
    unsigned mResets = 0;

    std::array<uint16_t, 2> mDrive{};
    std::atomic<uint32_t> mDriven{0};
    uint32_t mInputs = 0;
    std::array<Source, 32> mSources{};
    std::vector<DiscreteModel*> mSinks;  // other models wired to our outputs
    uint32_t mLevels = 0;
    uint32_t mPending = 0;
    bool mRunning = false;
    uint64_t mWaveStart = 0;  // clock time the module started
    uint64_t mWaveEdges = 0;  // edges played since then

    std::deque<FifoWord> mFifo;
    bool mFifoLost = false;
    uint16_t mFifoType = kNoFifoType;
    uint16_t mFifoValue = 0;

    uint64_t mTimeTagBase = 0;
    uint64_t mIrigBase = 0;   // microseconds of the year (day 1 = 0) at mIrigSetAt
    uint64_t mIrigSetAt = 0;
    bool mIrigSignal = false;
    bool mIrigFrozen = false;

    unsigned mInterrupts = 0;
    unsigned mExternalTriggers = 0;
    uint16_t mIntCounter = 0;
};

}  // namespace vhlsim

#endif
