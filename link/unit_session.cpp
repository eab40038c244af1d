#include "link/unit_session.h"

#include "link/link_trace.h"
#include "link/usb_receive_handler.h"
#include "platform/timer.h"

#include <QEventLoop>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace corvane {

namespace {

// Searches after a hot-plug notice: at once, then twice more shortly after,
// since the chip's device file may get its permissions a moment after the
// kernel announced it.
constexpr int kHotplugRetryMs[] = {100, 300};

bool IsAnswer(std::uint8_t kind) { return kind == kAck || kind == kNak; }

} // namespace

UnitSession::UnitSession(DeviceDriver& driver, DeviceChoice choice, QObject* parent)
    : QObject(parent)
    , driver_(driver)
    , choice_(std::move(choice))
    , retryTimer_(new Timer(this))
    , searchTimer_(new Timer(this))
    , partialTimer_(new QTimer(this))
{
    retryTimer_->SetInterval(kRetryIntervalMs);
    retryTimer_->OnTimer = [this] { RetryTimerTick(); };
    searchTimer_->SetInterval(kSearchIntervalMs);
    searchTimer_->OnTimer = [this] { SearchNow(); };
    partialTimer_->setSingleShot(true);
    partialTimer_->setTimerType(Qt::PreciseTimer);
    connect(partialTimer_, &QTimer::timeout, this, [this] { ExpirePartial(); });
}

UnitSession::~UnitSession() { Shutdown(); }

// --- Opening and closing ---------------------------------------------------

bool UnitSession::Open()
{
    if (state_ == lsUp && device_)
        return true; // already open: nothing is replaced
    if (OpenDevice()) {
        StopSearching();
        SetState(lsUp);
        return true;
    }
    SetState(lsOpenFailed);
    StartSearching();
    return false;
}

bool UnitSession::OpenDevice()
{
    const auto chosen = ChooseDevice(driver_.ListDevices(), choice_);
    if (!chosen) {
        openFailure_ = "not found: " + choice_.Describe();
        if (!Searching()) // while searching, "searching for ..." has said so
            TraceNotFound(choice_.Describe());
        return false;
    }
    auto failed = [&](const std::string& why) {
        openFailure_ = DescribeUnit(*chosen).toStdString() + (why.empty() ? std::string() : ": " + why);
        TraceOpenFailed(*chosen);
        return false;
    };
    FtHandle handle = nullptr;
    if (driver_.Open(*chosen, &handle) != dsOk || !handle)
        return failed(driver_.LastError());
    // A unit that fails while being set up is closed again, never left half-open.
    if (driver_.SetLatencyTimer(handle, kLatencyTimerMs) == dsIoError
        || driver_.Purge(handle, kPurgeRx | kPurgeTx) == dsIoError) {
        driver_.Close(handle);
        return failed("failed while being set up");
    }
    openFailure_.clear();
    device_ = handle;
    unit_ = *chosen;
    parser_.Clear();
    receiver_ = Thread::Start<USBReceiveHandler>(*this, driver_, device_);
    TraceOpened(unit_);
    return true;
}

void UnitSession::Close()
{
    // Close first: the driver then forgets the receiver's event, which it may
    // otherwise still set from its own thread while the receiver is freed.
    if (device_)
        driver_.Close(device_);
    device_ = nullptr;
    awaitingAnswer_ = false;
    // Outside the receive step (a reopen waits for it to end), so the receiver
    // can be stopped and joined here; a hand-off it waits on is let go.
    receiver_.reset();
    StopRetryTimer();
    routeSentSinceStatusRequest_ = false; // a new connection starts afresh
    parser_.Clear();
    partialTimer_->stop();
}

std::vector<Frame3> UnitSession::Drain(std::chrono::milliseconds budget)
{
    closing_ = true;
    if (state_ == lsUp && (inFlight_ || !pending_.Empty()) && budget.count() > 0) {
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        deadline.setTimerType(Qt::PreciseTimer);
        connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        deadline.start(budget);
        drainLoop_ = &loop;
        loop.exec();
        drainLoop_ = nullptr;
    }
    std::vector<Frame3> left = std::move(droppedWhileClosing_);
    droppedWhileClosing_.clear();
    if (inFlight_)
        left.push_back(lastFrame_);
    left.insert(left.end(), pending_.Frames().begin(), pending_.Frames().end());
    if (!left.empty())
        qCDebug(lcLink).noquote() << TraceClock() << "not delivered at exit:" << DescribeUndelivered(left);
    return left;
}

void UnitSession::EndDrainWhenDone()
{
    if (drainLoop_ && ((!inFlight_ && pending_.Empty()) || state_ != lsUp))
        drainLoop_->quit();
}

