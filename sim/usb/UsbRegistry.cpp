/*
 * Keeps the simulated FTDI boxes of the process, opens and closes their rows by handle, and
 * carries host bytes to the box core. Attach builds a box and registers it; a snapshot lists the
 * plugged ones, open turns a matching row into a numeric handle, and find leads from that handle
 * back to the box. Bytes given to a box are queued and delivered by that box's own thread. The
 * registry takes a box's lock while holding its own, so taking them in the reverse order can
 * deadlock.
 */
#include "usb/UsbRegistry.h"

#include "emulator/BoxWire.h"

#include <algorithm>
#include <cstring>

namespace vhlsim::usb {

// ---- faults and settings of the test API

VendorFault VendorFault::fail(Call call, unsigned status, unsigned times) {
    VendorFault f;
    f.call = call;
    f.status = status;
    f.times = times;
    return f;
}

VendorFault VendorFault::shortWrite(size_t accepted, unsigned times) {
    VendorFault f;
    f.call = Call::Write;
    f.accepted = accepted;
    f.times = times;
    return f;
}

void InjectFault(Bridge bridge, const VendorFault& fault) { Registry::instance().inject(bridge, fault); }
void ClearFaults() { Registry::instance().clearFaults(); }
void SetDefaultPipeTimeout(unsigned ms) { Registry::instance().setDefaultPipeTimeout(ms); }

// ---- the feeder

CoreFeeder::CoreFeeder(CoreLink link) : mLink(std::move(link)), mThread(&CoreFeeder::run, this) {}

CoreFeeder::~CoreFeeder() { stop(nullptr); }

void CoreFeeder::post(const ReturnPath& from, std::vector<uint8_t> message) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Messages posted once stopping has begun are dropped; those queued earlier are still
        // delivered.
        if (mStopping) return;
        mQueue.emplace_back(from, std::move(message));
    }
    mWake.notify_one();
}

// The join comes before the detach, so no receive from this thread is running when the core
// forgets via. Only the call that joins the thread can detach: the destructor's stop(nullptr) does
// nothing after stopFeeding(), while a first call with nullptr leaves a later one nothing to do.
void CoreFeeder::stop(Transport* via) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStopping = true;
    }
    mWake.notify_one();
    if (mThread.joinable()) {
        mThread.join();
        if (via && mLink.detach) mLink.detach(via);
    }
}

void CoreFeeder::run() {
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        mWake.wait(lock, [this] { return mStopping || !mQueue.empty(); });
        // The wait ended with an empty queue, so mStopping is set and everything queued has been
        // delivered.
        if (mQueue.empty()) return;
        auto next = std::move(mQueue.front());
        mQueue.pop_front();
        // Unlocked during receive, so that post() need not wait while the core holds up a reply.
        lock.unlock();
        mLink.receive(next.first, next.second.data(), next.second.size());
        lock.lock();
    }
}

size_t FramedLength(const uint8_t* bytes, size_t available) {
    if (available < 2) return 0;
    // The second byte carries the version bits, so two bytes are enough to choose the header size.
    // No length can be derived for a version above 1, so all the bytes are taken as one piece.
    if ((bytes[1] >> (wire::kVersionShift - 8)) > 1) return available;
    const size_t headerSize = (bytes[1] >> (wire::kVersionShift - 8)) == 0 ? wire::kHeaderSizeV0 : wire::kHeaderSizeV1;
    if (available < headerSize) return 0;
    const std::optional<wire::Header> h = wire::decodeHeader(bytes, available);
    if (!h) return available;
    const size_t length = wire::requestLength(*h);
    // The header goes out by itself here, because 0 would tell the caller to wait for more bytes.
    if (length == 0) return headerSize;
    // For a 40-byte request, 30 available bytes give 0 and 50 give 40, the last 10 belonging to
    // what follows.
    return available >= length ? length : 0;
}

// ---- what both kinds of box share

BoxState::BoxState(const CoreLink& link, Bridge bridge, uint32_t locId, size_t maxMessage)
    : mLocId(locId), mBridge(bridge), mMaxMessage(maxMessage), mFeeder(link) {}

// mFeeder is declared last and so destroyed first, joining its thread while the mutex and the
// records still exist. The derived box is already gone by then, so feeding must be stopped
// earlier, as ~Attachment does.
BoxState::~BoxState() = default;

bool BoxState::plugged() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mPlugged;
}

FT_STATUS BoxState::checkPlugged() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mPlugged ? ftdi::FT_OK : unpluggedStatus();
}

void BoxState::unplug() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mPlugged = false;
    }
    mChanged.notify_all();
}

