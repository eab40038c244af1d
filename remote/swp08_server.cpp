/*
 * Serves the routing controller to SW-P-08 clients over TCP. Bytes from a client go through its
 * own decoder in Take, then Handle and Carry, which answer through the shared client list. Connect
 * requests are handed to the controller, and news of their effect comes back separately through
 * its confirmedChanged signal, which is sent to all clients. Every source reported is read through
 * WireSource, so answers and news agree on what the unit has confirmed.
 */
#include "remote/swp08_server.h"

#include "remote/ascii_text.h"
#include "remote/remote_log.h"

#include <algorithm>
#include <array>

namespace corvane::remote {

namespace {

// The unit on the wire.
constexpr int kMatrix = 0;
constexpr int kLevel = 0;
constexpr int kSources = Swp08Server::kNoSource + 1; // the inputs and "no source"

// The length is passed explicitly because messages contain zero bytes, which would otherwise end
// the text early.
QByteArray Wire(const swp08::Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

QByteArray Framed(const swp08::Bytes& data) { return Wire(swp08::Frame(data)); }

bool IsTheUnit(const swp08::Command& command) { return command.matrix == kMatrix && command.level == kLevel; }

// Both the lock check and the route itself use this origin, so the controller sees the same client
// in each.
routing::Origin Who(const tcp::Client& client)
{
    return routing::Origin::Client(routing::OriginKind::Swp08Client, client.id, client.address.toString());
}

} // namespace

// The client list calls back into this object through take and countChanged, and the signal
// connections below push news to clients that did not ask for it.
Swp08Server::Swp08Server(routing::RoutingController& controller, QObject* parent)
    : QObject(parent)
    , controller_(controller)
    , model_(controller.Model())
    , clients_(*this,
          {
              .client = QStringLiteral("SW-P-08 client"),
              .listening = QStringLiteral("SW-P-08 listening on"),
              // The protocol has no word for a refusal: the connection just ends.
              .refusal = {},
              .take = [this](Client& client, std::span<const char> piece) { return Take(client, piece); },
              .countChanged = [this](int count) { emit clientCountChanged(count); },
          })
{
    // What the unit has confirmed (its answers and its status) is what the
    // clients are told, never a route it has not taken.
    connect(&controller_, &routing::RoutingController::confirmedChanged, this,
        [this](const QList<int>& outputs) { clients_.SendToAll(ConnectedMessages(outputs)); });
    connect(&model_, &RoutingModel::labelsChanged, this, &Swp08Server::OnLabelsChanged);
    connect(&model_, &RoutingModel::deviceChanged, this, &Swp08Server::OnDeviceChanged);
}

bool Swp08Server::Listen(const ListenAddress& where) { return clients_.Listen(where); }

ListenAddress Swp08Server::Address() const { return clients_.Address(); }

void Swp08Server::RefuseChanges() { clients_.RefuseChanges(); }

void Swp08Server::Close() { clients_.Close(); }

std::vector<std::uint8_t> Swp08Server::WireName(const QString& name) { return AsciiText(name); }

bool Swp08Server::Take(Client& client, std::span<const char> piece)
{
    // The whole piece is decoded before the first message is handled. If handling one leaves the
    // client gone, the messages after it are dropped.
    std::vector<swp08::Received> received;
    client.decoder.Feed(std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()), received);
    for (const swp08::Received& r : received) {
        Handle(client, r);
        if (client.gone)
            return false;
    }
    return true;
}

void Swp08Server::Handle(Client& client, const swp08::Received& received)
{
    switch (received.kind) {
    case swp08::Received::Ack:
    case swp08::Received::Nak:
        return; // nothing is sent again
    case swp08::Received::Bad:
        qCDebug(lcRemote).noquote() << "SW-P-08 client" << client.peer << "NAK: a bad message";
        clients_.Send(client, Wire(swp08::NakBytes()));
        return;
    case swp08::Received::Message:
        // Only a message with the right count and checksum reaches Heard; acknowledgements and bad
        // messages do not.
        clients_.Heard(client);
        Carry(client, swp08::ReadCommand(received.data));
        return;
    }
}

void Swp08Server::Carry(Client& client, const swp08::Command& command)
{
    // This comes before the matrix and level check, so a malformed command gets NAK whichever
    // matrix it names.
    if (command.kind == swp08::Command::Malformed) {
        qCDebug(lcRemote).noquote() << "SW-P-08 client" << client.peer << "NAK: command" << Qt::hex << command.code
                                    << "of the wrong length";
        clients_.Send(client, Wire(swp08::NakBytes()));
        return;
    }
    // Connect must branch off before the ACK below, because it may have to answer NAK instead.
    if (command.kind == swp08::Command::Connect) {
        Connect(client, command);
        return;
    }
    clients_.Send(client, Wire(swp08::AckBytes()));
    if (!IsTheUnit(command))
        return;
    switch (command.kind) {
    case swp08::Command::Interrogate:
        // Decoded numbers are never negative, so the upper bound is enough. Past it, the client
        // gets the ACK alone.
        if (command.destination < kPorts)
            SendMessage(client,
                swp08::BuildTally(
                    false, command.extended, kMatrix, kLevel, command.destination, WireSource(command.destination)));
        return;
    case swp08::Command::TallyDump: {
        std::array<int, kPorts> sources{};
        for (int o = 0; o < kPorts; ++o)
            sources[static_cast<std::size_t>(o)] = WireSource(o);
        SendMessage(client, swp08::BuildTallyDump(command.extended, kMatrix, kLevel, 0, sources));
        return;
    }
    case swp08::Command::SourceNames:
    case swp08::Command::DestinationNames: {
        // The length code is remembered per kind, and OnLabelsChanged uses it to send the names
        // again later.
        const bool destinations = command.kind == swp08::Command::DestinationNames;
        (destinations ? client.destinationNames : client.sourceNames) = command.nameLengthCode;
        SendNames(client, destinations, command.nameLengthCode);
        return;
    }
    case swp08::Command::Connect:
    case swp08::Command::Unsupported:
    case swp08::Command::Malformed:
        return;
    }
}

void Swp08Server::Connect(Client& client, const swp08::Command& command)
{
    // Being first, this answers ACK for a crosspoint that does not exist even while changes are
    // refused, and keeps the output in range for the calls below. Source 8 passes, as it means
    // disconnect.
    if (!IsTheUnit(command) || command.destination >= kPorts || command.source > kNoSource) {
        clients_.Send(client, Wire(swp08::AckBytes()));
        return;
    }
    if (clients_.RefusingChanges() || !model_.DevicePresent() || controller_.Draining()) {
        clients_.Send(client, Wire(swp08::NakBytes()));
        return;
    }
    clients_.Send(client, Wire(swp08::AckBytes()));
    const int output = command.destination;
    if (controller_.LockedAgainst(output, Who(client))) {
        // Held by a text client: it stays as it is, and the client is told what that is.
        SendMessage(client, swp08::BuildTally(false, command.extended, kMatrix, kLevel, output, WireSource(output)));
        return;
    }
    // Read before Route, so the comparison is with what was confirmed ahead of this request.
    const bool already = WireSource(output) == command.source;
    // The wire's 8 is exchanged for the routing core's own constant; WireSource converts the other
    // way. The route is handed over even when it is already in place.
    Route(client, output, command.source == kNoSource ? routing::kNoSource : command.source);
    // Nothing changes, so nothing reaches the others; its sender hears it is so.
    if (already)
        clients_.Send(client, ConnectedMessages({output}));
}

void Swp08Server::Route(const Client& client, int output, int input) { controller_.Route(output, input, Who(client)); }

void Swp08Server::SendNames(Client& client, bool destinations, int lengthCode)
{
    std::vector<std::vector<std::uint8_t>> names;
    const int count = destinations ? kPorts : kSources;
    for (int i = 0; i < count; ++i) {
        // Only the source list gets as far as index 8, which has no label in the model;
        // destinations stop at 7.
        names.push_back(i == kNoSource ? WireName(QStringLiteral("None"))
                                       : WireName(model_.Label(destinations ? PortKind::Output : PortKind::Input, i)));
    }
    const auto each = static_cast<std::size_t>(swp08::NamesPerMessage(swp08::NameLength(lengthCode)));
    // Nine source names of 32 characters go out as two messages, 7 from number 0 and 2 from number
    // 7. The test of each also stops the loop from running forever on an unknown length code,
    // where first would not advance.
    for (std::size_t first = 0; first < names.size() && each > 0; first += each) {
        const std::size_t n = std::min(each, names.size() - first);
        SendMessage(client,
            swp08::BuildNames(destinations, kMatrix, kLevel, lengthCode, static_cast<int>(first),
                std::span(names).subspan(first, n)));
    }
}

int Swp08Server::WireSource(int output) const
{
    const int input = controller_.Confirmed(output);
    // Whatever the controller gives outside 0 to 7 becomes 8, so the result always fits the byte
    // form of a tally dump.
    return input >= 0 && input < kPorts ? input : kNoSource;
}

QByteArray Swp08Server::ConnectedMessages(const QList<int>& outputs) const
{
    // The messages are framed one by one and joined into a single buffer. Output 3 fed by source 5
    // becomes 10 02 04 00 00 03 05 05 EF 10 03.
    QByteArray out;
    for (const int o : outputs) {
        if (o >= 0 && o < kPorts)
            out += Framed(swp08::BuildTally(true, false, kMatrix, kLevel, o, WireSource(o)));
    }
    return out;
}

void Swp08Server::SendMessage(Client& client, const swp08::Bytes& data) { clients_.Send(client, Framed(data)); }

void Swp08Server::OnLabelsChanged(PortKind kind, const QList<int>&)
{
    // The changed indices are ignored: each client that asked for this kind of names gets the full
    // list. One marked gone may still be in the list and is passed over.
    const bool destinations = kind == PortKind::Output;
    for (auto& client : clients_.All()) {
        const std::optional<int> code = destinations ? client->destinationNames : client->sourceNames;
        if (!client->gone && code)
            SendNames(*client, destinations, *code);
    }
}

void Swp08Server::OnDeviceChanged(bool present)
{
    // Nothing is sent when the unit goes away; clients notice through the NAK to their next valid
    // connect.
    if (present) // read from the unit as it came
        clients_.SendToAll(ConnectedMessages({0, 1, 2, 3, 4, 5, 6, 7}));
}

} // namespace corvane::remote
