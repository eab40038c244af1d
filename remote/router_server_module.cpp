// The router-control servers as a module of their own, loaded by the program
// only when --listen or --swp08 asks for a server (app/server_loader.cpp):
// the program starts without Qt Network and what it loads. The routing
// model, the address types and the log come from the program that loads the
// module.

#include "remote/router_server.h"
#include "remote/swp08_server.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT corvane::remote::RemoteServer* corvane_create_router_server(
    corvane::remote::RoutingModel* model)
{
    return new corvane::remote::RouterServer(*model);
}

extern "C" Q_DECL_EXPORT corvane::remote::RemoteServer* corvane_create_swp08_server(
    corvane::remote::RoutingModel* model)
{
    return new corvane::remote::Swp08Server(*model);
}
