#include "simulated_unit.h"

#include "platform/event.h"

#include <algorithm>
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
    routes_.fill(NoInput);
    // Started last, once every member is initialised.
    worker_ = std::thread(&SimulatedUnit::Worker, this);
}

SimulatedUnit::~SimulatedUnit()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        event_ = nullptr;
    }
    wake_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

// --- DeviceDriver -----------------------------------------------------------

DeviceStatus SimulatedUnit::CheckLocked(FtHandle handle) const
{
    if (handle != static_cast<const void*>(this))
        return dsInvalidHandle;
    if (!open_)
        return dsDeviceNotOpened;
    return dsOk;
}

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

std::vector<DeviceInfo> SimulatedUnit::ListDevices()
{
    std::lock_guard lock(mutex_);
    ++listCount_;
    if (!plugged_)
        return {};
    DeviceInfo listed = identity_;
    listed.index = 0;
    return {listed};
}

DeviceStatus SimulatedUnit::Open(const DeviceInfo& device, FtHandle* handle)
{
    if (handle == nullptr)
        return dsInvalidParameter;
    *handle = nullptr;
    std::lock_guard lock(mutex_);
    if (device.serialNumber != identity_.serialNumber || device.busPath != identity_.busPath)
        return dsDeviceNotFound;
    ++openAttempts_;
    if (!plugged_)
        return dsDeviceNotFound;
    if (failOpens_ != 0) {
        if (failOpens_ > 0)
            --failOpens_;
        return dsDeviceNotFound;
    }
    if (open_)
        return dsOtherError;

    open_ = true;
    ++openCount_;
    rxQueue_.clear();
    deliveries_.clear();
    incoming_.clear();
    *handle = this;
    return dsOk;
}

DeviceStatus SimulatedUnit::Close(FtHandle handle)
{
    std::lock_guard lock(mutex_);
    if (const auto status = CheckLocked(handle); status != dsOk)
        return status;
    open_ = false;
    event_ = nullptr;
    readFailure_ = false;
    // Whatever was still on its way goes nowhere now. Replies held for joining
    // belong to this session too.
    deliveries_.clear();
    joined_.clear();
    joinReplies_ = 0;
    return dsOk;
}

DeviceStatus SimulatedUnit::Read(FtHandle handle, std::uint8_t* buffer, std::uint32_t toRead, std::uint32_t* bytesRead)
{
    if (bytesRead != nullptr)
        *bytesRead = 0;
    std::lock_guard lock(mutex_);
    if (const auto status = CheckLocked(handle); status != dsOk)
        return status;
    if (readFailure_)
        return dsIoError;
    if (buffer == nullptr && toRead > 0)
        return dsInvalidParameter;

    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(toRead, rxQueue_.size()));
    const auto end = rxQueue_.begin() + static_cast<std::ptrdiff_t>(count);
    std::copy(rxQueue_.begin(), end, buffer);
    rxQueue_.erase(rxQueue_.begin(), end);
    if (bytesRead != nullptr)
        *bytesRead = count;
    return dsOk;
}

DeviceStatus SimulatedUnit::Write(
    FtHandle handle, const std::uint8_t* buffer, std::uint32_t toWrite, std::uint32_t* bytesWritten)
{
    if (bytesWritten != nullptr)
        *bytesWritten = 0;
    std::lock_guard lock(mutex_);
    if (const auto status = CheckLocked(handle); status != dsOk)
        return status;
    if (!plugged_)
        return dsIoError;
    if (buffer == nullptr && toWrite > 0)
        return dsInvalidParameter;

    const auto now = Clock::now();
    for (std::uint32_t i = 0; i < toWrite; ++i) {
        incoming_.push_back(buffer[i]);
        if (incoming_.size() < kCommandLength)
            continue;

        ReceivedFrame received;
        std::copy_n(incoming_.begin(), kCommandLength, received.bytes.begin());
        received.at = now;
        received_.push_back(received);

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
    if (bytesWritten != nullptr)
        *bytesWritten = toWrite;
    return dsOk;
}

DeviceStatus SimulatedUnit::Purge(FtHandle handle, std::uint32_t mask)
{
    std::lock_guard lock(mutex_);
    if (const auto status = CheckLocked(handle); status != dsOk)
        return status;
    // Only the adapter's buffers are emptied: replies the unit has not sent yet
    // still come. Written bytes reach the unit at once, so there is no
    // transmit buffer to empty.
    if (mask & kPurgeRx)
        rxQueue_.clear();
    return dsOk;
}

DeviceStatus SimulatedUnit::GetQueueStatus(FtHandle handle, std::uint32_t* rxBytes)
{
    if (rxBytes != nullptr)
        *rxBytes = 0;
    std::lock_guard lock(mutex_);
    if (const auto status = CheckLocked(handle); status != dsOk)
        return status;
    if (readFailure_)
        return dsIoError;
    if (rxBytes != nullptr)
        *rxBytes = static_cast<std::uint32_t>(rxQueue_.size());
    return dsOk;
}

DeviceStatus SimulatedUnit::GetStatus(
    FtHandle handle, std::uint32_t* rxBytes, std::uint32_t* txBytes, std::uint32_t* eventStatus)
{
    std::lock_guard lock(mutex_);
    if (const auto status = CheckLocked(handle); status != dsOk)
        return status;
    if (rxBytes != nullptr)
        *rxBytes = static_cast<std::uint32_t>(rxQueue_.size());
    if (txBytes != nullptr)
        *txBytes = 0;
    if (eventStatus != nullptr)
        *eventStatus = rxQueue_.empty() ? 0u : kEventRxChar;
    return dsOk;
}

DeviceStatus SimulatedUnit::SetEventNotification(FtHandle handle, std::uint32_t mask, Event* event)
{
    std::lock_guard lock(mutex_);
    if (const auto status = CheckLocked(handle); status != dsOk)
        return status;
    event_ = (mask & kEventRxChar) ? event : nullptr;
    // Bytes that arrived before the registration would otherwise go unnoticed.
    if (event_ != nullptr && (!rxQueue_.empty() || readFailure_))
        event_->Set();
    return dsOk;
}

DeviceStatus SimulatedUnit::SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds)
{
    (void)milliseconds;
    std::lock_guard lock(mutex_);
    return CheckLocked(handle);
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

void SimulatedUnit::SetReplyDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(mutex_);
    replyDelay_ = std::max(delay, std::chrono::milliseconds{0});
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
    joined_.clear();
}

