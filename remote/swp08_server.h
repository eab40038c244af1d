#pragma once

// The SW-P-08 server: a TCP server speaking the router control protocol of
// broadcast control systems and hardware panels (SW-P-08, port 8910 or 2008
// by convention), a front end of the routing controller beside the text protocol's
// RouterServer. The messages are remote/swp08_codec.h's.
//
// The unit is matrix 0, level 0 on the wire (matrix 1, level 1 as control
// systems number them): destinations 0-7 are its outputs, sources 0-7 its
// inputs, and source 8 (kNoSource) is "no source": a destination with no
// input reads as source 8, and connecting source 8 disconnects it.
//
// Every good message is answered DLE ACK, then with what it asks for; a bad
// one (checksum, count, framing, or a known command of the wrong length)
// gets DLE NAK and changes nothing. ACK and NAK from the client are taken
// and not acted on: nothing is sent again.
//   - crosspoint interrogate (0x01, 0x81) -> crosspoint tally (0x03, 0x83);
//   - crosspoint connect (0x02, 0x82) -> the route goes to the routing
//     controller as a text client's does; crosspoint connected (0x04) then
//     reaches every client once the unit confirms it. A connect to what the
//     destination has already is confirmed to its sender alone (nothing
//     changes). A connect
//     to an output a text client holds locked is answered with the tally
//     (0x03, 0x83) of what it has, and changes nothing. While the unit is
//     away, and once the program is ending (RefuseChanges), a connect gets
//     NAK instead of ACK.
//   - tally dump request (0x15, 0x95) -> tally dump (0x16 byte form, 0x97);
//   - source and destination names (0x64, 0x66) -> 0x6A, 0x6B: nine source
//     names (the inputs', then "None" for source 8) and eight destination
//     names, each cut or padded with spaces to the length asked for, as
//     many messages as they need. Names go out as printable ASCII: accents
//     are taken off letters that have them, any other character is sent as
//     '?'. A client that has asked for names gets them again, in the same
//     length, whenever one changes.
//   - Every change of routing (panel, grid, presets, text or SW-P-08 clients,
//     the unit itself) reaches every client as crosspoint connected (0x04),
//     one message a destination, once the unit has confirmed it (its answer,
//     or its status); when the unit comes (back), every client gets it for
//     all eight. Tallies and dumps likewise tell what the unit confirmed: a
//     route sent and not yet answered, or refused, is never shown.
// Other matrices and levels, destinations past 7, sources past 8, and
// commands this server does not carry out (protect, salvo, the extended
// names forms, ...) are answered ACK and change nothing.
//
// Who may connect, the client limits (kMaxClients, kMaxClientsPerAddress,
// the place given up by an idle client when all are taken), keepalive, a
// client that closes its sending side, and a client that leaves 1 MiB of
// output unread: as RouterServer (remote/router_server.h), counted apart
// from its clients. A refused newcomer is closed without a word.
//
// The protocol has no authentication: anyone who can reach the port can
// route the unit. Listen beyond loopback only when asked.

#include "remote/listen_address.h"
#include "remote/remote_server.h"
#include "remote/swp08_codec.h"
#include "remote/tcp_clients.h"
#include "routing/routing_controller.h"
#include "routing/routing_model.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace corvane::remote {

using routing::kPorts;
using routing::PortKind;
using routing::RoutingModel;

class Swp08Server : public QObject, public RemoteServer {
    Q_OBJECT
public:
    static constexpr int kMaxClients = tcp::kMaxClients;
    static constexpr int kMaxClientsPerAddress = tcp::kMaxClientsPerAddress;
    static constexpr qint64 kMaxUnreadOutput = tcp::kMaxUnreadOutput;
    // The source number of "no source" on the wire.
    static constexpr int kNoSource = kPorts;

    // `controller` must outlive the server.
    explicit Swp08Server(routing::RoutingController& controller, QObject* parent = nullptr);

    bool Listen(const ListenAddress& where) override;
    QString ErrorString() const override { return clients_.ErrorString(); }
    ListenAddress Address() const override;
    void Close() override;
    void SetAllowList(std::optional<AllowList> allow) override { clients_.SetAllowList(std::move(allow)); }
    void RefuseChanges() override;

    int ClientCount() const { return clients_.Count(); }

    // A port name as it goes on the wire: printable ASCII, one byte a
    // character, accents taken off, anything else '?'.
    static std::vector<std::uint8_t> WireName(const QString& name);

signals:
    // A client came or went; `count` clients are connected now.
    void clientCountChanged(int count);

private:
    struct Client : tcp::Client {
        swp08::Decoder decoder;
        // The name lengths (codes) it last asked for, if it has.
        std::optional<int> sourceNames;
        std::optional<int> destinationNames;
    };

    // Reads a piece of a client's messages; false when it has gone.
    bool Take(Client& client, std::span<const char> piece);
    void Handle(Client& client, const swp08::Received& received);
    // Answers a command (its ACK or NAK first).
    void Carry(Client& client, const swp08::Command& command);
    void Connect(Client& client, const swp08::Command& command);
    // Hands one route to the application, as coming from `client`.
    void Route(const Client& client, int output, int input);
    void SendNames(Client& client, bool destinations, int lengthCode);
    // The source of `output` on the wire.
    int WireSource(int output) const;
    QByteArray ConnectedMessages(const QList<int>& outputs) const;

    void SendMessage(Client& client, const swp08::Bytes& data);

    void OnLabelsChanged(PortKind kind, const QList<int>& indices);
    void OnDeviceChanged(bool present);

    routing::RoutingController& controller_;
    const RoutingModel& model_;
    // Last, so that it goes first: no client is heard from once the rest
    // of the server has gone.
    tcp::ClientList<Client> clients_;
};

} // namespace corvane::remote
