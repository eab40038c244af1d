// The --listen, --swp08 and --allow values: read with Qt Network's
// QHostAddress, after a check of their shape where it reads more than these
// options take.

#include "remote/listen_address.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace corvane::remote {

namespace {

// A reason is one line: control characters and line separators in the
// value it quotes are shown as escapes ("\x0A").
QString OneLine(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            shown += QStringLiteral("\\x") + QString::number(u, 16).rightJustified(2, QLatin1Char('0')).toUpper();
        else if (u == 0x2028 || u == 0x2029)
            shown += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

// A decimal number of 1..maxDigits digits, no sign, no leading zero (but
// "0" itself), at most `max`.
std::optional<unsigned> ParseDecimal(QStringView text, int maxDigits, unsigned max)
{
    if (text.isEmpty() || text.size() > maxDigits || (text.size() > 1 && text.front() == QLatin1Char('0')))
        return std::nullopt;
    unsigned value = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c.unicode() - '0');
    }
    if (value > max)
        return std::nullopt;
    return value;
}

std::optional<quint16> ParsePortNumber(QStringView text)
{
    const auto value = ParseDecimal(text, 5, 65535);
    if (!value || *value == 0)
        return std::nullopt;
    return static_cast<quint16>(*value);
}

// What QHostAddress reads beyond these shapes is refused before it reads:
// for IPv4 it also takes fewer parts ("10.1"), octal ("010" is 8), hex
// ("0x7f"), one number ("2130706433") and spaces around; for IPv6 a zone
// ("%eth0"), "0x" in a group, and anything after eight groups ("1:2:3:4:5:6:7:8::").
// IPv4: four decimal numbers without leading zeros (QHostAddress checks
// that each is at most 255). IPv6: hex digits and colons, the last 32 bits
// perhaps as IPv4; eight groups, or seven at most and "::" once.
#define CORVANE_IPV4_SHAPE "(0|[1-9][0-9]{0,2})(\\.(0|[1-9][0-9]{0,2})){3}"
bool HasShape(QStringView text, bool v6)
{
    static const QRegularExpression v4Shape(QRegularExpression::anchoredPattern(QStringLiteral(CORVANE_IPV4_SHAPE)));
    static const QRegularExpression v6Shape(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Fa-f:]*:(" CORVANE_IPV4_SHAPE "|[0-9A-Fa-f]*)")));
    if (!v6)
        return v4Shape.match(text.toString()).hasMatch();
    const qsizetype gap = text.indexOf(QStringLiteral("::"));
    if ((gap >= 0 && text.indexOf(QStringLiteral("::"), gap + 1) >= 0) || !v6Shape.match(text.toString()).hasMatch())
        return false;
    int groups = 0;
    for (QStringView group : text.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        groups += group.contains(QLatin1Char('.')) ? 2 : 1;
    return gap >= 0 ? groups <= 7 : groups == 8;
}
#undef CORVANE_IPV4_SHAPE

std::optional<QHostAddress> ReadAddress(QStringView text, QAbstractSocket::NetworkLayerProtocol protocol)
{
    QHostAddress address;
    if (text.size() > 45 || !HasShape(text, protocol == QAbstractSocket::IPv6Protocol)
        || !address.setAddress(text.toString()) || address.protocol() != protocol)
        return std::nullopt;
    return address;
}

// Strictly as --allow reads an address: IPv4 as above, or IPv6 without
// brackets or zone.
std::optional<QHostAddress> ReadAnyAddress(QStringView text)
{
    if (auto v4 = ReadAddress(text, QAbstractSocket::IPv4Protocol))
        return v4;
    return ReadAddress(text, QAbstractSocket::IPv6Protocol);
}

} // namespace

bool IsAnyAddress(const QHostAddress& address)
{
    return address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6 || address == QHostAddress::Any;
}

