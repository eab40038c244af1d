/*
 * Records finished routing changes and renames as steps on an undo stack, and replays a step's
 * stored routing through the controller when it is undone or redone. A recall's step is opened by
 * OnStarted, filled by OnAdded and pushed by the first OnProgress; a single route is pushed once
 * accepted. An undo runs from Step through the stack and RouteStep into Apply, and its outcome
 * reaches OnFinished, which either reports it or queues Restore to move the stack back. The flags
 * sending_, quiet_ and each step's done_ keep the history from recording or resending its own
 * moves.
 */
#include "panel/routing_history.h"

#include "routing/routing_controller.h"
#include "routing/salvo_runner.h"

#include <QCoreApplication>
#include <QStringList>
#include <QUndoCommand>
#include <QUndoStack>

#include <algorithm>

namespace corvane {

namespace {

std::size_t At(int output) { return static_cast<std::size_t>(output); }

QString PortName(routing::PortKind kind, int index)
{
    return (kind == routing::PortKind::Input ? RoutingHistory::tr("Input %1") : RoutingHistory::tr("Output %1"))
        .arg(index + 1);
}

} // namespace

// Some outputs' routing, from `before` to `after`. Made when the change is
// already done: its first redo sends nothing.
class RouteStep : public QUndoCommand {
public:
    RouteStep(RoutingHistory& history, const QString& text, std::uint64_t number)
        : QUndoCommand(text)
        , history_(history)
        , number_(number)
    {
    }
    void undo() override
    {
        if (!history_.quiet_ && !isObsolete())
            history_.Apply(this, true);
    }
    void redo() override
    {
        if (std::exchange(done_, false) || history_.quiet_ || isObsolete())
            return;
        history_.Apply(this, false);
    }

