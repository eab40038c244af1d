/*
 * Converts a target between its command-line text and a TslTarget, with one table of format names
 * serving both directions. Parsing cuts the text at its first and last colon, then checks format,
 * port and host in that order; the first failure gives the reason.
 */
#include "remote/tsl_target.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QRegularExpression>

#include <array>
#include <utility>

namespace corvane::remote {

namespace {

constexpr std::array kFormats{
    std::pair{"v31", TslFormat::V31},
    std::pair{"v31tcp", TslFormat::V31Tcp},
    std::pair{"v5", TslFormat::V5},
    std::pair{"v5tcp", TslFormat::V5Tcp},
};

// Checks the form only, without a lookup: dot-separated labels of 1 to 63 characters with no
// hyphen at either end, and one trailing dot allowed.
bool IsHostName(const QString& host)
{
    static const QRegularExpression name(QStringLiteral("^(?=.{1,253}$)[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
                                                        "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*\\.?$"));
    return name.match(host).hasMatch();
}

} // namespace

QString TslTarget::ToString() const
{
    QString name;
    for (const auto& [text, value] : kFormats) {
        if (value == format)
            name = QLatin1String(text);
    }
    // Puts back the brackets that parsing strips, so "::1" prints as "[::1]" and the result parses
    // again.
    const QString where = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return name + QLatin1Char(':') + where + QLatin1Char(':') + QString::number(port);
}

std::optional<TslTarget> ParseTslTarget(const QString& text, QString* error)
{
    auto fail = [&](const QString& why) -> std::optional<TslTarget> {
        // One arg() call fills both places, so a "%2" inside `text` is not replaced in turn.
        if (error)
            *error = QCoreApplication::translate("CommandLine", "Invalid --tsl '%1': %2").arg(text, why);
        return std::nullopt;
    };
    // An IPv6 host has colons of its own: "v5:[::1]:8900" is cut at 2 and 8, leaving "[::1]".
    const qsizetype firstColon = text.indexOf(QLatin1Char(':'));
    const qsizetype lastColon = text.lastIndexOf(QLatin1Char(':'));
    if (firstColon < 0 || lastColon == firstColon)
        return fail(QCoreApplication::translate("CommandLine", "FORMAT:HOST:PORT, e.g. v5:192.168.1.20:8900."));
    TslTarget target;
    const QString format = text.left(firstColon);
    bool known = false;
    for (const auto& [name, value] : kFormats) {
        if (format == QLatin1String(name)) {
            target.format = value;
            known = true;
        }
    }
    if (!known)
        return fail(QCoreApplication::translate("CommandLine", "the format is v31, v31tcp, v5 or v5tcp."));
    const QString port = text.mid(lastColon + 1);
    // Refuses a sign or leading zero, which toInt() would take; 99999 still matches, hence the
    // range check.
    static const QRegularExpression digits(QStringLiteral("^[1-9][0-9]{0,4}$"));
    const int number = digits.match(port).hasMatch() ? port.toInt() : 0;
    if (number < 1 || number > 65535)
        return fail(QCoreApplication::translate("CommandLine", "the port is a number from 1 to 65535."));
    target.port = static_cast<quint16>(number);
    QString host = text.mid(firstColon + 1, lastColon - firstColon - 1);
    const bool bracketed = host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'));
    if (bracketed)
        host = host.mid(1, host.size() - 2);
    QHostAddress address;
    // Brackets and IPv6 must go together: a bare "::1" fails here, and its colons then fail the
    // host name check.
    const bool isAddress
        = address.setAddress(host) && (bracketed == (address.protocol() == QHostAddress::IPv6Protocol));
    if (!isAddress && (bracketed || !IsHostName(host)))
        return fail(
            QCoreApplication::translate("CommandLine", "the host is an address ([ ] around IPv6) or a host name."));
    target.host = host;
    return target;
}

} // namespace corvane::remote
