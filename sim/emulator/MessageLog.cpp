/*
 * Keeps a bounded queue of entries under one mutex and wakes waiters after each addition. add goes
 * through addSent with a send that succeeds.
 */
#include "emulator/MessageLog.h"

namespace vhlsim {

void MessageLog::add(LogEntry entry) {
    addSent(std::move(entry), [] { return true; });
}

void MessageLog::addSent(LogEntry entry, const std::function<bool()>& send) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Runs with the mutex held, so send must not call back into this log: the mutex is not
        // recursive and would deadlock.
        if (!send()) entry.note = "send failed";
        mEntries.push_back(std::move(entry));
        while (mEntries.size() > mCapacity) mEntries.pop_front();
    }
    mChanged.notify_all();
}

std::vector<LogEntry> MessageLog::entries() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return std::vector<LogEntry>(mEntries.begin(), mEntries.end());
}

void MessageLog::clear() {
    std::lock_guard<std::mutex> lock(mMutex);
    mEntries.clear();
}

void MessageLog::keepAtMost(size_t n) {
    std::lock_guard<std::mutex> lock(mMutex);
    mCapacity = n;
    while (mEntries.size() > mCapacity) mEntries.pop_front();
}

bool MessageLog::waitFor(const Predicate& pred, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mMutex);
    // The predicate is tested before the first wait too, with the mutex held.
    return mChanged.wait_for(lock, timeout, [&] { return pred(mEntries); });
}

}  // namespace vhlsim
