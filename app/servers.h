#pragma once

// The router-control servers the program offers, in one table: each with the
// option that starts it, the port its help gives as the example, its help
// text and how it is made. A new protocol is one entry in servers.cpp and its
// own files in remote/; the command line reads every entry's option alike
// (an address, each at most once, no two on one socket), and --allow, the
// limits on clients (remote/tcp_clients.h) and the end of the program apply
// to every server.

#include "remote/listen_address.h"
#include "remote/remote_server.h"
#include "routing/routing_controller.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <span>

namespace corvane {

struct ServerType {
    // The option, without its dashes ("listen").
    const char* option;
    // The port in the help's examples.
    quint16 defaultPort;
    // The help text, in the context "CommandLine" (QT_TRANSLATE_NOOP, so that
    // lupdate finds it), %1 the default port.
    const char* help;
    // The server on `controller` (which must outlive it), not yet listening.
    std::unique_ptr<remote::RemoteServer> (*make)(routing::RoutingController& controller);

    // "--listen".
    QString Option() const;
    // The help text in the user's language.
    QString Help() const;
};

// Every server, in the order of the help.
std::span<const ServerType> ServerTypes();

// The servers' options as a message names them: "--listen or --swp08";
// with `more`, those after them ("--listen, --swp08 or --tsl").
QString ServerOptions(const QStringList& more = {});

// A server the command line asks for.
struct ServerChoice {
    const ServerType* type = nullptr;
    remote::ListenAddress where;
};

// The server of `type` made, given `allow` and listening on `where`; or
// nothing, with a one-line reason in `error`. `warning` gets a line to show
// when it listens beyond loopback without an allow list.
std::unique_ptr<remote::RemoteServer> StartServer(const ServerType& type, routing::RoutingController& controller,
    const remote::ListenAddress& where, const std::optional<remote::AllowList>& allow, QString* error,
    QString* warning);

} // namespace corvane
