// An emulated Rimo box listed in the device registry on one transport: over
// UDP on 127.0.0.1 (NET), or attached to the stand-in D2XX (USB) or D3XX
// (USB3XX) library, so the b2drm functions reach it through the real channel
// and, for USB, the real shim. One decoder turns what the box logged into
// requests, the same for every transport.
#ifndef VHL_TEST_BOXONLINK_H
#define VHL_TEST_BOXONLINK_H

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "emulator/BoxCore.h"

namespace vhlsim {
class UdpFrontEnd;
namespace usb {
class AttachedBox;
}
}  // namespace vhlsim

namespace vhltest {

enum class Link { Net, Usb2, Usb3 };
const char* LinkName(Link link);
inline std::ostream& operator<<(std::ostream& os, Link link) { return os << LinkName(link); }

// Tests on several links: their names end in the link.
std::string LinkTestName(const ::testing::TestParamInfo<Link>& info);
inline const auto kEveryLink = ::testing::Values(Link::Net, Link::Usb2, Link::Usb3);
inline const auto kUsbLinks = ::testing::Values(Link::Usb2, Link::Usb3);

// One request the box received, decoded by the emulator's own header decoder.
struct BoxRequest {
    vhlsim::wire::Header header;
    std::vector<uint8_t> body;
};

// The requests among log entries that came in on one channel.
std::vector<BoxRequest> DecodeRequests(const std::vector<vhlsim::LogEntry>& entries, vhlsim::Channel channel);
std::vector<BoxRequest> DecodeRequests(const std::deque<vhlsim::LogEntry>& entries, vhlsim::Channel channel);

class BoxOnLink {
public:
    // Model texts the registry and the stand-in's device list carry.
    static constexpr const char* kUsb2Model = "VHL-1553RIMO/Qz";
    static constexpr const char* kUsb3Model = "VHL-RIMO2";
    static constexpr const char* kSerial = "VR000123";

    BoxOnLink(Link link, const vhlsim::CarrierDescription& description, int device,
              std::string serial = kSerial);
    ~BoxOnLink();
    BoxOnLink(const BoxOnLink&) = delete;
    BoxOnLink& operator=(const BoxOnLink&) = delete;

    // The registry section of this box, with more lines of the section
    // appended; serial "" keeps the box's own, "*" names the single box.
    std::string RegistryEntry(const std::string& extraKeys = "", const std::string& serial = "") const;
    // The same box listed once more under another device number (serial as
    // for RegistryEntry).
    std::string RegistryEntryAs(int device, const std::string& serial = "") const;

    Link link() const { return mLink; }
    int device() const { return mDevice; }
    const std::string& serial() const { return mSerial; }
    vhlsim::BoxCore& core() { return *mCore; }
    const vhlsim::BoxCore& core() const { return *mCore; }
    vhlsim::UdpFrontEnd* udp() { return mUdp.get(); }
    vhlsim::usb::AttachedBox* usb() { return mUsb.get(); }

    // Replies stop coming: the box falls silent on the network, a USB
    // bridge's reads fail at once (sooner than fifty reply waits a request).
    // restoreReplies() ends both.
    void failReplies();
    void restoreReplies();
    // The channel of the box's log that carries arming and stopping writes:
    // the interrupt channel, except on USB 3, where one pipe carries all.
    vhlsim::Channel interruptRequests() const;
    // Command bits (without module and version) of the write that stops a
    // wait: on a channel in interrupt state it carries the interrupt bit.
    uint16_t stopCommand() const;

    std::vector<BoxRequest> received(vhlsim::Channel channel) const;
    // Byte writes of `value` to `offset` of a module among the requests.
    static size_t ByteWrites(const std::vector<BoxRequest>& requests, unsigned module, unsigned offset,
                             uint8_t value);
    // Blocks (at most 5 s) until the box has received `times` such writes
    // where arming and stopping writes arrive; writes get no reply.
    bool waitForByteWrites(unsigned module, unsigned offset, uint8_t value, size_t times = 1) const;
    // Blocks (at most 3 s) until the box has sent `messages` messages since
    // its log was last cleared: a late or second copy has gone out too.
    bool waitForSent(size_t messages) const;

private:
    Link mLink;
    int mDevice;
    std::string mSerial;
    std::unique_ptr<vhlsim::BoxCore> mCore;
    std::unique_ptr<vhlsim::UdpFrontEnd> mUdp;
    std::unique_ptr<vhlsim::usb::AttachedBox> mUsb;
};

}  // namespace vhltest

#endif
