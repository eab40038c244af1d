#include "remote/listen_address.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace corvane::remote {

namespace {

std::optional<quint16> ParsePortNumber(const QString& text)
{
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    const int value = text.toInt();
    if (value < 1 || value > 65535)
        return std::nullopt;
    return static_cast<quint16>(value);
}

// Four decimal parts of 0..255: Qt would also take shorthand such as "10.1".
bool IsDottedQuad(const QString& text)
{
    static const QRegularExpression quad(QStringLiteral(R"(^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$)"));
    const auto match = quad.match(text);
    if (!match.hasMatch())
        return false;
    for (int i = 1; i <= 4; ++i) {
        if (match.captured(i).toInt() > 255)
            return false;
    }
    return true;
}

} // namespace

QString ListenAddress::ToString() const
{
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
        ? QStringLiteral("[%1]").arg(address.toString())
        : address.toString();
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

std::optional<ListenAddress> ParseListenAddress(const QString& value, QString* error)
{
    const auto fail = [&](const QString& why) -> std::optional<ListenAddress> {
        if (error)
            *error = QCoreApplication::translate("ListenAddress", "--listen \"%1\": %2").arg(value, why);
        return std::nullopt;
    };
    const QString portRule = QCoreApplication::translate("ListenAddress", "the port must be a number from 1 to 65535");
    const QString brackets
        = QCoreApplication::translate("ListenAddress", "an IPv6 address goes in brackets, e.g. [::1]:9990");

    QString host;
    QString portText;
    if (value.startsWith(QLatin1Char('['))) {
        const qsizetype close = value.indexOf(QLatin1Char(']'));
        if (close < 0)
            return fail(brackets);
        host = value.mid(1, close - 1);
        const QString rest = value.mid(close + 1);
        if (!rest.startsWith(QLatin1Char(':')))
            return fail(
                QCoreApplication::translate("ListenAddress", "give the port after the address, e.g. [::1]:9990"));
        portText = rest.mid(1);
        QHostAddress address;
        if (!address.setAddress(host) || address.protocol() != QAbstractSocket::IPv6Protocol)
            return fail(QCoreApplication::translate("ListenAddress", "\"%1\" is not an IPv6 address").arg(host));
        const auto port = ParsePortNumber(portText);
        if (!port)
            return fail(portRule);
        return ListenAddress{address, *port};
    }

    const qsizetype colon = value.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        const auto port = ParsePortNumber(value);
        if (!port)
            return fail(value.isEmpty() ? QCoreApplication::translate("ListenAddress", "give a port, or ADDRESS:PORT")
                                        : portRule);
        return ListenAddress{QHostAddress(QHostAddress::LocalHost), *port};
    }
    host = value.left(colon);
    portText = value.mid(colon + 1);
    if (portText.contains(QLatin1Char(':')))
        return fail(brackets);
    if (host.isEmpty())
        return fail(
            QCoreApplication::translate("ListenAddress", "the address before ':' is missing (e.g. 0.0.0.0:9990)"));

    QHostAddress address;
    if (host == QLatin1String("localhost"))
        address = QHostAddress(QHostAddress::LocalHost);
    else if (IsDottedQuad(host))
        address.setAddress(host);
    else
        return fail(
            QCoreApplication::translate("ListenAddress", "\"%1\" is not an IP address (e.g. 127.0.0.1, 0.0.0.0, [::1])")
                .arg(host));
    const auto port = ParsePortNumber(portText);
    if (!port)
        return fail(portRule);
    return ListenAddress{address, *port};
}

} // namespace corvane::remote
