#pragma once

// The router-control server: a TCP server speaking the text protocol that
// broadcast control systems and stream-deck router modules use (port 9990
// by convention), one more front end of the routing controller.
//
// On connect a client gets the status dump: the preamble, the device block,
// the input and output labels, its view of the output locks, the routing,
// and END PRELUDE. While the model's unit is away the device block says
// "Device present: false" and nothing follows; when it comes back (or another
// unit takes its place) every client gets everything but the preamble again.
// After that each change of routing, labels or locks reaches every client as
// a block holding only the changed lines.
//
// Requests are answered ACK or NAK (see remote/request_parser.h for what a
// request is). An ACK for a route means it went to the routing controller; the
// change itself arrives as an ordinary update once the unit has it. A
// malformed block, a block this server does not act on, and any request
// other than PING or the preamble/device dump while the unit is away, get
// NAK and change nothing.
//
// Who may connect: with an allow-list (SetAllowList) a connection from any
// other address is closed as soon as it is accepted, before a byte is sent,
// and logged. One peer address holds at most kMaxClientsPerAddress of the
// client places (127.0.0.1 and ::1, this machine's own tools, are not
// counted so); the next one from it gets NAK and is closed. Clients that
// have hung up are let go before a new one is counted, even when their
// hang-up has not reached the event loop yet.
//
// Places cannot be hoarded, and one is kept for this machine's tools: who
// is taken and who gives way is tcp::Admit's (remote/tcp_clients.h); never
// one holding a lock. That client is closed (after what waits for it is
// sent) and logged. With no such client the newcomer gets NAK and is closed. Every client socket has TCP keepalive, so
// a peer that vanishes is let go within about a minute. A client that goes in any way loses its locks, and the others
// are told.
//
// A client that closes its sending side still gets the answer to every
// request it sent; then the server closes the connection.
//
// Limits: at most kMaxClients at once;
// a request block over 64 KiB or bytes that are not UTF-8 end the
// connection; a client with kMaxUnreadOutput bytes of our output waiting
// (beyond what the system's socket buffers hold) is dropped. Writing never
// blocks: a slow client cannot hold up the others or the application. A
// client that sends requests faster than it reads the answers is paused
// (its requests wait unread) until its answers drain.
//
// The protocol has no authentication: anyone who can reach the port can
// route the unit. Listen beyond loopback only when asked.

#include "remote/listen_address.h"
#include "remote/remote_server.h"
#include "remote/request_parser.h"
#include "remote/tcp_clients.h"
#include "routing/routing_controller.h"
#include "routing/routing_model.h"

#include <QObject>
#include <QString>

#include <optional>
#include <span>

namespace corvane::remote {

using routing::PortKind;
using routing::RoutingModel;

class RouterServer : public QObject, public RemoteServer {
    Q_OBJECT
public:
    static constexpr int kMaxClients = tcp::kMaxClients;
    static constexpr int kMaxClientsPerAddress = tcp::kMaxClientsPerAddress;
    static constexpr qint64 kMaxUnreadOutput = tcp::kMaxUnreadOutput;

    // `controller` must outlive the server.
    explicit RouterServer(routing::RoutingController& controller, QObject* parent = nullptr);

    // Starts listening (port 0 picks a free port). False, with ErrorString(),
    // when the address cannot be opened.
    bool Listen(const ListenAddress& where) override;
    QString ErrorString() const override { return clients_.ErrorString(); }
    // The address and port in use.
    ListenAddress Address() const override;
    // Stops listening and closes every client.
    void Close() override;
    // Only peers in `allow` may connect (none given: anyone who reaches the
    // port, as without the list).
    void SetAllowList(std::optional<AllowList> allow) override { clients_.SetAllowList(std::move(allow)); }
    // The program is ending: no new client is taken, and every request that
    // would change something (routes, names, locks) gets NAK. PING and the
    // dumps are answered as before.
    void RefuseChanges() override;
    bool RefusingChanges() const { return clients_.RefusingChanges(); }

    int ClientCount() const { return clients_.Count(); }

signals:
    // A client came or went; `count` clients are connected now.
    void clientCountChanged(int count);

private:
    struct Client : tcp::Client {
        RequestParser parser;
        bool shownPresent = false; // what this client was last told
    };

    bool HoldsLocks(const Client& client) const;
    // The status dump a newcomer gets.
    void Welcome(Client& client);
    // Reads a piece of a client's requests; false when it has gone.
    bool Take(Client& client, std::span<const char> piece);
    void Handle(Client& client, const Request& request);
    void HandleDump(Client& client, Block block);
    // A client that goes loses its locks, and the others are told.
    void ReleaseLocks(const Client& client);

    // Updates go out only while clients have been told of the model's unit:
    // while a change of unit waits to be announced, the re-dump carries them
    // (whichever of the model's listeners hears of the new unit first).
    bool Live() const;
    QByteArray StateBlocks(const Client& viewer) const; // device block onwards
    void OnDeviceChanged();
    void SendPresence();
    void OnRoutingChanged(const QList<int>& outputs);
    void OnLabelsChanged(PortKind kind, const QList<int>& indices);
    void SendLockChanges(const routing::RoutingController::LockOwners& before);

    routing::RoutingController& controller_;
    const RoutingModel& model_;
    // The "Model name:" of the device block.
    const QString modelName_ = QStringLiteral("Corvane 8x8 Patch Bay");
    bool presenceQueued_ = false;
    bool announcedPresent_ = false; // what every client was last told
    QString announcedId_;
    // Last, so that it goes first: no client is heard from once the rest
    // of the server has gone.
    tcp::ClientList<Client> clients_;
};

} // namespace corvane::remote
