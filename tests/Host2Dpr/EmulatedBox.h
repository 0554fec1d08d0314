// A Rimo box played by the emulator and listed in the device registry, so
// that the b2drm functions reach it through real channels: NetBox on the
// network only, EmulatedBox once per transport (NET, USB, USB3XX). Requests
// are read back from the emulator's message log.
#ifndef VHL_TEST_EMULATEDBOX_H
#define VHL_TEST_EMULATEDBOX_H

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BoxOnLink.h"
#include "Bridge2DeviceRawMemory.h"
#include "IniOptions.h"
#include "TestSupport.h"
#include "emulator/BoxCore.h"
#include "emulator/UdpFrontEnd.h"
#include "usb/UsbBoxes.h"

class BoxTest : public ::testing::Test {
protected:
    static constexpr WORD kDevice = 5;
    using Link = vhltest::Link;
    using Request = vhltest::BoxRequest;

    explicit BoxTest(Link link) : mLink(link) {}

    // Positions: 0 a type-5 module taking 32-bit accesses (interrupt request
    // 0x7012, count 0x7013), 1 an ARINC 708 module (type 7), 2 a type
    // without interrupt offsets, 3 a discrete module (type 13). The box
    // takes 32-bit accesses, EOM-clear reads and FIFO transfers.
    static vhlsim::CarrierDescription Description() {
        vhlsim::CarrierDescription d = vhlsim::defaultBoxDescription();
        d.moduleInfo = {0x25, 7, 1, 13, 31, 31, 31, 31};
        d.optionsReg = 0x7;
        return d;
    }

    void SetUp() override { StartBox(""); }
    void TearDown() override {
        for (int slot = 0; slot < NUM_REMOTE_DEVICES; ++slot)
            if (remoteDevices[slot].allocated == 1 && remoteDevices[slot].remoteAccess)
                ADD_FAILURE() << "slot " << slot << " left open";
        link.reset();
    }

    // extraKeys: more registry lines of the box's section.
    void StartBox(const std::string& extraKeys, const vhlsim::CarrierDescription& description = Description()) {
        link.reset();
        link = std::make_unique<vhltest::BoxOnLink>(mLink, description, kDevice);
        box = &link->core();
        udp = link->udp();
        vhltest::WriteRegistry(link->RegistryEntry(extraKeys) + "[DEV1]\nIsRemote=0\n");
    }

    bool IsUsb() const { return mLink != Link::Net; }
    // Where the box logs arming and stopping writes.
    vhlsim::Channel InterruptRequests() const { return link->interruptRequests(); }

    template <typename Entries>
    static std::vector<Request> Requests(const Entries& entries, vhlsim::Channel channel) {
        return vhltest::DecodeRequests(entries, channel);
    }
    // Requests the box received on one channel since the log was last cleared.
    std::vector<Request> Received(vhlsim::Channel channel) const { return link->received(channel); }
    static size_t ByteWrites(const std::vector<Request>& requests, unsigned module, unsigned offset,
                             uint8_t value) {
        return vhltest::BoxOnLink::ByteWrites(requests, module, offset, value);
    }
    // Byte writes of `value` to `offset` of a module where arms and stops arrive.
    size_t InterruptByteWrites(unsigned module, unsigned offset, uint8_t value) const {
        return ByteWrites(Received(InterruptRequests()), module, offset, value);
    }
    bool WaitForByteWrites(unsigned module, unsigned offset, uint8_t value, size_t times = 1) const {
        return link->waitForByteWrites(module, offset, value, times);
    }
    bool WaitForArm(unsigned module, unsigned offset, size_t times = 1) const {
        return WaitForByteWrites(module, offset, 1, times);
    }
    // Writes get no reply: waits (at most 5 s) until the box's memory holds
    // the word, and answers what it holds then.
    uint16_t WaitForWord(int module, uint32_t offset, uint16_t value) const {
        for (int i = 0; i < 5000 && box->readWord(module, offset) != value; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return box->readWord(module, offset);
    }

    static void StartAlwaysOnLog() {
        iniOptions.option_Debug_AlwaysOn = 1;
        b2drmStartDebug(-1);
    }
    static std::vector<std::string> LogLines() {
        return vhltest::Lines(vhltest::ReadFile("Bridge2DeviceRawMemory.log"));
    }
    static bool EndsWith(const std::string& text, const std::string& end) {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    }

    Link mLink;
    std::unique_ptr<vhltest::BoxOnLink> link;
    vhlsim::BoxCore* box = nullptr;
    vhlsim::UdpFrontEnd* udp = nullptr;  // NET only
};

class NetBox : public BoxTest {
protected:
    NetBox() : BoxTest(Link::Net) {}
};

class EmulatedBox : public BoxTest, public ::testing::WithParamInterface<vhltest::Link> {
protected:
    EmulatedBox() : BoxTest(GetParam()) {}
};

#endif
