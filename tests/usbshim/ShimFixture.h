// What the shim tests share: box cores attached to the stand-in bridges,
// handles released after each test, and the bytes of a few requests.
#ifndef VHL_TESTS_USBSHIM_SHIMFIXTURE_H
#define VHL_TESTS_USBSHIM_SHIMFIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "IniOptions.h"
#include "emulator/BoxCore.h"
#include "usb/UsbBoxes.h"

namespace shimtest {

using Bytes = std::vector<uint8_t>;

// Module 1 is a type whose interrupt request offset is 0x7012.
inline vhlsim::CarrierDescription BoxDescription() {
    vhlsim::CarrierDescription d = vhlsim::defaultBoxDescription();
    d.moduleInfo[1] = 5;
    return d;
}

// Version-0 read of the board type (module 4, offset 0x32, one word) and its reply.
const Bytes kBoardTypeRead = {0x14, 0x00, 0x32, 0x00, 0x01, 0x00};
const Bytes kBoardTypeReply = {0x14, 0x00, 0x32, 0x00, 0x01, 0x00, 0x08, 0x55};
// Version-0 write of eight bytes at offset 0x100 of module 0.
const Bytes kEightByteWrite = {0x08, 0x00, 0x00, 0x01, 0x08, 0x00, 1, 2, 3, 4, 5, 6, 7, 8};
// Version-1 arming write of module 1 and the interrupt message it brings.
const Bytes kArm = {0x29, 0x20, 0x01, 0x00, 0x12, 0x70, 0x00, 0x00, 0x01};
const Bytes kInterrupt = {0x21, 0x20, 0x01, 0x00, 0x12, 0x70, 0x00, 0x00, 0x05};

class ShimFixture : public ::testing::Test {
protected:
    using Release = std::function<int(int)>;

    explicit ShimFixture(Release release) : mRelease(std::move(release)) {}

    void SetUp() override {
        vhlsim::usb::ClearFaults();
        iniOptions.option_Debug_FTInterface = 0;
    }
    void TearDown() override {
        vhlsim::usb::ClearFaults();
        for (int h : mHandles) mRelease(h);
        mHandles.clear();
    }

    template <typename Listing>
    vhlsim::usb::AttachedBox& Attach(const Listing& listing) {
        mCores.push_back(std::make_unique<vhlsim::BoxCore>(BoxDescription()));
        mBoxes.push_back(vhlsim::usb::Attach(vhlsim::usb::LinkTo(*mCores.back()), listing));
        return *mBoxes.back();
    }
    // Unplugs every box attached so far.
    void Detach() {
        mBoxes.clear();
        mCores.clear();
    }
    vhlsim::BoxCore& Core(size_t i = 0) { return *mCores.at(i); }
    // Released after the test, whether or not it released it itself.
    int Keep(int handle) {
        mHandles.push_back(handle);
        return handle;
    }

private:
    Release mRelease;
    std::vector<std::unique_ptr<vhlsim::BoxCore>> mCores;  // outlive the attachments
    std::vector<std::unique_ptr<vhlsim::usb::AttachedBox>> mBoxes;
    std::vector<int> mHandles;
};

}  // namespace shimtest

#endif
