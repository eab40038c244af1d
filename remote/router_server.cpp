#include "remote/router_server.h"

#include "remote/host_address.h"
#include "remote/protocol_writer.h"
#include "remote/remote_log.h"

#include <QHostAddress>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <array>
#include <optional>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace corvane::remote {

namespace {

// Requests are read in small pieces, and a client's requests wait while this
// much of our output is waiting for it: its answers stay far below the drop
// limit however fast it asks.
constexpr qint64 kReadPiece = 1024;
constexpr qint64 kPauseOutput = 256 * 1024;
// What Qt keeps of a client's unread requests; the rest waits in the system.
constexpr qint64 kReadBuffer = 64 * 1024;
// How long a closed client's last answers may take to leave.
constexpr int kFlushOnCloseMs = 30000;

// "127.0.0.1:40000", "[fe80::1%eth0]:40000".
QString Peer(const QTcpSocket& socket)
{
    const QHostAddress address = socket.peerAddress();
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
        ? QStringLiteral("[%1]").arg(address.toString())
        : address.toString();
    return QStringLiteral("%1:%2").arg(host).arg(socket.peerPort());
}

// This machine's own tools: any number of clients from these.
bool IsLocalTool(const IpAddress& address)
{
    return address == IpAddress::LocalHost() || address == IpAddress::LocalHostIPv6();
}

// The system holds the end of the peer's stream and nothing before it: the
// peer has closed its side (or the whole connection). Qt finds this on its
// next read, and then closes the socket, writing nothing more.
bool PeerFinished(const QTcpSocket& socket)
{
#if defined(Q_OS_UNIX)
    char byte = 0;
    return ::recv(static_cast<int>(socket.socketDescriptor()), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
#else
    Q_UNUSED(socket);
    return false;
#endif
}

// A connection whose peer has hung up (or reset it) and that holds nothing
// unread: what Qt would find on its next read.
bool HungUp(const QTcpSocket& socket)
{
    if (socket.state() != QAbstractSocket::ConnectedState)
        return true;
#if defined(Q_OS_UNIX)
    char byte = 0;
    const auto got = ::recv(static_cast<int>(socket.socketDescriptor()), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got == 0)
        return socket.bytesAvailable() == 0;
    if (got < 0)
        return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
#endif
    return false;
}

// A peer that vanishes without a word (power cut, cable pulled, a NAT
// forgetting the connection) is found within about a minute: probes after
// 30 s of silence, every 10 s, 3 unanswered end it; output unacknowledged
// for 60 s ends it too (probes are not sent while output waits).
void KeepAlive(QTcpSocket& socket)
{
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
#if defined(Q_OS_LINUX)
    const int fd = static_cast<int>(socket.socketDescriptor());
    const int idle = 30;
    const int interval = 10;
    const int count = 3;
    const unsigned int userTimeoutMs = 60000;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
#endif
}

// Closes a socket after what was written to it has left (no more than
// kFlushOnCloseMs), and deletes it. Reading stops at once: Qt reads nothing
// more in its closing state, so it never takes the peer's end of stream
// and drops what waits to be written.
void CloseAfterWriting(QTcpSocket* socket)
{
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    QTimer::singleShot(kFlushOnCloseMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->disconnectFromHost();
}

} // namespace

RouterServer::RouterServer(routing::RoutingController& controller, QObject* parent)
    : QObject(parent)
    , controller_(controller)
    , model_(controller.Model())
    , announcedPresent_(model_.DevicePresent())
    , announcedId_(model_.UniqueId())
{
    connect(&server_, &QTcpServer::newConnection, this, &RouterServer::OnNewConnection);
    connect(&model_, &RoutingModel::deviceChanged, this, &RouterServer::OnDeviceChanged);
    connect(&model_, &RoutingModel::routingChanged, this, &RouterServer::OnRoutingChanged);
    connect(&model_, &RoutingModel::labelsChanged, this, &RouterServer::OnLabelsChanged);
}

RouterServer::~RouterServer()
{
    for (auto& client : clients_) {
        if (client->socket)
            client->socket->disconnect(this);
    }
    server_.disconnect(this);
}

bool RouterServer::Listen(const ListenAddress& where)
{
    // "[::]" is every interface, IPv4 included: Qt's Any is both where the
    // system allows (its AnyIPv6 would be IPv6 alone).
    const QHostAddress address
        = where.address.IsIPv6() && where.address.IsAny() ? QHostAddress(QHostAddress::Any) : ToQt(where.address);
    if (server_.listen(address, where.port)) {
        error_.clear();
        qCInfo(lcRemote).noquote() << "listening on" << Address().ToString();
        return true;
    }
    error_ = QStringLiteral("cannot listen on %1: %2").arg(where.ToString(), server_.errorString());
    return false;
}

ListenAddress RouterServer::Address() const
{
    // Qt's dual-stack Any reads as "::".
    return ListenAddress{FromQt(server_.serverAddress()), server_.serverPort()};
}

void RouterServer::RefuseChanges()
{
    refusingChanges_ = true;
    server_.close();
}

void RouterServer::Close()
{
    server_.close();
    for (auto& client : clients_)
        Drop(*client, QStringLiteral("server closed"));
}

int RouterServer::ClientCount() const
{
    return static_cast<int>(std::count_if(clients_.begin(), clients_.end(), [](const auto& c) { return !c->gone; }));
}

int RouterServer::ClientsFrom(const IpAddress& address) const
{
    return static_cast<int>(std::count_if(
        clients_.begin(), clients_.end(), [&](const auto& c) { return !c->gone && c->address == address; }));
}

void RouterServer::DropHungUpClients()
{
    for (auto& client : clients_) {
        if (!client->gone && HungUp(*client->socket))
            Finish(*client, QStringLiteral("disconnected"));
    }
}

void RouterServer::OnNewConnection()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        const IpAddress address = Unmapped(FromQt(socket->peerAddress()));
        if (allow_ && !allow_->Allows(address)) {
            // Closed before anything is written: it learns nothing of the unit.
            qCInfo(lcRemote).noquote() << "client" << Peer(*socket) << "refused: not in --allow";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        DropHungUpClients();
        QString full;
        if (!IsLocalTool(address) && ClientsFrom(address) >= kMaxClientsPerAddress) {
            full = QStringLiteral("already %1 clients from %2").arg(kMaxClientsPerAddress).arg(address.ToString());
        } else if (ClientCount() >= kMaxClients) {
            if (Client* yields = GivesWayTo(address))
                Finish(
                    *yields, QStringLiteral("its place went to %1 (all %2 taken)").arg(Peer(*socket)).arg(kMaxClients));
            else
                full = QStringLiteral("already %1 clients").arg(kMaxClients);
        }
        if (!full.isEmpty()) {
            qCInfo(lcRemote).noquote() << "client" << Peer(*socket) << "refused:" << full;
            socket->write(NakBlock());
            CloseAfterWriting(socket);
            continue;
        }
        auto owned = std::make_unique<Client>();
        Client* client = owned.get();
        client->id = nextId_++;
        client->socket = socket;
        client->peer = Peer(*socket);
        client->address = address;
        client->lastHeard = ++heard_;
        clients_.push_back(std::move(owned));
        socket->setReadBufferSize(kReadBuffer);
        // Answers and updates are small and wanted at once: no Nagle delay.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        KeepAlive(*socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, client] { ProcessInput(*client); });
        // It may have been paused for its answers to drain, or have finished
        // sending and wait for them to go.
        connect(socket, &QTcpSocket::bytesWritten, this, [this, client] { ProcessInput(*client); });
        connect(
            socket, &QTcpSocket::disconnected, this, [this, client] { Drop(*client, QStringLiteral("disconnected")); });
        connect(
            socket, &QTcpSocket::errorOccurred, this, [this, client] { Drop(*client, client->socket->errorString()); });
        qCInfo(lcRemote).noquote() << "client" << client->peer << "connected";

        client->shownPresent = model_.DevicePresent();
        Send(*client, PreambleBlock() + StateBlocks(client->id));
        emit clientCountChanged(ClientCount());
    }
}

RouterServer::Client* RouterServer::GivesWayTo(const IpAddress& address)
{
    const int own = ClientsFrom(address);
    Client* chosen = nullptr;
    int chosenHolds = 0;
    for (auto& client : clients_) {
        if (client->gone || HoldsLocks(*client))
            continue;
        const int holds = ClientsFrom(client->address);
        if (holds <= own)
            continue;
        if (!chosen || holds > chosenHolds || (holds == chosenHolds && client->lastHeard < chosen->lastHeard)) {
            chosen = client.get();
            chosenHolds = holds;
        }
    }
    return chosen;
}

bool RouterServer::HoldsLocks(const Client& client) const
{
    return std::find(locks_.owners().begin(), locks_.owners().end(), client.id) != locks_.owners().end();
}

void RouterServer::ProcessInput(Client& client)
{
    // Writing its answers (flush) tells of bytes written, which lands here.
    if (client.gone || client.reading)
        return;
    client.reading = true;
    const auto done = qScopeGuard([&client] { client.reading = false; });
    char piece[kReadPiece];
    std::vector<Request> requests;
    QTcpSocket& socket = *client.socket;
    // Qt takes more of the client's requests from the system only while
    // they are wanted: it reads on to the end of the stream otherwise, and
    // then closes the socket with answers still unsent.
    if (socket.readBufferSize() != kReadBuffer)
        socket.setReadBufferSize(kReadBuffer);
    while (!client.gone) {
        const qint64 available = socket.bytesAvailable();
        if (available == 0) {
            // Everything it sent is answered: a client that has finished
            // sending is closed once the answers have gone.
            if (PeerFinished(socket))
                Finish(client, QStringLiteral("disconnected"));
            return;
        }
        qint64 size = std::min(kReadPiece, available);
        // While answers wait, the last byte Qt holds stays unread, so that
        // Qt can be kept from reading on (see above) until they have gone.
        if (size == available && socket.bytesToWrite() > 0)
            --size;
        if (size == 0 || socket.bytesToWrite() >= kPauseOutput) {
            socket.setReadBufferSize(available);
            return; // resumed as its answers leave (bytesWritten)
        }
        const qint64 n = socket.read(piece, size);
        if (n <= 0)
            return;
        requests.clear();
        const bool ok = client.parser.Feed(std::string_view(piece, static_cast<std::size_t>(n)), requests);
        for (const Request& request : requests) {
            Handle(client, request);
            if (client.gone)
                return;
        }
        if (!ok) {
            Drop(client,
                client.parser.error() == RequestParser::Error::BlockTooLong
                    ? QStringLiteral("sent a block over 64 KiB")
                    : QStringLiteral("sent bytes that are not UTF-8"));
            return;
        }
        // The answers go to the system now, not on the next pass of the
        // event loop: there Qt may find the end of the stream first.
        socket.flush();
    }
}

void RouterServer::Handle(Client& client, const Request& request)
{
    client.lastHeard = ++heard_;
    const bool present = model_.DevicePresent();
    switch (request.kind) {
    case RequestKind::Ping:
        Send(client, AckBlock());
        return;
    case RequestKind::Dump:
        HandleDump(client, request.block);
        return;
    case RequestKind::Routes: {
        const bool refused = !present || refusingChanges_ || controller_.Draining()
            || std::any_of(request.routes.begin(), request.routes.end(),
                [&](const RouteLine& r) { return locks_.LockedByOther(r.output, client.id); });
        if (refused) {
            Send(client, NakBlock());
            return;
        }
        Send(client, AckBlock());
        // The last line for an output is the one that counts.
        std::array<std::optional<int>, kPorts> wanted;
        for (const RouteLine& r : request.routes)
            wanted[static_cast<std::size_t>(r.output)] = r.input;
        for (int output = 0; output < kPorts; ++output) {
            if (const auto input = wanted[static_cast<std::size_t>(output)]) {
                controller_.Route(output, *input, client.address.ToString());
            }
        }
        return;
    }
    case RequestKind::Labels: {
        // ACK only for names that will be set exactly as sent: each one
        // unchanged by the trip into Qt's text, and all of them taken by the
        // model, which then sets them all.
        QMap<int, QString> names;
        bool unchanged = true;
        for (const LabelLine& line : request.labels) {
            const QString name = QString::fromStdString(line.name);
            unchanged = unchanged && name.toStdString() == line.name;
            names.insert(line.index, name);
        }
        if (!present || refusingChanges_ || !unchanged || !RoutingModel::AreValidLabels(names)) {
            Send(client, NakBlock());
            return;
        }
        Send(client, AckBlock());
        model_.SetLabels(request.block == Block::InputLabels ? PortKind::Input : PortKind::Output, names);
        return;
    }
    case RequestKind::Locks: {
        const LockTable::Owners before = locks_.owners();
        if (!present || refusingChanges_ || !locks_.Apply(client.id, request.locks)) {
            Send(client, NakBlock());
            return;
        }
        Send(client, AckBlock());
        SendLockChanges(before);
        return;
    }
    case RequestKind::Malformed:
    case RequestKind::Unknown:
        qCDebug(lcRemote).noquote() << "client" << client.peer << "NAK:"
                                    << (request.kind == RequestKind::Malformed ? "a bad line" : "a block not acted on");
        Send(client, NakBlock());
        return;
    }
}

void RouterServer::HandleDump(Client& client, Block block)
{
    const bool present = model_.DevicePresent();
    QByteArray answer;
    switch (block) {
    case Block::Preamble:
        answer = PreambleBlock();
        break;
    case Block::Device:
        answer = DeviceBlock(present, modelName_, model_.UniqueId());
        break;
    case Block::InputLabels:
    case Block::OutputLabels:
        if (present) {
            const PortKind kind = block == Block::InputLabels ? PortKind::Input : PortKind::Output;
            answer = LabelsBlock(kind, model_.CurrentLabels(kind));
        }
        break;
    case Block::OutputLocks:
        if (present)
            answer = LocksBlock(locks_, client.id);
        break;
    case Block::OutputRouting:
        if (present)
            answer = RoutingBlock(model_.CurrentRouting());
        break;
    case Block::EndPrelude:
    case Block::Ping:
        break;
    }
    Send(client, answer.isEmpty() ? NakBlock() : AckBlock() + answer);
}

QByteArray RouterServer::StateBlocks(ClientId viewer) const
{
    const bool present = model_.DevicePresent();
    QByteArray out = DeviceBlock(present, modelName_, model_.UniqueId());
    if (!present)
        return out;
    out += LabelsBlock(PortKind::Input, model_.CurrentLabels(PortKind::Input));
    out += LabelsBlock(PortKind::Output, model_.CurrentLabels(PortKind::Output));
    out += LocksBlock(locks_, viewer);
    out += RoutingBlock(model_.CurrentRouting());
    out += EndPreludeBlock();
    return out;
}

void RouterServer::Send(Client& client, const QByteArray& bytes)
{
    if (client.gone)
        return;
    client.socket->write(bytes);
    if (client.socket->bytesToWrite() > kMaxUnreadOutput)
        Drop(client, QStringLiteral("left 1 MiB of updates unread"));
}

void RouterServer::SendToAll(const QByteArray& bytes)
{
    for (auto& client : clients_)
        Send(*client, bytes);
}

void RouterServer::Drop(Client& client, const QString& reason)
{
    if (client.gone)
        return;
    QTcpSocket* socket = client.socket;
    Release(client, reason);
    socket->abort();
    socket->deleteLater();
}

void RouterServer::Finish(Client& client, const QString& reason)
{
    if (client.gone)
        return;
    QTcpSocket* socket = client.socket;
    Release(client, reason);
    CloseAfterWriting(socket);
}

void RouterServer::Release(Client& client, const QString& reason)
{
    client.gone = true;
    qCInfo(lcRemote).noquote() << "client" << client.peer << "gone:" << reason;
    client.socket->disconnect(this);
    client.socket = nullptr;
    if (!sweepQueued_) {
        sweepQueued_ = true;
        QMetaObject::invokeMethod(this, &RouterServer::Sweep, Qt::QueuedConnection);
    }
    // Its locks end with it.
    const LockTable::Owners before = locks_.owners();
    locks_.Release(client.id);
    SendLockChanges(before);
    emit clientCountChanged(ClientCount());
}

void RouterServer::Sweep()
{
    sweepQueued_ = false;
    std::erase_if(clients_, [](const auto& c) { return c->gone; });
}

bool RouterServer::Live() const
{
    return model_.DevicePresent() && announcedPresent_ && announcedId_ == model_.UniqueId();
}

void RouterServer::OnDeviceChanged()
{
    if (presenceQueued_)
        return;
    presenceQueued_ = true;
    QMetaObject::invokeMethod(this, &RouterServer::SendPresence, Qt::QueuedConnection);
}

void RouterServer::SendPresence()
{
    presenceQueued_ = false;
    const bool present = model_.DevicePresent();
    announcedPresent_ = present;
    announcedId_ = model_.UniqueId();
    for (auto& client : clients_) {
        if (client->gone || (!present && !client->shownPresent))
            continue;
        client->shownPresent = present;
        Send(*client, StateBlocks(client->id));
    }
}

void RouterServer::OnRoutingChanged(const QList<int>& outputs)
{
    if (Live())
        SendToAll(RoutingBlock(model_.CurrentRouting(), outputs));
}

void RouterServer::OnLabelsChanged(PortKind kind, const QList<int>& indices)
{
    if (Live())
        SendToAll(LabelsBlock(kind, model_.CurrentLabels(kind), indices));
}

void RouterServer::SendLockChanges(const LockTable::Owners& before)
{
    RoutingModel::Locked locked{};
    for (int o = 0; o < kPorts; ++o)
        locked[static_cast<std::size_t>(o)] = locks_.owners()[static_cast<std::size_t>(o)] != 0;
    model_.SetLockedOutputs(locked);
    if (!Live())
        return;
    for (auto& client : clients_) {
        if (client->gone)
            continue;
        const std::vector<int> changed = LockTable::ChangedFor(before, locks_.owners(), client->id);
        if (!changed.empty())
            Send(*client, LocksBlock(locks_, client->id, QList<int>(changed.begin(), changed.end())));
    }
}

} // namespace corvane::remote
