#include "app/server_loader.h"

#include <QCoreApplication>

#if defined(CORVANE_SERVER_MODULE)
#include <QDir>
#include <QLibrary>
#else
#include "remote/router_server.h"
#include "remote/swp08_server.h"
#endif

namespace corvane {

#if defined(CORVANE_SERVER_MODULE)

std::unique_ptr<remote::RemoteServer> MakeServer(ServerKind kind, remote::RoutingModel& model, QString* error)
{
    // Beside the program as installed (bin/ and lib/<architecture>/corvane/),
    // and as built.
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(CORVANE_SERVER_MODULE));
    QLibrary module(path);
    using Create = remote::RemoteServer* (*)(remote::RoutingModel*);
    const auto create = reinterpret_cast<Create>(
        module.resolve(kind == ServerKind::Swp08 ? "corvane_create_swp08_server" : "corvane_create_router_server"));
    if (!create) {
        if (error)
            *error = QCoreApplication::translate("Corvane", "cannot load the router-control server: %1")
                         .arg(module.errorString());
        return nullptr;
    }
    // The module stays loaded for the rest of the program (QLibrary does not
    // unload it when `module` goes).
    return std::unique_ptr<remote::RemoteServer>(create(&model));
}

#else

std::unique_ptr<remote::RemoteServer> MakeServer(ServerKind kind, remote::RoutingModel& model, QString*)
{
    if (kind == ServerKind::Swp08)
        return std::make_unique<remote::Swp08Server>(model);
    return std::make_unique<remote::RouterServer>(model);
}

#endif

std::unique_ptr<remote::RemoteServer> StartServer(ServerKind kind, remote::RoutingModel& model,
    const remote::ListenAddress& where, const std::optional<remote::AllowList>& allow, QString* error, QString* warning)
{
    std::unique_ptr<remote::RemoteServer> server = MakeServer(kind, model, error);
    if (!server)
        return nullptr;
    server->SetAllowList(allow);
    if (!server->Listen(where)) {
        if (error)
            *error = server->ErrorString();
        return nullptr;
    }
    if (warning && !allow && !server->Address().address.IsLoopback())
        *warning = QCoreApplication::translate("Corvane",
            "warning: listening on %1 without --allow: anyone who can reach this port "
            "can route the unit (the protocol has no authentication)")
                       .arg(server->Address().ToString());
    return server;
}

} // namespace corvane
