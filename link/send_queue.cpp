#include "send_queue.h"

namespace corvane {

namespace {

// Two queued frames that leave the unit in the same state whichever came last:
// route commands for one output, or two status requests.
bool SameTarget(const Frame3& a, const Frame3& b)
{
    if (a[0] != b[0])
        return false;
    if (a[0] == kRouteCommand)
        return (a[1] & 0x0F) == (b[1] & 0x0F);
    return a[0] == kStatusRequest;
}

} // namespace

void SendQueue::Push(const Frame3& frame)
{
    if (frames_.size() >= kCapacity)
        DropSuperseded();
    if (frames_.size() >= kCapacity)
        frames_.pop_front(); // only frames of other kinds get here; the program sends none
    frames_.push_back(frame);
}

std::optional<Frame3> SendQueue::Pop()
{
    if (frames_.empty())
        return std::nullopt;
    Frame3 front = frames_.front();
    frames_.pop_front();
    return front;
}

bool SendQueue::HasRouteCommand() const
{
    for (const Frame3& frame : frames_) {
        if (frame[0] == kRouteCommand)
            return true;
    }
    return false;
}

void SendQueue::DropSuperseded()
{
    std::deque<Frame3> kept;
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
        bool superseded = false;
        for (const Frame3& later : kept) {
            if (SameTarget(*it, later)) {
                superseded = true;
                break;
            }
        }
        if (!superseded)
            kept.push_front(*it);
    }
    frames_ = std::move(kept);
}

} // namespace corvane
