#pragma once

// Every routing change since the program started, newest first: when, which
// output, which source (with the names the ports have then), what the output
// had before, and where it came from (the origin the controller was given;
// the unit when its own status changed something nobody here asked for). What a change list and an undo history are
// built on. At most kCapacity are kept; the oldest go first.
//
// The routing first read from the unit after it comes up is one entry for
// every output it sets ("Routing read from the unit"), not one per output:
// the controller makes it so with a Together scope around that status.

#include "routing/routing_model.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <utility>

namespace corvane::routing {

struct RoutingChange {
    QDateTime time;
    // The output changed (with several, the first of `outputs`), its source
    // now and before.
    int output = 0; // 0..7
    Source input = kNoSource;
    Source previous = kNoSource;
    QString outputName;
    QString inputName; // empty for no source
    Origin origin;
    // Every output this entry changed, in order: {output} for one route.
    QList<int> outputs;
    // The routing before and after it (all eight outputs).
    Routing before{};
    Routing after{};
    // What several outputs changed at once were ("Routing read from the
    // unit"); empty for one output's change.
    QString title;
    // Counts up from 1 over the program's life: which entries are new.
    std::uint64_t serial = 0;

    bool Several() const { return !title.isEmpty(); }
};

class ChangeRecord : public QObject {
    Q_OBJECT
public:
    static constexpr int kCapacity = 200;

    // `model` must outlive the record.
    explicit ChangeRecord(RoutingModel& model, QObject* parent = nullptr);

    const QList<RoutingChange>& Changes() const { return changes_; }

    // While one is held, the routing's changes are one entry named `title`.
    class Together {
    public:
        Together(ChangeRecord& record, const QString& title)
            : record_(record)
            , was_(std::exchange(record.together_, title))
        {
        }
        ~Together() { record_.together_ = was_; }
        Together(const Together&) = delete;
        Together& operator=(const Together&) = delete;

    private:
        ChangeRecord& record_;
        QString was_;
    };

signals:
    // One entry was added (already first in Changes()).
    void added(const corvane::routing::RoutingChange& change);
    void changed();

private:
    void OnRoutingChanged(const QList<int>& outputs);
    void Add(RoutingChange change);

    RoutingModel& model_;
    QList<RoutingChange> changes_;
    Routing last_{}; // the routing as of the newest entry
    QString together_;
    std::uint64_t serial_ = 0;
};

} // namespace corvane::routing

Q_DECLARE_METATYPE(corvane::routing::RoutingChange)