FT_STATUS BoxState::open(size_t row) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mPlugged) return ftdi::FT_DEVICE_NOT_FOUND;
    // at() throws for a row beyond the two entries, which also covers the plain index below.
    if (mOpen.at(row)) return ftdi::FT_DEVICE_NOT_OPENED;
    mOpen[row] = true;
    return ftdi::FT_OK;
}

void BoxState::close(size_t row) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mOpen.at(row) = false;
    }
    mChanged.notify_all();
}

bool BoxState::isOpen(size_t row) const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mOpen.at(row);
}

std::vector<ReadCall> BoxState::reads() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mReads;
}

// Caller holds mMutex.
void BoxState::recordRead(Channel channel, size_t asked, FT_STATUS status) {
    mReads.push_back(ReadCall{channel, asked, status});
}

void BoxState::feed(Channel channel, const uint8_t* bytes, size_t length) {
    // The bytes are copied because the feeder delivers them later, when the caller's buffer may be
    // gone.
    mFeeder.post(ReturnPath{this, channel, 0}, std::vector<uint8_t>(bytes, bytes + length));
}

// ---- the registry

Registry& Registry::instance() {
    static Registry registry;
    return registry;
}

void Registry::add(const std::shared_ptr<BoxState>& box) {
    std::lock_guard<std::mutex> lock(mMutex);
    mBoxes.push_back(box);
}

void Registry::remove(const BoxState* box) {
    std::lock_guard<std::mutex> lock(mMutex);
    mBoxes.erase(std::remove_if(mBoxes.begin(), mBoxes.end(),
                                [box](const std::shared_ptr<BoxState>& b) { return b.get() == box; }),
                 mBoxes.end());
}

void Registry::inject(Bridge bridge, const VendorFault& fault) {
    // takeFault() decrements before it tests for zero, so a count of 0 would wrap around and the
    // fault would practically never run out.
    if (fault.times == 0) return;
    std::lock_guard<std::mutex> lock(mMutex);
    mFaults.emplace_back(bridge, fault);
}

void Registry::clearFaults() {
    std::lock_guard<std::mutex> lock(mMutex);
    mFaults.clear();
    mDefaultPipeTimeout = kDefaultPipeTimeoutMs;
}

std::optional<VendorFault> Registry::takeFault(Bridge bridge, Call call) {
    std::lock_guard<std::mutex> lock(mMutex);
    const auto it = std::find_if(mFaults.begin(), mFaults.end(), [&](const std::pair<Bridge, VendorFault>& f) {
        return f.first == bridge && f.second.call == call;
    });
    if (it == mFaults.end()) return std::nullopt;
    // Copied before the count drops and the entry may be erased. With times 2, the first call
    // returns a copy saying 2 and leaves 1; the second returns 1 and removes the entry.
    const VendorFault fault = it->second;
    if (--it->second.times == 0) mFaults.erase(it);
    return fault;
}

// Atomic instead of locked: the value is read under a box's lock, and taking mMutex there would
// reverse the lock order of snapshot() and open().
void Registry::setDefaultPipeTimeout(unsigned ms) { mDefaultPipeTimeout = ms; }
unsigned Registry::defaultPipeTimeout() const { return mDefaultPipeTimeout; }

uint32_t Registry::nextLocId() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mNextLocId++;
}

size_t Registry::snapshot(Bridge bridge) {
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<ListEntry> rows;
    for (const std::shared_ptr<BoxState>& box : mBoxes) {
        if (box->bridge() != bridge || !box->plugged()) continue;
        for (size_t r = 0; r < box->rows(); ++r) {
            ListEntry e = box->row(r);
            for (const auto& h : mHandles)
                if (h.second.box == box && h.second.row == r) e.handle = reinterpret_cast<void*>(h.first);
            if (e.handle) e.flags |= 1;  // opened
            rows.push_back(std::move(e));
        }
    }
    // Replaces this bridge's previous list only. The rows are copies, so listed() keeps returning
    // them unchanged after an unplug or close until the next snapshot.
    mSnapshots[bridge] = rows;
    return rows.size();
}

std::vector<ListEntry> Registry::listed(Bridge bridge) const {
    std::lock_guard<std::mutex> lock(mMutex);
    const auto it = mSnapshots.find(bridge);
    return it == mSnapshots.end() ? std::vector<ListEntry>{} : it->second;
}

