/*
 * Turns a preset into a run of routes and gathers what becomes of them into one outcome. Start()
 * narrows the preset to the routes worth sending, fixes their number in outcome_.sent and hands
 * them to the controller. OnRouteAnswered() then counts the answers that carry the run's origin
 * and sorts the failures by kind. FinishIfDone(), called from both, ends the run once answered_
 * reaches that number.
 */
#include "routing/salvo_runner.h"

#include "routing/routing_controller.h"

#include <QStringList>

#include <algorithm>

namespace corvane::routing {

namespace {

// Outputs count from 0 here and from 1 in the text, so 2 reads "Output 3". A certain loss of
// source wins over a possible one.
QString Outputs(const QList<int>& outputs, const SalvoOutcome& outcome)
{
    QStringList names;
    for (int o : outputs) {
        QString name = SalvoRunner::tr("Output %1").arg(o + 1);
        if (outcome.noSource.contains(o))
            name = SalvoRunner::tr("%1 (left with no source)").arg(name);
        else if (outcome.maybeNoSource.contains(o))
            name = SalvoRunner::tr("%1 (may be left with no source)").arg(name);
        names << name;
    }
    return names.join(QStringLiteral(", "));
}

} // namespace

QString SalvoOutcome::Text() const
{
    const QString quoted = QLatin1Char('"') + name + QLatin1Char('"');
    if (AllConfirmed()) {
        if (sent == 0)
            return SalvoRunner::tr("\"%1\" recalled: the unit already has that routing.").arg(name);
        if (sent == 1)
            return SalvoRunner::tr("%1 recalled: the route was confirmed by the unit.").arg(quoted);
        return SalvoRunner::tr("%1 recalled: all %2 routes confirmed by the unit.").arg(quoted).arg(sent);
    }
    return SalvoRunner::tr("%1 recalled in part: %2.").arg(quoted, Details());
}

QString SalvoOutcome::LeftText() const
{
    QStringList names;
    for (int o : left)
        names << SalvoRunner::tr("Output %1 (by %2)").arg(o + 1).arg(changedBy.value(o));
    return SalvoRunner::tr("left as changed since: %1").arg(names.join(QStringLiteral(", ")));
}

QString SalvoOutcome::Details() const
{
    QStringList parts;
    if (!refused.isEmpty())
        parts << SalvoRunner::tr("refused by the unit: %1").arg(Outputs(refused, *this));
    if (!unanswered.isEmpty())
        parts << SalvoRunner::tr("not answered: %1").arg(Outputs(unanswered, *this));
    if (!skipped.isEmpty())
        parts << SalvoRunner::tr("skipped, locked by a remote client: %1").arg(Outputs(skipped, *this));
    if (!left.isEmpty())
        parts << LeftText();
    return parts.join(QStringLiteral("; "));
}

SalvoRunner::SalvoRunner(RoutingController& controller, QObject* parent)
    : QObject(parent)
    , controller_(controller)
{
    qRegisterMetaType<SalvoOutcome>();
    connect(&controller_, &RoutingController::routeAnswered, this, &SalvoRunner::OnRouteAnswered);
}

bool SalvoRunner::Start(
    const Preset& preset, QString* why, std::optional<Origin> origin, const std::optional<Routing>& expected)
{
    auto refuse = [&](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    // Both checks come before any member is written, so a refused call leaves the count and
    // outcome of a running recall alone.
    if (running_)
        return refuse(SalvoRunner::tr("A recall is still running: \"%1\" was not recalled.").arg(preset.name));
    if (!controller_.UnitUp())
        return refuse(SalvoRunner::tr("The unit is away: \"%1\" was not recalled.").arg(preset.name));
    running_ = true;
    answered_ = 0;
    outcome_ = SalvoOutcome{};
    outcome_.name = preset.name;
    const RoutingModel& model = controller_.Model();
    // Copied before the first route goes out: NoteNoSource() needs to know which outputs had a
    // source then.
    before_ = model.CurrentRouting();
    origin_ = origin ? *origin : Origin::Recall(preset.name);
    QList<SalvoRoute> routes = SalvoFor(model.CurrentRouting(), preset);
    // With source 2 expected on an output and 5 there now, the output is left alone. This runs
    // before the lock check, so an output both changed and locked is listed only as left.
    if (expected) {
        routes.removeIf([&](const SalvoRoute& route) {
            const auto at = static_cast<std::size_t>(route.output);
            if (model.CurrentRouting()[at] == (*expected)[at])
                return false;
            outcome_.left << route.output;
            outcome_.changedBy.insert(route.output, ChangedBy(route.output));
            return true;
        });
    }
    routes.removeIf([&](const SalvoRoute& route) {
        const bool locked = controller_.LockedAgainst(route.output, origin_);
        if (locked)
            outcome_.skipped << route.output;
        return locked;
    });
    // Set before the first route is handed over: an answer arriving during the loop would
    // otherwise be measured against 0 and end the recall early.
    outcome_.sent = static_cast<int>(routes.size());
    emit started(preset, origin_);
    for (const SalvoRoute& route : std::as_const(routes)) {
        // A route the controller does not take counts as answered at once, or answered_ could not
        // reach sent: with 3 routes and one turned down here, two answers end the recall.
        if (!controller_.Route(route.output, route.input, origin_)) {
            outcome_.unanswered << route.output;
            ++answered_;
        }
    }
    emit progress();
    FinishIfDone();
    return true;
}

std::optional<int> SalvoRunner::PendingInput(int output) const
{
    if (!running_)
        return std::nullopt;
    const std::optional<RouteRequest> awaited = controller_.Awaited(output, &origin_);
    return awaited ? std::optional<int>(awaited->source) : std::nullopt;
}

QString SalvoRunner::ProgressText() const
{
    return SalvoRunner::tr("Recalling \"%1\": %2 of %3 routes answered…")
        .arg(outcome_.name)
        .arg(answered_)
        .arg(outcome_.sent);
}

void SalvoRunner::OnRouteAnswered(const RouteRequest& request, RouteAnswer answer)
{
    if (!running_ || request.origin != origin_)
        return; // someone else's route
    ++answered_;
    if (answer != RouteAnswer::Accepted) {
        // Refused, lost with the unit or superseded by a later route: the
        // commands still waiting were dropped, the one in flight may have
        // reached it; what it has is what its answers said.
        QList<int>& list = answer == RouteAnswer::Refused ? outcome_.refused : outcome_.unanswered;
        list << request.output;
        // Failures can come in another order than the outputs, and Start() may have put some in
        // unanswered already; sorting keeps the lists in output order.
        std::sort(list.begin(), list.end());
        NoteNoSource(request.output, request.source);
    }
    if (answer != RouteAnswer::Lost)
        emit progress(); // lost: the unit went, the outcome follows
    FinishIfDone();
}

// Who changed `output` last, as the change list names them.
QString SalvoRunner::ChangedBy(int output) const
{
    // The first match is taken, which relies on Changes() giving the newest change first. With no
    // match, a default Origin supplies the words.
    for (const RoutingChange& change : controller_.Record().Changes()) {
        if (change.outputs.contains(output))
            return change.origin.Text();
    }
    return Origin().Text();
}

// A route meant for `output` did not go through: is the unit left with no
// source there?
void SalvoRunner::NoteNoSource(int output, int awaited)
{
    if (awaited == kNoSource || before_[static_cast<std::size_t>(output)] == kNoSource)
        return; // a disconnect was meant, or it had no source before
    // An empty optional compares unequal to kNoSource. It is certain when the unit last said no
    // source and nothing else may have replaced that; it is only possible when it said none but
    // may have source 3 by now, or said 3 but may have none. Otherwise the output goes in neither
    // list.
    const KnownRoute unit = controller_.Known(output);
    const bool none = unit.has == kNoSource;
    const bool maybeNone = unit.mayHave == kNoSource;
    if (none && (!unit.mayHave || maybeNone))
        outcome_.noSource << output;
    else if (none || maybeNone)
        outcome_.maybeNoSource << output;
}

void SalvoRunner::FinishIfDone()
{
    if (!running_ || answered_ < outcome_.sent)
        return;
    // Cleared before the signal, so slots of finished() already see Running() false.
    running_ = false;
    emit finished(outcome_);
}

} // namespace corvane::routing
