#pragma once

#include <condition_variable>
#include <mutex>

namespace corvane {

// A manual-reset event: once set it stays set, releasing every waiter, until
// Reset() is called. Safe to use from any thread.
class Event {
public:
    void Set();
    void Reset();
    bool IsSet() const;
    // Waits until the event is set or timeoutMs has passed; true when set.
    bool WaitFor(int timeoutMs);

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

} // namespace corvane
