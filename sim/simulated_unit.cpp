/*
 * Plays a patch bay: bytes given to Send are gathered into three-byte frames, good ones are acted
 * on, and answers wait in deliveries_ until the timer moves them to rxQueue_, where Take reads
 * them. mutex_ guards the unit's state, and methods ending in Locked expect it to be held. The
 * listener and hot-plug handler have mutexes of their own and are called after mutex_ is released,
 * so they may call back into the unit. Only Rearm starts or stops the timer, on the timer's own
 * thread; other threads reach it through ScheduleLocked.
 */
#include "sim/simulated_unit.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>
#include <utility>

namespace corvane {

namespace {

std::vector<std::uint8_t> NakReply()
{
    Frame3 frame{};
    BuildNakFrame(frame);
    return {frame.begin(), frame.end()};
}

std::vector<std::uint8_t> AckReply()
{
    Frame3 frame{};
    BuildAckFrame(frame);
    return {frame.begin(), frame.end()};
}

std::vector<std::uint8_t> StatusReply(const RouteTable& routes)
{
    const auto frame = BuildStatusFrame(routes);
    return {frame.begin(), frame.end()};
}

} // namespace

DeviceInfo SimulatedUnit::DefaultIdentity()
{
    DeviceInfo info;
    info.vendorId = kFtdiVendorId;
    info.productId = 0x6001;
    info.description = "Corvane simulated unit";
    info.serialNumber = "SIM00001";
    info.busPath = "sim-1";
    info.driver = "sim";
    return info;
}

SimulatedUnit::SimulatedUnit()
    : identity_(DefaultIdentity())
{
    // Without this the zero-filled table would mean input 0 on every output.
    routes_.fill(NoInput);
    // Single shot, because Rearm works out a new wait after each firing.
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { OnTimer(); });
}

SimulatedUnit::~SimulatedUnit() = default;

void SimulatedUnit::SetIdentity(const DeviceInfo& identity)
{
    std::lock_guard lock(mutex_);
    identity_ = identity;
}

DeviceInfo SimulatedUnit::Identity() const
{
    std::lock_guard lock(mutex_);
    return identity_;
}

// --- The unit's side of the line -------------------------------------------

std::vector<DeviceInfo> SimulatedUnit::List()
{
    std::lock_guard lock(mutex_);
    // Counted even when unplugged, so a search that finds nothing still shows.
    ++listCount_;
    if (!plugged_)
        return {};
    DeviceInfo listed = identity_;
    listed.index = 0;
    return {listed};
}

SimulatedUnit::ConnectResult SimulatedUnit::Connect(const DeviceInfo& device)
{
    std::lock_guard lock(mutex_);
    if (device.serialNumber != identity_.serialNumber || device.busPath != identity_.busPath)
        return ConnectResult::NotFound;
    // Counted once the identity matches, so unplugged, failing and busy attempts are included but
    // those for another unit are not.
    ++openAttempts_;
    if (!plugged_)
        return ConnectResult::NotFound;
    // A count of 2 fails two opens and stops at 0; a negative count is never changed, so it fails
    // them all. An open refused here uses up one count even if the line is busy.
    if (failOpens_ != 0) {
        if (failOpens_ > 0)
            --failOpens_;
        return ConnectResult::NotFound;
    }
    if (open_)
        return ConnectResult::Busy;

    // SendStatusAfter can queue a frame while no line is open, and half a command may be left from
    // the last session; either would disturb the new one. readFailure_ is kept, so a failure set
    // beforehand shows at the first Take.
    open_ = true;
    ++openCount_;
    rxQueue_.clear();
    deliveries_.clear();
    incoming_.clear();
    return ConnectResult::Connected;
}

bool SimulatedUnit::Disconnect()
{
    std::lock_guard lock(mutex_);
    if (!open_)
        return false;
    // The counts for dropped, corrupted and refused replies and a pending split are not reset, so
    // they carry over to the next session.
    open_ = false;
    readFailure_ = false;
    // Whatever was still on its way goes nowhere now. Replies held for joining
    // belong to this session too.
    deliveries_.clear();
    joined_.clear();
    joinReplies_ = 0;
    return true;
}