SimulatedUnit::Clock::time_point SimulatedUnit::Inject(const std::vector<std::uint8_t>& bytes)
{
    std::lock_guard lock(mutex_);
    DeliverLocked(bytes);
    return Clock::now();
}

SimulatedUnit::Clock::time_point SimulatedUnit::SendStatusNow()
{
    std::lock_guard lock(mutex_);
    DeliverLocked(StatusReply(routes_));
    return Clock::now();
}

void SimulatedUnit::SendStatusAfter(std::chrono::milliseconds delay)
{
    std::lock_guard lock(mutex_);
    auto due = Clock::now() + std::max(delay, std::chrono::milliseconds{0});
    if (!deliveries_.empty())
        due = std::max(due, deliveries_.back().due);
    deliveries_.push_back({due, StatusReply(routes_)});
    wake_.notify_all();
}

void SimulatedUnit::FailNextRead()
{
    std::lock_guard lock(mutex_);
    readFailure_ = true;
    if (event_ != nullptr)
        event_->Set();
}

void SimulatedUnit::FailOpens(int n)
{
    std::lock_guard lock(mutex_);
    failOpens_ = n;
}

void SimulatedUnit::Unplug()
{
    std::lock_guard lock(mutex_);
    plugged_ = false;
    if (open_) {
        readFailure_ = true;
        deliveries_.clear();
        if (event_ != nullptr)
            event_->Set();
    }
}

void SimulatedUnit::Plug()
{
    bool announce = false;
    {
        std::lock_guard lock(mutex_);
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
    if (dropReplies_ > 0) {
        --dropReplies_;
        return;
    }
    if (corruptReplies_ > 0 && !reply.empty()) {
        --corruptReplies_;
        reply.back() = static_cast<std::uint8_t>(reply.back() + 1);
    }

    // The unit answers in order: a reply never overtakes one queued before it,
    // even when the delay was shortened in between.
    auto due = now + replyDelay_;
    if (!deliveries_.empty())
        due = std::max(due, deliveries_.back().due);

    if (joinReplies_ > 0) {
        joined_.insert(joined_.end(), reply.begin(), reply.end());
        if (--joinReplies_ > 0)
            return;
        reply = std::move(joined_);
        joined_.clear();
    }

    if (splitNext_) {
        splitNext_ = false;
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
    wake_.notify_all();
}

void SimulatedUnit::DeliverLocked(const std::vector<std::uint8_t>& bytes)
{
    // With the port closed there is nobody to receive them.
    if (!open_ || bytes.empty())
        return;
    rxQueue_.insert(rxQueue_.end(), bytes.begin(), bytes.end());
    if (event_ != nullptr)
        event_->Set();
}

void SimulatedUnit::Worker()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (deliveries_.empty()) {
            wake_.wait(lock);
            continue;
        }
        const auto due = deliveries_.front().due;
        if (Clock::now() < due) {
            wake_.wait_until(lock, due);
            continue;
        }
        Delivery delivery = std::move(deliveries_.front());
        deliveries_.erase(deliveries_.begin());
        DeliverLocked(delivery.bytes);
    }
}

} // namespace corvane
