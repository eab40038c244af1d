#pragma once

// What the remote-control servers (the text protocol's RouterServer and
// SW-P-08's Swp08Server) share about their TCP clients: listening, who may
// take a place, the socket's settings, reading requests without losing the
// answers to a client that has finished sending, closing after the last
// answers have gone, and the list of clients itself (ClientList, at the
// end), so that each server keeps only its protocol.

#include "remote/listen_address.h"
#include "remote/remote_log.h"

#include <QByteArray>
#include <QObject>
#include <QScopeGuard>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace corvane::remote::tcp {

// Starts `server` listening on `where` ("[::]" is every interface, IPv4
// included). False, with the reason in `error`, when it cannot.
bool Listen(QTcpServer& server, const ListenAddress& where, QString* error);
// Where `server` listens.
ListenAddress Address(const QTcpServer& server);

// "127.0.0.1:40000", "[fe80::1%eth0]:40000".
QString Peer(const QTcpSocket& socket);

// This machine's own tools (127.0.0.1, ::1): not counted per address.
bool IsLocalTool(const QHostAddress& address);

// A connection whose peer has hung up (or reset it) and that holds nothing
// unread: what Qt would find on its next read.
bool HungUp(const QTcpSocket& socket);

// A client's place, as the choice of who gives way sees it.
struct Place {
    QHostAddress address;
    // When it last sent a request (or connected), in its server's count of
    // such events: the lowest has been silent longest.
    std::uint64_t lastHeard = 0;
    bool keep = false; // never gives way (it holds a lock)
};

// Whether a newcomer from `address` is taken, with `taken` the places in use.
// One address holds at most `perAddress` places (this machine's own tools
// any number), and other machines together at most `maxClients` less
// kPlacesKeptForLocalTools: a place is kept for this machine's tools. When
// no place is free for it, a newcomer takes the place of one that is not
// kept: of clients from other machines first, one from the address holding
// the most places, the one silent longest (for a newcomer from another
// machine, only from an address holding more places than its own). One of
// this machine's tools is never refused while a client from elsewhere could
// give way, and gives way itself only to a newcomer from elsewhere when no
// client from elsewhere could, its address holding more places than the
// newcomer's.
struct Admission {
    bool taken = false;
    int givesWay = -1; // the index in `taken` of the place it takes, or -1
    QString refusal; // why not, when not taken
};
Admission Admit(const std::vector<Place>& taken, const QHostAddress& address, int maxClients, int perAddress);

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

// Either server's limits on its clients: at most kMaxClients at once, at
// most kMaxClientsPerAddress of them from one address (see Admit), and a
// client with kMaxUnreadOutput bytes of output waiting is dropped.
constexpr int kMaxClients = 16;
constexpr int kMaxClientsPerAddress = 4;
constexpr int kPlacesKeptForLocalTools = 1;
constexpr qint64 kMaxUnreadOutput = 1024 * 1024;

// A client as the list keeps it; a server's own clients derive from it with
// what their protocol needs.
struct Client {
    std::uint64_t id = 0; // numbered from 1 as they come
    QTcpSocket* socket = nullptr; // none once it is gone
    QString peer; // Peer() of its socket
    QHostAddress address; // the peer's, IPv4 unmapped
    bool gone = false; // let go; taken off the list soon after
    bool reading = false; // its input is being read
    // When it last sent a request (or connected), in its list's count of
    // such events: the lowest has been silent longest.
    std::uint64_t lastHeard = 0;
};

// What a server adds to its list of clients.
template <class ClientT> struct ClientHooks {
    // How the log names a client ("client") and the listening ("listening on").
    QString client{};
    QString listening{};
    // Written to a newcomer refused a place before its connection ends.
    QByteArray refusal{};
    // Whether a client keeps its place when all are taken (see Place::keep).
    std::function<bool(const ClientT&)> keeps = [](const ClientT&) { return false; };
    // A newcomer has its place, and is logged as connected: what it is told.
    std::function<void(ClientT&)> welcome = [](ClientT&) {};
    // A piece of what a client sent; false stops reading (it has gone).
    std::function<bool(ClientT&, std::span<const char>)> take{};
    // A client has gone (marked gone, still in the list): what it held is
    // let go.
    std::function<void(ClientT&)> released = [](ClientT&) {};
    // A client came or went; `count` clients are connected now.
    std::function<void(int count)> countChanged{};
};

