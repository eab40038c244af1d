#pragma once

// The remote-control server's log: clients coming, going and dropped (with
// the reason), port-name file problems. Warnings and notes show by default;
// the per-request lines are debug, switched on with
//   QT_LOGGING_RULES="corvane.remote.debug=true"

#include <QLoggingCategory>

namespace corvane::remote {

Q_DECLARE_LOGGING_CATEGORY(lcRemote)

} // namespace corvane::remote