void UnitSession::Shutdown()
{
    closing_ = false;
    droppedWhileClosing_.clear();
    StopSearching();
    reopenPending_ = false;
    TraceClose(device_, "(shutdown)");
    Close();
    state_ = lsLost;
    DropCommands();
}

void UnitSession::SetState(TLinkState state)
{
    if (state == state_)
        return;
    state_ = state;
    EndDrainWhenDone();
    emit stateChanged(state);
}

// A unit just opened: the command that was in flight when it went away goes
// out again (the unit may have missed it), then a request for its routing.
void UnitSession::WriteAfterOpen(bool resendInFlight)
{
    if (resendInFlight && inFlight_) {
        TraceResend(lastFrame_.data(), lastFrame_.size());
        WriteCommand(lastFrame_.data(), static_cast<std::uint8_t>(lastFrame_.size()));
    }
    BuildStatusRequestFrame(statusRequestFrame_);
    Submit(statusRequestFrame_.data(), static_cast<std::uint8_t>(statusRequestFrame_.size()));
}

void UnitSession::DropCommands()
{
    if (closing_) {
        if (inFlight_)
            droppedWhileClosing_.push_back(lastFrame_);
        droppedWhileClosing_.insert(droppedWhileClosing_.end(), pending_.Frames().begin(), pending_.Frames().end());
    }
    inFlight_ = false;
    pending_.Clear();
    StopRetryTimer();
}

// --- Losing the unit and finding it again -------------------------------------

// Called inside the receive step, which runs in the receiver's own hand-off:
// nothing is closed here. The receiver is told to stop, and the reopen runs
// once the hand-off has returned.
void UnitSession::LoseUnit()
{
    if (reopenPending_)
        return;
    reopenPending_ = true;
    TraceLost();
    if (receiver_)
        receiver_->Terminate();
    QMetaObject::invokeMethod(
        this, [this] { ReopenAfterIoError(); }, Qt::QueuedConnection);
}

void UnitSession::ReopenAfterIoError()
{
    if (!reopenPending_)
        return; // shut down meanwhile
    reopenPending_ = false;
    TraceClose(device_, "(reopen)");
    Close();
    if (OpenDevice()) {
        WriteAfterOpen(true);
        return;
    }
    // Gone for now: what was waiting is not kept for a unit that comes back.
    DropCommands();
    SetState(lsLost);
    StartSearching();
}

bool UnitSession::Searching() const { return searchTimer_->Enabled(); }

void UnitSession::StartSearching()
{
    if (Searching())
        return;
    TraceSearching(choice_.Describe(), kSearchIntervalMs);
    searchTimer_->SetEnabled(true);
    if (!hotplugRegistered_) {
        hotplugRegistered_ = true;
        // From the driver's thread: only a queued call crosses over, and it is
        // dropped if the link is gone by then.
        driver_.SetHotplugHandler([this] {
            QMetaObject::invokeMethod(
                this, [this] { OnHotplug(); }, Qt::QueuedConnection);
        });
    }
}

void UnitSession::StopSearching()
{
    searchTimer_->SetEnabled(false);
    if (hotplugRegistered_) {
        hotplugRegistered_ = false;
        driver_.SetHotplugHandler(nullptr);
    }
}

void UnitSession::SearchNow()
{
    if (state_ == lsUp || reopenPending_) {
        StopSearching();
        return;
    }
    if (!OpenDevice())
        return;
    StopSearching();
    TraceAwaitingAnswer(unit_);
    awaitingAnswer_ = true;
    SetState(lsUp);
    WriteAfterOpen(false);
}

void UnitSession::OnHotplug()
{
    if (!Searching())
        return;
    SearchNow();
    for (const int ms : kHotplugRetryMs)
        QTimer::singleShot(ms, this, [this] {
            if (Searching())
                SearchNow();
        });
}

// --- Sending ------------------------------------------------------------------

int UnitSession::WriteToDevice(const std::uint8_t* frame, std::uint8_t length)
{
    std::uint32_t written = 0;
    const DeviceStatus status = driver_.Write(device_, frame, length, &written);
    TraceWrite(frame, length, status);
    return status == dsOk ? static_cast<int>(written) : -1;
}

// Hands a command to the driver as the one in flight and arms the resend.
int UnitSession::WriteCommand(const std::uint8_t* frame, std::uint8_t length)
{
    std::copy_n(frame, lastFrame_.size(), lastFrame_.begin());
    inFlight_ = true;
    if (frame[0] == kRouteCommand)
        routeSentSinceStatusRequest_ = true;
    else if (frame[0] == kStatusRequest)
        routeSentSinceStatusRequest_ = false;
    const int written = WriteToDevice(frame, length);
    StartRetryTimer();
    return written;
}

