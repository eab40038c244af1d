#pragma once

// Where the remote-control server listens, from the value of --listen:
//   PORT                  127.0.0.1 only (the default: nothing beyond this machine)
//   ADDRESS:PORT          an IPv4 address, e.g. 0.0.0.0:9990 for every interface
//   [ADDRESS]:PORT        an IPv6 address, e.g. [::1]:9990 or [::]:9990
//   localhost:PORT        the same as PORT
// PORT is 1..65535 in decimal. Host names other than localhost are not
// looked up: an address says exactly which interface is opened.

#include <QHostAddress>
#include <QString>

#include <optional>

namespace corvane::remote {

struct ListenAddress {
    QHostAddress address{QHostAddress::LocalHost};
    quint16 port = 9990;

    bool operator==(const ListenAddress&) const = default;
    // "127.0.0.1:9990", "[::1]:9990".
    QString ToString() const;
};

// The address, or nothing and a one-line reason in `error` that names the
// option and the value, e.g.
//   --listen "1.2.3.4:99999": the port must be a number from 1 to 65535
std::optional<ListenAddress> ParseListenAddress(const QString& value, QString* error);

} // namespace corvane::remote
