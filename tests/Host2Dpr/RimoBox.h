// A Rimo box with its management firmware, emulated on one link (UDP on
// 127.0.0.1 or a USB stand-in bridge) and listed in the registry as device
// 5, for the tests of CRIMOInterface. The box speaks version-0 headers, so
// every request has the same bytes each time. Requests are read back from
// the box's message log.
#ifndef VHL_TEST_RIMOBOX_H
#define VHL_TEST_RIMOBOX_H

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "BoxOnLink.h"
#include "Host2Dpr_Error.h"
#include "RimoInterface.h"
#include "TestSupport.h"
#include "emulator/UdpFrontEnd.h"

namespace rimotest {

using Bytes = std::vector<uint8_t>;
using vhltest::Link;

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
        onLink.reset();
    }
    virtual Link TheLink() const { return Link::Net; }

    void StartBox(const vhlsim::CarrierDescription& d) {
        rimo.reset();
        onLink.reset();
        onLink = std::make_unique<vhltest::BoxOnLink>(TheLink(), d, kDevice);
        box = &onLink->core();
        vhltest::WriteRegistry(onLink->RegistryEntry());
        rimo = std::make_unique<CRIMOInterface>();
    }
    uint16_t DataPort() const { return onLink->udp()->dataPort(); }

    // Connected through the registry entry; the log holds what came after.
    void Connect() {
        ASSERT_EQ(rimo->DevConnect_Rimo(kDevice), 0);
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

    std::unique_ptr<vhltest::BoxOnLink> onLink;
    vhlsim::BoxCore* box = nullptr;
    std::unique_ptr<CRIMOInterface> rimo;
};

// The same tests on every link.
class RimoBoxOnEveryLink : public RimoBox, public ::testing::WithParamInterface<Link> {
protected:
    Link TheLink() const override { return GetParam(); }
};

}  // namespace rimotest

#endif