int UnitSession::SendFrame(const std::uint8_t* frame, std::uint8_t length)
{
    if (closing_ && !IsAnswer(frame[0]))
        return -1;
    return Submit(frame, length);
}

int UnitSession::Submit(const std::uint8_t* frame, std::uint8_t length)
{
    if (state_ != lsUp || !device_ || reopenPending_)
        return -1;
    if (IsAnswer(frame[0]))
        return WriteToDevice(frame, length);
    if (inFlight_) {
        Frame3 queued{};
        std::copy_n(frame, queued.size(), queued.begin());
        pending_.Push(queued);
        return 0;
    }
    return WriteCommand(frame, length);
}

void UnitSession::RetryTimerTick()
{
    StopRetryTimer();
    if (inFlight_ && state_ == lsUp && device_ && !reopenPending_) {
        TraceResend(lastFrame_.data(), lastFrame_.size());
        WriteCommand(lastFrame_.data(), static_cast<std::uint8_t>(lastFrame_.size()));
    }
}

void UnitSession::StartRetryTimer() { retryTimer_->SetEnabled(true); }
void UnitSession::StopRetryTimer() { retryTimer_->SetEnabled(false); }
bool UnitSession::RetryTimerRunning() const { return retryTimer_->Running(); }

// Queues a status request behind everything waiting, unless one is already last.
void UnitSession::AskForStatusBehindQueue()
{
    if (pending_.Empty() || pending_.Frames().back()[0] != kStatusRequest) {
        Frame3 request{};
        BuildStatusRequestFrame(request);
        pending_.Push(request);
    }
}

void UnitSession::SendNextQueued()
{
    if (inFlight_ || state_ != lsUp || !device_ || reopenPending_)
        return;
    if (auto next = pending_.Pop())
        WriteCommand(next->data(), static_cast<std::uint8_t>(next->size()));
}

// The command in flight has been answered: stop resending it, send the next.
void UnitSession::EndCommandInFlight()
{
    StopRetryTimer();
    inFlight_ = false;
}

void UnitSession::SendAck()
{
    BuildAckFrame(ackFrame_);
    SendFrame(ackFrame_.data(), static_cast<std::uint8_t>(ackFrame_.size()));
}

void UnitSession::SendNak()
{
    BuildNakFrame(nakFrame_);
    SendFrame(nakFrame_.data(), static_cast<std::uint8_t>(nakFrame_.size()));
}

// --- Receiving ------------------------------------------------------------------

std::uint32_t UnitSession::ReadLink(std::uint8_t* buffer, std::uint32_t count)
{
    if (!device_)
        return 0;
    count = std::min<std::uint32_t>(count, kRxBufferSize);
    std::uint32_t got = 0;
    const DeviceStatus status = driver_.Read(device_, buffer, count, &got);
    if (status == dsOk)
        return got;
    if (status == dsIoError)
        LoseUnit();
    return 0;
}

void UnitSession::PollReceive()
{
    if (!device_ || reopenPending_)
        return;
    // A few reads a pass keep a flood of bytes from holding the GUI thread; what
    // is left gets a pass of its own.
    constexpr int kReadsPerPass = 8;
    for (int read = 0; read < kReadsPerPass; ++read) {
        std::uint32_t waiting = 0;
        const DeviceStatus status = driver_.GetQueueStatus(device_, &waiting);
        if (status == dsIoError) {
            ReadLink(rxBuffer_.data(), kRxBufferSize); // reports the failure
            return;
        }
        if (status != dsOk || waiting == 0) {
            ArmPartialTimer();
            return;
        }
        const std::uint32_t got = ReadLink(rxBuffer_.data(), waiting);
        if (got == 0)
            return; // nothing new: never act on what an earlier read left
        for (const Reply& reply : parser_.Feed(rxBuffer_.data(), got, ReplyParser::Clock::now()))
            HandleFrame(reply.bytes.data(), reply.length);
        if (!device_ || reopenPending_)
            return;
    }
    if (receiver_)
        receiver_->RxEvent().Set(); // more is waiting: another pass
    ArmPartialTimer();
}

void UnitSession::ArmPartialTimer()
{
    if (!parser_.HasPartial()) {
        partialTimer_->stop();
        return;
    }
    const auto left = parser_.PartialDeadline() - ReplyParser::Clock::now();
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    partialTimer_->start(static_cast<int>(std::max<long long>(ms, 0)));
}

