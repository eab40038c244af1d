// The router-control server as a module of its own, loaded by the program
// only when --listen asks for a server (app/server_loader.cpp): the program
// starts without Qt Network and what it loads. The routing core, the
// address types and the log come from the program that loads the module.

#include "remote/router_server.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT corvane::remote::RemoteServer* corvane_create_router_server(
    corvane::routing::RoutingController* controller)
{
    return new corvane::remote::RouterServer(*controller);
}
