#pragma once

// Where a router-control server listens (--listen, --swp08) and who may
// connect (--allow), read strictly: no host name is looked up, nothing is
// guessed, and nothing ever falls back to the any-address. Qt Network's
// QHostAddress reads and holds the addresses; a check of the text's shape
// comes first where it reads more than these options take.
//
// --listen, --swp08:
//   PORT                  127.0.0.1 only (the default: nothing beyond this machine)
//   A.B.C.D:PORT          an IPv4 address: four parts in decimal, 0 to 255,
//                         without leading zeros ("127.0.0.010" is refused: it
//                         reads as octal elsewhere)
//   [IPV6]:PORT           an IPv6 address in brackets, e.g. [::1]:9990 (not an
//                         IPv4 address in IPv6 form, [::ffff:10.0.0.5]: an
//                         IPv6 socket cannot listen there; 10.0.0.5:PORT)
//   localhost:PORT        the same as PORT
//   0.0.0.0:PORT, [::]:PORT
//                         every interface: only when written exactly so
//                         ("[0::0]" is refused); 0.0.0.0 is IPv4 only, the
//                         server opens [::] for IPv6 and IPv4 both
// PORT is 1..65535 in decimal without leading zeros.
//
// --allow: a comma-separated list of addresses and networks, each an IPv4 or
// IPv6 address (IPv6 bare or in brackets) with an optional "/PREFIX"
// (0..32, 0..128), e.g. 192.168.10.0/24,10.0.0.5,127.0.0.1,fd00::/8. A
// network's address must have no bits set beyond its prefix
// (192.168.10.5/24 is refused: 192.168.10.0/24 is meant, or /32).
// An IPv4 client reaching an IPv6 socket ("::ffff:10.0.0.5") is matched as
// the IPv4 address it is, against the IPv4 entries (an entry written so,
// "::ffff:10.0.0.5" or "::ffff:10.0.0.0/120", is kept as 10.0.0.5/32,
// 10.0.0.0/24).

#include <QHostAddress>
#include <QList>
#include <QString>

#include <optional>

namespace corvane::remote {

struct ListenAddress {
    // IPv4 or IPv6, never with a zone; [::] is IPv4 and IPv6 both.
    QHostAddress address{QHostAddress::LocalHost};
    quint16 port = 9990;

    bool operator==(const ListenAddress&) const = default;
    // "127.0.0.1:9990", "[::1]:9990".
    QString ToString() const;
};

// The address, or nothing and a one-line reason in `error` that names the
// option (--listen, --swp08) and the value, e.g.
//   --listen "1.2.3.4:99999": the port must be a number from 1 to 65535
std::optional<ListenAddress> ParseListenAddress(
    const QString& value, QString* error, const QString& option = QStringLiteral("--listen"));

// Whether servers listening on `a` and on `b` would want the same socket: the
// same port, and the same address or an any-address that takes the other in
// (0.0.0.0 every IPv4 address, [::] every address).
bool SameSocket(const ListenAddress& a, const ListenAddress& b);

// 0.0.0.0 or ::.
bool IsAnyAddress(const QHostAddress& address);

// One entry of --allow: an address and how many of its leading bits count.
struct AllowedNetwork {
    QHostAddress address;
    int prefixLength = 32;

    bool operator==(const AllowedNetwork&) const = default;
    // "192.168.10.0/24", "10.0.0.5/32", "fd00::/8".
    QString ToString() const;
};

class AllowList {
public:
    AllowList() = default;
    explicit AllowList(QList<AllowedNetwork> networks)
        : networks_(std::move(networks))
    {
    }

    // True when `peer` (IPv4 in IPv6 form taken as IPv4) lies in one of the
    // networks.
    bool Allows(const QHostAddress& peer) const;
    const QList<AllowedNetwork>& Networks() const { return networks_; }
    // The entries, comma-separated.
    QString ToString() const;

private:
    QList<AllowedNetwork> networks_;
};

// The list, or nothing and a one-line reason in `error`, e.g.
//   --allow "10.0.0.300": "10.0.0.300" is not an IPv4 or IPv6 address
std::optional<AllowList> ParseAllowList(const QString& value, QString* error);

// An IPv4 address mapped into IPv6 ("::ffff:10.0.0.5") as the IPv4 address;
// any other address as it is, without its zone: a peer as the server counts
// and matches it.
QHostAddress Unmapped(const QHostAddress& address);

} // namespace corvane::remote
