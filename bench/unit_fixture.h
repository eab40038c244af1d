#pragma once

// The program's headless wiring over a simulated unit, as the benchmarks
// that drive it set it up: the unit, its finder, the session, the link the
// routing controller drives, the routing model and the controller.

#include "app/session_unit_link.h"
#include "link/unit_session.h"
#include "routing/routing_controller.h"
#include "routing/routing_model.h"
#include "sim/simulated_transport.h"
#include "sim/simulated_unit.h"

#include <chrono>
#include <cstdio>

namespace corvane::bench {

struct UnitFixture {
    // The unit as it starts: no input routed, answering at once.
    UnitFixture() = default;
    // The unit with `routing`, answering each frame after `replyDelay`.
    explicit UnitFixture(const RouteTable& routing, SimulatedUnit::Clock::duration replyDelay = {})
    {
        unit.SetRouting(routing);
        unit.SetReplyDelay(replyDelay);
    }
    UnitFixture(const UnitFixture&) = delete;
    UnitFixture& operator=(const UnitFixture&) = delete;

    // Opens the link and asks the unit for its status, as the program does
    // once the link is open; false, with "`bench`: the link did not open" on
    // stderr, when it does not open.
    bool OpenAndAskStatus(const char* bench)
    {
        if (!link.Open()) {
            std::fprintf(stderr, "%s: the link did not open\n", bench);
            return false;
        }
        controller.RequestStatus();
        return true;
    }

    SimulatedUnit unit;
    SimulatedUnitFinder finder{unit};
    UnitSession link{finder};
    SessionUnitLink unitLink{link};
    routing::RoutingModel model;
    routing::RoutingController controller{unitLink, model};
};

} // namespace corvane::bench
