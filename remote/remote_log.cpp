/*
 * Defines the remote code's logging category, enabled from info level upwards.
 */
#include "remote/remote_log.h"

namespace corvane::remote {

Q_LOGGING_CATEGORY(lcRemote, "corvane.remote", QtInfoMsg)

} // namespace corvane::remote
