// Base of the firmware models: each plays the firmware of one kind of memory
// (carrier global register block, 429 module, discrete module) over a memory
// image it does not own. The simulated kernel driver maps the image into the
// library under test and polls step(); message-level front ends (the box
// emulator) also call the read and write hooks around each access.
#ifndef VHL_SIM_FIRMWAREMODEL_H
#define VHL_SIM_FIRMWAREMODEL_H

#include <cstddef>
#include <cstdint>
#include <functional>

namespace vhlsim {

class FirmwareModel {
public:
    FirmwareModel(uint8_t* image, size_t size) : mImage(image), mSize(size) {}
    virtual ~FirmwareModel() = default;
    FirmwareModel(const FirmwareModel&) = delete;
    FirmwareModel& operator=(const FirmwareModel&) = delete;

    uint8_t* image() const { return mImage; }
    size_t size() const { return mSize; }

    // Advances the model's own behaviour (timers, handshakes, transmit).
    virtual void step() {}
    // Called before a front end reads [offset, offset + length) of the image.
    virtual void onRead(uint32_t offset, uint32_t length) { (void)offset; (void)length; }
    // Called after a front end wrote [offset, offset + length) of the image.
    virtual void onWrite(uint32_t offset, uint32_t length) { (void)offset; (void)length; }

    // Set by whoever hosts the model; the model calls it to raise its interrupt.
    std::function<void()> raiseInterrupt;

    // Little-endian word access to the image for models and tests.
    uint16_t word(uint32_t offset) const {
        return static_cast<uint16_t>(mImage[offset] | (mImage[offset + 1] << 8));
    }
    void setWord(uint32_t offset, uint16_t value) {
        mImage[offset] = static_cast<uint8_t>(value);
        mImage[offset + 1] = static_cast<uint8_t>(value >> 8);
    }

private:
    uint8_t* mImage;
    size_t mSize;
};

}  // namespace vhlsim

#endif
