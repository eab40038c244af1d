#pragma once

// Every routing change since the program started, newest first: when, which
// output, which source (with the names the ports have then) and where it
// came from (the origin the controller was given: "panel", "grid", a
// preset's name, "take", "undo", a client's address; "unit" when the unit's
// own status changed something nobody here asked for). What a change list
// and an undo history are built on. At most kCapacity are kept; the oldest
// go first.

#include "routing/routing_model.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

namespace corvane::routing {

struct RoutingChange {
    QDateTime time;
    int output = 0; // 0..7
    Source input = kNoSource;
    QString outputName;
    QString inputName; // empty for no source
    QString source;
};

class ChangeRecord : public QObject {
    Q_OBJECT
public:
    static constexpr int kCapacity = 200;

    // `model` must outlive the record.
    explicit ChangeRecord(RoutingModel& model, QObject* parent = nullptr);

    const QList<RoutingChange>& Changes() const { return changes_; }

signals:
    void changed();

private:
    void OnRoutingChanged(const QList<int>& outputs);

    RoutingModel& model_;
    QList<RoutingChange> changes_;
};

} // namespace corvane::routing
