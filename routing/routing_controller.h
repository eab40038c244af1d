#pragma once

// The one way routing changes: every front end (the panel, the grid, headless
// mode, the protocol servers) routes, recalls and reads the unit's routing
// through this object, whether or not there is a window.
//
// Per output it knows three things:
// - what the program believes the unit has: the model's routing (a route
//   shows there at once, and the unit's status puts it right);
// - what the unit last confirmed: its status, or a route it accepted
//   (Confirmed());
// - what was sent and awaits the unit's answer, and for whom (Awaited()).
//
// Route() refuses (false, nothing changes, no answer follows) a number out
// of range, anything while the link drains at exit or while no unit is up,
// and a route to an output a client holds locked (but the panel's, or the
// client's own). Any other
// call gets exactly one routeAnswered: accepted, refused, or lost with the
// unit (it went before answering), or superseded (a later route to the
// same output took its place before it went out). The frames the unit needs for it (a
// disconnect first where the output had a source) are the link's business.
//
// - The unit's status goes into the model, unless a front end holds it back
//   (the panel during an edit: its own table stands until the edit ends);
//   one held back is announced (statusPassedOver), so that the one holding
//   it can ask again once it lets go.
// - A refused route brings the unit's status (the link asks for it), which
//   puts everyone back to the unit's routing.
// - The model's unit is present while the unit is up and its routing has
//   been read since it was (last) opened, so that nobody is shown a routing
//   it does not have; its id is the unit's. When the unit goes away, routes
//   it never got leave the model (each output back to what the unit last
//   said it has, where that is certain), and the routes still awaiting an
//   answer are lost.
// - Locks: each output is free or held by one remote client. A route to an
//   output a client holds is refused, unless it is that client's or the
//   panel's (the panel is not held by locks). A client's locks end with its
//   connection (ReleaseLocks).
// - Every change is recorded with its origin from the start (Record()), the
//   routing first read after the unit comes up as one entry; one
//   salvo runner recalls presets for every front end (Salvo()).
//
// Lives in the main thread; `unit` and `model` must outlive it.

#include "routing/change_record.h"
#include "routing/origin.h"
#include "routing/route.h"
#include "routing/route_request.h"
#include "routing/routing_model.h"
#include "routing/salvo_runner.h"
#include "routing/unit_link.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <array>
#include <optional>

namespace corvane::routing {

class RoutingController : public QObject {
    Q_OBJECT
public:
    RoutingController(UnitLink& unit, RoutingModel& model, QObject* parent = nullptr);
    ~RoutingController() override;

    const RoutingModel& Model() const { return model_; }
    ChangeRecord& Record() { return record_; }
    const ChangeRecord& Record() const { return record_; }
    SalvoRunner& Salvo() { return *salvo_; }

    bool UnitUp() const { return unit_.Up(); }
    bool Draining() const { return unit_.Draining(); }
    KnownRoute Known(int output) const { return unit_.Known(output); }

    // Routes `output` from `source` (kNoSource disconnects) for `origin`:
    // true when sent (one routeAnswered follows), false with the reason in
    // `why` when refused (nothing changes, nothing follows).
    bool Route(int output, Source source, const Origin& origin, Refusal* why = nullptr);
    // Asks the unit for its routing.
    void RequestStatus();
    // While held, the unit's status is passed over instead of applied.
    void HoldStatus(bool hold) { held_ = hold; }

    // What the unit last confirmed on `output` (its status, or a route it
    // accepted); kNoSource until it has said.
    Source Confirmed(int output) const;
    // The newest route to `output` awaiting the unit's answer, if any; with
    // `origin`, only one sent for it.
    std::optional<RouteRequest> Awaited(int output, const Origin* origin = nullptr) const;
    // The routes the unit took with it when it last went, in sending order.
    const QList<RouteRequest>& LostWithUnit() const { return lost_; }

    // Names, all or nothing (see RoutingModel::SetLabels); recorded for
    // nobody but those who show them.
    bool SetNames(PortKind kind, const QMap<int, QString>& names);
    bool SetName(PortKind kind, int index, const QString& name);

    // Locks: who holds each output (nobody: free).
    using LockOwners = std::array<ClientRef, kPorts>;
    const LockOwners& Locks() const { return locks_; }
    LockState LockOf(int output, const ClientRef& viewer) const;
    // `origin` may not route `output`: a client holds it, and `origin` is
    // neither that client nor the panel (which locks do not hold).
    bool LockedAgainst(int output, const Origin& origin) const;
    // The outputs whose lock `viewer` sees differently in `now` than `before`.
    static QList<int> LocksChangedFor(const LockOwners& before, const LockOwners& now, const ClientRef& viewer);
    // Applies `client`'s lock changes in order, all or nothing: Lock (the
    // output must be free or the client's own), Unlock (the client's own; a
    // free one stays free), Force (anyone's). False, and nothing changes,
    // when one is refused.
    bool SetLocks(const ClientRef& client, const QList<std::pair<int, LockChange>>& changes);
    // Who would hold which lock after SetLocks; none when it would refuse.
    std::optional<LockOwners> LocksAfter(
        const ClientRef& client, const QList<std::pair<int, LockChange>>& changes) const;
    // Ends every lock `client` holds (it has gone).
    void ReleaseLocks(const ClientRef& client);

signals:
    // The unit's status was taken into the model.
    void statusApplied();
    // The unit's status came while held, and was not applied.
    void statusPassedOver();
    // The one answer to a route Route() took.
    void routeAnswered(const corvane::routing::RouteRequest& request, corvane::routing::RouteAnswer answer);
    // What the unit confirmed changed on `outputs`.
    void confirmedChanged(const QList<int>& outputs);
    // Who holds which lock changed: `before` is how it was.
    void locksChanged(const corvane::routing::RoutingController::LockOwners& before);
    // The unit came or went (UnitUp()).
    void unitChanged();

private:
    void OnStatus(const Routing& routing);
    void OnUnitState();
    void OnAnswer(int output, Source source, RouteAnswer answer);
    void Confirm(const QList<std::pair<int, Source>>& routes);
    void ShowLocks(const LockOwners& before);

    UnitLink& unit_;
    RoutingModel& model_;
    ChangeRecord record_;
    SalvoRunner* salvo_;
    bool held_ = false;
    Routing confirmed_{};
    QList<RouteRequest> sent_; // awaiting the unit's answer, in sending order
    QList<RouteRequest> lost_;
    LockOwners locks_{};
};

} // namespace corvane::routing
