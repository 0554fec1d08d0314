// A box behind an FT601: one request pipe, two read FIFOs of packets.
#include "usb/UsbRegistry.h"

#include "emulator/BoxWire.h"

#include <algorithm>
#include <chrono>

namespace vhlsim::usb {

namespace {
constexpr size_t kMaxMessage = 224;
constexpr uint32_t kSuperSpeed = 4;
constexpr uint8_t kRequestPipe = 0x02;
constexpr uint8_t kFirstReadPipe = 0x82;

// Gives 8 for 5, and leaves 0 and 8 as they are.
size_t RoundUp4(size_t n) { return (n + 3) & ~size_t{3}; }
}  // namespace

Usb3Box::Usb3Box(const CoreLink& link, const Usb3Listing& listing, uint32_t locId)
    : BoxState(link, Bridge::Usb3, locId, kMaxMessage), mListing(listing) {}

// The bridge has a single entry, so the index is ignored and the location is reported unshifted.
ListEntry Usb3Box::row(size_t) const {
    ListEntry e;
    e.flags = kSuperSpeed;
    e.type = mListing.type;
    e.id = (uint32_t{mListing.vendorId} << 16) | mListing.productId;
    e.locId = mLocId;
    e.serial = mListing.serial;
    e.description = mListing.model;
    return e;
}

FT_STATUS Usb3Box::setPipeTimeout(uint8_t pipe, uint32_t ms) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mPlugged) return unpluggedStatus();
    mTimeouts[pipe] = ms;
    return ftdi::FT_OK;
}

FT_STATUS Usb3Box::gpio(bool enable, uint32_t mask, uint32_t value, unsigned failStatus) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mPlugged) return unpluggedStatus();
    // Recorded before failStatus is returned, so tests also see attempts that were made to fail.
    // An unplugged box records none.
    mGpio.push_back(GpioWrite{enable, mask, value});
    return failStatus;
}

// Each transfer is parsed on its own. Unlike the USB 2 stream, nothing is carried over, so a
// request split over two transfers is not joined.
FT_STATUS Usb3Box::writePipe(uint8_t pipe, const uint8_t* data, size_t length, size_t accepted,
                             uint32_t* transferred) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mPlugged) return unpluggedStatus();
    if (pipe != kRequestPipe) return ftdi::FT_INVALID_PARAMETER;
    const size_t n = std::min(length, accepted);
    // Keeps the bytes as the bridge took them, padding included and cut to the accepted count.
    mTransfers.emplace_back(data, data + n);
    // One message per transfer, then its padding; bytes that make no whole
    // request still reach the box, which says why it ignores them.
    size_t pos = 0;
    while (pos < n) {
        const size_t request = FramedLength(data + pos, n - pos);
        if (request == 0) {
            // A rest of nothing but zeros counts as padding and is dropped; any other rest is fed
            // as it is.
            if (std::any_of(data + pos, data + n, [](uint8_t b) { return b != 0; })) feed(Channel::Data, data + pos, n - pos);
            break;
        }
        feed(Channel::Data, data + pos, request);
        // A request of 6 bytes moves pos by 8. If the transfer ends without its padding, pos
        // passes n and the loop stops.
        pos += RoundUp4(request);
    }
    *transferred = static_cast<uint32_t>(n);
    return ftdi::FT_OK;
}