// A server's clients, from the listening socket to their going: who is
// taken (the allow-list, hung-up clients let go first, Admit), the socket's
// settings, reading their input (paused while answers wait, and finished
// once a client that has closed its side has its answers), sending (a
// client leaving kMaxUnreadOutput unread is dropped), and letting them go.
// A client that goes stays in the list, marked gone, until the event loop
// comes round again, so that a server may go on holding it meanwhile.
template <class ClientT> class ClientList {
public:
    // `owner` is the server: the list's connections and deferred work are
    // its, and end with it.
    ClientList(QObject& owner, ClientHooks<ClientT> hooks);
    ~ClientList();
    ClientList(const ClientList&) = delete;
    ClientList& operator=(const ClientList&) = delete;

    // Starts listening, logged; false, with ErrorString(), when it cannot.
    bool Listen(const ListenAddress& where);
    QString ErrorString() const { return error_; }
    bool IsListening() const { return server_.isListening(); }
    ListenAddress Address() const { return tcp::Address(server_); }
    void SetAllowList(std::optional<AllowList> allow) { allow_ = std::move(allow); }
    // No new client is taken; the server refuses changes from now on.
    void RefuseChanges();
    bool RefusingChanges() const { return refusingChanges_; }
    // Stops listening and drops every client.
    void Close();
    // The clients connected (those not gone).
    int Count() const;
    // Every client, those gone included until they leave the list.
    const std::vector<std::unique_ptr<ClientT>>& All() const { return clients_; }
    // `client` sent a request just now.
    void Heard(ClientT& client) { client.lastHeard = ++heard_; }

    // Nothing is sent to a client that has gone.
    void Send(ClientT& client, const QByteArray& bytes);
    void SendToAll(const QByteArray& bytes);
    // Lets the client go at once, logged with `reason`.
    void Drop(ClientT& client, const QString& reason);
    // Lets the client go as Drop does, but sends what waits for it first.
    void Finish(ClientT& client, const QString& reason);

private:
    void OnNewConnection();
    // Lets go of clients that have hung up but whose hang-up Qt has not read yet.
    void DropHungUpClients();
    void ProcessInput(ClientT& client);
    void Release(ClientT& client, const QString& reason);
    void Sweep();

    QObject& owner_;
    const ClientHooks<ClientT> hooks_;
    QTcpServer server_;
    QString error_;
    std::vector<std::unique_ptr<ClientT>> clients_;
    std::optional<AllowList> allow_;
    bool refusingChanges_ = false;
    std::uint64_t nextId_ = 1;
    std::uint64_t heard_ = 0;
    bool sweepQueued_ = false;
};

template <class ClientT>
ClientList<ClientT>::ClientList(QObject& owner, ClientHooks<ClientT> hooks)
    : owner_(owner)
    , hooks_(std::move(hooks))
{
    QObject::connect(&server_, &QTcpServer::newConnection, &owner_, [this] { OnNewConnection(); });
}

template <class ClientT> ClientList<ClientT>::~ClientList()
{
    for (auto& client : clients_) {
        if (client->socket)
            client->socket->disconnect(&owner_);
    }
    server_.disconnect(&owner_);
}

template <class ClientT> bool ClientList<ClientT>::Listen(const ListenAddress& where)
{
    if (!tcp::Listen(server_, where, &error_))
        return false;
    error_.clear();
    qCInfo(lcRemote).noquote() << hooks_.listening << Address().ToString();
    return true;
}

template <class ClientT> void ClientList<ClientT>::RefuseChanges()
{
    refusingChanges_ = true;
    server_.close();
}

template <class ClientT> void ClientList<ClientT>::Close()
{
    server_.close();
    for (auto& client : clients_)
        Drop(*client, QStringLiteral("server closed"));
}

template <class ClientT> int ClientList<ClientT>::Count() const
{
    return static_cast<int>(std::count_if(clients_.begin(), clients_.end(), [](const auto& c) { return !c->gone; }));
}

template <class ClientT> void ClientList<ClientT>::DropHungUpClients()
{
    for (auto& client : clients_) {
        if (!client->gone && HungUp(*client->socket))
            Finish(*client, QStringLiteral("disconnected"));
    }
}

