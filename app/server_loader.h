#pragma once

// The router-control server, made only when --listen asks for one. Where the
// build makes it a module of its own (CORVANE_SERVER_MODULE), it is loaded
// from there, with Qt Network: a program started without --listen never
// loads either.

#include "remote/remote_server.h"
#include "routing/routing_controller.h"

#include <QString>

#include <memory>

namespace corvane {

// The server on `controller` (which must outlive it), not yet listening; or
// nothing, with a one-line reason in `error`.
std::unique_ptr<remote::RemoteServer> MakeRouterServer(routing::RoutingController& controller, QString* error);

// The --listen and --allow parsers, which read addresses with Qt Network:
// from the module, loaded for them while the command line is read (when
// --listen is given, so the server is wanted anyway); or nothing, with a
// one-line reason in `error`. The application object must exist.
const remote::AddressParsers* LoadAddressParsers(QString* error);

} // namespace corvane
