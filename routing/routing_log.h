#pragma once

// The routing core's log: problems with the port-names file.
//   QT_LOGGING_RULES="corvane.routing.debug=true"

#include <QLoggingCategory>

namespace corvane::routing {

Q_DECLARE_LOGGING_CATEGORY(lcRouting)

} // namespace corvane::routing
