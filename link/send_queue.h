#pragma once

#include "link/frames.h"

#include <cstddef>
#include <deque>
#include <optional>

namespace corvane {

// Commands waiting for the one in flight to be answered, first in, first out.
//
// The queue holds at most kCapacity frames. Reaching it, it drops the commands
// that later ones make pointless before taking the new one: an earlier route
// command for an output that a later route command sets again, and an earlier
// status request when a later one follows. What is left is at most one route
// command per output plus one status request (nine frames), so there is always
// room and the unit still ends with the same routing as if it had received
// every frame. Below the bound nothing is dropped or reordered.
class SendQueue {
public:
    static constexpr std::size_t kCapacity = 16;

    void Push(const Frame3& frame);
    std::optional<Frame3> Pop();
    std::size_t Size() const { return frames_.size(); }
    bool Empty() const { return frames_.empty(); }
    bool HasRouteCommand() const;
    void Clear() { frames_.clear(); }
    const std::deque<Frame3>& Frames() const { return frames_; }

private:
    void DropSuperseded();

    std::deque<Frame3> frames_;
};

} // namespace corvane
