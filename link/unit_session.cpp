#include "link/unit_session.h"

#include "link/link_trace.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace corvane {

namespace {

bool IsAnswer(std::uint8_t kind) { return kind == kAck || kind == kNak; }

Frame3 RouteFrame(int input, int output)
{
    Frame3 frame{};
    BuildRouteFrame(frame, static_cast<std::uint8_t>(input), static_cast<std::uint8_t>(output));
    return frame;
}

Frame3 StatusRequestFrame()
{
    Frame3 frame{};
    BuildStatusRequestFrame(frame);
    return frame;
}

// A route byte's input as the unit keeps it: 0..7, or NoInput.
std::uint8_t SourceOf(std::uint8_t input) { return input < kChannels ? input : NoInput; }

QString SourceName(std::uint8_t input)
{
    return input < kChannels ? QStringLiteral("input %1").arg(input + 1) : QStringLiteral("no source");
}

// The unit asked for, in the user's language: "the first FTDI chip".
std::string ChoiceText(const DeviceChoice& choice)
{
    switch (choice.by) {
    case DeviceChoice::By::First:
        return QCoreApplication::translate("UnitSession", "the first FTDI chip").toStdString();
    case DeviceChoice::By::Index:
        return QCoreApplication::translate("UnitSession", "FTDI chip %1").arg(choice.index).toStdString();
    case DeviceChoice::By::Serial:
        return FillText(QCoreApplication::translate("UnitSession", "serial number %1"), {choice.serial});
    case DeviceChoice::By::Port:
        return FillText(QCoreApplication::translate("UnitSession", "port %1"), {choice.port});
    }
    return {};
}

} // namespace

UnitSession::UnitSession(UnitFinder& finder, DeviceChoice choice, SessionTimings timings, QObject* parent)
    : QObject(parent)
    , finder_(finder)
    , choice_(std::move(choice))
    , timings_(timings)
    , retryTimer_(new QTimer(this))
    , searchTimer_(new QTimer(this))
    , partialTimer_(new QTimer(this))
{
    for (QTimer* timer : {retryTimer_, searchTimer_})
        timer->setTimerType(Qt::PreciseTimer);
    retryTimer_->setInterval(timings_.resendMs);
    connect(retryTimer_, &QTimer::timeout, this, [this] { RetryTimerTick(); });
    searchTimer_->setInterval(timings_.searchMs);
    connect(searchTimer_, &QTimer::timeout, this, [this] { SearchNow(); });
    partialTimer_->setSingleShot(true);
    partialTimer_->setTimerType(Qt::PreciseTimer);
    connect(partialTimer_, &QTimer::timeout, this, [this] { ExpirePartial(); });
}

UnitSession::~UnitSession() { Shutdown(); }

// --- Opening and closing ---------------------------------------------------

bool UnitSession::Open()
{
    if (state_ == lsUp && transport_)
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
    const auto chosen = ChooseDevice(finder_.list(), choice_);
    if (!chosen) {
        openFailure_ = FillText(QCoreApplication::translate("UnitSession", "not found: %1"), {ChoiceText(choice_)});
        if (!Searching()) // while searching, "searching for ..." has said so
            TraceNotFound(choice_.Describe());
        return false;
    }
    std::unique_ptr<Transport> transport = finder_.transportFor(*chosen);
    if (!transport || !transport->open()) {
        const std::string why = transport ? transport->errorString().toStdString() : std::string();
        // Why, for the trace: no unit, no permission, another program holding it.
        if (!why.empty())
            TraceDeviceError(why);
        openFailure_ = DescribeUnit(*chosen).toStdString() + (why.empty() ? std::string() : ": " + why);
        TraceOpenFailed(*chosen);
        return false;
    }
    openFailure_.clear();
    unit_ = *chosen;
    parser_.Clear();
    ForgetUnitRouting(); // it may have been changed, or restarted, meanwhile
    transport_ = std::move(transport);
    Transport* t = transport_.get();
    connect(t, &Transport::bytesReceived, this, [this](const QByteArray& bytes) {
        ++inTransportSignal_;
        Receive(bytes);
        --inTransportSignal_;
    });
    connect(t, &Transport::failed, this, [this] { OnTransportFailed(); });
    TraceOpened(unit_);
    return true;
}

