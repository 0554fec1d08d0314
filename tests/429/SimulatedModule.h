// A 429 module simulated in host memory (device 0xFFFF) for the tests of the
// table and transmit functions. The test plays the firmware by reading and
// writing the image at the module's own offsets, written out here rather
// than taken from the library's header, so that a wrong offset there shows.
#ifndef VHL_TEST_SIMULATEDMODULE_H
#define VHL_TEST_SIMULATEDMODULE_H

#include "vhlzel.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace img {
constexpr uint32_t kBrdStatus = 0xFF74;
constexpr uint32_t kRevision = 0xFF72;
constexpr uint32_t kRcvMode = 0xFF58;
constexpr uint32_t kChConfig = 0xFF5A;
constexpr uint32_t kGlobalStart = 0xFF7A;
constexpr uint32_t kIntStatusBusy = 0xFF3C;
// Channel registers.
constexpr uint32_t kFrEnd = 0x04;
constexpr uint32_t kFrStart = 0x06;
constexpr uint32_t kIntStatus = 0x08;
constexpr uint32_t kIntTrigCond = 0x0A;
constexpr uint32_t kTrLoopCnt = 0x0E;
constexpr uint32_t kTrStkCnt = 0x10;
constexpr uint32_t kTrStkPtr = 0x12;
constexpr uint32_t kRcvLblTrig = 0x14;
constexpr uint32_t kRcvErrCnt = 0x16;
constexpr uint32_t kRcvIntrvl = 0x18;
constexpr uint32_t kRcvCntTrig = 0x1C;
constexpr uint32_t kRcvCount = 0x20;
constexpr uint32_t kRcvFilter = 0x22;
constexpr uint32_t kRcvLut = 0x24;
constexpr uint32_t kRcvCurrent = 0x26;
constexpr uint32_t kConfig = 0x2E;
constexpr uint32_t Chan(unsigned channel, uint32_t reg) { return 0xFD20 + 48 * channel + reg; }
}  // namespace img

// Every channel enabled; channels 2, 3 and 9 transmit, the others receive.
class SimulatedModule : public ::testing::Test {
protected:
    static constexpr usint kEnabled = 0x3FF;
    static constexpr usint kTransmitters = 0x20C;

    void SetUp() override {
        handle = Init_Module_Zel(0xFFFF, 0, kEnabled, kTransmitters);
        ASSERT_GE(handle, 0);
        char* p = nullptr;
        ASSERT_EQ(Get_Memory_Pointer_Zel(handle, 0, &p), 0);
        image = reinterpret_cast<uint8_t*>(p);
    }
    void TearDown() override { Release_Module_Zel(handle); }

    uint16_t Word(uint32_t offset) const { return static_cast<uint16_t>(image[offset] | image[offset + 1] << 8); }
    void SetWord(uint32_t offset, uint16_t value) {
        image[offset] = static_cast<uint8_t>(value);
        image[offset + 1] = static_cast<uint8_t>(value >> 8);
    }
    uint16_t Chan(unsigned channel, uint32_t reg) const { return Word(img::Chan(channel, reg)); }
    void SetChan(unsigned channel, uint32_t reg, uint16_t value) { SetWord(img::Chan(channel, reg), value); }
    DWORD_PTR Allocator() const { return cardzel[handle].dataptr; }

    int handle = -1;
    uint8_t* image = nullptr;
};

#endif