template <class ClientT> void ClientList<ClientT>::OnNewConnection()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        const QHostAddress address = Unmapped(socket->peerAddress());
        if (allow_ && !allow_->Allows(address)) {
            // Closed before anything is written: it learns nothing of the unit.
            qCInfo(lcRemote).noquote() << hooks_.client << Peer(*socket) << "refused: not in --allow";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        DropHungUpClients();
        std::vector<Place> places;
        std::vector<ClientT*> holders;
        for (auto& c : clients_) {
            if (!c->gone) {
                places.push_back({c->address, c->lastHeard, hooks_.keeps(*c)});
                holders.push_back(c.get());
            }
        }
        const Admission admission = Admit(places, address, kMaxClients, kMaxClientsPerAddress);
        if (!admission.taken) {
            qCInfo(lcRemote).noquote() << hooks_.client << Peer(*socket) << "refused:" << admission.refusal;
            if (!hooks_.refusal.isEmpty())
                socket->write(hooks_.refusal);
            CloseAfterWriting(socket);
            continue;
        }
        if (admission.givesWay >= 0)
            Finish(*holders[static_cast<std::size_t>(admission.givesWay)],
                QStringLiteral("its place went to %1 (all %2 taken)").arg(Peer(*socket)).arg(kMaxClients));
        auto owned = std::make_unique<ClientT>();
        ClientT* client = owned.get();
        client->id = nextId_++;
        client->socket = socket;
        client->peer = Peer(*socket);
        client->address = address;
        client->lastHeard = ++heard_;
        clients_.push_back(std::move(owned));
        PrepareClientSocket(*socket);
        QObject::connect(socket, &QTcpSocket::readyRead, &owner_, [this, client] { ProcessInput(*client); });
        // It may have been paused for its answers to drain, or have finished
        // sending and wait for them to go.
        QObject::connect(socket, &QTcpSocket::bytesWritten, &owner_, [this, client] { ProcessInput(*client); });
        QObject::connect(socket, &QTcpSocket::disconnected, &owner_,
            [this, client] { Drop(*client, QStringLiteral("disconnected")); });
        QObject::connect(socket, &QTcpSocket::errorOccurred, &owner_,
            [this, client] { Drop(*client, client->socket->errorString()); });
        qCInfo(lcRemote).noquote() << hooks_.client << client->peer << "connected";
        hooks_.welcome(*client);
        hooks_.countChanged(Count());
    }
}

template <class ClientT> void ClientList<ClientT>::ProcessInput(ClientT& client)
{
    // Writing its answers (flush) tells of bytes written, which lands here.
    if (client.gone || client.reading)
        return;
    client.reading = true;
    const auto done = qScopeGuard([&client] { client.reading = false; });
    const ReadEnd end
        = ReadRequests(*client.socket, [&](std::span<const char> piece) { return hooks_.take(client, piece); });
    if (end == ReadEnd::Finished && !client.gone)
        Finish(client, QStringLiteral("disconnected"));
}

template <class ClientT> void ClientList<ClientT>::Send(ClientT& client, const QByteArray& bytes)
{
    if (client.gone)
        return;
    client.socket->write(bytes);
    if (client.socket->bytesToWrite() > kMaxUnreadOutput)
        Drop(client, QStringLiteral("left 1 MiB of updates unread"));
}

template <class ClientT> void ClientList<ClientT>::SendToAll(const QByteArray& bytes)
{
    for (auto& client : clients_)
        Send(*client, bytes);
}

template <class ClientT> void ClientList<ClientT>::Drop(ClientT& client, const QString& reason)
{
    if (client.gone)
        return;
    QTcpSocket* socket = client.socket;
    Release(client, reason);
    socket->abort();
    socket->deleteLater();
}

template <class ClientT> void ClientList<ClientT>::Finish(ClientT& client, const QString& reason)
{
    if (client.gone)
        return;
    QTcpSocket* socket = client.socket;
    Release(client, reason);
    CloseAfterWriting(socket);
}

template <class ClientT> void ClientList<ClientT>::Release(ClientT& client, const QString& reason)
{
    client.gone = true;
    qCInfo(lcRemote).noquote() << hooks_.client << client.peer << "gone:" << reason;
    client.socket->disconnect(&owner_);
    client.socket = nullptr;
    if (!sweepQueued_) {
        sweepQueued_ = true;
        QMetaObject::invokeMethod(
            &owner_, [this] { Sweep(); }, Qt::QueuedConnection);
    }
    hooks_.released(client);
    hooks_.countChanged(Count());
}

template <class ClientT> void ClientList<ClientT>::Sweep()
{
    sweepQueued_ = false;
    std::erase_if(clients_, [](const auto& c) { return c->gone; });
}

} // namespace corvane::remote::tcp
