/*
 * Serves router-control clients, with two separate paths through the code. Incoming bytes reach
 * Take, which runs them through the client's own parser and passes each request to Handle; that
 * answers and asks the controller for any change. Outgoing updates start from signals of the model
 * and the controller instead. A change of unit is announced later, from the event loop, and Live
 * holds back the other updates until that has happened.
 */
#include "remote/router_server.h"

#include "remote/protocol_writer.h"
#include "remote/remote_log.h"

#include <algorithm>
#include <array>
#include <optional>

namespace corvane::remote {

namespace {

// Lock ownership is compared through the ClientId of this origin. Code that takes, shows or
// releases locks has to build the id here, or a client would not be recognised as the owner of its
// own lock.
routing::Origin Who(const tcp::Client& client)
{
    return routing::Origin::Client(routing::OriginKind::TextClient, client.id, client.address.toString());
}

} // namespace

// The announced values start from the model's present state although nothing has been sent: there
// are no clients yet, and each newcomer is told the current state by Welcome. Without this, Live
// would stay false and block updates until the next change of unit.
RouterServer::RouterServer(routing::RoutingController& controller, QObject* parent)
    : QObject(parent)
    , controller_(controller)
    , model_(controller.Model())
    , announcedPresent_(model_.DevicePresent())
    , announcedId_(model_.UniqueId())
    , clients_(*this,
          {
              .client = QStringLiteral("client"),
              .listening = QStringLiteral("listening on"),
              .refusal = NakBlock(),
              .keeps = [this](const Client& client) { return HoldsLocks(client); },
              .welcome = [this](Client& client) { Welcome(client); },
              .take = [this](Client& client, std::span<const char> piece) { return Take(client, piece); },
              .released = [this](Client& client) { ReleaseLocks(client); },
              .countChanged = [this](int count) { emit clientCountChanged(count); },
          })
{
    // Updates hang on these signals and not on Handle, so a change made elsewhere in the program
    // reaches clients in the same way as one a client asked for.
    connect(&model_, &RoutingModel::deviceChanged, this, &RouterServer::OnDeviceChanged);
    connect(&model_, &RoutingModel::routingChanged, this, &RouterServer::OnRoutingChanged);
    connect(&model_, &RoutingModel::labelsChanged, this, &RouterServer::OnLabelsChanged);
    connect(&controller_, &routing::RoutingController::locksChanged, this, &RouterServer::SendLockChanges);
}

bool RouterServer::Listen(const ListenAddress& where) { return clients_.Listen(where); }

ListenAddress RouterServer::Address() const { return clients_.Address(); }

void RouterServer::RefuseChanges() { clients_.RefuseChanges(); }

void RouterServer::Close() { clients_.Close(); }

bool RouterServer::HoldsLocks(const Client& client) const
{
    const routing::RoutingController::LockOwners& owners = controller_.Locks();
    return std::find(owners.begin(), owners.end(), Who(client).ClientId()) != owners.end();
}

void RouterServer::Welcome(Client& client)
{
    // Remembered per client so that SendPresence can tell who already knows that the unit is away.
    client.shownPresent = model_.DevicePresent();
    clients_.Send(client, PreambleBlock() + StateBlocks(client));
}

bool RouterServer::Take(Client& client, std::span<const char> piece)
{
    std::vector<Request> requests;
    const bool ok = client.parser.Feed(std::string_view(piece.data(), piece.size()), requests);
    // Requests finished before a fault in the stream are still carried out and answered; the
    // client is dropped only afterwards.
    for (const Request& request : requests) {
        Handle(client, request);
        // Later requests in the same piece must not run once the client is gone, or they could
        // take locks or change routes on behalf of a client that has left.
        if (client.gone)
            return false;
    }
    if (!ok) {
        clients_.Drop(client,
            client.parser.error() == RequestParser::Error::BlockTooLong
                ? QStringLiteral("sent a block over 64 KiB")
                : QStringLiteral("sent bytes that are not UTF-8"));
        return false;
    }
    return !client.gone;
}

void RouterServer::Handle(Client& client, const Request& request)
{
    clients_.Heard(client);
    const bool present = model_.DevicePresent();
    switch (request.kind) {
    case RequestKind::Ping:
        clients_.Send(client, AckBlock());
        return;
    case RequestKind::Dump:
        HandleDump(client, request.block);
        return;
    case RequestKind::Routes: {
        // Every line is tested before anything is routed, so the block is all or nothing. With
        // lines for outputs 2 and 5, and 5 locked against this client, the answer is NAK and
        // output 2 stays as it was.
        const bool refused = !present || clients_.RefusingChanges() || controller_.Draining()
            || std::any_of(request.routes.begin(), request.routes.end(),
                [&](const RouteLine& r) { return controller_.LockedAgainst(r.output, Who(client)); });
        if (refused) {
            clients_.Send(client, NakBlock());
            return;
        }
        // Goes out before the Route calls, so that an update they cause cannot overtake the
        // answer.
        clients_.Send(client, AckBlock());
        // The last line for an output is the one that counts.
        std::array<std::optional<int>, kPorts> wanted;
        for (const RouteLine& r : request.routes)
            wanted[static_cast<std::size_t>(r.output)] = r.input;
        for (int output = 0; output < kPorts; ++output) {
            // An empty optional means that the block did not name this output. kNoSource is a real
            // value here and is passed on as a disconnect. Lines "3 1" and "3 5" together cause
            // one call, routing output 3 to input 5.
            if (const auto input = wanted[static_cast<std::size_t>(output)]) {
                controller_.Route(output, *input,
                    routing::Origin::Client(routing::OriginKind::TextClient, client.id, client.address.toString()));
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
            // A repeated index keeps its last name, but `unchanged` has already covered the
            // replaced one, so a name that fails the round trip refuses the block even if a later
            // line overrides it.
            names.insert(line.index, name);
        }
        if (!present || clients_.RefusingChanges() || !unchanged || !RoutingModel::AreValidLabels(names)) {
            clients_.Send(client, NakBlock());
            return;
        }
        clients_.Send(client, AckBlock());
        controller_.SetNames(request.block == Block::InputLabels ? PortKind::Input : PortKind::Output, names);
        return;
    }
    case RequestKind::Locks: {
        // Kept as a list in the order sent, repeats included, unlike routes and labels: "4 U"
        // followed by "4 O" reaches the controller as two steps.
        QList<std::pair<int, routing::LockChange>> changes;
        for (const LockLine& line : request.locks) {
            changes.append({line.output,
                line.action == LockAction::Lock         ? routing::LockChange::Lock
                    : line.action == LockAction::Unlock ? routing::LockChange::Unlock
                                                        : routing::LockChange::Force});
        }
        // The answer goes before the changes it makes are told.
        if (!present || clients_.RefusingChanges() || !controller_.LocksAfter(Who(client).ClientId(), changes)) {
            clients_.Send(client, NakBlock());
            return;
        }
        clients_.Send(client, AckBlock());
        // Must get the same id and list as LocksAfter above, or the ACK would answer for a
        // different set of changes.
        controller_.SetLocks(Who(client).ClientId(), changes);
        return;
    }
    case RequestKind::Malformed:
    case RequestKind::Unknown:
        qCDebug(lcRemote).noquote() << "client" << client.peer << "NAK:"
                                    << (request.kind == RequestKind::Malformed ? "a bad line" : "a block not acted on");
        clients_.Send(client, NakBlock());
        return;
    }
}

// An answer left empty is how a case refuses: the last line turns it into NAK. The label, lock and
// routing cases do so while the unit is away, whereas the preamble and device blocks always have
// something to say. ACK and block go out in one Send, so nothing can come between them.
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
            answer = LocksBlock(controller_, Who(client).ClientId());
        break;
    case Block::OutputRouting:
        if (present)
            answer = RoutingBlock(model_.CurrentRouting());
        break;
    case Block::EndPrelude:
    case Block::Ping:
        break;
    }
    clients_.Send(client, answer.isEmpty() ? NakBlock() : AckBlock() + answer);
}

