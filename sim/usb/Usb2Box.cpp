// A box behind an FT2232H: two interfaces, each a byte stream per direction.
#include "usb/UsbRegistry.h"

#include <algorithm>
#include <chrono>

namespace vhlsim::usb {

namespace {
constexpr size_t kMaxMessage = 256;
constexpr uint32_t kForever = 0xFFFFFFFF;
constexpr uint32_t kHighSpeed = 2;
}  // namespace

Usb2Box::Usb2Box(const CoreLink& link, const Usb2Listing& listing, uint32_t locId)
    : BoxState(link, Bridge::Usb2, locId, kMaxMessage), mListing(listing) {}

// With the default listing the id is 0x04036010. A box at location 3 shows its interfaces at 0x31
// and 0x32, so the two never share a location.
ListEntry Usb2Box::row(size_t index) const {
    ListEntry e;
    e.flags = kHighSpeed;
    e.type = mListing.type;
    e.id = (uint32_t{mListing.vendorId} << 16) | mListing.productId;
    e.locId = (mLocId << 4) | static_cast<uint32_t>(index + 1);
    e.serial = mListing.serial + static_cast<char>('A' + index);
    e.description = mListing.model + (index == 0 ? " A" : " B");
    return e;
}

FT_STATUS Usb2Box::setTimeouts(size_t iface, uint32_t readMs) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mPlugged) return unpluggedStatus();
    mInterfaces[iface].readTimeout = readMs;
    // The read time-out is kept twice: readTimeout steers the waiting in read, and timeoutSet is
    // what timeout() reports to a test.
    mInterfaces[iface].timeoutSet = readMs;
    return ftdi::FT_OK;
}

// Clearing the TX side drops just the start of an unfinished request, as whole ones were fed
// during their write. The records of written and sent bytes stay complete.
FT_STATUS Usb2Box::purge(size_t iface, uint32_t mask) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mPlugged) return unpluggedStatus();
    if (mask & ftdi::d2xx::FT_PURGE_RX) mInterfaces[iface].toHost.clear();
    if (mask & ftdi::d2xx::FT_PURGE_TX) mInterfaces[iface].unparsed.clear();
    return ftdi::FT_OK;
}

FT_STATUS Usb2Box::write(size_t iface, const uint8_t* data, size_t length, size_t accepted, uint32_t* written) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mPlugged) return unpluggedStatus();
    const size_t n = std::min(length, accepted);
    Interface& f = mInterfaces[iface];
    f.written.insert(f.written.end(), data, data + n);
    f.unparsed.insert(f.unparsed.end(), data, data + n);
    // The box sees a stream: it cuts requests by their headers, whatever
    // the writes were.
    size_t used = 0;
    // The loop ends when the rest holds no whole request. If a request of 12 bytes comes as writes
    // of 5 and 7, the first feeds nothing and the second feeds all 12.
    while (size_t request = FramedLength(f.unparsed.data() + used, f.unparsed.size() - used)) {
        // The mutex is held here and send takes the same one, so feed must not lead to a reply on
        // this thread, which would block for ever.
        feed(iface == 0 ? Channel::Data : Channel::Interrupt, f.unparsed.data() + used, request);
        used += request;
    }
    // Erased once after the loop, because erasing inside it would shift the bytes that used counts
    // from.
    f.unparsed.erase(f.unparsed.begin(), f.unparsed.begin() + static_cast<std::ptrdiff_t>(used));
    *written = static_cast<uint32_t>(n);
    return ftdi::FT_OK;
}

FT_STATUS Usb2Box::read(size_t iface, uint8_t* data, size_t length, uint32_t* got) {
    std::unique_lock<std::mutex> lock(mMutex);
    Interface& f = mInterfaces[iface];
    const auto ready = [&] { return !mPlugged || !mOpen[iface] || f.toHost.size() >= length; };
    // The endless case needs its own wait: taken as milliseconds, 0xFFFFFFFF would end after about
    // 49.7 days.
    if (f.readTimeout == kForever)
        mChanged.wait(lock, ready);
    else
        mChanged.wait_for(lock, std::chrono::milliseconds(f.readTimeout), ready);
    const Channel channel = iface == 0 ? Channel::Data : Channel::Interrupt;
    if (!mPlugged) {
        recordRead(channel, length, unpluggedStatus());
        return unpluggedStatus();
    }
    // After a time-out or a close this may be less than asked: with 10 bytes there and 64 wanted,
    // the host gets 10 and FT_OK.
    const size_t n = std::min(length, f.toHost.size());
    std::copy_n(f.toHost.begin(), n, data);
    f.toHost.erase(f.toHost.begin(), f.toHost.begin() + static_cast<std::ptrdiff_t>(n));
    *got = static_cast<uint32_t>(n);
    recordRead(channel, length, ftdi::FT_OK);
    return ftdi::FT_OK;
}

bool Usb2Box::send(const ReturnPath& to, const std::vector<uint8_t>& message, bool /*foreign*/) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mPlugged) return false;
        Interface& f = mInterfaces[to.channel == Channel::Data ? 0 : 1];
        f.toHost.insert(f.toHost.end(), message.begin(), message.end());
        f.sent.insert(f.sent.end(), message.begin(), message.end());
    }
    // Readers of both interfaces wait on this one condition, so waking a single one could pick the
    // wrong reader. The lock is released first, so that a woken reader can go on.
    mChanged.notify_all();
    return true;
}

std::vector<uint8_t> Usb2Box::written(Channel channel) const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mInterfaces[channel == Channel::Data ? 0 : 1].written;
}

std::vector<uint8_t> Usb2Box::sent(Channel channel) const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mInterfaces[channel == Channel::Data ? 0 : 1].sent;
}

long Usb2Box::timeout(size_t iface) const {
    std::lock_guard<std::mutex> lock(mMutex);
    // Any index but 0 and 1 gives -1 instead of reaching past the two interfaces.
    return iface < 2 ? mInterfaces[iface].timeoutSet : -1;
}

}  // namespace vhlsim::usb