FT_STATUS Registry::open(Bridge bridge, const char* text, uint32_t flags, void** handle) {
    if (flags != ftdi::FT_OPEN_BY_SERIAL_NUMBER && flags != ftdi::FT_OPEN_BY_DESCRIPTION)
        return ftdi::FT_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(mMutex);
    for (const std::shared_ptr<BoxState>& box : mBoxes) {
        if (box->bridge() != bridge || !box->plugged()) continue;
        for (size_t r = 0; r < box->rows(); ++r) {
            const ListEntry e = box->row(r);
            if ((flags == ftdi::FT_OPEN_BY_SERIAL_NUMBER ? e.serial : e.description) != text) continue;
            const FT_STATUS status = box->open(r);
            // The first match decides: if that row is already held, a later box with the same text
            // is not tried.
            if (status != ftdi::FT_OK) return status;
            // Numbers count up from 0x1000 and are not reused after a close, so a stale handle
            // does not reach a newer opening.
            const uintptr_t id = mNextHandle++;
            mHandles.emplace(id, Open{box, r});
            *handle = reinterpret_cast<void*>(id);
            return ftdi::FT_OK;
        }
    }
    return ftdi::FT_DEVICE_NOT_FOUND;
}

FT_STATUS Registry::close(Bridge bridge, void* handle) {
    std::shared_ptr<BoxState> box;
    size_t row = 0;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        const auto it = mHandles.find(reinterpret_cast<uintptr_t>(handle));
        if (it == mHandles.end() || it->second.box->bridge() != bridge) return ftdi::FT_INVALID_HANDLE;
        box = it->second.box;
        row = it->second.row;
        mHandles.erase(it);
    }
    // Called outside the registry's lock; the local pointer keeps the box alive even if the erased
    // handle was its last other owner.
    box->close(row);
    return ftdi::FT_OK;
}

std::shared_ptr<BoxState> Registry::find(Bridge bridge, void* handle, size_t* row) const {
    std::lock_guard<std::mutex> lock(mMutex);
    const auto it = mHandles.find(reinterpret_cast<uintptr_t>(handle));
    // A handle of the other bridge counts as unknown, and row is then left untouched.
    if (it == mHandles.end() || it->second.box->bridge() != bridge) return nullptr;
    if (row) *row = it->second.row;
    return it->second.box;
}

// ---- the test's handles on attached boxes

namespace {

template <typename Box>
class Attachment : public AttachedBox {
public:
    explicit Attachment(std::shared_ptr<Box> box) : mBox(std::move(box)) { Registry::instance().add(mBox); }
    ~Attachment() override {
        // Unplugging first wakes waiting calls and keeps new opens away. The feeder stops last,
        // while mBox still owns the box that queued messages name as their return path.
        unplug();
        Registry::instance().remove(mBox.get());
        mBox->stopFeeding();
    }

    void unplug() override { mBox->unplug(); }
    std::vector<ReadCall> reads() const override { return mBox->reads(); }
    bool isOpen(Channel channel) const override {
        // A one-row box answers for both channels with row 0; otherwise the channel's number is
        // the row.
        return mBox->isOpen(mBox->rows() == 1 ? 0 : static_cast<size_t>(channel));
    }
    std::vector<uint8_t> sent(Channel channel) const override { return mBox->sent(channel); }
    long timeout(uint8_t pipe) const override { return mBox->timeout(pipe); }

protected:
    std::shared_ptr<Box> mBox;
};

class Usb2Attachment : public Attachment<Usb2Box> {
public:
    using Attachment::Attachment;
    std::vector<uint8_t> written(Channel channel) const override { return mBox->written(channel); }
    std::vector<std::vector<uint8_t>> transfers() const override { return {}; }
    std::vector<GpioWrite> gpio() const override { return {}; }
    std::vector<uint8_t> abortedPipes() const override { return {}; }
};

class Usb3Attachment : public Attachment<Usb3Box> {
public:
    using Attachment::Attachment;
    // This bridge keeps a single record of written bytes, so the channel makes no difference.
    std::vector<uint8_t> written(Channel) const override { return mBox->written(); }
    std::vector<std::vector<uint8_t>> transfers() const override { return mBox->transfers(); }
    std::vector<GpioWrite> gpio() const override { return mBox->gpioWrites(); }
    std::vector<uint8_t> abortedPipes() const override { return mBox->abortedPipes(); }
};

}  // namespace

// The box is listed and can be opened as soon as this returns; destroying the result unplugs and
// unregisters it.
std::unique_ptr<AttachedBox> Attach(const CoreLink& link, const Usb2Listing& listing) {
    return std::make_unique<Usb2Attachment>(
        std::make_shared<Usb2Box>(link, listing, Registry::instance().nextLocId()));
}

std::unique_ptr<AttachedBox> Attach(const CoreLink& link, const Usb3Listing& listing) {
    return std::make_unique<Usb3Attachment>(
        std::make_shared<Usb3Box>(link, listing, Registry::instance().nextLocId()));
}

}  // namespace vhlsim::usb
