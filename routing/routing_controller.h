#pragma once

// The one way routing changes: every front end (the panel, the grid, headless
// mode, the protocol servers) routes, recalls and reads the unit's routing
// through this object, whether or not there is a window.
//
// - The unit's status goes into the model, unless a front end holds it back
//   (the panel during an edit: its own table stands until the edit ends);
//   one held back is announced (statusPassedOver), so that the one holding
//   it can ask again once it lets go.
// - A route shows in the model at once and goes to the unit: a disconnect
//   first where the output had a source, then the route, once. The model's
//   routing is what the program believes the unit has; a route the unit
//   refuses brings its status (the link asks for it), which puts everyone
//   back to the unit's routing.
// - Nothing new is taken while the link drains at exit.
// - The model's unit is present while the unit is up and its routing has
//   been read since it was (last) opened, so that nobody is shown a routing
//   it does not have; its id is the unit's. When the unit goes away, routes
//   it never got leave the model (each output back to what the unit last
//   said it has, where that is certain).
// - Every change is recorded with its origin from the start (Record()), the
//   routing first read after the unit comes up as one entry; one
//   salvo runner recalls presets for every front end (Salvo()).
//
// Lives in the main thread; `unit` and `model` must outlive it.

#include "routing/change_record.h"
#include "routing/route.h"
#include "routing/routing_model.h"
#include "routing/salvo_runner.h"
#include "routing/unit_link.h"

#include <QObject>
#include <QString>

namespace corvane::routing {

class RoutingController : public QObject {
    Q_OBJECT
public:
    RoutingController(UnitLink& unit, RoutingModel& model, QObject* parent = nullptr);
    ~RoutingController() override;

    RoutingModel& Model() { return model_; }
    const RoutingModel& Model() const { return model_; }
    ChangeRecord& Record() { return record_; }
    SalvoRunner& Salvo() { return *salvo_; }

    bool UnitUp() const { return unit_.Up(); }
    bool Draining() const { return unit_.Draining(); }
    KnownRoute Known(int output) const { return unit_.Known(output); }

    // Routes `output` from `source` (kNoSource disconnects) for `origin`.
    // False, and nothing changes, when a number is out of range or the
    // program is ending.
    bool Route(int output, Source source, const Origin& origin);
    // Asks the unit for its routing.
    void RequestStatus();
    // While held, the unit's status is passed over instead of applied.
    void HoldStatus(bool hold) { held_ = hold; }
    bool StatusHeld() const { return held_; }

signals:
    // The unit's status was taken into the model.
    void statusApplied();
    // The unit's status came while held, and was not applied.
    void statusPassedOver();
    // The unit accepted or refused routing `output` from `source`.
    void routeAnswered(int output, corvane::routing::Source source, bool accepted);
    // The unit came or went (UnitUp()).
    void unitChanged();

private:
    void OnStatus(const Routing& routing);
    void OnUnitState();

    UnitLink& unit_;
    RoutingModel& model_;
    ChangeRecord record_;
    SalvoRunner* salvo_;
    bool held_ = false;
};

} // namespace corvane::routing