bool SimulatedUnit::Send(const std::uint8_t* bytes, std::size_t count)
{
    std::lock_guard lock(mutex_);
    if (!open_ || !plugged_)
        return false;
    // Taken once, so all frames completed by one call carry the same time.
    const auto now = Clock::now();
    for (std::size_t i = 0; i < count; ++i) {
        incoming_.push_back(bytes[i]);
        if (incoming_.size() < kCommandLength)
            continue;

        ReceivedFrame received;
        std::copy_n(incoming_.begin(), kCommandLength, received.bytes.begin());
        received.at = now;
        received_.push_back(received);

        // A bad window loses only its first byte. If a stray X precedes a good frame A B C and X A
        // B fails the checksum, that draws one NAK, A B stay, and C completes the good frame. Both
        // windows are in received_.
        if (ChecksumOk(received.bytes.data(), static_cast<std::uint8_t>(kCommandLength))) {
            incoming_.clear();
            if (!silent_)
                OnFrameLocked(received.bytes, now);
        } else {
            // Like the unit's firmware: complain, then look for a frame
            // starting one byte further on.
            incoming_.erase(incoming_.begin());
            if (!silent_)
                QueueReplyLocked(NakReply(), now);
        }
    }
    return true;
}

int SimulatedUnit::Take(std::uint8_t* buffer, std::size_t max)
{
    std::lock_guard lock(mutex_);
    if (!open_ || readFailure_)
        return -1;
    // Capped so that the count fits the int result. An empty queue gives 0, which callers can tell
    // from the -1 of a failed line.
    const auto count = std::min({max, rxQueue_.size(), std::size_t{INT32_MAX}});
    const auto end = rxQueue_.begin() + static_cast<std::ptrdiff_t>(count);
    std::copy(rxQueue_.begin(), end, buffer);
    rxQueue_.erase(rxQueue_.begin(), end);
    return static_cast<int>(count);
}

std::size_t SimulatedUnit::Waiting() const
{
    std::lock_guard lock(mutex_);
    return rxQueue_.size();
}

void SimulatedUnit::ClearWaiting()
{
    std::lock_guard lock(mutex_);
    rxQueue_.clear();
}

void SimulatedUnit::SetListener(std::function<void()> listener)
{
    // Waits for a listener call in progress, which is what makes it sound to destroy the
    // listener's owner afterwards.
    std::lock_guard lock(listenerMutex_);
    listener_ = std::move(listener);
}

void SimulatedUnit::TellListener()
{
    std::lock_guard lock(listenerMutex_);
    if (listener_)
        listener_();
}

void SimulatedUnit::SetHotplugHandler(std::function<void()> handler)
{
    std::lock_guard lock(hotplugMutex_);
    hotplug_ = std::move(handler);
}

// --- The unit's state ---------------------------------------------------------

void SimulatedUnit::SetRouting(const RouteTable& routes)
{
    std::lock_guard lock(mutex_);
    routes_ = routes;
}

RouteTable SimulatedUnit::Routing() const
{
    std::lock_guard lock(mutex_);
    return routes_;
}

bool SimulatedUnit::IsOpen() const
{
    std::lock_guard lock(mutex_);
    return open_;
}

int SimulatedUnit::OpenCount() const
{
    std::lock_guard lock(mutex_);
    return openCount_;
}

int SimulatedUnit::OpenAttempts() const
{
    std::lock_guard lock(mutex_);
    return openAttempts_;
}

int SimulatedUnit::ListCount() const
{
    std::lock_guard lock(mutex_);
    return listCount_;
}

// --- Behaviour ----------------------------------------------------------------

void SimulatedUnit::SetReplyDelay(Clock::duration delay)
{
    std::lock_guard lock(mutex_);
    // Affects replies queued from now on; those already in deliveries_ keep their due time.
    replyDelay_ = std::max(delay, Clock::duration{0});
}

void SimulatedUnit::SetSilent(bool silent)
{
    std::lock_guard lock(mutex_);
    silent_ = silent;
}

void SimulatedUnit::DropReplies(int n)
{
    std::lock_guard lock(mutex_);
    dropReplies_ = std::max(n, 0);
}

void SimulatedUnit::CorruptReplies(int n)
{
    std::lock_guard lock(mutex_);
    corruptReplies_ = std::max(n, 0);
}

void SimulatedUnit::NakCommands(int n)
{
    std::lock_guard lock(mutex_);
    nakCommands_ = std::max(n, 0);
}

void SimulatedUnit::SplitNextReply(std::size_t at, std::chrono::milliseconds gap)
{
    std::lock_guard lock(mutex_);
    splitNext_ = true;
    splitAt_ = at;
    splitGap_ = std::max(gap, std::chrono::milliseconds{0});
}

