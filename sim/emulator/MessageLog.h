// Every message the emulated box received or sent, byte for byte, so tests
// can check the exact wire traffic and wait for it without sleeping.
#ifndef VHL_SIM_MESSAGELOG_H
#define VHL_SIM_MESSAGELOG_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vhlsim {

enum class Channel : uint8_t { Data, Interrupt };
enum class Direction : uint8_t { In, Out };

struct LogEntry {
    std::chrono::steady_clock::time_point time;
    Direction direction;
    Channel channel;
    std::vector<uint8_t> bytes;
    bool foreign = false;  // sent from the foreign sender instead of the channel's own
    std::string note;      // why a message was not served or not sent; empty when it was
};

class MessageLog {
public:
    using Predicate = std::function<bool(const std::deque<LogEntry>&)>;

    void add(LogEntry entry);
    // Sends and logs as one step, so whoever has received the message
    // already finds it in the log; a failed send is noted.
    void addSent(LogEntry entry, const std::function<bool()>& send);
    std::vector<LogEntry> entries() const;
    void clear();
    // Keeps only the latest n entries from now on (0: logs nothing), for
    // long runs that nobody reads back.
    void keepAtMost(size_t n);
    // Blocks until pred holds for the entries or the time-out passes;
    // returns whether it held.
    bool waitFor(const Predicate& pred, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex mMutex;
    mutable std::condition_variable mChanged;
    std::deque<LogEntry> mEntries;
    size_t mCapacity = SIZE_MAX;
};

}  // namespace vhlsim

#endif