    RoutingHistory& history_;
    // Queued calls carry this number instead of a pointer, because the stack may have deleted the
    // step by the time they run.
    std::uint64_t number_;
    bool done_ = true;
    QList<int> outputs;
    // Only the entries listed in outputs count; the rest may be left at their defaults.
    routing::Routing before{};
    routing::Routing after{};
};

class RenameStep : public QUndoCommand {
public:
    // The base class is built first, so its text reads `to` before the move into to_ empties it.
    RenameStep(RoutingHistory& history, routing::PortKind kind, int index, QString from, QString to)
        : QUndoCommand(RoutingHistory::tr("Rename %1 to \"%2\"").arg(PortName(kind, index), to))
        , history_(history)
        , kind_(kind)
        , index_(index)
        , from_(std::move(from))
        , to_(std::move(to))
    {
    }
    void undo() override
    {
        if (!history_.quiet_)
            history_.SetLabel(kind_, index_, from_);
    }
    void redo() override
    {
        if (std::exchange(done_, false) || history_.quiet_)
            return;
        history_.SetLabel(kind_, index_, to_);
    }

private:
    RoutingHistory& history_;
    routing::PortKind kind_;
    int index_;
    QString from_;
    QString to_;
    bool done_ = true;
};

namespace {

// Incremented before use, so numbers start at 1 and 0 can mean that no step is being applied.
std::uint64_t next_step = 0;

} // namespace

RoutingHistory::RoutingHistory(routing::RoutingController& controller, QObject* parent)
    : QObject(parent)
    , controller_(controller)
    , stack_(new QUndoStack(this))
{
    stack_->setUndoLimit(routing::ChangeRecord::kCapacity);
    connect(&controller_.Record(), &routing::ChangeRecord::added, this, &RoutingHistory::OnAdded);
    connect(&controller_.Salvo(), &routing::SalvoRunner::started, this, &RoutingHistory::OnStarted);
    connect(&controller_.Salvo(), &routing::SalvoRunner::progress, this, &RoutingHistory::OnProgress);
    connect(&controller_.Salvo(), &routing::SalvoRunner::finished, this, &RoutingHistory::OnFinished);
    connect(&controller_, &routing::RoutingController::routeAnswered, this, &RoutingHistory::OnRouteAnswered);
}

RoutingHistory::~RoutingHistory()
{
    // Nobody hears of the stack's steps going with it: they read this object.
    stack_->disconnect();
    // A step not yet pushed has no other owner; pushed ones belong to the stack.
    delete opening_;
}

// Null once the step is gone, for instance dropped at the undo limit or cut off by a push after an
// undo.
RouteStep* RoutingHistory::Find(std::uint64_t number) const
{
    for (int k = 0; k < stack_->count(); ++k) {
        const auto* step = dynamic_cast<const RouteStep*>(stack_->command(k));
        if (step && step->number_ == number)
            return const_cast<RouteStep*>(step);
    }
    return nullptr;
}

void RoutingHistory::OnAdded(const routing::RoutingChange& change)
{
    if (sending_)
        return; // an undo's or a redo's own
    if (opening_ && change.origin == openingOrigin_ && !change.Several()) {
        for (int o : change.outputs) {
            // The first change of an output sets before and each later one only moves after: 1 to
            // 5, then 5 to 7, is kept as 1 to 7.
            if (!opening_->outputs.contains(o)) {
                opening_->outputs << o;
                opening_->before[At(o)] = change.before[At(o)];
            }
            opening_->after[At(o)] = change.after[At(o)];
        }
        return;
    }
}

void RoutingHistory::OnStarted(const routing::Preset& preset, const routing::Origin& origin)
{
    if (sending_)
        return;
    delete opening_;
    const QString text = origin.Kind() == routing::OriginKind::Take ? preset.name : tr("Recall %1").arg(preset.name);
    opening_ = new RouteStep(*this, text, ++next_step);
    openingOrigin_ = origin;
}

// Closes the recall's step at the first progress; later calls find opening_ null and do nothing.
// push() also deletes the undone steps above the index.
void RoutingHistory::OnProgress()
{
    RouteStep* step = std::exchange(opening_, nullptr);
    if (!step)
        return;
    if (step->outputs.isEmpty()) {
        delete step; // nothing changed
        return;
    }
    std::sort(step->outputs.begin(), step->outputs.end());
    stack_->push(step);
}

// A route made here, at the panel or in the grid, is a step of its own once
// the unit has taken it.
void RoutingHistory::OnRouteAnswered(const routing::RouteRequest& request, routing::RouteAnswer answer)
{
    const routing::OriginKind kind = request.origin.Kind();
    if (answer != routing::RouteAnswer::Accepted
        || (kind != routing::OriginKind::Panel && kind != routing::OriginKind::Grid))
        return;
    const int o = request.output;
    const QString text = request.source == routing::kNoSource
        ? tr("Disconnect %1").arg(PortName(routing::PortKind::Output, o))
        : tr("Route %1 from %2")
              .arg(PortName(routing::PortKind::Output, o), PortName(routing::PortKind::Input, request.source));
    auto* step = new RouteStep(*this, text, ++next_step);
    step->outputs = {o};
    step->before[At(o)] = request.before;
    step->after[At(o)] = request.source;
    stack_->push(step);
}

// Returns true once the stack has moved, which can be before the unit has answered; a routing step
// may still be put back by Restore.
bool RoutingHistory::Step(bool undo)
{
    if (undo ? !stack_->canUndo() : !stack_->canRedo()) {
        emit message(undo ? tr("There is nothing to undo.") : tr("There is nothing to redo."));
        return false;
    }
    // index() counts the steps done: with 2 of 3 done, undo takes command 1 and redo takes command
    // 2.
    const QUndoCommand* next = stack_->command(undo ? stack_->index() - 1 : stack_->index());
    // A rename sends no salvo, so it is not held up by a running recall or an absent unit.
    if (dynamic_cast<const RouteStep*>(next)) {
        if (applying_ || controller_.Salvo().Running()) {
            emit message(undo ? tr("A recall is still running: nothing was undone.")
                              : tr("A recall is still running: nothing was redone."));
            return false;
        }
        if (!controller_.UnitUp()) {
            emit message(
                undo ? tr("The unit is away: nothing was undone.") : tr("The unit is away: nothing was redone."));
            return false;
        }
    }
    if (undo)
        stack_->undo();
    else
        stack_->redo();
    return true;
}

bool RoutingHistory::Undo() { return Step(true); }

bool RoutingHistory::Redo() { return Step(false); }

// Runs inside the stack's own undo() or redo(), whose index has not moved yet, so nothing here may
// move the stack.
void RoutingHistory::Apply(RouteStep* step, bool undo)
{
    routing::Preset preset;
    preset.name = step->text();
    for (int o : std::as_const(step->outputs))
        preset.routes[At(o)] = routing::AsSource((undo ? step->before : step->after)[At(o)]);
    // Set before Start, so that OnFinished knows the salvo as this step's even if it ends within
    // the call.
    applying_ = step->number_;
    applyingUndo_ = undo;
    QString why;
    // While this is set, OnStarted and OnAdded ignore what Start reports, so an undo does not
    // record itself as a new step.
    sending_ = true;
    // What the step left: an output changed since by someone else is left
    // as it is.
    const bool started = controller_.Salvo().Start(preset, &why,
        routing::Origin(undo ? routing::OriginKind::Undo : routing::OriginKind::Redo),
        undo ? step->after : step->before);
    sending_ = false;
    if (!started) {
        // Left set, this would make Step refuse the next routing undo or redo.
        applying_ = 0;
        // Not sent: back where it was, once the stack is done moving.
        QMetaObject::invokeMethod(
            this, [this, number = step->number_, undo, why] { Restore(number, undo, {}, why); }, Qt::QueuedConnection);
    }
}

void RoutingHistory::OnFinished(const routing::SalvoOutcome& outcome)
{
    // A salvo that ended without a progress signal still has its step open; it is pushed or
    // dropped here.
    OnProgress();
    if (!applying_)
        return;
    const std::uint64_t number = std::exchange(applying_, 0);
    const bool undo = applyingUndo_;
    RouteStep* step = Find(number);
    if (outcome.AllConfirmed() && !outcome.left.isEmpty() && outcome.sent == 0) {
        // Nothing of it is ours any more: it stays as it was.
        const QString why = outcome.LeftText();
        // A salvo that ends within Start gets here with the stack still moving, so Restore waits
        // for the event loop.
        QMetaObject::invokeMethod(
            this, [this, number, undo, why] { Restore(number, undo, {}, why); }, Qt::QueuedConnection);
        return;
    }
    if (outcome.AllConfirmed()) {
        if (step && outcome.left.isEmpty())
            emit message(undo ? tr("Undone: %1.").arg(step->text()) : tr("Redone: %1.").arg(step->text()));
        else if (step)
            emit message(undo ? tr("Undone: %1; %2.").arg(step->text(), outcome.LeftText())
                              : tr("Redone: %1; %2.").arg(step->text(), outcome.LeftText()));
        return;
    }
    QList<int> failed = outcome.refused + outcome.unanswered + outcome.skipped;
    std::sort(failed.begin(), failed.end());
    QStringList names;
    for (int o : std::as_const(failed))
        names << PortName(routing::PortKind::Output, o);
    const QString why = tr("not taken by the unit for %1").arg(names.join(QStringLiteral(", ")));
    QMetaObject::invokeMethod(
        this, [this, number, undo, failed, why] { Restore(number, undo, failed, why); }, Qt::QueuedConnection);
}

// An undo (redo) of step `number` did not go through for `failed` (every
// output: none was sent): the step goes back to done (undone), and what
// did change becomes a step of its own.
void RoutingHistory::Restore(std::uint64_t number, bool undo, const QList<int>& failed, const QString& why)
{
    RouteStep* step = Find(number);
    if (!step)
        return;
    const QString text = step->text();
    // After an undo the step sits at index(), after a redo just below it: undoing command 1 takes
    // the index from 2 to 1, so command 1 is checked and redone.
    const int at = undo ? stack_->index() : stack_->index() - 1;
    if (at >= 0 && at < stack_->count() && stack_->command(at) == step) {
        quiet_ = true;
        if (undo)
            stack_->redo();
        else
            stack_->undo();
        quiet_ = false;
    }
    QList<int> changed;
    if (!why.isEmpty() && !failed.isEmpty()) {
        for (int o : std::as_const(step->outputs)) {
            if (!failed.contains(o))
                changed << o;
        }
    }
    const routing::Routing& from = undo ? step->after : step->before;
    const routing::Routing& to = undo ? step->before : step->after;
    // Pushing deletes the undone steps beyond the index, so a part is recorded only when there are
    // none.
    if (!changed.isEmpty() && stack_->index() == stack_->count()) {
        auto* part = new RouteStep(
            *this, undo ? tr("Undo %1 (in part)").arg(text) : tr("Redo %1 (in part)").arg(text), ++next_step);
        part->outputs = changed;
        // Both start from the same routing and differ only at the changed outputs. If an undo from
        // 5 to 1 on one output goes through and a second output is refused, the part holds just
        // the first, before 5 and after 1.
        part->before = from;
        part->after = from;
        for (int o : std::as_const(changed))
            part->after[At(o)] = to[At(o)];
        stack_->push(part);
    }
    emit message(undo ? tr("\"%1\" was not undone: %2; it stays done.").arg(text, why)
                      : tr("\"%1\" was not redone: %2; it stays undone.").arg(text, why));
}

void RoutingHistory::Renamed(routing::PortKind kind, int index, const QString& from, const QString& to)
{
    // An unchanged name leaves no step to undo.
    if (from != to)
        stack_->push(new RenameStep(*this, kind, index, from, to));
}

void RoutingHistory::SetLabel(routing::PortKind kind, int index, const QString& name)
{
    controller_.SetName(kind, index, name);
}

} // namespace corvane
