#include "app/start_recall.h"

#include "app/routing_wiring.h"
#include "link/unit_session.h"
#include "remote/preset_store.h"
#include "remote/routing_model.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

namespace corvane {

QString CheckRecall(const QString& path, const QString& name)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QCoreApplication::translate("StartRecall", "--recall: cannot read the presets file %1 (%2)")
            .arg(path, file.errorString());
    // One byte over the limit is enough for the parser to refuse it.
    const QByteArray bytes = file.read(4 * 1024 * 1024 + 1);
    const remote::presets_file::Parsed parsed = remote::presets_file::Parse(bytes);
    if (!parsed.error.isEmpty())
        return QCoreApplication::translate("StartRecall", "--recall: the presets file %1 is not valid (%2)")
            .arg(path, parsed.error);
    QStringList names;
    for (const QList<remote::Preset>& presets : parsed.units) {
        for (const remote::Preset& preset : presets) {
            if (preset.name == name)
                return {};
            const QString quoted = QLatin1Char('"') + preset.name + QLatin1Char('"');
            if (!names.contains(quoted))
                names << quoted;
        }
    }
    return QCoreApplication::translate("StartRecall", "--recall: no preset \"%1\" in %2; %3")
        .arg(name, path,
            names.isEmpty()
                ? QCoreApplication::translate("StartRecall", "it has none")
                : QCoreApplication::translate("StartRecall", "it has %1").arg(names.join(QStringLiteral(", "))));
}

StartRecall::StartRecall(UnitSession& link, remote::RoutingModel& model, const remote::PresetStore& presets,
    QString name, std::function<void(const QString&)> say, QObject* parent)
    : QObject(parent)
    , link_(link)
    , model_(model)
    , presets_(presets)
    , name_(std::move(name))
    , say_(std::move(say))
    , runner_(link, model)
{
    connect(&link_, &UnitSession::statusTaken, this, &StartRecall::OnFirstStatus);
    connect(&runner_, &SalvoRunner::finished, this, [this](const SalvoOutcome& outcome) {
        done_ = true;
        say_(outcome.Text());
    });
}

void StartRecall::OnFirstStatus()
{
    if (started_)
        return;
    started_ = true;
    disconnect(&link_, &UnitSession::statusTaken, this, &StartRecall::OnFirstStatus);
    // The unit's id as the model will have it (it may hear of the unit after us).
    const QString unit = RoutingWiring::UnitId(link_.Unit());
    const std::optional<remote::Preset> preset = presets_.Find(unit, name_);
    if (!preset) {
        done_ = true;
        say_(
            tr("--recall: no preset \"%1\" for the unit %2 in %3; nothing recalled").arg(name_, unit, presets_.Path()));
        return;
    }
    QString why;
    if (!runner_.Start(*preset, &why)) {
        done_ = true;
        say_(why);
    }
}

} // namespace corvane
