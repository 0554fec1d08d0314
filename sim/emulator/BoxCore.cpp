/*
 * Serves memory requests on five module images and sends back replies and interrupt messages. A
 * received message is decoded and checked, then its data moves between message and image, with any
 * model attached to the module called around the copy. Replies and interrupt messages collect in
 * one outbox under the core's recursive lock, and the outermost holder delivers them once the lock
 * is released. Delivery passes each message through the fault injector, which may have it sent at
 * once, after a pause, or later from a separate thread. That thread has its own mutex, queue and
 * stop flag.
 */
#include "emulator/BoxCore.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <stdexcept>
#include <thread>

namespace vhlsim {

CarrierDescription defaultBoxDescription() {
    CarrierDescription d;
    d.boardType = 0x5508;
    d.moduleInfo.fill(31);
    d.commOptions = 1;
    d.optionsReg = 0x0003;
    return d;
}

// Holds the core's lock; the outermost one hands over what was queued to send
// so it goes out after the lock is released.
class BoxCore::Guard {
public:
    // The depth changes only while the lock is held: mLock is constructed before this body runs
    // and released after the destructor's body.
    explicit Guard(BoxCore& core) : mCore(core), mLock(core.mMutex) { ++mCore.mDepth; }
    ~Guard() { --mCore.mDepth; }
    std::vector<Pending> take() {
        std::vector<Pending> out;
        // A nested guard gets an empty list and leaves the outbox alone. When a model raises an
        // interrupt from onWrite during receive, the depth is 2, so the message waits until
        // receive takes it at depth 1.
        if (mCore.mDepth == 1) out.swap(mCore.mOutbox);
        return out;
    }

private:
    BoxCore& mCore;
    std::unique_lock<std::recursive_mutex> mLock;
};

BoxCore::BoxCore(const CarrierDescription& globalRegs) {
    for (int m = 0; m < kPositions; ++m) {
        // calloc: the untouched bulk of a large image stays unbacked zero pages.
        mPositionImages[m].reset(static_cast<uint8_t*>(std::calloc(kModuleImageSize, 1)));
        if (!mPositionImages[m]) throw std::bad_alloc();
        mModules[m].image = mPositionImages[m].get();
        mModules[m].size = kModuleImageSize;
    }
    mCarrier = std::make_unique<CarrierModel>(mGlobalImage.data(), mGlobalImage.size(), globalRegs);
    Module& global = mModules[kGlobalRegs];
    global.image = mGlobalImage.data();
    global.size = mGlobalImage.size();
    global.model = mCarrier.get();
}

BoxCore::~BoxCore() {
    {
        // Setting the flag under the mutex keeps runLate from missing it between its check and its
        // wait. Messages still queued then are dropped. The join comes after the unlock, because
        // the thread needs the mutex to wake up and leave.
        std::lock_guard<std::mutex> lock(mLateMutex);
        mLateStop = true;
        mLateCv.notify_one();
    }
    if (mLateThread.joinable()) mLateThread.join();
}

uint8_t* BoxCore::image(int module) { return checked(module, 0, 0).image; }

size_t BoxCore::imageSize(int module) const {
    if (module < 0 || module > kGlobalRegs) throw std::out_of_range("no such module");
    return mModules[module].size;
}

void BoxCore::plugModel(int module, FirmwareModel* model) {
    if (module < 0 || module >= kPositions) throw std::out_of_range("models plug into positions 0 to 3");
    Guard g(*this);
    FirmwareModel*& slot = mModules[module].model;
    // The outgoing model loses its callback first, so it can no longer raise interrupts here.
    // Plugging the same model in again works, as the callback is set anew below.
    if (slot) slot->raiseInterrupt = nullptr;
    slot = model;
    if (model) model->raiseInterrupt = [this, module] { raiseInterrupt(module); };
}

void BoxCore::setEomClearHook(int module, std::function<void(uint32_t, uint32_t)> hook) {
    Guard g(*this);
    checked(module, 0, 0).eomClear = std::move(hook);
}

BoxCore::Module& BoxCore::checked(int module, uint32_t offset, size_t length) {
    if (module < 0 || module > kGlobalRegs) throw std::out_of_range("no such module");
    Module& mod = mModules[module];
    // Testing the offset first keeps the subtraction from wrapping. An offset equal to the size
    // passes with length 0 only.
    if (offset > mod.size || length > mod.size - offset) throw std::out_of_range("outside the module's memory");
    return mod;
}

void BoxCore::writeMemory(int module, uint32_t offset, const std::vector<uint8_t>& bytes) {
    Guard g(*this);
    Module& mod = checked(module, offset, bytes.size());
    std::copy(bytes.begin(), bytes.end(), mod.image + offset);
}

std::vector<uint8_t> BoxCore::readMemory(int module, uint32_t offset, size_t length) {
    Guard g(*this);
    Module& mod = checked(module, offset, length);
    return std::vector<uint8_t>(mod.image + offset, mod.image + offset + length);
}

void BoxCore::writeWord(int module, uint32_t offset, uint16_t value) {
    // Low byte first: 0x1234 is stored as 34 12, which readWord puts together again.
    writeMemory(module, offset, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
}

uint16_t BoxCore::readWord(int module, uint32_t offset) {
    const std::vector<uint8_t> b = readMemory(module, offset, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

// The arrival is time-stamped before waiting for the lock and logged before its reply goes out.
// Delivery follows the unlock because it may sleep.
void BoxCore::receive(const ReturnPath& from, const uint8_t* data, size_t length) {
    LogEntry in{std::chrono::steady_clock::now(), Direction::In, from.channel,
                std::vector<uint8_t>(data, data + length), false, {}};
    std::vector<Pending> out;
    {
        Guard g(*this);
        in.note = serve(from, data, length);
        mLog.add(std::move(in));
        out = g.take();
    }
    deliver(out);
}

// Returns an empty string when the request was served, otherwise the reason for the log note; a
// refused request gets no reply and touches no memory.
std::string BoxCore::serve(const ReturnPath& from, const uint8_t* data, size_t length) {
    const std::optional<wire::Header> h = wire::decodeHeader(data, length);
    if (!h) {
        if (length >= 2 && (data[1] >> (wire::kVersionShift - 8)) > 1) return "unknown header version";
        return "shorter than its header";
    }
    const size_t expected = wire::requestLength(*h);
    if (expected == 0) return "both width bits set";
    if (length != expected) return "length does not match the header";
    const int module = static_cast<int>(h->module());
    if (module > kGlobalRegs) return "no such module";
    Module& mod = mModules[module];

    if (h->has(wire::kWrite)) {
        std::vector<uint8_t> body(data + h->size(), data + length);
        transfer(mod, *h, body.data(), true);
        // Arming follows the transfer, so an interrupt that a model raises from this very write
        // uses up only earlier arms, and the new one stays for the next interrupt.
        if (module < kPositions) updateArm(module, from, *h, body.data());
        return "";
    }

    const size_t dataLength = size_t{h->count} * h->width();
    if (h->size() + dataLength > from.via->maxMessageSize()) return "reply too long for the transport";
    // The reply repeats the request's header, followed by zeroed data; element leaves those zeros
    // in place for bytes beyond the image.
    std::vector<uint8_t> reply(data, data + h->size());
    reply.resize(h->size() + dataLength, 0);
    transfer(mod, *h, reply.data() + h->size(), false);
    // The hook runs after the data was copied, so the reply carries the status as it was before
    // clearing.
    if (h->has(wire::kEomClear) && mod.eomClear) mod.eomClear(h->offset, static_cast<uint32_t>(dataLength));
    mOutbox.push_back(Pending{from, std::move(reply)});
    return "";
}

void BoxCore::transfer(Module& mod, const wire::Header& h, uint8_t* body, bool write) {
    const unsigned width = h.width();
    if (h.has(wire::kFifo)) {
        // Every element at the one offset, each through the model, so a
        // model's FIFO register pops or pushes once per element.
        for (unsigned i = 0; i < h.count; ++i) element(mod, h.offset, width, body + size_t{i} * width, write);
    } else {
        // A linear block counts as one element, so the model is called once for the whole range.
        element(mod, h.offset, size_t{h.count} * width, body, write);
    }
}

// Bytes beyond the image read as 0 and are not written.
void BoxCore::element(Module& mod, uint32_t offset, size_t length, uint8_t* buf, bool write) {
    // With an image of 100 bytes, 8 bytes at offset 96 are cut to 4, and the model is told 4 as
    // well. A range wholly outside never reaches the model.
    const size_t inside = offset < mod.size ? std::min(length, mod.size - offset) : 0;
    if (inside == 0) return;
    const uint32_t len = static_cast<uint32_t>(inside);
    if (write) {
        std::memcpy(mod.image + offset, buf, inside);
        // On a write the model runs after the copy, to find the new bytes in the image; on a read
        // it runs before, so it can still change what is copied out.
        if (mod.model) mod.model->onWrite(offset, len);
    } else {
        if (mod.model) mod.model->onRead(offset, len);
        std::memcpy(buf, mod.image + offset, inside);
    }
}

// A byte 1 written with the interrupt flag to the request offset arms the
// module for the sender; a byte 0 there disarms it, with or without the flag.
void BoxCore::updateArm(int module, const ReturnPath& from, const wire::Header& h, const uint8_t* body) {
    const InterruptOffsets io = interruptOffsets(module);
    if (!io.present() || h.width() != 1 || h.has(wire::kFifo)) return;
    // The request byte may lie inside a longer write: with the request offset at 0x7012, 4 bytes
    // written at 0x7010 cover it, and body[2] is the value.
    if (io.request < h.offset || io.request - h.offset >= h.count) return;
    const uint8_t value = body[io.request - h.offset];
    std::vector<Arm>& arms = mModules[module].arms;
    const bool arm = value == 1 && h.has(wire::kInterrupt);
    // A 1 without the interrupt flag, or a value above 1, leaves the existing arms as they are.
    if (!arm && value != 0) return;
    // Hosts re-arm while they wait: one arm per return path, the latest one.
    arms.erase(std::remove_if(arms.begin(), arms.end(), [&](const Arm& a) { return a.path == from; }),
               arms.end());
    // Version and debug byte are kept so that the interrupt message can be built with the header
    // values its receiver used.
    if (arm) arms.push_back(Arm{from, h.version(), h.debug});
}

// The module type is looked up at each call, not stored. A type outside the list yields two zeros,
// which present() reports as no interrupt support.
BoxCore::InterruptOffsets BoxCore::interruptOffsets(int module) const {
    switch (mCarrier->regs().moduleInfo[module] & VHLTARNPCI_MODULEINFOMASK) {
    case 4: return {0xFF86, 0xFF88};
    case 5: case 6: case 7: case 13: case 18: return {0x7012, 0x7013};
    case 8: return {0xA8, 0xA4};
    case 9: return {0xFFB0, 0xFFB2};
    case 23: return {0x60, 0x64};
    default: return {0, 0};
    }
}

void BoxCore::raiseInterrupt(int module, uint8_t dataByte) {
    if (module < 0 || module >= kPositions) throw std::out_of_range("interrupts come from positions 0 to 3");
    std::vector<Pending> out;
    {
        Guard g(*this);
        const InterruptOffsets io = interruptOffsets(module);
        if (!io.present()) return;
        Module& mod = mModules[module];
        // The counter is 32 bits, low byte first, and goes straight into the image without calling
        // the model: FF 00 00 00 becomes 00 01 00 00. It goes up even when nobody is armed, and
        // wraps to 0 after 0xFFFFFFFF.
        uint8_t* counter = mod.image + io.count;
        uint32_t count = counter[0] | (counter[1] << 8) | (counter[2] << 16) | (uint32_t{counter[3]} << 24);
        ++count;
        for (int i = 0; i < 4; ++i) counter[i] = static_cast<uint8_t>(count >> (8 * i));

        for (const Arm& arm : mod.arms) {
            wire::Header h;
            h.cmd = static_cast<uint16_t>(module | wire::kInterrupt | (arm.version << wire::kVersionShift));
            h.count = 1;
            h.offset = io.request;
            h.debug = arm.debug;
            std::vector<uint8_t> message = wire::encodeHeader(h);
            message.push_back(dataByte);
            mOutbox.push_back(Pending{arm.path, std::move(message)});
        }
        // Each arm is good for one message; further interrupts only count until a host arms again.
        mod.arms.clear();
        out = g.take();
    }
    deliver(out);
}

void BoxCore::detach(Transport* via) {
    {
        Guard g(*this);
        for (Module& mod : mModules)
            mod.arms.erase(std::remove_if(mod.arms.begin(), mod.arms.end(),
                                          [via](const Arm& a) { return a.path.via == via; }),
                           mod.arms.end());
    }
    // The two locks are taken in turn, never together. Since runLate sends while holding
    // mLateMutex, this waits for a late send in progress; a transport's send must therefore not
    // call detach from that thread.
    std::lock_guard<std::mutex> lock(mLateMutex);
    for (auto it = mLate.begin(); it != mLate.end();)
        it = it->second.first.via == via ? mLate.erase(it) : std::next(it);
}

void BoxCore::deliver(std::vector<Pending>& out) {
    for (Pending& p : out) {
        for (Outgoing& o : mFaults.apply(p.to.channel, std::move(p.bytes))) {
            if (o.late) {
                sendLater(p.to, std::move(o));
                continue;
            }
            // This pause blocks the calling thread and holds back the rest of the list, whereas a
            // late message lets those behind it overtake.
            if (o.delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(o.delayMs));
            sendNow(p.to, o);
        }
    }
}

void BoxCore::sendNow(const ReturnPath& to, const Outgoing& o) {
    mLog.addSent(LogEntry{std::chrono::steady_clock::now(), Direction::Out, to.channel, o.bytes, o.foreign, {}},
                 [&] { return to.via->send(to, o.bytes, o.foreign); });
}

void BoxCore::sendLater(const ReturnPath& to, Outgoing o) {
    std::lock_guard<std::mutex> lock(mLateMutex);
    const auto at = std::chrono::steady_clock::now() + std::chrono::milliseconds(o.delayMs);
    mLate.emplace(at, std::make_pair(to, std::move(o)));
    // The thread starts with the first late message; holding mLateMutex ensures that only one is
    // started. The notify makes a running thread look again, as the new message may be due before
    // the one it waits for.
    if (!mLateThread.joinable()) mLateThread = std::thread(&BoxCore::runLate, this);
    mLateCv.notify_one();
}

void BoxCore::runLate() {
    std::unique_lock<std::mutex> lock(mLateMutex);
    // Every wake-up goes back through all the checks, so an early one does no harm, and a stop
    // takes effect before the next message.
    while (!mLateStop) {
        if (mLate.empty()) {
            mLateCv.wait(lock);
        } else if (mLate.begin()->first > std::chrono::steady_clock::now()) {
            mLateCv.wait_until(lock, mLate.begin()->first);
        } else {
            sendNow(mLate.begin()->second.first, mLate.begin()->second.second);
            // The lock was held throughout the send, so the first entry is still the one just
            // sent.
            mLate.erase(mLate.begin());
        }
    }
}

}  // namespace vhlsim
