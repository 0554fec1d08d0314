// A Rimo box with its management firmware, played by the emulator on
// 127.0.0.1 and listed in the registry as NET device 5, for the tests of
// CRIMOInterface. The box speaks version-0 headers, so every request has
// the same bytes each time. Requests are read back from the message log.
#ifndef VHL_TEST_RIMOBOX_H
#define VHL_TEST_RIMOBOX_H

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Host2Dpr_Error.h"
#include "RimoInterface.h"
#include "TestSupport.h"
#include "emulator/BoxCore.h"
#include "emulator/UdpFrontEnd.h"

namespace rimotest {

using Bytes = std::vector<uint8_t>;

constexpr int kDevice = 5;

inline vhlsim::BoxManagement Management() {
    vhlsim::BoxManagement m;
    m.serialNumber = 42;
    m.fwRevMajor = 3;
    m.fwRevMinor = 17;
    m.debugLevel = 2;
    m.ipAddress = 0x0A000007;  // 10.0.0.7
    m.macAddress = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    for (size_t i = 0; i < m.battery.size(); ++i) m.battery[i] = static_cast<uint16_t>(0x100 + i);
    m.battery[8] = 0x0000;  // powerStatus
    return m;
}

inline vhlsim::CarrierDescription Description(const vhlsim::BoxManagement& m = Management()) {
    vhlsim::CarrierDescription d = vhlsim::defaultBoxDescription();
    d.commOptions = 0;
    d.fpgaRevision = 0x2A;
    d.management = m;
    return d;
}

class RimoBox : public ::testing::Test {
protected:
    void SetUp() override { StartBox(Description()); }
    void TearDown() override {
        rimo.reset();
        udp.reset();
    }

    void StartBox(const vhlsim::CarrierDescription& d) {
        rimo.reset();
        udp.reset();
        box = std::make_unique<vhlsim::BoxCore>(d);
        udp = std::make_unique<vhlsim::UdpFrontEnd>(*box);
        udp->start(0);
        vhltest::WriteRegistry(vhltest::NetRegistryEntry(kDevice, udp->dataPort()));
        rimo = std::make_unique<CRIMOInterface>();
    }

    // Connected by IP address; the log holds what came after the connect.
    void Connect() {
        char ip[] = "127.0.0.1";
        ASSERT_EQ(rimo->NETConnect_Rimo(ip, static_cast<eRimoUDPport>(udp->dataPort())), 0);
        box->log().clear();
    }

    std::vector<Bytes> Requests() const {
        std::vector<Bytes> out;
        for (const vhlsim::LogEntry& e : box->log().entries())
            if (e.direction == vhlsim::Direction::In) out.push_back(e.bytes);
        return out;
    }
    // Writes get no reply: waits until the box has received n requests.
    bool WaitForRequests(size_t n) const {
        return box->log().waitFor(
            [n](const std::deque<vhlsim::LogEntry>& es) {
                size_t in = 0;
                for (const vhlsim::LogEntry& e : es) in += e.direction == vhlsim::Direction::In;
                return in >= n;
            },
            std::chrono::seconds(5));
    }
    std::vector<uint16_t> Words(uint32_t offset, size_t n) {
        std::vector<uint16_t> out;
        for (size_t i = 0; i < n; ++i) out.push_back(box->readWord(4, static_cast<uint32_t>(offset + 2 * i)));
        return out;
    }

    std::unique_ptr<vhlsim::BoxCore> box;
    std::unique_ptr<vhlsim::UdpFrontEnd> udp;
    std::unique_ptr<CRIMOInterface> rimo;
};

}  // namespace rimotest

#endif