void SimulatedUnit::JoinReplies(int n)
{
    std::lock_guard lock(mutex_);
    joinReplies_ = std::max(n, 0);
    // Replies still held by an earlier call are discarded, not sent.
    joined_.clear();
}

SimulatedUnit::Clock::time_point SimulatedUnit::Inject(const std::vector<std::uint8_t>& bytes)
{
    bool delivered = false;
    Clock::time_point at;
    {
        std::lock_guard lock(mutex_);
        // Goes straight to rxQueue_, past deliveries_, so these bytes can arrive before replies
        // already on their way. With no open line they are discarded, though a time is still
        // returned.
        delivered = DeliverLocked(bytes);
        at = Clock::now();
    }
    if (delivered)
        TellListener();
    return at;
}

SimulatedUnit::Clock::time_point SimulatedUnit::SendStatusNow()
{
    bool delivered = false;
    Clock::time_point at;
    {
        std::lock_guard lock(mutex_);
        delivered = DeliverLocked(StatusReply(routes_));
        at = Clock::now();
    }
    if (delivered)
        TellListener();
    return at;
}

void SimulatedUnit::SendStatusAfter(std::chrono::milliseconds delay)
{
    std::lock_guard lock(mutex_);
    auto due = Clock::now() + std::max(delay, std::chrono::milliseconds{0});
    // deliveries_ must stay in due order. If the last entry is due in 50 ms, a status asked for in
    // 20 ms also waits 50.
    if (!deliveries_.empty())
        due = std::max(due, deliveries_.back().due);
    deliveries_.push_back({due, StatusReply(routes_)});
    ScheduleLocked();
}

void SimulatedUnit::FailNextRead()
{
    {
        std::lock_guard lock(mutex_);
        // Set even with no line open, so that the next session fails; there is then nobody to
        // tell.
        readFailure_ = true;
        if (!open_)
            return;
    }
    TellListener();
}

void SimulatedUnit::FailOpens(int n)
{
    std::lock_guard lock(mutex_);
    failOpens_ = n;
}

void SimulatedUnit::Unplug()
{
    {
        std::lock_guard lock(mutex_);
        plugged_ = false;
        if (!open_)
            return;
        // Plugging in again does not clear this: the old line stays failed until Disconnect.
        readFailure_ = true;
        deliveries_.clear();
    }
    TellListener();
}

void SimulatedUnit::Plug()
{
    bool announce = false;
    {
        std::lock_guard lock(mutex_);
        // Plugging in a unit that is already plugged is not news.
        announce = !plugged_ && hotplugNews_;
        plugged_ = true;
    }
    if (announce) {
        std::lock_guard lock(hotplugMutex_);
        if (hotplug_)
            hotplug_();
    }
}

bool SimulatedUnit::Plugged() const
{
    std::lock_guard lock(mutex_);
    return plugged_;
}

void SimulatedUnit::SetHotplugNews(bool on)
{
    std::lock_guard lock(mutex_);
    hotplugNews_ = on;
}

// --- What the unit saw ----------------------------------------------------------

std::vector<SimulatedUnit::ReceivedFrame> SimulatedUnit::Received() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

void SimulatedUnit::ClearReceived()
{
    std::lock_guard lock(mutex_);
    received_.clear();
}

int SimulatedUnit::ReceivedCount(std::uint8_t kind) const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(
        received_.begin(), received_.end(), [kind](const ReceivedFrame& f) { return f.bytes[0] == kind; }));
}

// --- Inside the unit --------------------------------------------------------------

void SimulatedUnit::OnFrameLocked(const Frame3& frame, Clock::time_point now)
{
    const std::uint8_t kind = frame[0];
    const std::uint8_t payload = frame[1];

    // Our own acknowledgements of its unsolicited frames need no answer.
    if (kind == kAck || kind == kNak)
        return;
    // Unknown kinds are refused before nakCommands_ is looked at, so they don't use up its count.
    if (kind != kRouteCommand && kind != kStatusRequest) {
        QueueReplyLocked(NakReply(), now);
        return;
    }
    if (nakCommands_ > 0) {
        --nakCommands_;
        QueueReplyLocked(NakReply(), now);
        return;
    }

    if (kind == kStatusRequest) {
        if (payload != 0)
            QueueReplyLocked(NakReply(), now);
        else
            QueueReplyLocked(StatusReply(routes_), now);
        return;
    }

    // The high four bits are the input and the low four the output: 0x21 asks for input 2 on
    // output 1. The output is checked before it indexes routes_. NoInput itself is accepted and
    // leaves the output without an input.
    const auto input = static_cast<std::uint8_t>(payload >> 4);
    const auto output = static_cast<std::uint8_t>(payload & 0x0F);
    if (output >= kChannels || input > NoInput) {
        QueueReplyLocked(NakReply(), now);
        return;
    }
    routes_[output] = input;
    QueueReplyLocked(AckReply(), now);
}

