#pragma once

// The undo history of the routing changes made in this program: a panel
// edit, a grid click or key, a recall (from the grid, the panel's menu or
// --recall), a take and a port's rename, each one step on a QUndoStack
// named as the user knows it ("Route Output 4 from Input 5", "Recall Show
// A", "Take", "Rename Input 2 to \"Cam 2\""). It exists from the program's
// start (the main window makes it), fed from the routing controller's change
// record; the grid shows it and undoes through it.
//
// Undoing or redoing a routing step sends the step's routing back (or again)
// through the controller as one salvo, with "undo" ("redo") as its origin,
// and only for what differs from now. A step the unit refuses (in whole or
// in part) stays where it was in the history; what did change is kept as a
// step of its own; the outcome is said (message()). A route made here (the
// panel, the grid) is a step once the unit has accepted it: one refused or
// lost leaves none. Changes made by a remote client or found
// in the unit's status are in the change record, not here: they are not
// ours to undo.

#include "routing/change_record.h"
#include "routing/preset_store.h"
#include "routing/route_request.h"
#include "routing/routing_model.h"

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <utility>

class QUndoStack;

namespace corvane {

namespace routing {
class RoutingController;
struct SalvoOutcome;
} // namespace routing

class RouteStep;

class RoutingHistory : public QObject {
    Q_OBJECT
public:
    // `controller` must outlive the history.
    explicit RoutingHistory(routing::RoutingController& controller, QObject* parent = nullptr);
    ~RoutingHistory() override;

    QUndoStack* Stack() const { return stack_; }
    // `kind` `index` was renamed here from `from` to `to` (already done).
    void Renamed(routing::PortKind kind, int index, const QString& from, const QString& to);

    // Undoes (redoes) the newest step done (undone). False, with the reason
    // said, while the unit is away, a recall runs or there is nothing to undo.
    bool Undo();
    bool Redo();

signals:
    // What became of an undo or redo, or why there was none, for the user.
    void message(const QString& text);

private:
    friend class RouteStep;
    friend class RenameStep;
    void OnAdded(const routing::RoutingChange& change);
    void OnStarted(const routing::Preset& preset, const routing::Origin& origin);
    void OnProgress();
    void OnFinished(const routing::SalvoOutcome& outcome);
    void OnRouteAnswered(const routing::RouteRequest& request, routing::RouteAnswer answer);
    bool Step(bool undo);
    // Sends `target` for `outputs` as one salvo; from a step's undo or redo.
    void Apply(RouteStep* step, bool undo);
    void SetLabel(routing::PortKind kind, int index, const QString& name);
    RouteStep* Find(std::uint64_t number) const;
    void Restore(std::uint64_t number, bool undo, const QList<int>& failed, const QString& why);

    routing::RoutingController& controller_;
    QUndoStack* stack_;
    // A recall being started: its step, filled from the record.
    RouteStep* opening_ = nullptr;
    routing::Origin openingOrigin_;
    // The step whose undo or redo runs (its number; 0: none), and which way.
    std::uint64_t applying_ = 0;
    bool applyingUndo_ = false;
    bool sending_ = false; // an undo's or a redo's routes go out
    bool quiet_ = false; // moving the history without sending
};

} // namespace corvane
