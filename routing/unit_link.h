#pragma once

// What the routing core needs of the connection to the unit, in the routing
// core's own terms (routing/route.h). The application gives it one over the
// link (app/session_unit_link.h); the numbers the unit speaks stay there.

#include "routing/route.h"
#include "routing/route_request.h"

#include <QObject>
#include <QString>

#include <optional>

namespace corvane::routing {

// What the unit is known to have on one output, from its answers: `has`
// what it last said (nothing known: nullopt), `mayHave` what a command that
// went out unanswered may have left instead.
struct KnownRoute {
    std::optional<Source> has;
    std::optional<Source> mayHave;
};

class UnitLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The unit is there and answers.
    virtual bool Up() const = 0;
    // Its routing has been read since it was (last) opened.
    virtual bool RoutingTaken() const = 0;
    // The program is ending: nothing new is taken.
    virtual bool Draining() const = 0;
    // Which unit: its serial number, or where it is plugged in.
    virtual QString UnitId() const = 0;
    virtual KnownRoute Known(int output) const = 0;

    // Routes `output` from `source` (kNoSource disconnects); `previous` is
    // what the output had, which decides whether the unit needs a
    // disconnect first (that is the link's business). False, and nothing
    // sent, when the unit is not up. Each route taken is answered once
    // (routeAnswered), in the order they were taken, unless the unit goes
    // first (stateChanged with Up() false): then it is lost.
    virtual bool SendRoute(int output, Source source, Source previous) = 0;
    virtual void RequestStatus() = 0;

signals:
    // The unit's routing, from an up-to-date status.
    void statusReceived(const corvane::routing::Routing& routing);
    // What became of a route SendRoute took (`output` from `source`): the
    // unit accepted or refused it, or a later route to the same output took
    // its place before it went out (Superseded).
    void routeAnswered(int output, corvane::routing::Source source, corvane::routing::RouteAnswer answer);
    // Up() or RoutingTaken() may have changed.
    void stateChanged();
};

} // namespace corvane::routing

Q_DECLARE_METATYPE(corvane::routing::Routing)
