#pragma once

// What the remote-control servers (the text protocol's RouterServer and
// SW-P-08's Swp08Server) share about their TCP clients: listening, who may
// take a place, the socket's settings, reading requests without losing the
// answers to a client that has finished sending, and closing after the last
// answers have gone.

#include "remote/host_address.h"
#include "remote/listen_address.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

class QHostAddress;
class QTcpServer;
class QTcpSocket;

namespace corvane::remote::tcp {

using remote::FromQt;
using remote::ToQt;

// Starts `server` listening on `where` ("[::]" is every interface, IPv4
// included). False, with the reason in `error`, when it cannot.
bool Listen(QTcpServer& server, const ListenAddress& where, QString* error);
// Where `server` listens.
ListenAddress Address(const QTcpServer& server);

// "127.0.0.1:40000", "[fe80::1%eth0]:40000".
QString Peer(const QTcpSocket& socket);

// This machine's own tools (127.0.0.1, ::1): not counted per address.
bool IsLocalTool(const IpAddress& address);

// A connection whose peer has hung up (or reset it) and that holds nothing
// unread: what Qt would find on its next read.
bool HungUp(const QTcpSocket& socket);

// A client's place, as the choice of who gives way sees it.
struct Place {
    IpAddress address;
    // When it last sent a request (or connected), in its server's count of
    // such events: the lowest has been silent longest.
    std::uint64_t lastHeard = 0;
    bool keep = false; // never gives way (it holds a lock)
};

// Whether a newcomer from `address` is taken, with `taken` the places in use.
// One address holds at most `perAddress` places (this machine's own tools
// any number). When all `maxClients` are taken, the newcomer takes the place
// of a client from an address holding more places than the newcomer's: of
// those, one from the address holding the most, the one silent longest, and
// never one that is kept.
struct Admission {
    bool taken = false;
    int givesWay = -1; // the index in `taken` of the place it takes, or -1
    QString refusal; // why not, when not taken
};
Admission Admit(const std::vector<Place>& taken, const IpAddress& address, int maxClients, int perAddress);

// The settings of a client's socket: a bounded read buffer, no Nagle delay
// (answers are small and wanted at once), and TCP keepalive so that a peer
// that vanishes is let go within about a minute.
void PrepareClientSocket(QTcpSocket& socket);

// Reads what a client sent, in small pieces, each handed to `take` (which
// returns false to stop reading: the client is gone). A client with
// `pauseOutput` bytes of answers waiting is paused (its requests wait
// unread) until they drain: call again on bytesWritten. While answers wait,
// the last byte Qt holds stays unread, so that Qt does not read on to the
// end of the stream and close the socket with answers unsent.
enum class ReadEnd {
    Drained, // all read; more may come
    Paused, // answers wait; call again when they leave
    Finished, // the peer has closed its side and everything it sent is read
    Stopped, // `take` said stop
};
ReadEnd ReadRequests(QTcpSocket& socket, const std::function<bool(std::span<const char>)>& take);

// Closes a socket after what was written to it has left (30 s at most), and
// deletes it. Reading stops at once.
void CloseAfterWriting(QTcpSocket* socket);

} // namespace corvane::remote::tcp
