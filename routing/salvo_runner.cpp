#include "routing/salvo_runner.h"

#include "routing/routing_controller.h"

#include <QStringList>

#include <algorithm>

namespace corvane::routing {

namespace {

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

QString SalvoOutcome::Details() const
{
    QStringList parts;
    if (!refused.isEmpty())
        parts << SalvoRunner::tr("refused by the unit: %1").arg(Outputs(refused, *this));
    if (!unanswered.isEmpty())
        parts << SalvoRunner::tr("not answered: %1").arg(Outputs(unanswered, *this));
    if (!skipped.isEmpty())
        parts << SalvoRunner::tr("skipped, locked by a remote client: %1").arg(Outputs(skipped, *this));
    return parts.join(QStringLiteral("; "));
}

SalvoRunner::SalvoRunner(RoutingController& controller, QObject* parent)
    : QObject(parent)
    , controller_(controller)
{
    qRegisterMetaType<SalvoOutcome>();
    connect(&controller_, &RoutingController::routeAnswered, this, &SalvoRunner::OnRouteAnswered);
}

bool SalvoRunner::Start(const Preset& preset, QString* why, std::optional<Origin> origin)
{
    auto refuse = [&](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (running_)
        return refuse(SalvoRunner::tr("A recall is still running: \"%1\" was not recalled.").arg(preset.name));
    if (!controller_.UnitUp())
        return refuse(SalvoRunner::tr("The unit is away: \"%1\" was not recalled.").arg(preset.name));
    running_ = true;
    outstanding_.clear();
    outcome_ = SalvoOutcome{};
    outcome_.name = preset.name;
    const RoutingModel& model = controller_.Model();
    before_ = model.CurrentRouting();
    const QList<SalvoRoute> routes = SalvoFor(model.CurrentRouting(), preset);
    for (const SalvoRoute& route : routes) {
        if (model.LockedOutputs()[static_cast<std::size_t>(route.output)]) {
            outcome_.skipped << route.output;
            continue;
        }
        ++outcome_.sent;
        outstanding_.insert(route.output, route.input);
    }
    // All awaited before the first goes out: an answer may come at once.
    if (!origin)
        origin = Origin::Recall(preset.name);
    emit started(preset, *origin);
    for (auto it = outstanding_.cbegin(); it != outstanding_.cend(); ++it) {
        if (!controller_.Route(it.key(), it.value(), *origin))
            outcome_.unanswered << it.key();
    }
    for (int o : std::as_const(outcome_.unanswered))
        outstanding_.remove(o);
    emit progress();
    FinishIfDone();
    return true;
}

std::optional<int> SalvoRunner::PendingInput(int output) const
{
    const auto it = outstanding_.constFind(output);
    return it == outstanding_.cend() ? std::nullopt : std::optional<int>(*it);
}

QString SalvoRunner::ProgressText() const
{
    const int answered = outcome_.sent - static_cast<int>(outstanding_.size());
    return SalvoRunner::tr("Recalling \"%1\": %2 of %3 routes answered…")
        .arg(outcome_.name)
        .arg(answered)
        .arg(outcome_.sent);
}

void SalvoRunner::OnRouteAnswered(int output, int input, bool accepted)
{
    if (!running_)
        return;
    const auto it = outstanding_.find(output);
    const Source awaited = AsSource(input);
    if (it == outstanding_.end() || *it != awaited)
        return; // the disconnect before a route, or someone else's route
    outstanding_.erase(it);
    if (!accepted) {
        outcome_.refused << output;
        std::sort(outcome_.refused.begin(), outcome_.refused.end());
        NoteNoSource(output, awaited);
    }
    emit progress();
    FinishIfDone();
}

void SalvoRunner::UnitChanged()
{
    if (!running_ || controller_.UnitUp())
        return;
    // The commands still waiting were dropped, the one in flight may have
    // reached the unit: what it has is what its answers said.
    for (auto it = outstanding_.cbegin(); it != outstanding_.cend(); ++it)
        NoteNoSource(it.key(), it.value());
    outcome_.unanswered << outstanding_.keys();
    std::sort(outcome_.unanswered.begin(), outcome_.unanswered.end());
    outstanding_.clear();
    FinishIfDone();
}

// A route meant for `output` did not go through: is the unit left with no
// source there?
void SalvoRunner::NoteNoSource(int output, int awaited)
{
    if (awaited == kNoSource || before_[static_cast<std::size_t>(output)] == kNoSource)
        return; // a disconnect was meant, or it had no source before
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
    if (!running_ || !outstanding_.isEmpty())
        return;
    running_ = false;
    emit finished(outcome_);
}

} // namespace corvane::routing