// A transport is never destroyed inside one of its own signals: there it is
// closed and left to the event loop to delete.
void UnitSession::ReleaseTransport()
{
    if (!transport_)
        return;
    std::unique_ptr<Transport> transport = std::move(transport_);
    transport->disconnect(this);
    transport->close();
    if (inTransportSignal_ > 0)
        transport.release()->deleteLater();
}

void UnitSession::Close()
{
    ReleaseTransport();
    awaitingAnswer_ = false;
    StopRetryTimer();
    routeSentSinceStatusRequest_ = false; // a new connection starts afresh
    parser_.Clear();
    partialTimer_->stop();
}

void UnitSession::ForgetUnitRouting()
{
    unitRouting_.fill(UnitRoute{});
    routingTaken_ = false;
}

UnitRoute UnitSession::KnownRoute(int output) const
{
    if (output < 0 || output >= kChannels)
        return {};
    return unitRouting_[static_cast<std::size_t>(output)];
}

std::vector<Frame3> UnitSession::CommandsLeft() const
{
    std::vector<Frame3> left;
    if (inFlight_)
        left.push_back(lastFrame_);
    left.insert(left.end(), pending_.Frames().begin(), pending_.Frames().end());
    return left;
}

std::vector<UndeliveredRoute> UnitSession::Undelivered(const std::vector<Frame3>& frames) const
{
    // The last command for each output is what it was meant to end with.
    std::array<std::optional<std::uint8_t>, kChannels> meant;
    for (const Frame3& frame : frames) {
        const int output = frame[1] & 0x0F;
        if (frame[0] == kRouteCommand && output < kChannels)
            meant[static_cast<std::size_t>(output)] = SourceOf(static_cast<std::uint8_t>(frame[1] >> 4));
    }
    std::vector<UndeliveredRoute> routes;
    for (int output = 0; output < kChannels; ++output) {
        const auto& wanted = meant[static_cast<std::size_t>(output)];
        if (!wanted)
            continue;
        const UnitRoute& unit = unitRouting_[static_cast<std::size_t>(output)];
        // Delivered when whatever the unit may have is what was meant.
        if (unit.has == wanted && (!unit.mayHave || unit.mayHave == wanted))
            continue;
        routes.push_back(UndeliveredRoute{output, *wanted, unit});
    }
    return routes;
}

DrainResult UnitSession::Drain(std::chrono::milliseconds budget)
{
    closing_ = true;
    refusedWhileClosing_.clear();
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
    DrainResult result;
    result.unanswered = std::move(droppedWhileClosing_);
    droppedWhileClosing_.clear();
    const std::vector<Frame3> left = CommandsLeft();
    result.unanswered.insert(result.unanswered.end(), left.begin(), left.end());
    // A route refused meanwhile was meant too, unless a later command for
    // its output says otherwise (the refused ones went out first).
    std::vector<Frame3> meant = std::move(refusedWhileClosing_);
    refusedWhileClosing_.clear();
    meant.insert(meant.end(), result.unanswered.begin(), result.unanswered.end());
    result.routes = Undelivered(meant);
    if (!result.routes.empty())
        qCDebug(lcLink).noquote() << TraceClock() << "not delivered at exit:" << DescribeUndelivered(result.routes);
    return result;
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
    refusedWhileClosing_.clear();
    StopSearching();
    reopenPending_ = false;
    TraceClose(transport_ != nullptr, "(shutdown)");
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
        WriteCommand(lastFrame_);
    }
    Submit(StatusRequestFrame());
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

// The transport failed (from its own signal): nothing is closed here. The
// reopen runs from the event loop, once the signal has returned.
void UnitSession::OnTransportFailed()
{
    ++inTransportSignal_;
    LoseUnit();
    --inTransportSignal_;
}

void UnitSession::LoseUnit()
{
    if (reopenPending_)
        return;
    reopenPending_ = true;
    TraceLost();
    QMetaObject::invokeMethod(
        this, [this] { ReopenAfterIoError(); }, Qt::QueuedConnection);
}

