#include "app/session_unit_link.h"

#include <QList>

#include <algorithm>
#include <optional>
#include <vector>

namespace corvane {

namespace {

std::uint8_t ToChannel(routing::Source source)
{
    return routing::IsPort(source) ? static_cast<std::uint8_t>(source) : NoInput;
}

std::optional<routing::Source> FromChannel(std::optional<std::uint8_t> channel)
{
    if (!channel)
        return std::nullopt;
    return routing::AsSource(*channel);
}

} // namespace

SessionUnitLink::SessionUnitLink(UnitSession& session, QObject* parent)
    : routing::UnitLink(parent)
    , session_(session)
{
    connect(&session_, &UnitSession::statusReceived, this, [this](const RouteTable& routes) {
        routing::Routing routing{};
        for (std::size_t o = 0; o < routing.size(); ++o)
            routing[o] = routing::AsSource(routes[o]);
        emit statusReceived(routing);
    });
    connect(&session_, &UnitSession::routeAnswered, this, &SessionUnitLink::OnFrameAnswered);
    connect(&session_, &UnitSession::stateChanged, this, [this](TLinkState state) {
        if (state != lsUp)
            frames_.clear(); // dropped with the unit
        emit stateChanged();
    });
    connect(&session_, &UnitSession::statusTaken, this, &routing::UnitLink::stateChanged);
}

bool SessionUnitLink::Up() const { return session_.State() == lsUp; }

bool SessionUnitLink::RoutingTaken() const { return session_.RoutingTaken(); }

bool SessionUnitLink::Draining() const { return session_.Draining(); }

QString SessionUnitLink::UnitId() const { return UnitIdOf(session_.Unit()); }

routing::KnownRoute SessionUnitLink::Known(int output) const
{
    const UnitRoute unit = session_.KnownRoute(output);
    return {FromChannel(unit.has), FromChannel(unit.mayHave)};
}

bool SessionUnitLink::SendRoute(int output, routing::Source source, routing::Source previous)
{
    if (!routing::IsPort(output)
        || !session_.sendRoute(static_cast<std::uint8_t>(output), ToChannel(source), ToChannel(previous)))
        return false;
    const auto byte
        = [output](routing::Source input) { return static_cast<std::uint8_t>(ToChannel(input) << 4 | output); };
    // As the session sends it: a disconnect first where another input feeds
    // the output.
    if (previous != routing::kNoSource && previous != source && source != routing::kNoSource)
        frames_.push_back({output, source, byte(routing::kNoSource), false});
    frames_.push_back({output, source, byte(source), true});
    FindDropped();
    return true;
}

// The session's queue drops a route frame that a later one for the same
// output makes pointless (then at most one waits per output). A route whose
// own frame went so is answered as superseded; one whose disconnect went
// waits for its own frame's answer.
void SessionUnitLink::FindDropped()
{
    std::deque<std::uint8_t> held;
    const bool routeInFlight = session_.CommandInFlight() && session_.LastFrame()[0] == kRouteCommand;
    if (routeInFlight)
        held.push_back(session_.LastFrame()[1]);
    for (const Frame3& frame : session_.QueuedCommands().Frames()) {
        if (frame[0] == kRouteCommand)
            held.push_back(frame[1]);
    }
    if (held.size() >= frames_.size())
        return;
    // The one in flight is the oldest and is never dropped; of those
    // queued, the newest for each output stay.
    std::vector<bool> kept(frames_.size(), false);
    std::size_t first = 0;
    if (routeInFlight && !held.empty() && frames_.front().routeByte == held.front()) {
        kept[0] = true;
        held.pop_front();
        first = 1;
    }
    for (std::size_t k = frames_.size(); !held.empty() && k > first; --k) {
        if (frames_[k - 1].routeByte == held.back()) {
            kept[k - 1] = true;
            held.pop_back();
        }
    }
    std::deque<SentFrame> left;
    QList<SentFrame> superseded;
    for (std::size_t i = 0; i < frames_.size(); ++i) {
        if (kept[i])
            left.push_back(frames_[i]);
        else if (frames_[i].own)
            superseded << frames_[i];
    }
    frames_ = std::move(left);
    for (const SentFrame& frame : std::as_const(superseded))
        emit routeAnswered(frame.output, frame.source, routing::RouteAnswer::Superseded);
}

// One frame's answer (frames are answered in the order they went): the
// disconnect before a route is not the route's answer; the route's own is.
void SessionUnitLink::OnFrameAnswered(int output, int input, bool accepted)
{
    const auto byte = static_cast<std::uint8_t>(input << 4 | output);
    const auto it = std::find_if(
        frames_.begin(), frames_.end(), [byte](const SentFrame& frame) { return frame.routeByte == byte; });
    if (it == frames_.end())
        return;
    const SentFrame frame = *it;
    frames_.erase(it);
    if (frame.own)
        emit routeAnswered(
            frame.output, frame.source, accepted ? routing::RouteAnswer::Accepted : routing::RouteAnswer::Refused);
}

void SessionUnitLink::RequestStatus() { session_.requestStatus(); }

QString SessionUnitLink::UnitIdOf(const DeviceInfo& unit)
{
    if (!unit.serialNumber.empty())
        return QString::fromStdString(unit.serialNumber);
    const std::string& where = unit.port.empty() ? unit.busPath : unit.port;
    return QStringLiteral("at-") + QString::fromStdString(where);
}

} // namespace corvane
