#include "app/device_list.h"

#include <QCoreApplication>
#include <QStringList>

namespace corvane {

namespace {

// A chip's strings come from the chip: control characters (a tab, a line
// break) would break the line apart, so they show as spaces.
QString OrDash(const std::string& text)
{
    if (text.empty())
        return QStringLiteral("-");
    QString shown = QString::fromStdString(text);
    for (QChar& c : shown) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return shown;
}

} // namespace

QString FormatDeviceList(const std::vector<DeviceInfo>& devices)
{
    QString text;
    for (const DeviceInfo& d : devices) {
        QString driver = OrDash(d.driver);
        if (d.driver == "serial")
            driver += d.port.empty() ? QStringLiteral(" (no port)") : QLatin1Char(' ') + OrDash(d.port);
        const QStringList fields{QString::number(d.index),
            QStringLiteral("%1:%2").arg(d.vendorId, 4, 16, QLatin1Char('0')).arg(d.productId, 4, 16, QLatin1Char('0')),
            OrDash(d.description), OrDash(d.serialNumber), OrDash(d.busPath), driver};
        text += fields.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

QString NoDevicesFound(const QString& program)
{
    return program + QStringLiteral(": ")
        + QCoreApplication::translate("Corvane", "no unit found: no USB device with FTDI's vendor id 0403 is attached.")
        + QLatin1Char('\n');
}

} // namespace corvane
