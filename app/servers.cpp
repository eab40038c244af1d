/*
 * Keeps the servers in one constant table, from which the option names, the help texts and the
 * servers themselves are drawn. StartServer calls the chosen entry's `make`, sets the allow list
 * and only then listens, returning null if listening fails.
 */
#include "app/servers.h"

#include "remote/router_server.h"
#include "remote/swp08_server.h"

#include <QCoreApplication>
#include <QStringList>

#include <array>

namespace corvane {

namespace {

// Gives each server class a plain function of one common signature, whose address the table can
// hold as `make`.
template <class Server> std::unique_ptr<remote::RemoteServer> Make(routing::RoutingController& controller)
{
    return std::make_unique<Server>(controller);
}

// The help texts are only marked for translation here; Help() looks them up when called, so a
// translator installed by then applies.
constexpr std::array kServerTypes{
    ServerType{"listen", 9990,
        QT_TRANSLATE_NOOP("CommandLine",
            "Serve the router control protocol: PORT on 127.0.0.1 only, or ADDRESS:PORT "
            "(e.g. 0.0.0.0:%1, [::1]:%1). The protocol has no authentication: anyone who "
            "reaches the port can route the unit. Off unless given."),
        &Make<remote::RouterServer>},
    ServerType{"swp08", 8910,
        QT_TRANSLATE_NOOP("CommandLine",
            "Serve SW-P-08, the router control protocol of broadcast control systems, beside "
            "--listen or alone: PORT on 127.0.0.1 only, or ADDRESS:PORT (e.g. 0.0.0.0:%1). "
            "--allow applies to it too, and --headless may run with it in place of --listen. "
            "No authentication either. Off unless given."),
        &Make<remote::Swp08Server>},
};

} // namespace

QString ServerType::Option() const { return QStringLiteral("--") + QLatin1String(option); }

QString ServerType::Help() const { return QCoreApplication::translate("CommandLine", help).arg(defaultPort); }

std::span<const ServerType> ServerTypes() { return kServerTypes; }

QString ServerOptions(const QStringList& more)
{
    QStringList options;
    for (const ServerType& type : kServerTypes)
        options << type.Option();
    options << more;
    // The last option is set apart to follow the "or"; takeLast() needs a list that is not empty,
    // which the table's entries ensure.
    const QString last = options.takeLast();
    if (options.isEmpty())
        return last;
    return QCoreApplication::translate("CommandLine", "%1 or %2", "the last two of a list of options")
        .arg(options.join(QStringLiteral(", ")), last);
}

std::unique_ptr<remote::RemoteServer> StartServer(const ServerType& type, routing::RoutingController& controller,
    const remote::ListenAddress& where, const std::optional<remote::AllowList>& allow, QString* error, QString* warning)
{
    std::unique_ptr<remote::RemoteServer> server = type.make(controller);
    server->SetAllowList(allow);
    if (!server->Listen(where)) {
        if (error)
            *error = server->ErrorString();
        return nullptr;
    }
    if (warning && !allow && !server->Address().address.isLoopback())
        *warning = QCoreApplication::translate("Corvane",
            "warning: listening on %1 without --allow: anyone who can reach this port "
            "can route the unit (the protocol has no authentication)")
                       .arg(server->Address().ToString());
    return server;
}

} // namespace corvane
