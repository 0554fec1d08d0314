// Inside the USB box stand-ins: the one registry of attached boxes, the
// vendor faults waiting to happen, the device-list snapshot, the open
// handles, and the box states that the stand-in D2XX and D3XX functions
// work on. Lives in the control library that tests and both stand-ins link.
#ifndef VHL_SIM_USBREGISTRY_H
#define VHL_SIM_USBREGISTRY_H

#include "FtdiTypes.h"
#include "usb/UsbBoxes.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vhlsim::usb {

using ftdi::FT_STATUS;

// Hands requests to the box core on a thread of its own, in order, so a
// delayed reply holds up the box and never the host's write.
class CoreFeeder {
public:
    explicit CoreFeeder(CoreLink link);
    ~CoreFeeder();
    void post(const ReturnPath& from, std::vector<uint8_t> message);
    // Serves what is queued, stops, and has the core forget via's arms.
    void stop(Transport* via);

private:
    void run();

    CoreLink mLink;
    std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<std::pair<ReturnPath, std::vector<uint8_t>>> mQueue;
    bool mStopping = false;
    std::thread mThread;
};

// Length of the request at the start of a host byte stream, cut by its
// header: 0 while more bytes are needed; what there is when it does not
// start with a header of a known version.
size_t FramedLength(const uint8_t* bytes, size_t available);

// One row of the device list.
struct ListEntry {
    uint32_t flags = 0;
    uint32_t type = 0;
    uint32_t id = 0;
    uint32_t locId = 0;
    std::string serial;
    std::string description;
    void* handle = nullptr;
};

// A box on either bridge: its rows of the device list, opening by a row's
// serial or description, and the common records.
class BoxState : public Transport {
public:
    BoxState(const CoreLink& link, Bridge bridge, uint32_t locId, size_t maxMessage);
    ~BoxState() override;

    Bridge bridge() const { return mBridge; }
    // Rows: two interfaces (USB 2) or one bridge (USB 3).
    virtual size_t rows() const = 0;
    virtual ListEntry row(size_t index) const = 0;
    bool plugged() const;
    // FT_OK, or the status of calls on an unplugged box.
    FT_STATUS checkPlugged() const;
    void unplug();
    // Claims a row for the host; FT_DEVICE_NOT_OPENED when it is held already.
    FT_STATUS open(size_t row);
    void close(size_t row);
    bool isOpen(size_t row) const;

    size_t maxMessageSize() const override { return mMaxMessage; }
    void stopFeeding() { mFeeder.stop(this); }

    std::vector<ReadCall> reads() const;

protected:
    void recordRead(Channel channel, size_t asked, FT_STATUS status);
    void feed(Channel channel, const uint8_t* bytes, size_t length);
    // Status of calls on an unplugged box.
    virtual FT_STATUS unpluggedStatus() const = 0;

    mutable std::mutex mMutex;
    std::condition_variable mChanged;  // data, abort, close, unplug
    bool mPlugged = true;
    std::vector<bool> mOpen = std::vector<bool>(2, false);
    uint32_t mLocId;

private:
    Bridge mBridge;
    size_t mMaxMessage;
    std::vector<ReadCall> mReads;
    CoreFeeder mFeeder;
};

class Usb2Box : public BoxState {
public:
    Usb2Box(const CoreLink& link, const Usb2Listing& listing, uint32_t locId);

    size_t rows() const override { return 2; }
    ListEntry row(size_t index) const override;

    FT_STATUS setTimeouts(size_t iface, uint32_t readMs);
    FT_STATUS purge(size_t iface, uint32_t mask);
    FT_STATUS write(size_t iface, const uint8_t* data, size_t length, size_t accepted, uint32_t* written);
    FT_STATUS read(size_t iface, uint8_t* data, size_t length, uint32_t* got);

    bool send(const ReturnPath& to, const std::vector<uint8_t>& message, bool foreign) override;

