#include "routing/routing_controller.h"

namespace corvane::routing {

RoutingController::RoutingController(UnitLink& unit, RoutingModel& model, QObject* parent)
    : QObject(parent)
    , unit_(unit)
    , model_(model)
    , record_(model)
    , salvo_(new SalvoRunner(*this, this))
{
    connect(&unit_, &UnitLink::statusReceived, this, &RoutingController::OnStatus);
    connect(&unit_, &UnitLink::routeAnswered, this, &RoutingController::routeAnswered);
    connect(&unit_, &UnitLink::stateChanged, this, &RoutingController::OnUnitState);
    OnUnitState();
}

RoutingController::~RoutingController() = default;

bool RoutingController::Route(int output, Source source, const Origin& origin)
{
    if (!IsPort(output) || (source != kNoSource && !IsPort(source)) || unit_.Draining())
        return false;
    const Source was = model_.CurrentRouting()[static_cast<std::size_t>(output)];
    {
        const RoutingModel::OriginScope scope(model_, origin);
        model_.SetRoute(output, source);
    }
    unit_.SendRoute(output, source, was);
    return true;
}

void RoutingController::RequestStatus() { unit_.RequestStatus(); }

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
    emit statusApplied();
}

void RoutingController::OnUnitState()
{
    const bool up = unit_.Up();
    if (!up) {
        // Gone: the routes it never got are not shown as made. Each output
        // goes back to what the unit last said it has, unless a command for
        // it went out unanswered (then either may be so, until it is back
        // and its routing is read again).
        Routing routing = model_.CurrentRouting();
        for (int o = 0; o < kPorts; ++o) {
            const KnownRoute known = unit_.Known(o);
            if (known.has && !known.mayHave)
                routing[static_cast<std::size_t>(o)] = *known.has;
        }
        model_.SetRouting(routing);
    }
    // Present once the unit's own routing is in the model: until then it
    // shows what the program last believed, and routes dropped while the
    // unit was away would reach the clients as if the unit had them.
    const bool present = up && unit_.RoutingTaken();
    model_.SetDevicePresent(present, present ? unit_.UnitId() : QString());
    emit unitChanged();
    salvo_->UnitChanged();
}

} // namespace corvane::routing
