// Firmware model of the carrier's global register block (bank 4 of a local
// board, module 4 of a remote box): identification, module information
// words and the box-side option words, as a description gives them; and the
// carrier's running parts: the time tag, the general-purpose timer, the
// IRIG-B receiver and generator and the per-module interrupt counters.
//
// Time-based behaviour advances in step() (and before every access a front
// end reports), by the clock the model is given: a real monotonic clock by
// default, a ManualClock in tests so that they advance time without sleeping.
//
// Host stores into a mapped block reach the model only at its next step():
// a register written and written back between two steps (the watchdog's stop,
// preload rewrite and start) is seen as its last value. Front ends that
// report each write (the box emulator) let every command take effect.
#ifndef VHL_SIM_CARRIERMODEL_H
#define VHL_SIM_CARRIERMODEL_H

#include "FirmwareModel.h"

#include "tarnglobalregs.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vhlsim {

// Time source of the models, in microseconds.
class Clock {
public:
    virtual ~Clock() = default;
    virtual uint64_t microseconds() const = 0;
};

class MonotonicClock : public Clock {
public:
    uint64_t microseconds() const override;
};

// Stands still until the test advances it.
class ManualClock : public Clock {
public:
    uint64_t microseconds() const override { return mNow.load(); }
    void advance(uint64_t microseconds) { mNow += microseconds; }

private:
    std::atomic<uint64_t> mNow{0};
};

// A time of the IRIG-B code: day of year (1 to 366) and time of day, with
// the 27 control-function bits the frames carry (the year in bits 8..0).
struct IrigCodeTime {
    uint16_t day = 1;
    uint16_t hours = 0;
    uint16_t minutes = 0;
    uint16_t seconds = 0;
    uint32_t control = 0;
};

// The management firmware of a Rimo box: identity words, battery record,
// network settings, and how a programming of the network settings goes.
// Status reads WAIT_FOR_CMD once Mode holds DOWNLOAD_NET_MODE (a busy box
// reads statusAfterGuard instead); a Start of 1 then makes it read RUNNING
// for runningReads reads and statusAfterProgramming after them, the
// settings programmed when that is WAIT_FOR_CMD.
struct BoxManagement {
    static constexpr unsigned kForever = ~0u;  // runningReads of a box that never finishes

    uint16_t serialNumber = 0;
    uint16_t fwRevMajor = 0;
    uint16_t fwRevMinor = 0;
    uint16_t debugLevel = 0;
    uint32_t ipAddress = 0;  // first octet in bits 31..24
    std::array<uint8_t, 6> macAddress{};
    std::array<uint16_t, 16> battery{};  // t_BatteryInfo, powerStatus at word 8
    uint16_t statusAfterGuard = WAIT_FOR_CMD;
    unsigned runningReads = 3;
    uint16_t statusAfterProgramming = WAIT_FOR_CMD;
};

// The network settings a box has programmed, as its registers showed them.
struct ProgrammedNetwork {
    uint32_t ipAddress = 0;
    std::array<uint8_t, 6> macAddress{};
};

struct CarrierDescription {
    uint16_t boardSigId = 0;
    uint16_t boardType = 0;
    // Module information words of positions 0 to 7 (6-bit type code).
    std::array<uint16_t, 8> moduleInfo{};
    uint32_t commOptions = 0;  // box only: bits 2..0 the header version offered
    uint16_t optionsReg = 0;   // box only
    // Written only when given; the image keeps what it holds otherwise.
    std::optional<uint16_t> fpgaRevision;
    std::optional<uint16_t> featureRegister;  // bit 0: per-module interrupt counters
    bool irigGenerator = false;               // IRGenPreloadSec bit 15 reads 1
    bool irigLoopBack = false;                // the generator's output feeds the receiver (a cable)
    std::optional<IrigCodeTime> irigSource;   // an IRIG-B source at the receiver, at this time at start
    std::optional<BoxManagement> management;  // box only
};


class CarrierModel : public FirmwareModel {
public:
    // The image must hold a whole register block; it is written from the
    // description, everything else in it is left as it is.
    CarrierModel(uint8_t* image, size_t size, const CarrierDescription& description);

    volatile t_globalRegsTarn& regs() const {
        return *reinterpret_cast<volatile t_globalRegsTarn*>(image());
    }

