#pragma once

// A unit for the routing core without a link: it is up, takes every route
// (noted as "output:source") and answers it once a moment later (unless told
// not to), as the link does.

#include "routing/unit_link.h"

#include <QList>
#include <QStringList>
#include <QTimer>

#include <array>

namespace corvane::testing {

class FakeUnitLink : public routing::UnitLink {
public:
    explicit FakeUnitLink(QString id)
        : id_(std::move(id))
    {
    }

    bool Up() const override { return up_; }
    bool RoutingTaken() const override { return up_ && taken_; }
    bool Draining() const override { return draining; }
    QString UnitId() const override { return id_; }
    routing::KnownRoute Known(int output) const override { return known[static_cast<std::size_t>(output)]; }
    bool SendRoute(int output, routing::Source source, routing::Source previous) override
    {
        if (!up_)
            return false;
        sent << QStringLiteral("%1:%2").arg(output).arg(source);
        previousSources << previous;
        if (answers) {
            QTimer::singleShot(0, this, [this, output, source] {
                if (up_)
                    emit routeAnswered(output, source, Answer());
            });
        }
        return true;
    }
    void RequestStatus() override { ++statusRequests; }

    // The unit comes (its routing read at once, unless `taken` is false) or goes.
    void SetUp(bool up, bool taken = true)
    {
        up_ = up;
        taken_ = taken;
        emit stateChanged();
    }
    // The unit's status arrives.
    void Status(const routing::Routing& routing) { emit statusReceived(routing); }
    void Answer(int output, routing::Source source, bool accepted)
    {
        emit routeAnswered(output, source, accepted ? routing::RouteAnswer::Accepted : routing::RouteAnswer::Refused);
    }
    routing::RouteAnswer Answer() const
    {
        return accept ? routing::RouteAnswer::Accepted : routing::RouteAnswer::Refused;
    }

    QStringList sent;
    QList<routing::Source> previousSources;
    int statusRequests = 0;
    bool draining = false;
    // Whether routes are answered (after the event loop turns), and how.
    bool answers = true;
    bool accept = true;
    std::array<routing::KnownRoute, routing::kPorts> known{};

private:
    QString id_;
    bool up_ = true;
    bool taken_ = true;
};

} // namespace corvane::testing