    std::vector<uint8_t> written(Channel channel) const;
    std::vector<uint8_t> sent(Channel channel) const;
    long timeout(size_t iface) const;

protected:
    FT_STATUS unpluggedStatus() const override { return ftdi::FT_IO_ERROR; }

private:
    struct Interface {
        uint32_t readTimeout = 0xFFFFFFFF;
        long timeoutSet = -1;
        std::deque<uint8_t> toHost;
        std::vector<uint8_t> unparsed;
        std::vector<uint8_t> written;
        std::vector<uint8_t> sent;
    };
    Usb2Listing mListing;
    Interface mInterfaces[2];
};

class Usb3Box : public BoxState {
public:
    Usb3Box(const CoreLink& link, const Usb3Listing& listing, uint32_t locId);

    size_t rows() const override { return 1; }
    ListEntry row(size_t index) const override;

    FT_STATUS setPipeTimeout(uint8_t pipe, uint32_t ms);
    FT_STATUS gpio(bool enable, uint32_t mask, uint32_t value, unsigned failStatus);
    FT_STATUS writePipe(uint8_t pipe, const uint8_t* data, size_t length, size_t accepted, uint32_t* transferred);
    FT_STATUS readPipe(uint8_t fifo, uint8_t* data, size_t length, uint32_t* transferred);
    FT_STATUS abortPipe(uint8_t pipe);
    FT_STATUS flushPipe(uint8_t pipe);

    bool send(const ReturnPath& to, const std::vector<uint8_t>& message, bool foreign) override;

    std::vector<uint8_t> written() const;
    std::vector<std::vector<uint8_t>> transfers() const;
    std::vector<uint8_t> sent(Channel channel) const;
    std::vector<GpioWrite> gpioWrites() const;
    std::vector<uint8_t> abortedPipes() const;
    long timeout(uint8_t pipe) const;

protected:
    FT_STATUS unpluggedStatus() const override { return ftdi::FT_DEVICE_NOT_CONNECTED; }

private:
    struct Fifo {
        std::deque<std::vector<uint8_t>> packets;
        std::vector<uint8_t> sent;
        unsigned aborts = 0;
    };
    Usb3Listing mListing;
    std::map<uint8_t, uint32_t> mTimeouts;
    std::vector<std::vector<uint8_t>> mTransfers;
    std::vector<GpioWrite> mGpio;
    std::vector<uint8_t> mAborted;
    Fifo mFifos[2];
};

// The process's one registry.
class Registry {
public:
    static Registry& instance();

    void add(const std::shared_ptr<BoxState>& box);
    void remove(const BoxState* box);

    void inject(Bridge bridge, const VendorFault& fault);
    void clearFaults();
    // The first pending fault for that call, used up by one.
    std::optional<VendorFault> takeFault(Bridge bridge, Call call);
    void setDefaultPipeTimeout(unsigned ms);
    unsigned defaultPipeTimeout() const;

    // The device list as it stands now, kept for the detail calls.
    size_t snapshot(Bridge bridge);
    std::vector<ListEntry> listed(Bridge bridge) const;

    // Opens the row whose serial or description is text.
    FT_STATUS open(Bridge bridge, const char* text, uint32_t flags, void** handle);
    FT_STATUS close(Bridge bridge, void* handle);
    // The box and row behind a live handle, or null.
    std::shared_ptr<BoxState> find(Bridge bridge, void* handle, size_t* row = nullptr) const;
    uint32_t nextLocId();

private:
    struct Open {
        std::shared_ptr<BoxState> box;
        size_t row;
    };
    static constexpr unsigned kDefaultPipeTimeoutMs = 1000;

    mutable std::mutex mMutex;
    std::vector<std::shared_ptr<BoxState>> mBoxes;
    std::map<uintptr_t, Open> mHandles;
    uintptr_t mNextHandle = 0x1000;
    uint32_t mNextLocId = 0x1011;
    std::deque<std::pair<Bridge, VendorFault>> mFaults;
    std::atomic<unsigned> mDefaultPipeTimeout{kDefaultPipeTimeoutMs};  // read under a box's lock
    std::map<Bridge, std::vector<ListEntry>> mSnapshots;
};

}  // namespace vhlsim::usb

#endif
