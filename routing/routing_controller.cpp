/*
 * Puts each route through the checks, the link and the model in that order, and later pairs the
 * link's answer with the route it belongs to. sent_ joins the two halves: Route adds to it,
 * OnAnswer takes from it, and OnUnitState empties it when the unit goes. Once constructed,
 * confirmed_ changes only through Confirm, so it can lag behind the model. Lock changes are worked
 * out on a copy, swapped in whole and then announced by ShowLocks.
 */
#include "routing/routing_controller.h"

#include <algorithm>

namespace corvane::routing {

RoutingController::RoutingController(UnitLink& unit, RoutingModel& model, QObject* parent)
    : QObject(parent)
    , unit_(unit)
    , model_(model)
    , record_(model)
    , salvo_(new SalvoRunner(*this, this))
{
    qRegisterMetaType<RouteRequest>();
    qRegisterMetaType<RouteAnswer>();
    confirmed_.fill(kNoSource);
    connect(&unit_, &UnitLink::statusReceived, this, &RoutingController::OnStatus);
    connect(&unit_, &UnitLink::routeAnswered, this, &RoutingController::OnAnswer);
    connect(&unit_, &UnitLink::stateChanged, this, &RoutingController::OnUnitState);
    // The unit may be up already, with no stateChanged left to say so, so its state is taken once
    // here.
    OnUnitState();
}

RoutingController::~RoutingController() = default;

bool RoutingController::Route(int output, Source source, const Origin& origin, Refusal* why)
{
    const auto refuse = [why](Refusal reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!IsPort(output) || (source != kNoSource && !IsPort(source)))
        return refuse(Refusal::OutOfRange);
    if (unit_.Draining())
        return refuse(Refusal::Ending);
    if (!unit_.Up())
        return refuse(Refusal::NoUnit);
    if (LockedAgainst(output, origin))
        return refuse(Refusal::Locked);
    const Source was = model_.CurrentRouting()[static_cast<std::size_t>(output)];
    if (!unit_.SendRoute(output, source, was))
        return refuse(Refusal::NoUnit);
    if (why)
        *why = Refusal::None;
    // Listed before the model changes, so that a slot on routingChanged that calls Awaited finds
    // this route. The old source was read earlier still, because SetRoute overwrites it.
    sent_.append({output, source, was, origin});
    // SetRoute emits before it returns, so directly connected slots read this origin from the
    // model; the scope puts the former one back on return.
    const RoutingModel::OriginScope scope(model_, origin);
    model_.SetRoute(output, source);
    return true;
}

void RoutingController::RequestStatus() { unit_.RequestStatus(); }

Source RoutingController::Confirmed(int output) const
{
    return IsPort(output) ? confirmed_[static_cast<std::size_t>(output)] : kNoSource;
}

std::optional<RouteRequest> RoutingController::Awaited(int output, const Origin* origin) const
{
    // New routes go at the end, so the search runs backwards: with output 2 sent from 1 and then
    // from 5, the one from 5 is returned.
    for (auto it = sent_.crbegin(); it != sent_.crend(); ++it) {
        if (it->output == output && (!origin || it->origin == *origin))
            return *it;
    }
    return std::nullopt;
}

// The unit's answer to the oldest route sent to `output`: the link answers
// each in the order they went out.
void RoutingController::OnAnswer(int output, Source source, RouteAnswer answer)
{
    // The source must match as well: with output 3 waiting from 1, from 4 and from 1 again, an
    // answer for 4 takes the middle entry and leaves the others.
    const auto it = std::find_if(
        sent_.begin(), sent_.end(), [&](const RouteRequest& r) { return r.output == output && r.source == source; });
    if (it == sent_.end())
        return; // not ours: sent before the unit was last lost
    // Copied and erased before any signal goes out: a slot may call Route, which appends to sent_,
    // and Awaited must no longer return an answered route.
    const RouteRequest request = *it;
    sent_.erase(it);
    if (answer == RouteAnswer::Accepted)
        Confirm({{output, source}});
    emit routeAnswered(request, answer);
}

void RoutingController::Confirm(const QList<std::pair<int, Source>>& routes)
{
    QList<int> changed;
    for (const auto& [output, source] : routes) {
        Source& confirmed = confirmed_[static_cast<std::size_t>(output)];
        if (confirmed != source) {
            confirmed = source;
            changed << output;
        }
    }
    if (!changed.isEmpty())
        emit confirmedChanged(changed);
}

void RoutingController::OnStatus(const Routing& routing)
{
    if (held_) {
        emit statusPassedOver();
        return;
    }
    if (!model_.DevicePresent()) {
        // The first routing read since the unit came up: one entry.
        const ChangeRecord::Together read(record_, tr("Routing read from the unit"));
        model_.SetRouting(routing);
    } else
        model_.SetRouting(routing);
    // Read back from the model rather than from the argument, because SetRouting turns values
    // outside 0..7 into kNoSource and confirmed_ must hold the same.
    QList<std::pair<int, Source>> routes;
    for (int o = 0; o < kPorts; ++o)
        routes.append({o, model_.CurrentRouting()[static_cast<std::size_t>(o)]});
    Confirm(routes);
    emit statusApplied();
}

void RoutingController::OnUnitState()
{
    const bool up = unit_.Up();
    QList<RouteRequest> lost;
    if (!up) {
        lost = std::exchange(sent_, {});
        // Gone: the routes it never got are not shown as made. Each output
        // goes back to what the unit last said it has, unless a command for
        // it went out unanswered (then either may be so, until it is back
        // and its routing is read again).
        Routing routing = model_.CurrentRouting();
        for (int o = 0; o < kPorts; ++o) {
            // If the model shows input 5 on an output, has is 1 and mayHave is not set, the output
            // goes back to 1; with mayHave set, the 5 stays. A has of kNoSource also counts as
            // known.
            const KnownRoute known = unit_.Known(o);
            if (known.has && !known.mayHave)
                routing[static_cast<std::size_t>(o)] = *known.has;
        }
        model_.SetRouting(routing);
        // This can run again while the unit is away; sent_ may then be empty, and the list kept by
        // the earlier run must survive.
        if (!lost.isEmpty())
            lost_ = lost;
    } else
        lost_.clear();
    // Present once the unit's own routing is in the model: until then it
    // shows what the program last believed, and routes dropped while the
    // unit was away would reach the clients as if the unit had them.
    const bool present = up && unit_.RoutingTaken();
    model_.SetDevicePresent(present, present ? unit_.UnitId() : QString());
    emit unitChanged();
    // After everyone has heard the unit went: what it took with it.
    for (const RouteRequest& request : std::as_const(lost))
        emit routeAnswered(request, RouteAnswer::Lost);
}

bool RoutingController::SetNames(PortKind kind, const QMap<int, QString>& names)
{
    return model_.SetLabels(kind, names);
}

bool RoutingController::SetName(PortKind kind, int index, const QString& name)
{
    return model_.SetLabel(kind, index, name);
}

LockState RoutingController::LockOf(int output, const ClientRef& viewer) const
{
    if (!IsPort(output))
        return LockState::Free;
    const ClientRef& owner = locks_[static_cast<std::size_t>(output)];
    if (owner.Nobody())
        return LockState::Free;
    return owner == viewer ? LockState::Yours : LockState::Others;
}

bool RoutingController::LockedAgainst(int output, const Origin& origin) const
{
    return origin.Kind() != OriginKind::Panel && LockOf(output, origin.ClientId()) == LockState::Others;
}

QList<int> RoutingController::LocksChangedFor(const LockOwners& before, const LockOwners& now, const ClientRef& viewer)
{
    // Views are compared, not owners: when an output passes from one client to another, a third
    // sees Others both times and is not told, while the former owner sees Yours become Others.
    const auto view = [&](const ClientRef& owner) {
        return owner.Nobody() ? LockState::Free : owner == viewer ? LockState::Yours : LockState::Others;
    };
    QList<int> changed;
    for (int o = 0; o < kPorts; ++o) {
        const auto at = static_cast<std::size_t>(o);
        if (view(before[at]) != view(now[at]))
            changed << o;
    }
    return changed;
}

std::optional<RoutingController::LockOwners> RoutingController::LocksAfter(
    const ClientRef& client, const QList<std::pair<int, LockChange>>& changes) const
{
    if (client.Nobody())
        return std::nullopt;
    // Each change sees the ones before it, and a refusal drops the whole copy. On an output
    // another client holds, Lock alone is refused, but Force followed by Lock succeeds: Force only
    // frees the output, and Lock then takes it.
    LockOwners next = locks_;
    for (const auto& [output, change] : changes) {
        if (!IsPort(output))
            return std::nullopt;
        ClientRef& owner = next[static_cast<std::size_t>(output)];
        const bool other = !owner.Nobody() && owner != client;
        if (other && change != LockChange::Force)
            return std::nullopt;
        owner = change == LockChange::Lock ? client : ClientRef{};
    }
    return next;
}

bool RoutingController::SetLocks(const ClientRef& client, const QList<std::pair<int, LockChange>>& changes)
{
    const std::optional<LockOwners> next = LocksAfter(client, changes);
    if (!next)
        return false;
    const LockOwners before = std::exchange(locks_, *next);
    ShowLocks(before);
    return true;
}

void RoutingController::ReleaseLocks(const ClientRef& client)
{
    if (client.Nobody())
        return;
    LockOwners next = locks_;
    for (ClientRef& owner : next) {
        if (owner == client)
            owner = {};
    }
    const LockOwners before = std::exchange(locks_, next);
    ShowLocks(before);
}

void RoutingController::ShowLocks(const LockOwners& before)
{
    if (before == locks_)
        return;
    RoutingModel::Locked locked{};
    for (int o = 0; o < kPorts; ++o)
        locked[static_cast<std::size_t>(o)] = !locks_[static_cast<std::size_t>(o)].Nobody();
    // The model learns only held or free. When an output passes straight from one client to
    // another, its flags stay equal and it emits nothing, but locksChanged below still reports the
    // new owner.
    model_.SetLockedOutputs(locked);
    emit locksChanged(before);
}

} // namespace corvane::routing
