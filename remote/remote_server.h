#pragma once

// What the application asks of a router-control server (RouterServer in
// remote/router_server.h, Swp08Server in remote/swp08_server.h): each is made
// from its entry in the program's table of servers (app/servers.h).

#include "remote/listen_address.h"

#include <QString>

#include <optional>

namespace corvane::remote {

class RemoteServer {
public:
    virtual ~RemoteServer() = default;

    // Only peers in `allow` may connect (none given: anyone who reaches the
    // port).
    virtual void SetAllowList(std::optional<AllowList> allow) = 0;
    // Starts listening (port 0 picks a free port). False, with ErrorString(),
    // when the address cannot be opened.
    virtual bool Listen(const ListenAddress& where) = 0;
    virtual QString ErrorString() const = 0;
    // The address and port in use.
    virtual ListenAddress Address() const = 0;
    // The program is ending: no new client is taken, and every request that
    // would change something gets NAK.
    virtual void RefuseChanges() = 0;
    // Stops listening and closes every client.
    virtual void Close() = 0;

protected:
    RemoteServer() = default;
    RemoteServer(const RemoteServer&) = default;
    RemoteServer& operator=(const RemoteServer&) = default;
};

} // namespace corvane::remote
