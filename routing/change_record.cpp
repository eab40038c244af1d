#include "routing/change_record.h"

namespace corvane::routing {

ChangeRecord::ChangeRecord(RoutingModel& model, QObject* parent)
    : QObject(parent)
    , model_(model)
{
    connect(&model_, &RoutingModel::routingChanged, this, &ChangeRecord::OnRoutingChanged);
}

void ChangeRecord::OnRoutingChanged(const QList<int>& outputs)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString source = model_.ChangeSource().isEmpty() ? tr("unit") : model_.ChangeSource();
    for (int output : outputs) {
        RoutingChange change;
        change.time = now;
        change.output = output;
        change.input = model_.CurrentRouting()[static_cast<std::size_t>(output)];
        change.outputName = model_.Label(PortKind::Output, output);
        change.inputName = model_.Label(PortKind::Input, change.input);
        change.source = source;
        changes_.prepend(change);
    }
    if (changes_.size() > kCapacity)
        changes_.resize(kCapacity);
    emit changed();
}

} // namespace corvane::routing
