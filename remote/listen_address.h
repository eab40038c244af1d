#pragma once

// Where the remote-control server listens (--listen) and who may connect
// (--allow), read strictly: no host name is looked up, nothing is guessed,
// and nothing ever falls back to the any-address. Qt Network's QHostAddress
// reads the addresses, so the parsers (listen_address_parser.cpp) are part of
// the server, its module and the tests; the program, which starts without
// Qt Network, asks the module for them (AddressParsers). The values and
// their text (listen_address.cpp) are Qt Core only.
//
// --listen:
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

#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

namespace corvane::remote {

// An IPv4 or IPv6 address, as a value of its own: the program holds and
// shows one without the network library, which only the server loads.
class IpAddress {
public:
    using IPv6Bytes = std::array<std::uint8_t, 16>;

    IpAddress() = default;
    static IpAddress FromIPv4(std::uint32_t address);
    static IpAddress FromIPv6(const IPv6Bytes& bytes);
    static IpAddress LocalHost() { return FromIPv4(0x7F000001); }
    static IpAddress LocalHostIPv6();
    // Strictly as --allow reads an entry: four decimal parts 0..255 without
    // leading zeros, or IPv6 without brackets or zone.
    static std::optional<IpAddress> FromString(QStringView text);

    bool IsIPv4() const { return !v6_; }
    bool IsIPv6() const { return v6_; }
    // The IPv4 address (IPv4 only).
    std::uint32_t ToIPv4() const;
    // The sixteen bytes (IPv6 only).
    const IPv6Bytes& ToIPv6() const { return bytes_; }
    // 127.0.0.0/8 or ::1.
    bool IsLoopback() const;
    // 0.0.0.0 or ::.
    bool IsAny() const;
    // As the network library writes it: "10.0.0.5", "fd00::1", "::ffff:10.0.0.5".
    QString ToString() const;

    bool operator==(const IpAddress&) const = default;

private:
    bool v6_ = false;
    IPv6Bytes bytes_{}; // an IPv4 address in the first four, most significant first
};

struct ListenAddress {
    IpAddress address = IpAddress::LocalHost();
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

// One entry of --allow: an address and how many of its leading bits count.
struct AllowedNetwork {
    IpAddress address;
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

    // True when `peer` lies in one of the networks.
    bool Allows(const IpAddress& peer) const;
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
// any other address as it is.
IpAddress Unmapped(const IpAddress& address);

// The two parsers, as the server's module hands them to the program
// (app/server_loader.h).
struct AddressParsers {
    std::optional<ListenAddress> (*listen)(const QString& value, QString* error, const QString& option);
    std::optional<AllowList> (*allow)(const QString& value, QString* error);
};

} // namespace corvane::remote
