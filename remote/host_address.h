#pragma once

// IpAddress (remote/listen_address.h) to and from Qt Network's QHostAddress:
// for the server and the address parsers, which have Qt Network.

#include "remote/listen_address.h"

#include <QHostAddress>

namespace corvane::remote {

// An IPv4 address as IPv4, any other as IPv6 (its zone dropped).
IpAddress FromQt(const QHostAddress& address);
QHostAddress ToQt(const IpAddress& address);

} // namespace corvane::remote
