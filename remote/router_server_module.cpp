// The remote-control servers as a module of their own, loaded by the program
// only when --listen or --swp08 asks for a server (app/server_loader.cpp):
// the program starts without Qt Network and what it loads. The routing
// core, the address types and the log come from the program that loads the
// module. The program asks it first for the --listen and --allow parsers,
// which read the addresses with Qt Network.

#include "remote/listen_address.h"
#include "remote/router_server.h"
#include "remote/swp08_server.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT corvane::remote::RemoteServer* corvane_create_router_server(
    corvane::routing::RoutingController* controller)
{
    return new corvane::remote::RouterServer(*controller);
}

extern "C" Q_DECL_EXPORT const corvane::remote::AddressParsers* corvane_address_parsers()
{
    static const corvane::remote::AddressParsers parsers{
        &corvane::remote::ParseListenAddress, &corvane::remote::ParseAllowList};
    return &parsers;
}

extern "C" Q_DECL_EXPORT corvane::remote::RemoteServer* corvane_create_swp08_server(
    corvane::routing::RoutingController* controller)
{
    return new corvane::remote::Swp08Server(*controller);
}
