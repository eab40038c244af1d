/*
 * Defines the trace's logging category and the formatting its lines use: bytes as hex, the time of
 * day, and a one-line account of a unit that leaves out whatever is empty.
 */
#include "link/link_trace.h"

#include <QStringList>
#include <QTime>

namespace corvane {

// Debug lines off unless the logging rules switch them on.
Q_LOGGING_CATEGORY(lcLink, "corvane.link", QtWarningMsg)

QString HexBytes(const std::uint8_t* bytes, std::size_t count)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    QString text;
    // Three characters a byte, one more than needed, as no space follows the last: three bytes
    // reserve 9 and use 8.
    text.reserve(static_cast<qsizetype>(count * 3));
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            text += QLatin1Char(' ');
        text += QLatin1Char(kDigits[bytes[i] >> 4]);
        text += QLatin1Char(kDigits[bytes[i] & 0x0F]);
    }
    return text;
}

QString TraceClock() { return QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")); }

QString DescribeUnit(const DeviceInfo& unit)
{
    QString text = QString::fromStdString(unit.driver.empty() ? std::string("device") : unit.driver);
    // libftdi1 reaches a chip by its place on the bus, the serial driver by its port.
    const bool byPort = !unit.port.empty() && (unit.driver != "ftdi" || unit.busPath.empty());
    // An "ftdi" unit without a bus path falls back to its port, and other drivers without a port
    // fall back to the bus path.
    const std::string& where = byPort ? unit.port : unit.busPath;
    if (!where.empty())
        text += QLatin1Char(' ') + QString::fromStdString(where);
    QStringList what;
    if (unit.vendorId || unit.productId)
        what << QStringLiteral("%1:%2")
                    .arg(unit.vendorId, 4, 16, QLatin1Char('0'))
                    .arg(unit.productId, 4, 16, QLatin1Char('0'));
    if (!unit.description.empty())
        what << QString::fromStdString(unit.description);
    if (!unit.serialNumber.empty())
        what << QStringLiteral("serial ") + QString::fromStdString(unit.serialNumber);
    // A unit with only its driver and port set ends up as "serial /dev/ttyUSB0", with no empty
    // parentheses.
    if (!what.isEmpty())
        text += QStringLiteral(" (") + what.join(QStringLiteral(", ")) + QLatin1Char(')');
    return text;
}

} // namespace corvane
