#pragma once

// Where the panel, the unit and the remote-control clients meet: carries the
// clients' route requests to the unit the way a click would, and, headless,
// the unit's status frames into the routing model.
//
// - The model's routing is what the program believes the unit has: with a
//   window, the panel writes it (its edits and the status frames it takes
//   in); headless, this object writes the unit's status frames there.
// - A client's route goes to the panel as a click on that output would, even
//   during an edit on the panel: the panel shows it at once, the frames go
//   through the link's one queue, and the routing that results is what every
//   client sees. A route the unit refuses brings its status, which puts the
//   panel (once its edit ends) and the clients back to the unit's routing.
// - The model's unit is present while the link is up and the unit's routing
//   has been taken in since it was (last) opened, so that nobody is shown a
//   routing it does not have; its id is the unit's serial number (or,
//   without one, where it is plugged in). When the unit goes away, the
//   routes it never got leave the model (each output back to what the unit
//   last said it has, where that is certain).
// - Port names go from the model to the panel's tooltips, and from the
//   panel's names dialog to the model (which keeps and publishes them).

#include "link/frames.h"
#include "link/unit_session.h"

#include <QObject>

namespace corvane {

class TMainForm;
namespace remote {
class RoutingModel;
}

class RoutingWiring : public QObject {
    Q_OBJECT
public:
    // `form` null: headless. All three must outlive this object.
    RoutingWiring(UnitSession& link, remote::RoutingModel& model, TMainForm* form, QObject* parent = nullptr);
    ~RoutingWiring() override;

    // The unit's id for its port names.
    static QString UnitId(const DeviceInfo& unit);

private:
    void OnRouteRequest(int output, int input);
    void OnLinkState(TLinkState state);
    void ShowPortNames();

    UnitSession& link_;
    remote::RoutingModel& model_;
    TMainForm* form_;
};

} // namespace corvane
