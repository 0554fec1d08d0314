// Faults the emulated box can be told to commit on the messages it sends
// next: replies and interrupt messages alike, optionally on one channel only.
#ifndef VHL_SIM_FAULTS_H
#define VHL_SIM_FAULTS_H

#include "emulator/MessageLog.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace vhlsim {

struct Fault {
    enum class Kind { Drop, Delay, Late, Duplicate, Alter, Short, Long, Empty, Foreign, Silence, Split };

    Kind kind = Kind::Drop;
    unsigned times = 1;              // messages it spoils; Silence lasts until cleared
    std::optional<Channel> channel;  // only messages on this channel; none = every channel
    unsigned delayMs = 0;            // Delay, Late; Split: the gap between the pieces
    unsigned copies = 1;             // Duplicate: extra copies sent behind the message
    size_t index = 0;                // Alter: byte to change
    uint8_t mask = 0xFF;             // Alter: bits to flip
    size_t bytes = 1;                // Short: bytes cut off the end; Long: zero bytes added; Split: the first piece
    unsigned passes = 0;             // messages of its channel let through unspoilt before it acts

    static Fault drop(unsigned times = 1);
    // Delay holds the box up for the time (it serves nothing meanwhile);
    // Late sends the message after the time while the box goes on serving,
    // so a resend is answered first.
    static Fault delay(unsigned ms, unsigned times = 1);
    static Fault late(unsigned ms, unsigned times = 1);
    static Fault duplicate(unsigned times = 1, unsigned copies = 1);
    static Fault alter(size_t index, uint8_t mask = 0xFF, unsigned times = 1);
    static Fault shorter(size_t bytes = 1, unsigned times = 1);
    static Fault longer(size_t bytes = 1, unsigned times = 1);
    static Fault empty(unsigned times = 1);
    static Fault foreign(unsigned times = 1);
    // Sent in two pieces: the first `bytes` bytes, then, after the gap (the
    // box serves nothing meanwhile), the rest.
    static Fault split(size_t bytes, unsigned gapMs, unsigned times = 1);
    static Fault silence();
    Fault on(Channel only) const;
    // The same fault, acting only once `messages` have gone out unspoilt;
    // faults behind it wait as well.
    Fault after(unsigned messages) const;
};

// One datagram or transfer to put on the wire for a message.
struct Outgoing {
    std::vector<uint8_t> bytes;
    unsigned delayMs = 0;
    bool foreign = false;
    bool late = false;  // sent delayMs from now without holding the box up
};

class FaultInjector {
public:
    void inject(const Fault& fault);
    void clear();
    // What goes on the wire for one message on a channel: the first pending
    // fault for that channel spoils it (or lets it pass while it waits),
    // otherwise it goes out unchanged.
    // Dropped and silenced messages give nothing.
    std::vector<Outgoing> apply(Channel channel, std::vector<uint8_t> message);

private:
    std::mutex mMutex;
    std::deque<Fault> mPending;
};

}  // namespace vhlsim

#endif