void SimulatedUnit::QueueReplyLocked(std::vector<std::uint8_t> reply, Clock::time_point now)
{
    // A dropped reply returns before the joining and splitting below, so it counts towards
    // neither.
    if (dropReplies_ > 0) {
        --dropReplies_;
        return;
    }
    if (corruptReplies_ > 0 && !reply.empty()) {
        --corruptReplies_;
        // Adding one always changes the byte, as 0xFF wraps to 0x00. Done before joining, so only
        // this reply within a joined chunk is damaged.
        reply.back() = static_cast<std::uint8_t>(reply.back() + 1);
    }

    // The unit answers in order: a reply never overtakes one queued before it,
    // even when the delay was shortened in between.
    auto due = now + replyDelay_;
    // A reply queued at 0 ms with a delay of 100 is due at 100; one queued at 20 ms with a delay
    // of 10 would be due at 30 but is held to 100.
    if (!deliveries_.empty())
        due = std::max(due, deliveries_.back().due);

    if (joinReplies_ > 0) {
        joined_.insert(joined_.end(), reply.begin(), reply.end());
        // With a count of 3, two replies are held and the third releases all three at its own due
        // time.
        if (--joinReplies_ > 0)
            return;
        reply = std::move(joined_);
        joined_.clear();
    }

    if (splitNext_) {
        splitNext_ = false;
        // Splitting a three-byte reply at 1 sends one byte, then two after the gap. At 0 the whole
        // reply comes after the gap; at 3 or more it comes whole at the due time. Empty parts are
        // not queued. Later replies wait behind the second part.
        const auto at = std::min(splitAt_, reply.size());
        std::vector<std::uint8_t> rest(reply.begin() + static_cast<std::ptrdiff_t>(at), reply.end());
        reply.resize(at);
        if (!reply.empty())
            deliveries_.push_back({due, std::move(reply)});
        if (!rest.empty())
            deliveries_.push_back({due + splitGap_, std::move(rest)});
    } else {
        deliveries_.push_back({due, std::move(reply)});
    }
    ScheduleLocked();
}

bool SimulatedUnit::DeliverLocked(const std::vector<std::uint8_t>& bytes)
{
    // With the port closed there is nobody to receive them.
    if (!open_ || bytes.empty())
        return false;
    rxQueue_.insert(rxQueue_.end(), bytes.begin(), bytes.end());
    return true;
}

void SimulatedUnit::ScheduleLocked()
{
    // One pending call is enough, since Rearm looks at deliveries_ afresh when it runs.
    if (rearmPosted_)
        return;
    rearmPosted_ = true;
    // QTimers start only from their own thread; Send may come from another.
    QMetaObject::invokeMethod(
        &timer_, [this] { Rearm(); }, Qt::QueuedConnection);
}

void SimulatedUnit::Rearm()
{
    std::lock_guard lock(mutex_);
    // Cleared under the lock, so a reply queued after this look posts a new call.
    rearmPosted_ = false;
    if (deliveries_.empty()) {
        timer_.stop();
        return;
    }
    // Whole milliseconds, rounded down: a delivery not yet due when the timer
    // fires is looked at again at once.
    const auto left = deliveries_.front().due - Clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
    // With 2.7 ms left the timer waits 2, then 0 until the delivery is due. An overdue one gives a
    // negative value, which is raised to 0.
    timer_.start(static_cast<int>(std::clamp<long long>(ms, 0, INT32_MAX)));
}

void SimulatedUnit::OnTimer()
{
    bool delivered = false;
    {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        // The entries are in due order, so the first one not yet due ends the search.
        while (!deliveries_.empty() && deliveries_.front().due <= now) {
            Delivery delivery = std::move(deliveries_.front());
            deliveries_.erase(deliveries_.begin());
            // The call stands on the left so that it runs for each delivery, even once delivered
            // is true.
            delivered = DeliverLocked(delivery.bytes) || delivered;
        }
    }
    // Told once for the whole batch.
    if (delivered)
        TellListener();
    // Must come after the block above, because Rearm locks mutex_ itself.
    Rearm();
}

} // namespace corvane
