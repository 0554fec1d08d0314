// A 429 module simulated in host memory (device 0xFFFF). The test plays the
// firmware by reading and writing the image at the offsets of ModuleMap.h.
#ifndef VHL_TEST_SIMULATEDMODULE_H
#define VHL_TEST_SIMULATEDMODULE_H

#include "ModuleMap.h"
#include "vhlzel.h"

#include <gtest/gtest.h>

#include <cstdint>


// Every channel enabled; by default channels 2, 3 and 9 transmit, the
// others receive.
class SimulatedModule : public ::testing::Test {
protected:
    static constexpr usint kEnabled = 0x3FF;
    static constexpr usint kTransmitters = 0x20C;

    explicit SimulatedModule(usint transmitters = kTransmitters) : mTransmitters(transmitters) {}

    void SetUp() override {
        handle = Init_Module_Zel(0xFFFF, 0, kEnabled, mTransmitters);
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
    uint16_t Chan(unsigned channel, uint32_t reg) const { return Word(img::ChannelReg(channel, reg)); }
    void SetChan(unsigned channel, uint32_t reg, uint16_t value) { SetWord(img::ChannelReg(channel, reg), value); }
    DWORD_PTR Allocator() const { return cardzel[handle].dataptr; }

    const usint mTransmitters;
    int handle = -1;
    uint8_t* image = nullptr;
};

#endif
