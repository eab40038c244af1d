#include "event.h"

#include <chrono>

namespace corvane {

void Event::Set()
{
    // Notified under the lock: a waiter that wakes and destroys the event
    // cannot do so while this call still uses it.
    std::lock_guard lock(mutex_);
    set_ = true;
    changed_.notify_all();
}

void Event::Reset()
{
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool Event::IsSet() const
{
    std::lock_guard lock(mutex_);
    return set_;
}

bool Event::WaitFor(int timeoutMs)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return set_; });
}

} // namespace corvane
