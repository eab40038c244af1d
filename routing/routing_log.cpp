/*
 * Defines the routing log category, with messages below info level off by default.
 */
#include "routing/routing_log.h"

namespace corvane::routing {

Q_LOGGING_CATEGORY(lcRouting, "corvane.routing", QtInfoMsg)

} // namespace corvane::routing