void UnitSession::ReopenAfterIoError()
{
    if (!reopenPending_)
        return; // shut down meanwhile
    reopenPending_ = false;
    TraceClose(transport_ != nullptr, "(reopen)");
    Close();
    if (OpenDevice()) {
        WriteAfterOpen(true);
        return;
    }
    // Gone for now: what was waiting is not kept for a unit that comes back.
    if (!closing_) {
        if (const auto dropped = Undelivered(CommandsLeft()); !dropped.empty())
            qCDebug(lcLink).noquote() << TraceClock()
                                      << "not delivered, the unit went away:" << DescribeUndelivered(dropped);
    }
    DropCommands();
    SetState(lsLost);
    StartSearching();
}

bool UnitSession::Searching() const { return searchTimer_->isActive(); }

void UnitSession::StartSearching()
{
    if (Searching())
        return;
    TraceSearching(choice_.Describe(), timings_.searchMs);
    searchTimer_->start();
    // The finder's news comes on the GUI thread, once the system has made
    // the new units ready to open.
    if (!hotplug_)
        hotplug_ = connect(&finder_, &UnitFinder::unitsChanged, this, [this] { OnHotplug(); });
    finder_.watch(true);
}

void UnitSession::StopSearching()
{
    searchTimer_->stop();
    if (hotplug_) {
        disconnect(hotplug_);
        finder_.watch(false);
    }
    hotplug_ = {};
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
    if (Searching())
        SearchNow();
}

// --- Sending ------------------------------------------------------------------

bool UnitSession::WriteToDevice(const Frame3& frame)
{
    const bool written = transport_->write(QByteArray(reinterpret_cast<const char*>(frame.data()), frame.size()));
    TraceWrite(frame.data(), frame.size(), written);
    return written;
}

// Hands a command to the transport as the one in flight and arms the resend.
void UnitSession::WriteCommand(const Frame3& frame)
{
    lastFrame_ = frame;
    inFlight_ = true;
    if (frame[0] == kRouteCommand)
        routeSentSinceStatusRequest_ = true;
    else if (frame[0] == kStatusRequest)
        routeSentSinceStatusRequest_ = false;
    const bool written = WriteToDevice(frame);
    // Gone out: the unit may apply it, whether or not its answer comes.
    if (written && frame[0] == kRouteCommand && (frame[1] & 0x0F) < kChannels)
        unitRouting_[static_cast<std::size_t>(frame[1] & 0x0F)].mayHave
            = SourceOf(static_cast<std::uint8_t>(frame[1] >> 4));
    StartRetryTimer();
}

bool UnitSession::sendRoute(int output, int source, int previous)
{
    if (output < 0 || output >= kChannels || source < 0 || source > NoInput || previous < 0 || previous > NoInput)
        return false;
    if (closing_)
        return false;
    // The unit does not move an output from one input to another in one
    // step: it is disconnected first.
    if (previous != NoInput && previous != source && source != NoInput) {
        if (!Submit(RouteFrame(NoInput, output)))
            return false;
    }
    return Submit(RouteFrame(source, output));
}

bool UnitSession::requestStatus() { return !closing_ && Submit(StatusRequestFrame()); }

bool UnitSession::Submit(const Frame3& frame)
{
    if (state_ != lsUp || !transport_ || reopenPending_)
        return false;
    if (IsAnswer(frame[0])) {
        WriteToDevice(frame);
        return true;
    }
    if (inFlight_)
        pending_.Push(frame);
    else
        WriteCommand(frame);
    return true;
}

void UnitSession::RetryTimerTick()
{
    StopRetryTimer();
    if (inFlight_ && state_ == lsUp && transport_ && !reopenPending_) {
        TraceResend(lastFrame_.data(), lastFrame_.size());
        WriteCommand(lastFrame_);
    }
}

void UnitSession::StartRetryTimer()
{
    if (!retryTimer_->isActive()) // a running period goes on
        retryTimer_->start();
}
void UnitSession::StopRetryTimer() { retryTimer_->stop(); }
bool UnitSession::RetryTimerRunning() const { return retryTimer_->isActive(); }

// Queues a status request behind everything waiting, unless one is already last.
void UnitSession::AskForStatusBehindQueue()
{
    if (pending_.Empty() || pending_.Frames().back()[0] != kStatusRequest)
        pending_.Push(StatusRequestFrame());
}

