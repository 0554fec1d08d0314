// A Rimo box played by the emulator on 127.0.0.1 and listed in the device
// registry as a NET device, so that the b2drm functions reach it through real
// UDP channels. Requests are read back from the emulator's message log.
#ifndef VHL_TEST_EMULATEDBOX_H
#define VHL_TEST_EMULATEDBOX_H

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <deque>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Bridge2DeviceRawMemory.h"
#include "IniOptions.h"
#include "TestSupport.h"
#include "emulator/BoxCore.h"
#include "emulator/UdpFrontEnd.h"

class EmulatedBox : public ::testing::Test {
protected:
    static constexpr WORD kDevice = 5;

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
        udp.reset();
    }

    // extraKeys: more registry lines of the box's section.
    void StartBox(const std::string& extraKeys) {
        udp.reset();
        box = std::make_unique<vhlsim::BoxCore>(Description());
        udp = std::make_unique<vhlsim::UdpFrontEnd>(*box);
        udp->start(0);
        vhltest::WriteRegistry(vhltest::NetRegistryEntry(kDevice, udp->dataPort()) + extraKeys +
                               "[DEV1]\nIsRemote=0\n");
    }

    struct Request {
        vhlsim::wire::Header header;
        std::vector<uint8_t> body;
    };
    // Requests received on one channel among log entries.
    template <typename Entries>
    static std::vector<Request> Requests(const Entries& entries, vhlsim::Channel channel) {
        std::vector<Request> out;
        for (const vhlsim::LogEntry& e : entries) {
            if (e.direction != vhlsim::Direction::In || e.channel != channel) continue;
            const auto h = vhlsim::wire::decodeHeader(e.bytes.data(), e.bytes.size());
            if (!h) continue;
            out.push_back({*h, std::vector<uint8_t>(e.bytes.begin() + h->size(), e.bytes.end())});
        }
        return out;
    }
    // Requests the box received on one channel since the log was last cleared.
    std::vector<Request> Received(vhlsim::Channel channel) const {
        return Requests(box->log().entries(), channel);
    }
    // Byte writes of `value` to `offset` of a module on the interrupt channel.
    static size_t ByteWrites(const std::vector<Request>& requests, unsigned module, unsigned offset,
                             uint8_t value) {
        size_t n = 0;
        for (const Request& r : requests) {
            const vhlsim::wire::Header& h = r.header;
            if (h.has(vhlsim::wire::kWrite) && h.width() == 1 && h.module() == module &&
                h.offset == offset && r.body.size() == 1 && r.body[0] == value)
                ++n;
        }
        return n;
    }
    size_t InterruptByteWrites(unsigned module, unsigned offset, uint8_t value) const {
        return ByteWrites(Received(vhlsim::Channel::Interrupt), module, offset, value);
    }
    // Blocks until the interrupt channel has carried `times` such writes:
    // writes get no reply, so the box may still be serving one.
    bool WaitForByteWrites(unsigned module, unsigned offset, uint8_t value, size_t times = 1) const {
        return box->log().waitFor(
            [&](const std::deque<vhlsim::LogEntry>& entries) {
                return ByteWrites(Requests(entries, vhlsim::Channel::Interrupt), module, offset,
                                  value) >= times;
            },
            std::chrono::seconds(5));
    }
    // Writes get no reply: waits (at most 5 s) until the box's memory holds
    // the word, and answers what it holds then.
    uint16_t WaitForWord(int module, uint32_t offset, uint16_t value) const {
        for (int i = 0; i < 5000 && box->readWord(module, offset) != value; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return box->readWord(module, offset);
    }
    bool WaitForArm(unsigned module, unsigned offset, size_t times = 1) const {
        return WaitForByteWrites(module, offset, 1, times);
    }

    static void StartAlwaysOnLog() {
        iniOptions.option_Debug_AlwaysOn = 1;
        b2drmStartDebug(-1);
    }
    static std::vector<std::string> LogLines() {
        std::istringstream in(vhltest::ReadFile("Bridge2DeviceRawMemory.log"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    static bool EndsWith(const std::string& text, const std::string& end) {
        return text.size() >= end.size() &&
               text.compare(text.size() - end.size(), end.size(), end) == 0;
    }

    // Sockets of the process: each UDP channel holds one.
    static int OpenSockets() {
        int n = 0;
        DIR* dir = opendir("/proc/self/fd");
        if (dir == nullptr) return -1;
        while (const dirent* e = readdir(dir)) {
            char target[64] = {};
            const std::string link = std::string("/proc/self/fd/") + e->d_name;
            if (readlink(link.c_str(), target, sizeof target - 1) > 0 &&
                std::string(target).rfind("socket:", 0) == 0)
                ++n;
        }
        closedir(dir);
        return n;
    }

    std::unique_ptr<vhlsim::BoxCore> box;
    std::unique_ptr<vhlsim::UdpFrontEnd> udp;
};

#endif
