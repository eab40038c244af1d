/*
 * Holds the shared routing state and emits a signal only when a setter leaves something different.
 * New values are stored before the signal goes out, so slots that read the model back see them.
 * SetRoute and SetLabel pass through SetRouting and SetLabels, which keeps the checks and signals
 * in one place. Bad sources are turned into kNoSource, whereas bad names are refused.
 */
#include "routing/routing_model.h"

#include "routing/text_rules.h"

namespace corvane::routing {

RoutingModel::RoutingModel(QObject* parent)
    : QObject(parent)
{
    // The array's own zeros would read as input 0 feeding every output.
    routing_.fill(kNoSource);
    for (int i = 0; i < kPorts; ++i) {
        inputLabels_[static_cast<std::size_t>(i)] = DefaultLabel(PortKind::Input, i);
        outputLabels_[static_cast<std::size_t>(i)] = DefaultLabel(PortKind::Output, i);
    }
}

const RoutingModel::Labels& RoutingModel::CurrentLabels(PortKind kind) const
{
    return kind == PortKind::Input ? inputLabels_ : outputLabels_;
}

QString RoutingModel::Label(PortKind kind, int index) const
{
    if (index < 0 || index >= kPorts)
        return {};
    return CurrentLabels(kind)[static_cast<std::size_t>(index)];
}

QString RoutingModel::DefaultLabel(PortKind kind, int index)
{
    return (kind == PortKind::Input ? QStringLiteral("Input %1") : QStringLiteral("Output %1")).arg(index + 1);
}

bool RoutingModel::IsValidLabel(const QString& name)
{
    // Lone surrogates would not survive the trip to UTF-8.
    return name.isValidUtf16() && CheckLabel(name.toStdString()) == LabelProblem::None;
}

void RoutingModel::SetDevicePresent(bool present, const QString& uniqueId)
{
    // An absent unit has no id, whatever the caller passes, so repeated calls with present false
    // emit nothing more.
    const QString id = present ? uniqueId : QString();
    if (present == present_ && id == uniqueId_)
        return;
    present_ = present;
    uniqueId_ = id;
    emit deviceChanged(present_, uniqueId_);
}

void RoutingModel::SetRouting(const Routing& routing)
{
    QList<int> changed;
    for (int i = 0; i < kPorts; ++i) {
        const auto at = static_cast<std::size_t>(i);
        // Brought into range before the comparison: an 8 for an output that is already free
        // becomes -1, equals what is stored and is not reported as a change.
        const int input = routing[at] >= 0 && routing[at] < kPorts ? routing[at] : kNoSource;
        if (routing_[at] != input) {
            routing_[at] = input;
            changed << i;
        }
    }
    if (!changed.isEmpty())
        emit routingChanged(changed);
}

void RoutingModel::SetRoute(int output, int input)
{
    if (output < 0 || output >= kPorts)
        return;
    // The other seven outputs are copied unchanged, so SetRouting reports this output or nothing.
    Routing routing = routing_;
    routing[static_cast<std::size_t>(output)] = input;
    SetRouting(routing);
}

void RoutingModel::SetLockedOutputs(const Locked& locked)
{
    if (locked == locked_)
        return;
    locked_ = locked;
    emit locksChanged();
}

bool RoutingModel::AreValidLabels(const QMap<int, QString>& names)
{
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        if (it.key() < 0 || it.key() >= kPorts || !IsValidLabel(it.value()))
            return false;
    }
    return true;
}

bool RoutingModel::SetLabels(PortKind kind, const QMap<int, QString>& names)
{
    // Everything is checked before the first write, so one bad entry cannot leave half the names
    // changed. An empty map passes and returns true without a signal.
    if (!AreValidLabels(names))
        return false;
    Labels& labels = kind == PortKind::Input ? inputLabels_ : outputLabels_;
    QList<int> changed;
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        QString& current = labels[static_cast<std::size_t>(it.key())];
        if (current != it.value()) {
            current = it.value();
            changed << it.key();
        }
    }
    if (!changed.isEmpty())
        emit labelsChanged(kind, changed);
    return true;
}

bool RoutingModel::SetLabel(PortKind kind, int index, const QString& name) { return SetLabels(kind, {{index, name}}); }

} // namespace corvane::routing