void UnitSession::ExpirePartial()
{
    // Bytes that complete the reply may be waiting in the driver: take them
    // first, then give up whatever is still incomplete.
    PollReceive();
    for (const Reply& reply : parser_.Expire(ReplyParser::Clock::now()))
        HandleFrame(reply.bytes.data(), reply.length);
    ArmPartialTimer();
}

void UnitSession::HandleFrame(const std::uint8_t* frame, std::uint8_t length)
{
    TraceReply(frame, length);
    const auto expected = ReplyLength(frame[0]);
    if (!expected || *expected != length || !ChecksumOk(frame, length))
        return;
    if (awaitingAnswer_) {
        awaitingAnswer_ = false;
        TraceReconnected(unit_);
        emit unitAnswered();
    }
    const bool routeInFlight = inFlight_ && lastFrame_[0] == kRouteCommand;
    const std::uint8_t routeByte = lastFrame_[1];
    switch (frame[0]) {
    case kStatusRequest:
        if (!StatusContentOk(frame))
            return;
        SendAck();
        EndCommandInFlight();
        // The unit may have sent this before it had a route command still in
        // flight or waiting; shown now, it would be undone by those commands
        // and the panel would be left with a routing the unit no longer has.
        // Ask again behind them instead. The same holds when nothing is in
        // flight but a route command went out after our last status request:
        // a unit slower than the resend answers a command twice, the second
        // answer ends the next command early, and a status frame taken before
        // that command reached the unit then arrives with nothing in flight.
        // Only a status asked for after the last route command is shown.
        if (routeInFlight || pending_.HasRouteCommand() || routeSentSinceStatusRequest_)
            AskForStatusBehindQueue();
        else if (onStatus_) {
            onStatus_(frame + 1);
            emit statusTaken();
        }
        break;
    case kAck:
        EndCommandInFlight();
        if (routeInFlight)
            emit routeAnswered(routeByte & 0x0F, routeByte >> 4, true);
        break;
    case kNak:
        // A refused status request would leave the program without the unit's
        // routing (after a reconnect it is the only word of it): it stays in
        // flight and goes out again at the resend, as an unanswered one does.
        if (inFlight_ && lastFrame_[0] == kStatusRequest)
            return;
        // A refused route command is not sent again; but the panel already shows the
        // refused route, so ask the unit for what it really has. A refusal
        // with nothing in flight may be that of a route command whose answer
        // an earlier duplicate answer took (see the status frame above).
        EndCommandInFlight();
        if (routeInFlight || routeSentSinceStatusRequest_)
            AskForStatusBehindQueue();
        if (routeInFlight)
            emit routeAnswered(routeByte & 0x0F, routeByte >> 4, false);
        break;
    default:
        return;
    }
    SendNextQueued();
    EndDrainWhenDone();
}

long long UnitSession::ReceiverHandoffs() const { return receiver_ ? receiver_->HandoffCount() : 0; }
bool UnitSession::ReceiverHandoffWaiting() const { return receiver_ && receiver_->HandoffWaiting(); }

QString DescribeUndelivered(const std::vector<Frame3>& frames)
{
    // The last command for each output is what it was meant to end with.
    std::array<int, kChannels> last;
    last.fill(-1);
    std::vector<int> order; // outputs, first mention first
    int statusRequests = 0;
    for (const Frame3& frame : frames) {
        if (frame[0] == kStatusRequest) {
            ++statusRequests;
            continue;
        }
        if (frame[0] != kRouteCommand)
            continue;
        const int output = frame[1] & 0x0F;
        if (output >= kChannels)
            continue;
        if (last[static_cast<std::size_t>(output)] < 0)
            order.push_back(output);
        last[static_cast<std::size_t>(output)] = frame[1] >> 4;
    }
    QStringList parts;
    for (const int output : order) {
        const int input = last[static_cast<std::size_t>(output)];
        parts << (input < kChannels ? QStringLiteral("output %1 (input %2)").arg(output + 1).arg(input + 1)
                                    : QStringLiteral("output %1 (disconnect)").arg(output + 1));
    }
    if (statusRequests > 0)
        parts << QStringLiteral("a status request");
    return parts.join(QStringLiteral(", "));
}

void SendOutputRoute(UnitSession& link, std::uint8_t from, std::uint8_t input, std::uint8_t output)
{
    Frame3 frame{};
    if (from != NoInput && from != input && input != NoInput) {
        BuildRouteFrame(frame, NoInput, output);
        link.SendFrame(frame.data(), static_cast<std::uint8_t>(frame.size()));
    }
    BuildRouteFrame(frame, input, output);
    link.SendFrame(frame.data(), static_cast<std::uint8_t>(frame.size()));
}

} // namespace corvane
