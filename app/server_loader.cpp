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

namespace {

// The module's entry `name`; or nothing, with the reason in `error`.
QFunctionPointer ModuleEntry(const char* name, QString* error)
{
    // Beside the program as installed (bin/ and lib/<architecture>/corvane/),
    // and as built. The module stays loaded for the rest of the program
    // (QLibrary does not unload it when `module` goes).
    QLibrary module(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(CORVANE_SERVER_MODULE)));
    const QFunctionPointer entry = module.resolve(name);
    if (!entry && error)
        *error = QCoreApplication::translate("Corvane", "cannot load the router-control server: %1")
                     .arg(module.errorString());
    return entry;
}

} // namespace

std::unique_ptr<remote::RemoteServer> MakeRouterServer(routing::RoutingController& controller, QString* error)
{
    using Create = remote::RemoteServer* (*)(routing::RoutingController*);
    const auto create = reinterpret_cast<Create>(ModuleEntry("corvane_create_router_server", error));
    return create ? std::unique_ptr<remote::RemoteServer>(create(&controller)) : nullptr;
}

const remote::AddressParsers* LoadAddressParsers(QString* error)
{
    using Parsers = const remote::AddressParsers* (*)();
    const auto parsers = reinterpret_cast<Parsers>(ModuleEntry("corvane_address_parsers", error));
    return parsers ? parsers() : nullptr;
}

#else

std::unique_ptr<remote::RemoteServer> MakeRouterServer(routing::RoutingController& controller, QString*)
{
    return std::make_unique<remote::RouterServer>(controller);
}

const remote::AddressParsers* LoadAddressParsers(QString*)
{
    static const remote::AddressParsers parsers{&remote::ParseListenAddress, &remote::ParseAllowList};
    return &parsers;
}

#endif

} // namespace corvane
