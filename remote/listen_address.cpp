#include "remote/listen_address.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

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

bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// A decimal number of 1..maxDigits digits, no sign, no leading zero (but
// "0" itself), at most `max`.
std::optional<unsigned> ParseDecimal(QStringView text, int maxDigits, unsigned max)
{
    if (text.isEmpty() || text.size() > maxDigits || (text.size() > 1 && text.front() == QLatin1Char('0')))
        return std::nullopt;
    unsigned value = 0;
    for (QChar c : text) {
        if (!IsDigit(c))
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

// Exactly four decimal parts of 0..255 without leading zeros: no shorthand
// ("10.1"), no octal ("010") or hex ("0x7f").
std::optional<quint32> ParseIPv4(QStringView text)
{
    const auto parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    quint32 value = 0;
    for (QStringView part : parts) {
        const auto byte = ParseDecimal(part, 3, 255);
        if (!byte)
            return std::nullopt;
        value = (value << 8) | *byte;
    }
    return value;
}

int HexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Groups of 1..4 hex digits separated by ':' (an IPv4 dotted quad allowed
// as the last 32 bits), "::" once at most for a run of zero groups. No
// zone ("%eth0"), no brackets.
std::optional<IpAddress::IPv6Bytes> ParseIPv6(QStringView text)
{
    if (text.isEmpty() || text.size() > 45)
        return std::nullopt;
    const qsizetype gap = text.indexOf(QStringLiteral("::"));
    if (gap >= 0 && text.indexOf(QStringLiteral("::"), gap + 1) >= 0)
        return std::nullopt;
    // The groups before and after the gap (all of them when there is none).
    const auto readGroups = [](QStringView part, std::vector<std::uint16_t>& groups, bool last) {
        if (part.isEmpty())
            return true;
        const auto pieces = part.split(QLatin1Char(':'));
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            const QStringView piece = pieces[i];
            if (last && i == pieces.size() - 1 && piece.contains(QLatin1Char('.'))) {
                const auto v4 = ParseIPv4(piece);
                if (!v4)
                    return false;
                groups.push_back(static_cast<std::uint16_t>(*v4 >> 16));
                groups.push_back(static_cast<std::uint16_t>(*v4 & 0xFFFF));
                continue;
            }
            if (piece.isEmpty() || piece.size() > 4)
                return false;
            unsigned value = 0;
            for (QChar c : piece) {
                const int digit = HexValue(c);
                if (digit < 0)
                    return false;
                value = value * 16 + static_cast<unsigned>(digit);
            }
            groups.push_back(static_cast<std::uint16_t>(value));
        }
        return true;
    };
    std::vector<std::uint16_t> head;
    std::vector<std::uint16_t> tail;
    if (gap < 0) {
        if (!readGroups(text, head, true) || head.size() != 8)
            return std::nullopt;
    } else {
        if (!readGroups(text.left(gap), head, false) || !readGroups(text.mid(gap + 2), tail, true)
            || head.size() + tail.size() > 7)
            return std::nullopt;
    }
    std::array<std::uint16_t, 8> all{};
    std::copy(head.begin(), head.end(), all.begin());
    std::copy(tail.begin(), tail.end(), all.end() - static_cast<std::ptrdiff_t>(tail.size()));
    IpAddress::IPv6Bytes address{};
    for (std::size_t i = 0; i < 8; ++i) {
        address[2 * i] = static_cast<std::uint8_t>(all[i] >> 8);
        address[2 * i + 1] = static_cast<std::uint8_t>(all[i] & 0xFF);
    }
    return address;
}

// Four bytes, most significant first, as one number.
std::uint32_t ReadIPv4(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16
        | static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

bool ZeroBytes(const std::uint8_t* first, const std::uint8_t* last)
{
    return std::all_of(first, last, [](std::uint8_t b) { return b == 0; });
}

// ::ffff:a.b.c.d, an IPv4 address in IPv6 form.
bool IsMappedIPv4(const IpAddress::IPv6Bytes& a)
{
    return ZeroBytes(a.data(), a.data() + 10) && a[10] == 0xFF && a[11] == 0xFF;
}

QString IPv4Text(std::uint32_t address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

// RFC 5952's text, as Qt writes it: lower-case groups without leading
// zeros, the longest run of two zero groups or more (the first of equal
// ones) as "::", and the last 32 bits as an IPv4 address for ::ffff:a.b.c.d
// and for the old IPv4-compatible ::a.b.c.d when a.b is not 0.0.
QString IPv6Text(const IpAddress::IPv6Bytes& a)
{
    const bool embeddedIPv4 = IsMappedIPv4(a) || (ZeroBytes(a.data(), a.data() + 12) && (a[12] != 0 || a[13] != 0));
    const int groups = embeddedIPv4 ? 6 : 8;
    const auto group = [&](int i) { return static_cast<unsigned>(a[2 * i] << 8 | a[2 * i + 1]); };
    int runStart = -1;
    int runLength = 0;
    for (int i = 0; i < groups;) {
        if (group(i) != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < groups && group(j) == 0)
            ++j;
        if (j - i > runLength) {
            runStart = i;
            runLength = j - i;
        }
        i = j;
    }
    if (runLength < 2)
        runStart = -1;
    QString text;
    for (int i = 0; i < groups; ++i) {
        if (i == runStart) {
            text += QStringLiteral("::");
            i += runLength - 1;
            continue;
        }
        if (!text.isEmpty() && !text.endsWith(QLatin1Char(':')))
            text += QLatin1Char(':');
        text += QString::number(group(i), 16);
    }
    if (embeddedIPv4) {
        if (!text.endsWith(QLatin1Char(':')))
            text += QLatin1Char(':');
        text += IPv4Text(ReadIPv4(a.data() + 12));
    }
    return text;
}

bool IsAllZero(const IpAddress::IPv6Bytes& address) { return ZeroBytes(address.data(), address.data() + 16); }

} // namespace

IpAddress IpAddress::FromIPv4(std::uint32_t address)
{
    IpAddress ip;
    ip.bytes_[0] = static_cast<std::uint8_t>(address >> 24);
    ip.bytes_[1] = static_cast<std::uint8_t>(address >> 16);
    ip.bytes_[2] = static_cast<std::uint8_t>(address >> 8);
    ip.bytes_[3] = static_cast<std::uint8_t>(address);
    return ip;
}

IpAddress IpAddress::FromIPv6(const IPv6Bytes& bytes)
{
    IpAddress ip;
    ip.v6_ = true;
    ip.bytes_ = bytes;
    return ip;
}

IpAddress IpAddress::LocalHostIPv6()
{
    IPv6Bytes one{};
    one[15] = 1;
    return FromIPv6(one);
}

std::optional<IpAddress> IpAddress::FromString(QStringView text)
{
    if (const auto v4 = ParseIPv4(text))
        return FromIPv4(*v4);
    if (const auto v6 = ParseIPv6(text))
        return FromIPv6(*v6);
    return std::nullopt;
}

std::uint32_t IpAddress::ToIPv4() const { return ReadIPv4(bytes_.data()); }

bool IpAddress::IsLoopback() const { return v6_ ? *this == LocalHostIPv6() : bytes_[0] == 127; }

bool IpAddress::IsAny() const { return IsAllZero(bytes_); }

QString IpAddress::ToString() const { return v6_ ? IPv6Text(bytes_) : IPv4Text(ToIPv4()); }

QString ListenAddress::ToString() const
{
    const QString host = address.IsIPv6() ? QStringLiteral("[%1]").arg(address.ToString()) : address.ToString();
    return QStringLiteral("%1:%2").arg(host).arg(port);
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
            return ListenAddress{IpAddress::LocalHost(), *port};
        }
        host = QStringView(value).left(colon);
        portText = QStringView(value).mid(colon + 1);
        if (portText.contains(QLatin1Char(':')))
            return fail(brackets);
        if (host.isEmpty())
            return fail(
                QCoreApplication::translate("ListenAddress", "the address before ':' is missing (e.g. 0.0.0.0:9990)"));
    }

    IpAddress address;
    if (bracketed) {
        const auto v6 = ParseIPv6(host);
        if (!v6)
            return fail(QCoreApplication::translate("ListenAddress", "\"%1\" is not an IPv6 address").arg(host));
        if (IsAllZero(*v6) && host != QLatin1String("::"))
            return fail(QCoreApplication::translate("ListenAddress", "write the address of every interface as [::]"));
        address = IpAddress::FromIPv6(*v6);
        // An IPv6 socket cannot listen on an IPv4 address in IPv6 form
        // (::ffff:a.b.c.d): refused here, not after a failed start.
        if (const IpAddress v4 = Unmapped(address); v4.IsIPv4())
            return fail(QCoreApplication::translate("ListenAddress", "\"%1\" is an IPv4 address: write it as %2:PORT")
                            .arg(host, v4.ToString()));
    } else if (host == QLatin1String("localhost")) {
        address = IpAddress::LocalHost();
    } else if (const auto v4 = ParseIPv4(host)) {
        address = IpAddress::FromIPv4(*v4);
    } else {
        return fail(QCoreApplication::translate("ListenAddress",
            "\"%1\" is not an IP address: four numbers 0 to 255 without leading zeros "
            "(e.g. 127.0.0.1, 0.0.0.0), or IPv6 in brackets ([::1])")
                        .arg(host));
    }
    // The any-address only when asked for exactly so.
    if (address.IsIPv4() && address.IsAny() && host != QLatin1String("0.0.0.0"))
        return fail(QCoreApplication::translate("ListenAddress", "write the address of every interface as 0.0.0.0"));
    const auto port = ParsePortNumber(portText);
    if (!port)
        return fail(portRule);
    return ListenAddress{address, *port};
}

QString AllowedNetwork::ToString() const { return QStringLiteral("%1/%2").arg(address.ToString()).arg(prefixLength); }

IpAddress Unmapped(const IpAddress& address)
{
    // ::ffff:a.b.c.d only (not the old IPv4-compatible form ::a.b.c.d, which
    // would make ::1:1 an IPv4 address).
    if (!address.IsIPv6() || !IsMappedIPv4(address.ToIPv6()))
        return address;
    return IpAddress::FromIPv4(ReadIPv4(address.ToIPv6().data() + 12));
}

bool AllowList::Allows(const IpAddress& peer) const
{
    const IpAddress address = Unmapped(peer);
    for (const AllowedNetwork& network : networks_) {
        if (address.IsIPv4() != network.address.IsIPv4())
            continue;
        if (address.IsIPv4()) {
            const quint32 mask
                = network.prefixLength == 0 ? 0 : ~quint32(0) << (32 - static_cast<unsigned>(network.prefixLength));
            if ((address.ToIPv4() & mask) == network.address.ToIPv4())
                return true;
        } else {
            const IpAddress::IPv6Bytes& a = address.ToIPv6();
            const IpAddress::IPv6Bytes& n = network.address.ToIPv6();
            bool same = true;
            for (int bit = 0; bit < network.prefixLength && same; ++bit) {
                const auto byte = static_cast<std::size_t>(bit / 8);
                const auto m = static_cast<std::uint8_t>(0x80 >> (bit % 8));
                same = (a[byte] & m) == (n[byte] & m);
            }
            if (same)
                return true;
        }
    }
    return false;
}

QString AllowList::ToString() const
{
    QStringList entries;
    for (const AllowedNetwork& network : networks_)
        entries << network.ToString();
    return entries.join(QLatin1Char(','));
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
        const auto address = IpAddress::FromString(addressText);
        if (!address)
            return fail(QCoreApplication::translate("ListenAddress",
                "\"%1\" is not an IPv4 or IPv6 address (IPv4: four numbers 0 to 255 "
                "without leading zeros)")
                            .arg(addressText));
        const int bits = address->IsIPv4() ? 32 : 128;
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
        // No bits beyond the prefix: a typo is refused, not widened.
        bool clean = true;
        if (address->IsIPv4()) {
            const quint32 mask = prefix == 0 ? 0 : ~quint32(0) << (32 - static_cast<unsigned>(prefix));
            clean = (address->ToIPv4() & ~mask) == 0;
        } else {
            const IpAddress::IPv6Bytes& a = address->ToIPv6();
            for (int bit = prefix; bit < 128 && clean; ++bit)
                clean = (a[static_cast<std::size_t>(bit / 8)] & (0x80 >> (bit % 8))) == 0;
        }
        if (!clean)
            return fail(
                QCoreApplication::translate("ListenAddress", "\"%1\" has address bits set beyond its prefix /%2")
                    .arg(entry)
                    .arg(prefix));
        // An IPv4 address written the IPv6 way is kept as the IPv4 one, which
        // is how its peers are matched.
        const IpAddress plain = Unmapped(*address);
        if (plain.IsIPv4() != address->IsIPv4() && prefix >= 96)
            networks << AllowedNetwork{plain, prefix - 96};
        else
            networks << AllowedNetwork{*address, prefix};
    }
    return AllowList(std::move(networks));
}

} // namespace corvane::remote
