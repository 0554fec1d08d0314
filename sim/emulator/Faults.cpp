/*
 * Builds fault descriptions and applies them to outgoing messages, turning one message into zero,
 * one or several pieces to send. The factories fill in a Fault, on() and after() return narrowed
 * copies so calls can be chained, and inject() queues the result. apply() then takes the earliest
 * queued fault that matches the message's channel, at most one per message. A mutex guards the
 * queue, so injecting and sending may happen on different threads.
 */
#include "emulator/Faults.h"

#include <algorithm>
#include <cstddef>

namespace vhlsim {

namespace {
Fault make(Fault::Kind kind, unsigned times) {
    Fault f;
    f.kind = kind;
    f.times = times;
    return f;
}
}  // namespace

Fault Fault::drop(unsigned times) { return make(Kind::Drop, times); }
Fault Fault::delay(unsigned ms, unsigned times) {
    Fault f = make(Kind::Delay, times);
    f.delayMs = ms;
    return f;
}
Fault Fault::late(unsigned ms, unsigned times) {
    Fault f = make(Kind::Late, times);
    f.delayMs = ms;
    return f;
}
Fault Fault::duplicate(unsigned times, unsigned copies) {
    Fault f = make(Kind::Duplicate, times);
    f.copies = copies;
    return f;
}
Fault Fault::alter(size_t index, uint8_t mask, unsigned times) {
    Fault f = make(Kind::Alter, times);
    f.index = index;
    f.mask = mask;
    return f;
}
Fault Fault::shorter(size_t bytes, unsigned times) {
    Fault f = make(Kind::Short, times);
    f.bytes = bytes;
    return f;
}
Fault Fault::longer(size_t bytes, unsigned times) {
    Fault f = make(Kind::Long, times);
    f.bytes = bytes;
    return f;
}
Fault Fault::empty(unsigned times) { return make(Kind::Empty, times); }
Fault Fault::foreign(unsigned times) { return make(Kind::Foreign, times); }
Fault Fault::silence() { return make(Kind::Silence, 1); }
Fault Fault::split(size_t bytes, unsigned gapMs, unsigned times) {
    Fault f = make(Kind::Split, times);
    f.bytes = bytes;
    f.delayMs = gapMs;
    return f;
}

Fault Fault::on(Channel only) const {
    Fault f = *this;
    f.channel = only;
    return f;
}

Fault Fault::after(unsigned messages) const {
    Fault f = *this;
    f.passes = messages;
    return f;
}

void FaultInjector::inject(const Fault& fault) {
    // A count of 0 would wrap round at the decrement in apply() and keep the fault queued; Silence
    // is exempt because its count is never read.
    if (fault.times == 0 && fault.kind != Fault::Kind::Silence) return;
    std::lock_guard<std::mutex> lock(mMutex);
    mPending.push_back(fault);
}

void FaultInjector::clear() {
    std::lock_guard<std::mutex> lock(mMutex);
    mPending.clear();
}

std::vector<Outgoing> FaultInjector::apply(Channel channel, std::vector<uint8_t> message) {
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mPending.begin();
    while (it != mPending.end() && it->channel && *it->channel != channel) ++it;
    if (it == mPending.end()) return {Outgoing{std::move(message)}};
    // With after(2) and times 1, messages one and two pass, the third is spoilt and the fault is
    // gone.
    if (it->passes > 0) {
        --it->passes;
        return {Outgoing{std::move(message)}};
    }

    // Copied first, because the erase below invalidates the iterator.
    const Fault fault = *it;
    // Silence stays queued until clear(), so it also blocks later faults for the messages it
    // matches.
    if (fault.kind != Fault::Kind::Silence && --it->times == 0) mPending.erase(it);

    using Kind = Fault::Kind;
    switch (fault.kind) {
    case Kind::Drop:
    case Kind::Silence:
        return {};
    case Kind::Delay:
        return {Outgoing{std::move(message), fault.delayMs}};
    case Kind::Late:
        return {Outgoing{std::move(message), fault.delayMs, false, true}};
    case Kind::Duplicate:
        return std::vector<Outgoing>(fault.copies + 1, Outgoing{message});
    case Kind::Alter:
        // An index past the end leaves the message unchanged, yet the fault is still used up.
        if (fault.index < message.size()) message[fault.index] ^= fault.mask;
        break;
    case Kind::Short:
        // Cutting 10 bytes from an 8-byte message gives an empty one instead of wrapping below
        // zero.
        message.resize(fault.bytes < message.size() ? message.size() - fault.bytes : 0);
        break;
    case Kind::Long:
        message.resize(message.size() + fault.bytes, 0);
        break;
    case Kind::Empty:
        message.clear();
        break;
    case Kind::Foreign:
        return {Outgoing{std::move(message), 0, true}};
    case Kind::Split: {
        // Ten bytes split at 4 give pieces of 4 and 6; splitting at 10 or more still yields a
        // second, empty piece.
        const size_t first = std::min(fault.bytes, message.size());
        std::vector<uint8_t> rest(message.begin() + static_cast<std::ptrdiff_t>(first), message.end());
        message.resize(first);
        return {Outgoing{std::move(message)}, Outgoing{std::move(rest), fault.delayMs}};
    }
    }
    return {Outgoing{std::move(message)}};
}

}  // namespace vhlsim
