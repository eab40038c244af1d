#pragma once

// The last routing changes, newest first: when, which output, which input
// (the names the model has then) and where each came from (the model's change
// source: "panel", "grid", a preset's name, "take", "undo", a client's
// address, or "unit" when a status frame changed something nobody here asked
// for). At most kCapacity are kept; the oldest go first.

#include "remote/routing_model.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

namespace corvane {

struct RoutingChange {
    QDateTime time;
    int output = 0; // 0..7
    int input = remote::kFreeInput; // 0..7 or kFreeInput
    QString outputName;
    QString inputName; // empty for no source
    QString source;
};

class ChangeList : public QObject {
    Q_OBJECT
public:
    static constexpr int kCapacity = 200;

    // `model` must outlive the list.
    explicit ChangeList(remote::RoutingModel& model, QObject* parent = nullptr);

    const QList<RoutingChange>& Changes() const { return changes_; }

signals:
    void changed();

private:
    void OnRoutingChanged(const QList<int>& outputs);

    remote::RoutingModel& model_;
    QList<RoutingChange> changes_;
};

} // namespace corvane
