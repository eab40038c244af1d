#pragma once

// A route the routing controller took and what became of it, why it refused
// one, and the output locks it keeps (routing/routing_controller.h).

#include "routing/origin.h"
#include "routing/route.h"

#include <QMetaType>

#include <cstdint>

namespace corvane::routing {

// What became of a route sent to the unit.
enum class RouteAnswer : std::uint8_t {
    Accepted,
    Refused, // by the unit
    Lost, // the unit went before it answered
    Superseded, // a later route to the same output took its place unsent
};

// A route Route() took: which output, from which input, what the model had
// there before, and who asked.
struct RouteRequest {
    int output = 0;
    Source source = kNoSource;
    Source before = kNoSource;
    Origin origin;
};

// An output's lock as one client sees it.
enum class LockState : std::uint8_t { Free, Yours, Others };
enum class LockChange : std::uint8_t { Lock, Unlock, Force };

// Why Route() refused.
enum class Refusal : std::uint8_t {
    None,
    OutOfRange,
    Ending, // the program is ending
    NoUnit,
    Locked, // another client holds the output
};

} // namespace corvane::routing

Q_DECLARE_METATYPE(corvane::routing::RouteRequest)
Q_DECLARE_METATYPE(corvane::routing::RouteAnswer)
