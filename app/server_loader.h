#pragma once

// The remote-control servers, made only when --listen or --swp08 asks for
// one. Where the build makes them a module of their own
// (CORVANE_SERVER_MODULE), they are loaded from there, with Qt Network: a
// program started with neither option never loads either.

#include "remote/listen_address.h"
#include "remote/remote_server.h"
#include "routing/routing_controller.h"

#include <QString>

#include <memory>
#include <optional>

namespace corvane {

// The text router-control protocol (--listen) or SW-P-08 (--swp08).
enum class ServerKind { Router, Swp08 };

// The server on `controller` (which must outlive it), not yet listening; or
// nothing, with a one-line reason in `error`.
std::unique_ptr<remote::RemoteServer> MakeServer(
    ServerKind kind, routing::RoutingController& controller, QString* error);

// The server made, given `allow` and listening on `where`; or nothing, with
// a one-line reason in `error`. `warning` gets a line to show when it
// listens beyond loopback without an allow list.
std::unique_ptr<remote::RemoteServer> StartServer(ServerKind kind, routing::RoutingController& controller,
    const remote::ListenAddress& where, const std::optional<remote::AllowList>& allow, QString* error,
    QString* warning);

// The --listen and --allow parsers, which read addresses with Qt Network:
// from the module, loaded for them while the command line is read (when
// --listen or --swp08 is given, so a server is wanted anyway); or nothing,
// with a one-line reason in `error`. The application object must exist.
const remote::AddressParsers* LoadAddressParsers(QString* error);

} // namespace corvane
