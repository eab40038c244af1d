#include "remote/listen_address.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cstdint>

namespace corvane::remote {

namespace {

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

std::uint32_t IpAddress::ToIPv4() const { return ReadIPv4(bytes_.data()); }

bool IpAddress::IsLoopback() const { return v6_ ? *this == LocalHostIPv6() : bytes_[0] == 127; }

bool IpAddress::IsAny() const { return IsAllZero(bytes_); }

QString IpAddress::ToString() const { return v6_ ? IPv6Text(bytes_) : IPv4Text(ToIPv4()); }

QString ListenAddress::ToString() const
{
    const QString host = address.IsIPv6() ? QStringLiteral("[%1]").arg(address.ToString()) : address.ToString();
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

QString AllowedNetwork::ToString() const { return QStringLiteral("%1/%2").arg(address.ToString()).arg(prefixLength); }

QString AllowList::ToString() const
{
    QStringList entries;
    for (const AllowedNetwork& network : networks_)
        entries << network.ToString();
    return entries.join(QLatin1Char(','));
}

} // namespace corvane::remote
