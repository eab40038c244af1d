#pragma once

// Recalling a preset: a salvo. Only the outputs whose entry differs from the
// routing the program has (SalvoFor) are routed, back to back, each as any
// route is (RoutingController::Route); outputs a remote client holds locked
// are skipped. The outcome comes once the controller has answered every one
// of them (the unit's answer, or lost as the unit went away): which were
// refused, which were never answered, which were skipped, and which of the
// refused and unanswered the unit is left with no source on (its disconnect
// went through, its route did not) or may be. A refused route brings the
// unit's own routing back (the link asks for it); so does the unit's return.
//
// A recall while the unit is away, or while another is running, is refused
// and nothing is kept to be sent later.

#include "routing/origin.h"
#include "routing/preset_store.h"
#include "routing/route.h"
#include "routing/route_request.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace corvane::routing {

class RoutingController;

struct SalvoOutcome {
    QString name; // the preset's
    int sent = 0; // outputs routed
    QList<int> refused; // outputs 0..7, in order
    QList<int> unanswered;
    QList<int> skipped; // locked by a remote client
    // Left as they are: changed since by someone else (see Start's
    // `expected`), with the words for who did it last.
    QList<int> left;
    QMap<int, QString> changedBy;
    // Of the refused and unanswered: the unit has no source there (its
    // disconnect was confirmed, the route never applied), or may have none
    // (a disconnect or the route went out unanswered).
    QList<int> noSource;
    QList<int> maybeNoSource;

    bool AllConfirmed() const { return refused.isEmpty() && unanswered.isEmpty() && skipped.isEmpty(); }
    // One line for the user: "\"Show A\" recalled: all 3 routes confirmed by
    // the unit." or what went wrong, output by output ("not answered:
    // Output 2 (left with no source), Output 3").
    QString Text() const;
    // What went wrong, output by output: "refused by the unit: Output 3;
    // not answered: Output 4". Empty when all was confirmed.
    QString Details() const;
    // "left as changed since: Output 1 (by 127.0.0.2)".
    QString LeftText() const;
};

class SalvoRunner : public QObject {
    Q_OBJECT
public:
    // `controller` must outlive the runner.
    explicit SalvoRunner(RoutingController& controller, QObject* parent = nullptr);

    // Starts recalling `preset`. False (nothing sent) with the reason in
    // `why` while the unit is away or another recall runs. A recall with
    // nothing to send finishes at once. The routes go out with `origin` as
    // the changes' origin (none given: a recall of the preset). With
    // `expected` (an undo's or a redo's: the routing it undoes), an output
    // whose source differs from it has been changed since by someone else
    // and is left as it is (SalvoOutcome::left).
    bool Start(const Preset& preset, QString* why = nullptr, std::optional<Origin> origin = std::nullopt,
        const std::optional<Routing>& expected = std::nullopt);
    bool Running() const { return running_; }
    // The input a running recall waits for the unit to confirm on `output`.
    std::optional<int> PendingInput(int output) const;
    // "Recalling \"Show A\": 2 of 5 routes answered…"
    QString ProgressText() const;

signals:
    // A recall begins: `preset` goes out with `origin` as the changes'
    // origin. Its routes are in the change record by the next progress().
    void started(const corvane::routing::Preset& preset, const corvane::routing::Origin& origin);
    void progress();
    void finished(const corvane::routing::SalvoOutcome& outcome);

private:
    void OnRouteAnswered(const RouteRequest& request, RouteAnswer answer);
    void FinishIfDone();
    void NoteNoSource(int output, int awaited);
    QString ChangedBy(int output) const;

    RoutingController& controller_;
    bool running_ = false;
    Origin origin_; // the running recall's
    int answered_ = 0;
    Routing before_{}; // the routing the recall started from
    SalvoOutcome outcome_;
};

} // namespace corvane::routing

Q_DECLARE_METATYPE(corvane::routing::SalvoOutcome)
