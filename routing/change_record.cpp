/*
 * Turns the model's change signals into history entries by comparing its present routing with
 * last_. A signal makes one entry for all its outputs while a Together title is set, otherwise one
 * per output. Add() moves last_ on after each entry, so one entry's `after` is the next one's
 * `before`.
 */
#include "routing/change_record.h"

namespace corvane::routing {

ChangeRecord::ChangeRecord(RoutingModel& model, QObject* parent)
    : QObject(parent)
    , model_(model)
    , last_(model.CurrentRouting())
{
    qRegisterMetaType<RoutingChange>();
    connect(&model_, &RoutingModel::routingChanged, this, &ChangeRecord::OnRoutingChanged);
}

void ChangeRecord::OnRoutingChanged(const QList<int>& outputs)
{
    if (outputs.isEmpty())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    const Origin origin = model_.ChangeOrigin();
    const Routing now_routing = model_.CurrentRouting();
    const auto entry = [&](const QList<int>& changed) {
        RoutingChange change;
        change.time = now;
        change.output = changed.first();
        change.input = now_routing[static_cast<std::size_t>(change.output)];
        change.previous = last_[static_cast<std::size_t>(change.output)];
        change.outputName = model_.Label(PortKind::Output, change.output);
        change.inputName = model_.Label(PortKind::Input, change.input);
        change.origin = origin;
        change.outputs = changed;
        change.before = last_;
        change.after = last_;
        // Only this entry's outputs take their new source: if 0 and 1 change in one untitled
        // signal, the entry for 0 still shows 1's old source in `after`.
        for (int o : changed)
            change.after[static_cast<std::size_t>(o)] = now_routing[static_cast<std::size_t>(o)];
        return change;
    };
    if (!together_.isEmpty()) {
        RoutingChange change = entry(outputs);
        change.title = together_;
        Add(change);
    } else {
        for (int output : outputs)
            Add(entry({output}));
    }
    emit changed();
}

void ChangeRecord::Add(RoutingChange change)
{
    change.serial = ++serial_;
    // Must be set before the next entry is built, which reads it for `previous` and `before`.
    last_ = change.after;
    changes_.prepend(change);
    if (changes_.size() > kCapacity)
        changes_.resize(kCapacity);
    emit added(changes_.first());
}

} // namespace corvane::routing
