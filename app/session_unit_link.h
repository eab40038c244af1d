#pragma once

// The routing core's view of the unit (routing::UnitLink) over the link's
// session with it: where the link's numbers (a route byte's NoInput) become
// the routing core's (kNoSource), both ways, and where the session's frames
// become routes again: each route is answered once, by its own frame's
// answer (never the disconnect's before it), or as superseded when the
// session's full queue drops its frame for a later one to the same output.

#include "link/frames.h"
#include "link/unit_session.h"
#include "routing/unit_link.h"

#include <cstdint>
#include <deque>

namespace corvane {

class SessionUnitLink : public routing::UnitLink {
    Q_OBJECT
public:
    // `session` must outlive this object.
    explicit SessionUnitLink(UnitSession& session, QObject* parent = nullptr);

    bool Up() const override;
    bool RoutingTaken() const override;
    bool Draining() const override;
    QString UnitId() const override;
    routing::KnownRoute Known(int output) const override;
    bool SendRoute(int output, routing::Source source, routing::Source previous) override;
    void RequestStatus() override;

    // The unit's id for its port names and presets: its serial number, or,
    // without one, "at-" and where it is plugged in.
    static QString UnitIdOf(const DeviceInfo& unit);

private:
    void OnFrameAnswered(int output, int input, bool accepted);
    void FindDropped();

    // The route frames sent for the routes taken and not yet answered, as
    // the session holds them (the one in flight, then those queued): each
    // with its route byte and whether it is the route's own frame or the
    // disconnect before it.
    struct SentFrame {
        int output;
        routing::Source source; // the route's
        std::uint8_t routeByte;
        bool own;
    };
    std::deque<SentFrame> frames_;
    UnitSession& session_;
};

} // namespace corvane
