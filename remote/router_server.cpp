#include "remote/router_server.h"

#include "remote/host_address.h"
#include "remote/protocol_writer.h"
#include "remote/remote_log.h"

#include "remote/tcp_clients.h"

#include <QScopeGuard>
#include <QTcpSocket>

#include <algorithm>
#include <array>
#include <optional>

namespace corvane::remote {

using tcp::Peer;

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
    if (!tcp::Listen(server_, where, &error_))
        return false;
    error_.clear();
    qCInfo(lcRemote).noquote() << "listening on" << Address().ToString();
    return true;
}

ListenAddress RouterServer::Address() const { return tcp::Address(server_); }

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

void RouterServer::DropHungUpClients()
{
    for (auto& client : clients_) {
        if (!client->gone && tcp::HungUp(*client->socket))
            Finish(*client, QStringLiteral("disconnected"));
    }
}

void RouterServer::OnNewConnection()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        const IpAddress address = Unmapped(tcp::FromQt(socket->peerAddress()));
        if (allow_ && !allow_->Allows(address)) {
            // Closed before anything is written: it learns nothing of the unit.
            qCInfo(lcRemote).noquote() << "client" << Peer(*socket) << "refused: not in --allow";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        DropHungUpClients();
        std::vector<tcp::Place> places;
        std::vector<Client*> holders;
        for (auto& c : clients_) {
            if (!c->gone) {
                places.push_back({c->address, c->lastHeard, HoldsLocks(*c)});
                holders.push_back(c.get());
            }
        }
        const tcp::Admission admission = tcp::Admit(places, address, kMaxClients, kMaxClientsPerAddress);
        if (!admission.taken) {
            qCInfo(lcRemote).noquote() << "client" << Peer(*socket) << "refused:" << admission.refusal;
            socket->write(NakBlock());
            tcp::CloseAfterWriting(socket);
            continue;
        }
        if (admission.givesWay >= 0)
            Finish(*holders[static_cast<std::size_t>(admission.givesWay)],
                QStringLiteral("its place went to %1 (all %2 taken)").arg(Peer(*socket)).arg(kMaxClients));
        auto owned = std::make_unique<Client>();
        Client* client = owned.get();
        client->id = nextId_++;
        client->socket = socket;
        client->peer = Peer(*socket);
        client->address = address;
        client->lastHeard = ++heard_;
        clients_.push_back(std::move(owned));
        tcp::PrepareClientSocket(*socket);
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
    std::vector<Request> requests;
    const tcp::ReadEnd end = tcp::ReadRequests(*client.socket, [&](std::span<const char> piece) {
        requests.clear();
        const bool ok = client.parser.Feed(std::string_view(piece.data(), piece.size()), requests);
        for (const Request& request : requests) {
            Handle(client, request);
            if (client.gone)
                return false;
        }
        if (!ok) {
            Drop(client,
                client.parser.error() == RequestParser::Error::BlockTooLong
                    ? QStringLiteral("sent a block over 64 KiB")
                    : QStringLiteral("sent bytes that are not UTF-8"));
            return false;
        }
        return !client.gone;
    });
    if (end == tcp::ReadEnd::Finished && !client.gone)
        Finish(client, QStringLiteral("disconnected"));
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
    tcp::CloseAfterWriting(socket);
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