// Used for newcomers and for announcing a change of unit alike. The lock block depends on the
// viewer, so the result for one client must not be sent to another.
QByteArray RouterServer::StateBlocks(const Client& viewer) const
{
    const bool present = model_.DevicePresent();
    QByteArray out = DeviceBlock(present, modelName_, model_.UniqueId());
    if (!present)
        return out;
    out += LabelsBlock(PortKind::Input, model_.CurrentLabels(PortKind::Input));
    out += LabelsBlock(PortKind::Output, model_.CurrentLabels(PortKind::Output));
    out += LocksBlock(controller_, Who(viewer).ClientId());
    out += RoutingBlock(model_.CurrentRouting());
    out += EndPreludeBlock();
    return out;
}

void RouterServer::ReleaseLocks(const Client& client) { controller_.ReleaseLocks(Who(client).ClientId()); }

// Comparing ids catches one unit replacing another when presence is true before and after. If A
// was announced and the model now holds B, updates wait until SendPresence has sent B's full
// state, which is read from the model at that moment.
bool RouterServer::Live() const
{
    return model_.DevicePresent() && announcedPresent_ && announcedId_ == model_.UniqueId();
}

// Several changes in a row queue a single call. It runs once control is back in the event loop and
// reads the model then, so a unit that went and returned in between is announced once, as present.
void RouterServer::OnDeviceChanged()
{
    if (presenceQueued_)
        return;
    presenceQueued_ = true;
    QMetaObject::invokeMethod(this, &RouterServer::SendPresence, Qt::QueuedConnection);
}

void RouterServer::SendPresence()
{
    // Cleared before anything is sent, so a change of unit that arrives during the sending queues
    // a new announcement.
    presenceQueued_ = false;
    const bool present = model_.DevicePresent();
    announcedPresent_ = present;
    announcedId_ = model_.UniqueId();
    for (auto& client : clients_.All()) {
        // A client that already knows the unit is away is not told again. While a unit is present
        // everyone gets the state, even those shown a unit before, since it may be a different
        // one.
        if (client->gone || (!present && !client->shownPresent))
            continue;
        client->shownPresent = present;
        clients_.Send(*client, StateBlocks(*client));
    }
}

// The list only selects lines; the inputs are read from the model when the block is built.
void RouterServer::OnRoutingChanged(const QList<int>& outputs)
{
    if (Live())
        clients_.SendToAll(RoutingBlock(model_.CurrentRouting(), outputs));
}

void RouterServer::OnLabelsChanged(PortKind kind, const QList<int>& indices)
{
    if (Live())
        clients_.SendToAll(LabelsBlock(kind, model_.CurrentLabels(kind), indices));
}

void RouterServer::SendLockChanges(const routing::RoutingController::LockOwners& before)
{
    if (!Live())
        return;
    // Built client by client instead of with SendToAll, because the same lock reads O to its owner
    // and L to the others.
    for (auto& client : clients_.All()) {
        if (client->gone)
            continue;
        const QList<int> changed
            = routing::RoutingController::LocksChangedFor(before, controller_.Locks(), Who(*client).ClientId());
        // This test is needed because LocksBlock takes an empty list to mean all outputs; without
        // it, a client with nothing changed would get the full block.
        if (!changed.isEmpty())
            clients_.Send(*client, LocksBlock(controller_, Who(*client).ClientId(), changed));
    }
}

} // namespace corvane::remote
