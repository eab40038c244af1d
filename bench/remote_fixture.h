#pragma once

// The router-protocol server inside the program, headless, over a simulated
// unit, listening on loopback for the remote benchmarks' clients, and how
// such a client connects.

#include "remote/remote_server.h"
#include "remote/router_server.h"
#include "unit_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace corvane::bench {

// Listens on loopback, on a free port; false, with "`bench`: why" on stderr,
// when it cannot.
inline bool ListenOnLoopback(remote::RemoteServer& server, const char* bench)
{
    if (server.Listen({QHostAddress::LocalHost, 0}))
        return true;
    std::fprintf(stderr, "%s: %s\n", bench, qPrintable(server.ErrorString()));
    return false;
}

// A blocking TCP socket connected to `port` on 127.0.0.1, with Nagle's
// delay off; -1 when it does not connect.
inline int ConnectLoopback(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct RemoteFixture : UnitFixture {
    using UnitFixture::UnitFixture;

    // Opens the link, asks the unit for its status and then starts the
    // server on loopback; false, with why on stderr, when either fails.
    bool Start(const char* bench)
    {
        if (!OpenAndAskStatus(bench))
            return false;
        server = std::make_unique<remote::RouterServer>(controller);
        return ListenOnLoopback(*server, bench);
    }
    // The server's port, once started.
    quint16 Port() const { return server->Address().port; }

    std::unique_ptr<remote::RouterServer> server;
};

} // namespace corvane::bench
