/*
 * Builds one emulated box, puts it on a network or USB transport, and turns the box's log back
 * into requests that tests can count. The constructor makes the core first and attaches one front
 * end to it, which fills either mUdp or mUsb and leaves the other null. Everything a test learns
 * about traffic comes from the core's log: Decode does the work for received, and the byte-write
 * wait runs the same decoding again inside the log's waitFor. Differences between the links are
 * settled here, so one test body can serve several of them.
 */
#include "BoxOnLink.h"

#include <utility>

#include "TestSupport.h"
#include "emulator/UdpFrontEnd.h"
#include "usb/UsbBoxes.h"

namespace vhltest {

namespace {

// A template because waitFor hands its callback a deque while other callers hold a vector; both
// overloads of DecodeRequests end here.
template <typename Entries>
std::vector<BoxRequest> Decode(const Entries& entries, vhlsim::Channel channel) {
    std::vector<BoxRequest> out;
    for (const vhlsim::LogEntry& e : entries) {
        if (e.direction != vhlsim::Direction::In || e.channel != channel) continue;
        const auto h = vhlsim::wire::decodeHeader(e.bytes.data(), e.bytes.size());
        // An entry whose bytes do not decode as a header is dropped without notice, so counts made
        // from the result cover decodable requests only.
        if (!h) continue;
        out.push_back({*h, std::vector<uint8_t>(e.bytes.begin() + h->size(), e.bytes.end())});
    }
    return out;
}

}  // namespace

// RegistryEntry writes these texts as the ConnectType value, so they are registry data as well as
// labels.
const char* LinkName(Link link) {
    switch (link) {
    case Link::Net: return "NET";
    case Link::Usb2: return "USB";
    case Link::Usb3: return "USB3XX";
    }
    return "?";
}

// GoogleTest allows only letters, digits and underscores in a parameter name.
std::string LinkTestName(const ::testing::TestParamInfo<Link>& info) {
    switch (info.param) {
    case Link::Net: return "Net";
    case Link::Usb2: return "Usb2";
    case Link::Usb3: return "Usb3";
    }
    return "Unknown";
}

std::vector<BoxRequest> DecodeRequests(const std::vector<vhlsim::LogEntry>& entries, vhlsim::Channel channel) {
    return Decode(entries, channel);
}

std::vector<BoxRequest> DecodeRequests(const std::deque<vhlsim::LogEntry>& entries, vhlsim::Channel channel) {
    return Decode(entries, channel);
}

BoxOnLink::BoxOnLink(Link link, const vhlsim::CarrierDescription& description, int device, std::string serial)
    : mLink(link), mDevice(device), mSerial(std::move(serial)),
      mCore(std::make_unique<vhlsim::BoxCore>(description)) {
    // The body must use mSerial, since the parameter serial has already been moved from.
    switch (link) {
    case Link::Net:
        mUdp = std::make_unique<vhlsim::UdpFrontEnd>(*mCore);
        mUdp->start(0);
        break;
    case Link::Usb2: {
        vhlsim::usb::Usb2Listing listing;
        listing.serial = mSerial;
        listing.model = kUsb2Model;
        mUsb = vhlsim::usb::AttachUsb2Box(*mCore, listing);
        break;
    }
    case Link::Usb3: {
        vhlsim::usb::Usb3Listing listing;
        listing.serial = mSerial;
        listing.model = kUsb3Model;
        mUsb = vhlsim::usb::AttachUsb3Box(*mCore, listing);
        break;
    }
    }
}

// The front end goes before the core it calls into; bridge faults a test
// left pending would spoil the next box.
BoxOnLink::~BoxOnLink() {
    if (mUsb) vhlsim::usb::ClearFaults();
    mUsb.reset();
    mUdp.reset();
}

std::string BoxOnLink::RegistryEntry(const std::string& extraKeys, const std::string& serial) const {
    // On the network the serial argument has no effect: the entry is made from the device number
    // and the port the front end reports.
    if (mLink == Link::Net) return NetRegistryEntry(mDevice, mUdp->dataPort()) + extraKeys;
    const bool usb3 = mLink == Link::Usb3;
    return "[DEV" + std::to_string(mDevice) + "]\nIsRemote=1\nConnectType=" + LinkName(mLink) +
           "\nDeviceType=" + (usb3 ? kUsb3Model : kUsb2Model) + "\nVendorID=0403\nProductID=" +
           (usb3 ? "601F" : "6010") + "\nSerial_Number=" + (serial.empty() ? mSerial : serial) + "\n" + extraKeys;
}

std::string BoxOnLink::RegistryEntryAs(int device, const std::string& serial) const {
    std::string entry = RegistryEntry("", serial);
    const std::string section = "[DEV" + std::to_string(mDevice) + "]";
    // The section line is swapped by position, so the entry must begin with exactly that text. For
    // mDevice 3 and device 12, the six characters of "[DEV3]" give way to "[DEV12]" and the rest
    // stays.
    return entry.replace(0, section.size(), "[DEV" + std::to_string(device) + "]");
}

vhlsim::Channel BoxOnLink::interruptRequests() const {
    return mLink == Link::Usb3 ? vhlsim::Channel::Data : vhlsim::Channel::Interrupt;
}

uint16_t BoxOnLink::stopCommand() const {
    return mLink == Link::Usb3 ? vhlsim::wire::kWrite : vhlsim::wire::kWrite | vhlsim::wire::kInterrupt;
}

std::vector<BoxRequest> BoxOnLink::received(vhlsim::Channel channel) const {
    return DecodeRequests(mCore->log().entries(), channel);
}

size_t BoxOnLink::ByteWrites(const std::vector<BoxRequest>& requests, unsigned module, unsigned offset,
                             uint8_t value) {
    size_t n = 0;
    for (const BoxRequest& r : requests) {
        const vhlsim::wire::Header& h = r.header;
        // The test on the body size also guards r.body[0], as a request can be a header with
        // nothing after it.
        if (h.has(vhlsim::wire::kWrite) && h.width() == 1 && h.module() == module && h.offset == offset &&
            r.body.size() == 1 && r.body[0] == value)
            ++n;
    }
    return n;
}

bool BoxOnLink::waitForByteWrites(unsigned module, unsigned offset, uint8_t value, size_t times) const {
    const vhlsim::Channel channel = interruptRequests();
    return mCore->log().waitFor(
        [&](const std::deque<vhlsim::LogEntry>& entries) {
            // The whole log is counted on each call, so matching writes logged before the wait
            // began count towards times.
            return ByteWrites(DecodeRequests(entries, channel), module, offset, value) >= times;
        },
        std::chrono::seconds(5));
}

bool BoxOnLink::waitForSent(size_t messages) const {
    return mCore->log().waitFor(
        [messages](const std::deque<vhlsim::LogEntry>& entries) {
            size_t out = 0;
            // The comparison adds 1 or 0, and messages on every channel count.
            for (const vhlsim::LogEntry& e : entries) out += e.direction == vhlsim::Direction::Out;
            return out >= messages;
        },
        std::chrono::seconds(3));
}

void BoxOnLink::failReplies() {
    // The network fault is injected into this box's core, while the USB fault is chosen by the
    // kind of bridge and names no box.
    if (mLink == Link::Net)
        mCore->faults().inject(vhlsim::Fault::silence().on(vhlsim::Channel::Data));
    else
        vhlsim::usb::InjectFault(mLink == Link::Usb3 ? vhlsim::usb::Bridge::Usb3 : vhlsim::usb::Bridge::Usb2,
                                 vhlsim::usb::VendorFault::fail(vhlsim::usb::Call::Read, 4, 1000));
}

void BoxOnLink::restoreReplies() {
    vhlsim::usb::ClearFaults();
    mCore->faults().clear();
}

}  // namespace vhltest
