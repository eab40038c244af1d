/*
 * Checks a preset name against the presets file, then recalls that preset on the first unit to
 * show up in the routing model. The constructor only connects signals; a unitChanged with a device
 * present looks the preset up under that unit's id and hands it to the controller's salvo runner.
 * The runner's finished signal, a failed lookup or start, or Expire then leads to Finish, which
 * reports the line and emits done. started_ keeps later unitChanged signals from recalling again,
 * and running_ tells this recall's salvo from others on the shared runner.
 */
#include "app/start_recall.h"

#include "routing/config_file.h"
#include "routing/preset_store.h"
#include "routing/routing_controller.h"
#include "routing/routing_model.h"

#include <QCoreApplication>
#include <QSet>
#include <QStringList>

namespace corvane {

QString CheckRecall(const QString& path, const QString& name)
{
    // Read as the store reads it: a FIFO or a folder in its place is refused
    // at once, never waited on.
    QByteArray bytes;
    if (const QString why = routing::ReadConfigFile(path, 4 * 1024 * 1024, bytes); !why.isEmpty())
        return QCoreApplication::translate("StartRecall", "--recall: cannot read the presets file %1 (%2)")
            .arg(path, why);
    const routing::presets_file::Parsed parsed = routing::presets_file::Parse(bytes);
    if (!parsed.error.isEmpty())
        return QCoreApplication::translate("StartRecall", "--recall: the presets file %1 is not valid (%2)")
            .arg(path, parsed.error);
    QStringList names;
    // Units may hold presets of the same name: "A" stored under two units is listed once, while
    // names keeps the order of first appearance.
    QSet<QString> listed;
    for (const QList<routing::Preset>& presets : parsed.units) {
        for (const routing::Preset& preset : presets) {
            if (preset.name == name)
                return {};
            const QString quoted = QLatin1Char('"') + preset.name + QLatin1Char('"');
            if (!listed.contains(quoted)) {
                listed.insert(quoted);
                names << quoted;
            }
        }
    }
    // One arg call fills all three places, so a "%2" inside a preset name is not itself replaced.
    return QCoreApplication::translate("StartRecall", "--recall: no preset \"%1\" in %2; %3")
        .arg(name, path,
            names.isEmpty()
                ? QCoreApplication::translate("StartRecall", "it has none")
                : QCoreApplication::translate("StartRecall", "it has %1").arg(names.join(QStringLiteral(", "))));
}

StartRecall::StartRecall(routing::RoutingController& controller, const routing::PresetStore& presets, QString name,
    std::function<void(const QString&)> say, QObject* parent)
    : QObject(parent)
    , controller_(controller)
    , presets_(presets)
    , name_(std::move(name))
    , say_(std::move(say))
{
    connect(&controller_, &routing::RoutingController::unitChanged, this, &StartRecall::OnUnitChanged);
    connect(&controller_.Salvo(), &routing::SalvoRunner::finished, this, [this](const routing::SalvoOutcome& outcome) {
        if (!running_)
            return; // a recall from the grid
        running_ = false;
        Finish(outcome.Text(), outcome.AllConfirmed());
    });
}

// Once the unit's routing is first in the model.
void StartRecall::OnUnitChanged()
{
    if (started_ || !controller_.Model().DevicePresent())
        return;
    // Set before the lookup, so a unit without the preset also uses up the one attempt.
    started_ = true;
    const QString unit = controller_.Model().UniqueId();
    const std::optional<routing::Preset> preset = presets_.Find(unit, name_);
    if (!preset) {
        Finish(
            tr("--recall: no preset \"%1\" for the unit %2 in %3; nothing recalled").arg(name_, unit, presets_.Path()),
            false);
        return;
    }
    QString why;
    // Set before Start, so that a finished signal emitted from within it would still count as this
    // recall's.
    running_ = true;
    if (!controller_.Salvo().Start(
            *preset, &why, routing::Origin::Recall(preset->name, routing::OriginKind::CommandLine))) {
        // Otherwise the next salvo to finish would be reported as this recall's outcome.
        running_ = false;
        Finish(why, false);
    }
}

void StartRecall::Expire(int seconds)
{
    if (done_)
        return;
    if (!started_)
        Finish(tr("--recall: no unit came up within %1 s; \"%2\" not recalled").arg(QString::number(seconds), name_),
            false);
    else {
        running_ = false; // what the salvo reports later is not this recall's any more
        Finish(tr("--recall: the unit did not answer every route within %1 s (%2)")
                   .arg(QString::number(seconds), controller_.Salvo().ProgressText()),
            false);
    }
}

void StartRecall::Finish(const QString& line, bool confirmed)
{
    // Set before say_ and done run, so a handler that asks Done() sees true and one that calls
    // Expire gets no second report.
    done_ = true;
    say_(line);
    emit done(confirmed);
}

} // namespace corvane
