#include "app/routing_wiring.h"

#include "panel/main_form.h"
#include "remote/routing_model.h"

#include <QMap>

#include <algorithm>

namespace corvane {

namespace {

std::uint8_t ToChannel(int input)
{
    return input >= 0 && input < kChannels ? static_cast<std::uint8_t>(input) : NoInput;
}

} // namespace

RoutingWiring::RoutingWiring(UnitSession& link, remote::RoutingModel& model, TMainForm* form, QObject* parent)
    : QObject(parent)
    , link_(link)
    , model_(model)
    , form_(form)
{
    model_.SetRouteRequestHandler([this](int output, int input) { OnRouteRequest(output, input); });
    connect(&link_, &UnitSession::stateChanged, this, &RoutingWiring::OnLinkState);
    connect(&link_, &UnitSession::statusTaken, this, [this] { OnLinkState(link_.State()); });
    if (form_) {
        form_->SetPortNameCheck(&remote::RoutingModel::IsValidLabel);
        connect(form_, &TMainForm::portNamesEdited, this, [this](const PortNames& names) {
            QMap<int, QString> inputs, outputs;
            for (int k = 0; k < kChannels; ++k) {
                inputs.insert(k, names[k]);
                outputs.insert(k, names[8 + k]);
            }
            model_.SetLabels(remote::PortKind::Input, inputs);
            model_.SetLabels(remote::PortKind::Output, outputs);
        });
        connect(&model_, &remote::RoutingModel::labelsChanged, this, &RoutingWiring::ShowPortNames);
        ShowPortNames();
    } else {
        connect(&link_, &UnitSession::statusReceived, this, [this](const RouteTable& routes) {
            remote::RoutingModel::Routing routing{};
            std::copy(routes.begin(), routes.end(), routing.begin()); // NoInput reads as free
            model_.SetRouting(routing);
        });
    }
    OnLinkState(link_.State());
}

RoutingWiring::~RoutingWiring() { model_.SetRouteRequestHandler(nullptr); }

QString RoutingWiring::UnitId(const DeviceInfo& unit)
{
    if (!unit.serialNumber.empty())
        return QString::fromStdString(unit.serialNumber);
    const std::string& where = unit.port.empty() ? unit.busPath : unit.port;
    return QStringLiteral("at-") + QString::fromStdString(where);
}

void RoutingWiring::OnLinkState(TLinkState state)
{
    // Present once the unit's own routing is in the model: until then it
    // shows what the program last believed, and routes dropped while the
    // unit was away would reach the clients as if the unit had them.
    const bool present = state == lsUp && link_.RoutingTaken();
    if (state != lsUp) {
        // Gone: the routes it never got are not shown as made. Each output
        // goes back to what the unit last said it has, unless a command
        // for it went out unanswered (then either may be so, until it is
        // back and its routing is read again).
        remote::RoutingModel::Routing routing = model_.CurrentRouting();
        for (int o = 0; o < kChannels; ++o) {
            const UnitRoute unit = link_.KnownRoute(o);
            if (unit.has && !unit.mayHave)
                routing[static_cast<std::size_t>(o)] = *unit.has; // NoInput reads as free
        }
        model_.SetRouting(routing);
    }
    model_.SetDevicePresent(present, present ? UnitId(link_.Unit()) : QString());
}

void RoutingWiring::OnRouteRequest(int output, int input)
{
    // Ending: the link takes nothing new, so nothing is shown as routed.
    if (output < 0 || output >= kChannels || link_.Draining())
        return;
    const auto o = static_cast<std::uint8_t>(output);
    const std::uint8_t i = ToChannel(input);
    if (form_) {
        form_->RouteOutput(o, i);
        return;
    }
    // Headless: the same frames a click would send.
    const std::uint8_t was = ToChannel(model_.CurrentRouting()[o]);
    model_.SetRoute(output, input);
    link_.sendRoute(o, i, was);
}

void RoutingWiring::ShowPortNames()
{
    PortNames names;
    for (int k = 0; k < kChannels; ++k) {
        names[k] = model_.Label(remote::PortKind::Input, k);
        names[8 + k] = model_.Label(remote::PortKind::Output, k);
    }
    form_->SetPortNames(names);
}

} // namespace corvane