QString ListenAddress::ToString() const
{
    const QString host = address.protocol() == QAbstractSocket::IPv4Protocol
        ? address.toString()
        : QStringLiteral("[%1]").arg(address.toString());
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

bool SameSocket(const ListenAddress& a, const ListenAddress& b)
{
    if (a.port != b.port)
        return false;
    const auto takesIn = [](const QHostAddress& wide, const QHostAddress& other) {
        if (wide == QHostAddress::AnyIPv6)
            return true;
        return wide == QHostAddress::AnyIPv4 && other.protocol() == QAbstractSocket::IPv4Protocol;
    };
    return a.address == b.address || takesIn(a.address, b.address) || takesIn(b.address, a.address);
}

QString AllowedNetwork::ToString() const { return QStringLiteral("%1/%2").arg(address.toString()).arg(prefixLength); }

QString AllowList::ToString() const
{
    QStringList entries;
    for (const AllowedNetwork& network : networks_)
        entries << network.ToString();
    return entries.join(QLatin1Char(','));
}

std::optional<ListenAddress> ParseListenAddress(const QString& value, QString* error, const QString& option)
{
    const auto fail = [&](const QString& why) -> std::optional<ListenAddress> {
        if (error)
            *error = OneLine(QCoreApplication::translate("ListenAddress", "%1 \"%2\": %3").arg(option, value, why));
        return std::nullopt;
    };
    const QString portRule = QCoreApplication::translate(
        "ListenAddress", "the port must be a number from 1 to 65535, without leading zeros");
    const QString brackets
        = QCoreApplication::translate("ListenAddress", "an IPv6 address goes in brackets, e.g. [::1]:9990");

    QStringView host;
    QStringView portText;
    bool bracketed = false;
    if (value.startsWith(QLatin1Char('['))) {
        const qsizetype close = value.indexOf(QLatin1Char(']'));
        if (close < 0)
            return fail(brackets);
        host = QStringView(value).mid(1, close - 1);
        const QStringView rest = QStringView(value).mid(close + 1);
        if (!rest.startsWith(QLatin1Char(':')))
            return fail(
                QCoreApplication::translate("ListenAddress", "give the port after the address, e.g. [::1]:9990"));
        portText = rest.mid(1);
        bracketed = true;
    } else {
        const qsizetype colon = value.indexOf(QLatin1Char(':'));
        if (colon < 0) {
            const auto port = ParsePortNumber(value);
            if (!port)
                return fail(value.isEmpty()
                        ? QCoreApplication::translate("ListenAddress", "give a port, or ADDRESS:PORT")
                        : portRule);
            return ListenAddress{QHostAddress(QHostAddress::LocalHost), *port};
        }
        host = QStringView(value).left(colon);
        portText = QStringView(value).mid(colon + 1);
        if (portText.contains(QLatin1Char(':')))
            return fail(brackets);
        if (host.isEmpty())
            return fail(
                QCoreApplication::translate("ListenAddress", "the address before ':' is missing (e.g. 0.0.0.0:9990)"));
    }

    QHostAddress address;
    if (bracketed) {
        const auto v6 = ReadAddress(host, QAbstractSocket::IPv6Protocol);
        if (!v6)
            return fail(QCoreApplication::translate("ListenAddress", "\"%1\" is not an IPv6 address").arg(host));
        if (IsAnyAddress(*v6) && host != QLatin1String("::"))
            return fail(QCoreApplication::translate("ListenAddress", "write the address of every interface as [::]"));
        address = *v6;
        // An IPv6 socket cannot listen on an IPv4 address in IPv6 form
        // (::ffff:a.b.c.d): refused here, not after a failed start.
        if (const QHostAddress v4 = Unmapped(address); v4.protocol() == QAbstractSocket::IPv4Protocol)
            return fail(QCoreApplication::translate("ListenAddress", "\"%1\" is an IPv4 address: write it as %2:PORT")
                            .arg(host, v4.toString()));
    } else if (host == QLatin1String("localhost")) {
        address = QHostAddress(QHostAddress::LocalHost);
    } else if (const auto v4 = ReadAddress(host, QAbstractSocket::IPv4Protocol)) {
        address = *v4;
    } else {
        return fail(QCoreApplication::translate("ListenAddress",
            "\"%1\" is not an IP address: four numbers 0 to 255 without leading zeros "
            "(e.g. 127.0.0.1, 0.0.0.0), or IPv6 in brackets ([::1])")
                        .arg(host));
    }
    // The any-address only when asked for exactly so.
    if (address == QHostAddress::AnyIPv4 && host != QLatin1String("0.0.0.0"))
        return fail(QCoreApplication::translate("ListenAddress", "write the address of every interface as 0.0.0.0"));
    const auto port = ParsePortNumber(portText);
    if (!port)
        return fail(portRule);
    return ListenAddress{address, *port};
}

QHostAddress Unmapped(const QHostAddress& address)
{
    // ::ffff:a.b.c.d only (not the old IPv4-compatible form ::a.b.c.d, which
    // would make ::1:1 an IPv4 address, nor ::, which
    // QHostAddress::toIPv4Address() takes for 0.0.0.0).
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return address;
    const Q_IPV6ADDR a = address.toIPv6Address();
    if (std::any_of(a.c, a.c + 10, [](quint8 b) { return b != 0; }) || a[10] != 0xFF || a[11] != 0xFF)
        return QHostAddress(a); // without its zone
    return QHostAddress(quint32(a[12]) << 24 | quint32(a[13]) << 16 | quint32(a[14]) << 8 | a[15]);
}

bool AllowList::Allows(const QHostAddress& peer) const
{
    const QHostAddress address = Unmapped(peer);
    return std::any_of(networks_.begin(), networks_.end(),
        [&](const AllowedNetwork& network) { return address.isInSubnet(network.address, network.prefixLength); });
}

std::optional<AllowList> ParseAllowList(const QString& value, QString* error)
{
    const auto fail = [&](const QString& why) -> std::optional<AllowList> {
        if (error)
            *error = OneLine(QCoreApplication::translate("ListenAddress", "--allow \"%1\": %2").arg(value, why));
        return std::nullopt;
    };
    if (value.isEmpty())
        return fail(
            QCoreApplication::translate("ListenAddress", "give one address or more, e.g. 192.168.10.0/24,127.0.0.1"));
    QList<AllowedNetwork> networks;
    for (QStringView entry : QStringView(value).split(QLatin1Char(','))) {
        if (entry.isEmpty())
            return fail(QCoreApplication::translate("ListenAddress", "an empty entry (two commas, or one at an end)"));
        QStringView addressText = entry;
        QStringView prefixText;
        bool hasPrefix = false;
        if (const qsizetype slash = entry.indexOf(QLatin1Char('/')); slash >= 0) {
            addressText = entry.left(slash);
            prefixText = entry.mid(slash + 1);
            hasPrefix = true;
        }
        if (addressText.startsWith(QLatin1Char('[')) && addressText.endsWith(QLatin1Char(']'))
            && addressText.size() > 2)
            addressText = addressText.mid(1, addressText.size() - 2);
        const auto address = ReadAnyAddress(addressText);
        if (!address)
            return fail(QCoreApplication::translate("ListenAddress",
                "\"%1\" is not an IPv4 or IPv6 address (IPv4: four numbers 0 to 255 "
                "without leading zeros)")
                            .arg(addressText));
        const int bits = address->protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128;
        int prefix = bits;
        if (hasPrefix) {
            const auto parsed = ParseDecimal(prefixText, 3, static_cast<unsigned>(bits));
            if (!parsed)
                return fail(
                    QCoreApplication::translate("ListenAddress", "\"%1\": the prefix must be a number from 0 to %2")
                        .arg(entry)
                        .arg(bits));
            prefix = static_cast<int>(*parsed);
        }
        // No bits beyond the prefix: a typo is refused, not widened. (Qt's
        // reading of the network clears them.)
        if (QHostAddress::parseSubnet(QStringLiteral("%1/%2").arg(address->toString()).arg(prefix)).first != *address)
            return fail(
                QCoreApplication::translate("ListenAddress", "\"%1\" has address bits set beyond its prefix /%2")
                    .arg(entry)
                    .arg(prefix));
        // An IPv4 address written the IPv6 way is kept as the IPv4 one, which
        // is how its peers are matched.
        const QHostAddress plain = Unmapped(*address);
        if (plain.protocol() != address->protocol() && prefix >= 96)
            networks << AllowedNetwork{plain, prefix - 96};
        else
            networks << AllowedNetwork{*address, prefix};
    }
    return AllowList(std::move(networks));
}

} // namespace corvane::remote
