#pragma once

// What the application asks of the router-control server (RouterServer in
// remote/router_server.h), through this interface so that the program itself
// does not need the network library: the server and Qt Network are loaded
// only when --listen asks for them (app/server_loader.h).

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
