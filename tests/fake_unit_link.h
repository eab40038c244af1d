#pragma once

// A unit for the routing core without a link: it is up, takes every route
// (noted as "output:source") and answers nothing unless told to.

#include "routing/unit_link.h"

#include <QStringList>

namespace corvane::testing {

class FakeUnitLink : public routing::UnitLink {
public:
    explicit FakeUnitLink(QString id)
        : id_(std::move(id))
    {
    }

    bool Up() const override { return up_; }
    bool RoutingTaken() const override { return up_; }
    bool Draining() const override { return false; }
    QString UnitId() const override { return id_; }
    routing::KnownRoute Known(int) const override { return {}; }
    void SendRoute(int output, routing::Source source, routing::Source) override
    {
        sent << QStringLiteral("%1:%2").arg(output).arg(source);
    }
    void RequestStatus() override { }

    void SetUp(bool up)
    {
        up_ = up;
        emit stateChanged();
    }
    // The unit's status arrives.
    void Status(const routing::Routing& routing) { emit statusReceived(routing); }

    QStringList sent;

private:
    QString id_;
    bool up_ = true;
};

} // namespace corvane::testing
