/*
 * Makes the router-control servers in one of two ways, chosen when the program is built: through
 * entry points looked up by name in a library loaded at run time, or by constructing the classes
 * linked in. StartServer is shared by both: it makes the server, sets its allow list, then
 * listens, and a failure to make it or to listen comes back as null.
 */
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

namespace {

// The module's entry `name`; or nothing, with the reason in `error`.
QFunctionPointer ModuleEntry(const char* name, QString* error)
{
    // Beside the program as installed (bin/ and lib/<architecture>/corvane/),
    // and as built. The module stays loaded for the rest of the program
    // (QLibrary does not unload it when `module` goes).
    QLibrary module(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(CORVANE_SERVER_MODULE)));
    // resolve() loads the library first if need be, so a library that cannot load and a name it
    // lacks both give null here.
    const QFunctionPointer entry = module.resolve(name);
    if (!entry && error)
        *error = QCoreApplication::translate("Corvane", "cannot load the router-control server: %1")
                     .arg(module.errorString());
    return entry;
}

} // namespace

std::unique_ptr<remote::RemoteServer> MakeServer(
    ServerKind kind, routing::RoutingController& controller, QString* error)
{
    using Create = remote::RemoteServer* (*)(routing::RoutingController*);
    // The cast is unchecked: the module's function must match Create exactly, so a change to this
    // signature has to be made on both sides.
    const auto create = reinterpret_cast<Create>(
        ModuleEntry(kind == ServerKind::Swp08 ? "corvane_create_swp08_server" : "corvane_create_router_server", error));
    // The module hands over a raw pointer; from here the unique_ptr owns it and deletes it through
    // RemoteServer.
    return create ? std::unique_ptr<remote::RemoteServer>(create(&controller)) : nullptr;
}

const remote::AddressParsers* LoadAddressParsers(QString* error)
{
    using Parsers = const remote::AddressParsers* (*)();
    const auto parsers = reinterpret_cast<Parsers>(ModuleEntry("corvane_address_parsers", error));
    return parsers ? parsers() : nullptr;
}

#else

// Nothing is loaded in this build, so making a server leaves the error text untouched.
std::unique_ptr<remote::RemoteServer> MakeServer(ServerKind kind, routing::RoutingController& controller, QString*)
{
    if (kind == ServerKind::Swp08)
        return std::make_unique<remote::Swp08Server>(controller);
    return std::make_unique<remote::RouterServer>(controller);
}

const remote::AddressParsers* LoadAddressParsers(QString*)
{
    // Static, so the pointer returned stays valid after the call.
    static const remote::AddressParsers parsers{&remote::ParseListenAddress, &remote::ParseAllowList};
    return &parsers;
}

#endif

std::unique_ptr<remote::RemoteServer> StartServer(ServerKind kind, routing::RoutingController& controller,
    const remote::ListenAddress& where, const std::optional<remote::AllowList>& allow, QString* error, QString* warning)
{
    std::unique_ptr<remote::RemoteServer> server = MakeServer(kind, controller, error);
    if (!server)
        return nullptr;
    // Set before Listen, so that no client can connect ahead of the list.
    server->SetAllowList(allow);
    if (!server->Listen(where)) {
        // Copied now, since the server is destroyed on return.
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
