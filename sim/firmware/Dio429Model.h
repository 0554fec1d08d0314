// Firmware model of the discrete block of a 429 board: four inputs and four
// outputs in a window of 16-bit registers that lies at 0xFFA0 of the memory
// of the module in position 0 (bank 0 of the board; on VhlPAK boards in the
// memory of the 429 module itself). The 429 model of that module hosts it
// when its identity names a block; alone it serves tests of its own.
//
// The model keeps its own copy of the register layout, on purpose: it must
// not share the library's header, or a wrong offset there would pass.
//
// Hosts: as for the other models, every step() and every hook is one
// "activity"; on a mapped bank the model sees only memory, so a register
// written with the value it already held goes unseen.
//
// Registers the model owns and republishes at each activity: input (the
// levels the test set, bit n = input n), interrupt_pend and hwid. reset and
// reset_pend clear themselves once taken. start bit 0 runs the block.
//
// Reset: a nonzero reset completes in the activity that sees it: the block
// stops, the outputs return to 1, trigger mask, value and destination and the
// pending bits are cleared, and threshold reads 1 (the handshake the library
// polls). reset_pend: its 1-bits clear those pending bits.
//
// Triggers: while the block runs, an input whose trigger_mask bit is set and
// that changes to the level of its trigger_value bit sets its pending bit;
// with trigger_dest 1 that raises the interrupt (one per activity that set
// bits). Levels set while the block is stopped are taken without triggering.
//
// All members are safe to call from any thread; interrupts are raised
// outside the model's lock.
#ifndef VHL_SIM_DIO429MODEL_H
#define VHL_SIM_DIO429MODEL_H

#include "FirmwareModel.h"

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace vhlsim {

// Byte offsets inside the block.
namespace dio429 {
constexpr uint32_t kInput = 0x00;
constexpr uint32_t kThreshold = 0x02;
constexpr uint32_t kOutput = 0x04;  // one word per output
constexpr uint32_t kStart = 0x0E;
constexpr uint32_t kReset = 0x10;
constexpr uint32_t kTriggerMask = 0x12;
constexpr uint32_t kTriggerValue = 0x14;
constexpr uint32_t kInterruptPend = 0x16;
constexpr uint32_t kResetPend = 0x18;
constexpr uint32_t kTriggerDest = 0x1A;
constexpr uint32_t kHwid = 0x1C;
constexpr uint32_t kBlockSize = 0x20;
constexpr unsigned kChannels = 4;
constexpr uint16_t kHwid429Board = 29;
}  // namespace dio429

class Dio429Model : public FirmwareModel {
public:
    // The block must hold kBlockSize bytes; hwid is written into it, the
    // other registers are left as they are.
    Dio429Model(uint8_t* block, size_t size, uint16_t hwid = dio429::kHwid429Board);

    void step() override;
    void onRead(uint32_t offset, uint32_t length) override;
    void onWrite(uint32_t offset, uint32_t length) override;

    // The level of input 0..3; taken (and triggering) at once.
    void setInput(unsigned channel, bool level);
    uint16_t inputs() const;
    // Bit n: output word n holds 1.
    uint16_t outputs() const;
    uint16_t pending() const;
    bool running() const;
    unsigned resetsCompleted() const;
    unsigned interrupts() const;

private:
    uint16_t reg(uint32_t offset) const { return word(offset); }
    void setReg(uint32_t offset, uint16_t value) { setWord(offset, value); }

    // One activity, under mMutex; returns whether to raise the interrupt.
    bool activity();
    void completeReset();
    void publish();
    void raiseIf(bool raise);

    mutable std::mutex mMutex;
    uint16_t mHwid;
    uint16_t mInputs = 0;   // levels set by the test
    uint16_t mSeen = 0;     // levels at the last activity
    uint16_t mPending = 0;
    unsigned mResets = 0;
    unsigned mInterrupts = 0;
};

}  // namespace vhlsim

#endif