void UnitSession::SendNextQueued()
{
    if (inFlight_ || state_ != lsUp || !transport_ || reopenPending_)
        return;
    if (auto next = pending_.Pop())
        WriteCommand(*next);
}

// The command in flight has been answered: stop resending it, send the next.
void UnitSession::EndCommandInFlight()
{
    StopRetryTimer();
    inFlight_ = false;
}

void UnitSession::SendAck()
{
    Frame3 ack{};
    BuildAckFrame(ack);
    Submit(ack);
}

// --- Receiving ------------------------------------------------------------------

void UnitSession::Receive(const QByteArray& bytes)
{
    if (!transport_ || reopenPending_ || bytes.isEmpty())
        return;
    const auto replies = parser_.Feed(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
        static_cast<std::size_t>(bytes.size()), ReplyParser::Clock::now());
    for (const Reply& reply : replies) {
        HandleFrame(reply.bytes.data(), reply.length);
        if (!transport_ || reopenPending_)
            return;
    }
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
        // What the unit has now, whether or not it is shown: its answers
        // come in order, so it includes every route answered before it.
        for (std::size_t o = 0; o < unitRouting_.size(); ++o)
            unitRouting_[o].has = SourceOf(frame[1 + o]);
        // The unit may have sent this before it had a route command still in
        // flight or waiting; shown now, it would be undone by those commands
        // and the panel would be left with a routing the unit no longer has.
        // Ask again behind them instead. The same holds when nothing is in
        // flight but a route command went out after our last status request:
        // a unit slower than the resend answers a command twice, the second
        // answer ends the next command early, and a status frame taken before
        // that command reached the unit then arrives with nothing in flight.
        // Only a status asked for after the last route command is shown (a
        // route command in flight always went out after it).
        if (routeSentSinceStatusRequest_ || pending_.HasRouteCommand())
            AskForStatusBehindQueue();
        else {
            RouteTable routes{};
            std::copy_n(frame + 1, routes.size(), routes.begin());
            routingTaken_ = true;
            emit statusReceived(routes);
            emit statusTaken();
        }
        break;
    case kAck:
        EndCommandInFlight();
        if (routeInFlight && (routeByte & 0x0F) < kChannels)
            unitRouting_[static_cast<std::size_t>(routeByte & 0x0F)]
                = UnitRoute{SourceOf(static_cast<std::uint8_t>(routeByte >> 4)), {}};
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
        if (routeSentSinceStatusRequest_)
            AskForStatusBehindQueue();
        if (routeInFlight && (routeByte & 0x0F) < kChannels) {
            unitRouting_[static_cast<std::size_t>(routeByte & 0x0F)].mayHave.reset(); // not applied
            if (closing_)
                refusedWhileClosing_.push_back(lastFrame_);
        }
        if (routeInFlight)
            emit routeAnswered(routeByte & 0x0F, routeByte >> 4, false);
        break;
    default:
        return;
    }
    SendNextQueued();
    EndDrainWhenDone();
}

QString DescribeUndelivered(const std::vector<UndeliveredRoute>& routes)
{
    QStringList parts;
    for (const UndeliveredRoute& route : routes) {
        const UnitRoute& unit = route.unit;
        QString has;
        if (!unit.has)
            has = QStringLiteral("the unit's source is not known");
        else if (!unit.mayHave || *unit.mayHave == *unit.has)
            has = QStringLiteral("the unit has %1").arg(SourceName(*unit.has));
        else if (*unit.mayHave == route.meant)
            has = QStringLiteral("the unit may have %1").arg(SourceName(*unit.has));
        else if (*unit.has == route.meant)
            has = QStringLiteral("the unit may have %1").arg(SourceName(*unit.mayHave));
        else
            has = QStringLiteral("the unit may have %1 or %2").arg(SourceName(*unit.has), SourceName(*unit.mayHave));
        parts << QStringLiteral("output %1: meant %2, %3").arg(route.output + 1).arg(SourceName(route.meant), has);
    }
    return parts.join(QStringLiteral("; "));
}

} // namespace corvane