    // Replaces the clock. Meant for set-up: what runs starts afresh from the
    // new clock's present, the time tag from 0.
    void setClock(std::shared_ptr<const Clock> clock);
    // The clock that models built from now on start with (null: a monotonic
    // clock), for models inside hosts a test cannot reach, such as the box
    // emulator's.
    static void SetDefaultClock(std::shared_ptr<const Clock> clock);

    void step() override;
    void onRead(uint32_t offset, uint32_t length) override;
    void onWrite(uint32_t offset, uint32_t length) override;

    // Microseconds since the time tags were last reset (softwareReset 0x10,
    // a receiver command with reset, a timer expiry with the global reset bit).
    uint64_t timeTag() const;
    // Timer expiries that had the global reset bit set.
    unsigned globalResets() const;

    // Input of the IRIG-B receiver: a source whose time is `now` at this
    // moment and then runs with the clock (frames start on its whole
    // seconds); the generator's own output (a loop-back cable); or no signal.
    void setIrigSource(const IrigCodeTime& now);
    void loopBackGenerator();
    void disconnectIrig();

    // The module in position 0..7 interrupted: boards that keep per-module
    // counters count it (positions 0 to 4 have counters).
    void countModuleInterrupt(int module);

    // Network settings programmed so far, the latest last.
    std::vector<ProgrammedNetwork> programmedNetworks() const;

private:
    enum class IrigInput { None, External, Generator };
    // A point of IRIG time: seconds since day 1 00:00:00, with the frame fields.
    struct IrigFrame {
        uint64_t secondsOfYear;
        uint32_t sbs;
        uint32_t control;
    };

    uint16_t reg(size_t offset) const { return word(static_cast<uint32_t>(offset)); }
    void setReg(size_t offset, uint16_t value) { setWord(static_cast<uint32_t>(offset), value); }

    // Under mMutex; returns the timer interrupts to raise.
    unsigned update();
    unsigned advanceTimer(uint64_t now);
    void observeCommands(uint64_t now);
    void updateGenerator(uint64_t now);
    void updateReceiver(uint64_t now);
    bool irigFrameAt(uint64_t at, IrigFrame* frame) const;
    bool generatorFrameAt(uint64_t at, IrigFrame* frame) const;
    void latchReceiver(const IrigFrame& frame);
    // update() under the given lock, then the timer's interrupts without it.
    void updateAndRaise(std::unique_lock<std::mutex> lock);
    // Under mMutex: the management firmware's answer to an access.
    void manageBeforeRead(uint32_t offset, uint32_t length);
    void manageAfterWrite(uint32_t offset, uint32_t length);

    mutable std::mutex mMutex;
    std::shared_ptr<const Clock> mClock;
    CarrierDescription mDescription;
    uint64_t mTimeTagBase = 0;
    unsigned mGlobalResets = 0;

    // Timer: counting while running, the last tick edge at mTickStart.
    bool mTimerRunning = false;
    uint16_t mTimerControl = 0;
    uint32_t mTimerPrescale = 1;
    uint64_t mTicksLeft = 0;
    uint64_t mTickStart = 0;

    // Generator: running from mGenStart with the time latched from the preloads.
    bool mGenRunning = false;
    uint64_t mGenStart = 0;
    uint64_t mGenSecondsOfYear = 0;
    uint32_t mGenSbs = 0;
    uint16_t mGenCtrlLo = 0;
    uint16_t mGenCtrlHi = 0;

    // Receiver: its input, and the command armed (single frame or continuous).
    IrigInput mIrigInput = IrigInput::None;
    uint64_t mSourceSet = 0;
    IrigCodeTime mSource;
    bool mReceiverArmed = false;
    bool mReceiverContinuous = false;
    bool mResetOnFrame = false;
    uint16_t mArmedCommand = 0;
    uint64_t mArmedAt = 0;
    uint64_t mLastLatched = 0;  // boundary of the frame latched last

    // Management: programming under way with this many RUNNING reads left.
    bool mProgramming = false;
    unsigned mRunningReadsLeft = 0;
    std::vector<ProgrammedNetwork> mProgrammed;
};

}  // namespace vhlsim

#endif