FT_STATUS Usb3Box::readPipe(uint8_t fifo, uint8_t* data, size_t length, uint32_t* transferred) {
    if (fifo > 1) return ftdi::FT_INVALID_PARAMETER;
    std::unique_lock<std::mutex> lock(mMutex);
    Fifo& f = mFifos[fifo];
    const uint8_t pipe = static_cast<uint8_t>(kFirstReadPipe + fifo);
    const auto set = mTimeouts.find(pipe);
    const uint32_t ms = set != mTimeouts.end() ? set->second : Registry::instance().defaultPipeTimeout();
    // The count is noted before waiting, so only an abort that comes during this read ends it. A
    // counter needs no reset and is seen by every reader that waits on the FIFO.
    const unsigned aborts = f.aborts;
    const auto ready = [&] { return !mPlugged || !mOpen[0] || f.aborts != aborts || !f.packets.empty(); };
    // A pipe time-out of 0 waits for ever.
    bool woken = true;
    if (ms == 0)
        mChanged.wait(lock, ready);
    else
        woken = mChanged.wait_for(lock, std::chrono::milliseconds(ms), ready);
    const Channel channel = fifo == 0 ? Channel::Data : Channel::Interrupt;
    FT_STATUS status = ftdi::FT_OK;
    // The order decides when several things happen at once: unplugging beats an abort, and an
    // abort beats a packet, which then stays queued for the next read. A read woken by a close
    // finds no packet and reports a time-out.
    if (!mPlugged)
        status = unpluggedStatus();
    else if (f.aborts != aborts)
        status = ftdi::FT_OPERATION_ABORTED;
    else if (!woken || f.packets.empty())
        status = ftdi::FT_TIMEOUT;
    if (status == ftdi::FT_OK) {
        const std::vector<uint8_t>& packet = f.packets.front();
        // A read takes one packet at most and never joins two. If 8 bytes are asked of a 12-byte
        // packet, the other 4 go with it when it is popped.
        const size_t n = std::min(length, packet.size());
        std::copy_n(packet.begin(), n, data);
        *transferred = static_cast<uint32_t>(n);
        // The packet is a reference into the queue, so it must be popped only after the copy.
        f.packets.pop_front();
    }
    recordRead(channel, length, status);
    return status;
}

FT_STATUS Usb3Box::abortPipe(uint8_t pipe) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mPlugged) return unpluggedStatus();
        mAborted.push_back(pipe);
        // Every aborted pipe is recorded, but only 0x82 and 0x83 have a FIFO whose readers must be
        // let go.
        if (pipe == kFirstReadPipe || pipe == kFirstReadPipe + 1) ++mFifos[pipe - kFirstReadPipe].aborts;
    }
    mChanged.notify_all();
    return ftdi::FT_OK;
}

FT_STATUS Usb3Box::flushPipe(uint8_t pipe) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mPlugged) return unpluggedStatus();
    // Other pipes are accepted without effect. The record of sent bytes keeps the packets that are
    // cleared here.
    if (pipe == kFirstReadPipe || pipe == kFirstReadPipe + 1) mFifos[pipe - kFirstReadPipe].packets.clear();
    return ftdi::FT_OK;
}

// Interrupt messages, the interrupt bit set, go to FIFO 1, replies to FIFO 0.
bool Usb3Box::send(const ReturnPath&, const std::vector<uint8_t>& message, bool /*foreign*/) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mPlugged) return false;
        // The first byte alone decides the FIFO; an empty message has none and counts as a reply.
        const bool interrupt = !message.empty() && (message[0] & wire::kInterrupt) != 0;
        Fifo& f = mFifos[interrupt ? 1 : 0];
        std::vector<uint8_t> packet = message;
        packet.resize(RoundUp4(packet.size()), 0);
        // The bytes are copied to the record first, because the next line moves the packet away.
        f.sent.insert(f.sent.end(), packet.begin(), packet.end());
        f.packets.push_back(std::move(packet));
    }
    mChanged.notify_all();
    return true;
}

std::vector<uint8_t> Usb3Box::written() const {
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<uint8_t> all;
    // Joins the transfers in the order they were made, so their boundaries are lost; transfers()
    // keeps them.
    for (const std::vector<uint8_t>& t : mTransfers) all.insert(all.end(), t.begin(), t.end());
    return all;
}

std::vector<std::vector<uint8_t>> Usb3Box::transfers() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mTransfers;
}

std::vector<uint8_t> Usb3Box::sent(Channel channel) const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mFifos[channel == Channel::Data ? 0 : 1].sent;
}

std::vector<GpioWrite> Usb3Box::gpioWrites() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mGpio;
}

std::vector<uint8_t> Usb3Box::abortedPipes() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mAborted;
}

long Usb3Box::timeout(uint8_t pipe) const {
    std::lock_guard<std::mutex> lock(mMutex);
    const auto it = mTimeouts.find(pipe);
    // A pipe that the host never set gives -1, although its reads use the default time-out.
    return it == mTimeouts.end() ? -1 : static_cast<long>(it->second);
}

}  // namespace vhlsim::usb
