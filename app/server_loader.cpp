#include "app/server_loader.h"

#if defined(CORVANE_SERVER_MODULE)
#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#else
#include "remote/router_server.h"
#endif

namespace corvane {

#if defined(CORVANE_SERVER_MODULE)

std::unique_ptr<remote::RemoteServer> MakeRouterServer(routing::RoutingController& controller, QString* error)
{
    // Beside the program as installed (bin/ and lib/<architecture>/corvane/),
    // and as built.
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(CORVANE_SERVER_MODULE));
    QLibrary module(path);
    using Create = remote::RemoteServer* (*)(routing::RoutingController*);
    const auto create = reinterpret_cast<Create>(module.resolve("corvane_create_router_server"));
    if (!create) {
        if (error)
            *error = QCoreApplication::translate("Corvane", "cannot load the router-control server: %1")
                         .arg(module.errorString());
        return nullptr;
    }
    // The module stays loaded for the rest of the program (QLibrary does not
    // unload it when `module` goes).
    return std::unique_ptr<remote::RemoteServer>(create(&controller));
}

#else

std::unique_ptr<remote::RemoteServer> MakeRouterServer(routing::RoutingController& controller, QString*)
{
    return std::make_unique<remote::RouterServer>(controller);
}

#endif

} // namespace corvane
