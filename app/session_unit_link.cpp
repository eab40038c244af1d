#include "app/session_unit_link.h"

#include <optional>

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
    connect(&session_, &UnitSession::routeAnswered, this, [this](int output, int input, bool accepted) {
        emit routeAnswered(output, routing::AsSource(input), accepted);
    });
    connect(&session_, &UnitSession::stateChanged, this, &routing::UnitLink::stateChanged);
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

void SessionUnitLink::SendRoute(int output, routing::Source source, routing::Source previous)
{
    if (routing::IsPort(output))
        session_.sendRoute(static_cast<std::uint8_t>(output), ToChannel(source), ToChannel(previous));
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
