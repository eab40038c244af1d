#include "drivers/serial_transport.h"

#include "drivers/usb_chips.h"
#include "link/link_trace.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(__linux__)
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace corvane {

const std::vector<std::string>& DefaultLockFolders()
{
    static const std::vector<std::string> folders{"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp",
        "/tmp", "/var/tmp", "/var/lock/lockdev", "/run/lock"};
    return folders;
}

std::string PortLockHolder(const std::string& port, const std::vector<std::string>& lockFolders)
{
    // The lock is named after the port: its path without "/dev/", with each
    // further '/' made a '_'.
    std::string name = port.rfind("/dev/", 0) == 0 ? port.substr(5) : port;
    std::replace(name.begin(), name.end(), '/', '_');
    for (const std::string& folder : lockFolders) {
        QFile lock(QString::fromStdString(folder + "/LCK.." + name));
        if (!lock.open(QIODevice::ReadOnly))
            continue;
        // A lock file is a few short lines; anything longer is not one.
        const QList<QByteArray> lines = lock.read(4096).split('\n');
        bool ok = false;
        const qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
        if (!ok || pid <= 0 || pid == QCoreApplication::applicationPid())
            return {};
        const QString proc = QStringLiteral("/proc/%1").arg(pid);
        if (!QFileInfo::exists(proc))
            return {}; // a stale lock: nobody holds the port through it
        QFile comm(proc + QStringLiteral("/comm"));
        QByteArray program;
        if (comm.open(QIODevice::ReadOnly))
            program = comm.read(256).trimmed();
        if (program.isEmpty())
            program = lines.value(1).trimmed().left(256);
        const std::string id = QCoreApplication::translate("SerialTransport", "process id %1").arg(pid).toStdString();
        return program.isEmpty() ? id : program.toStdString() + " (" + id + ")";
    }
    return {};
}

SerialTransport::SerialTransport(
    DeviceInfo unit, std::string sysfsRoot, std::vector<std::string> lockFolders, QObject* parent)
    : Transport(parent)
    , unit_(std::move(unit))
    , sysfsRoot_(std::move(sysfsRoot))
    , lockFolders_(std::move(lockFolders))
{
}

SerialTransport::~SerialTransport() { close(); }

bool SerialTransport::open()
{
    if (port_)
        return true;
    if (!OpenPort()) {
        port_.reset();
        return false;
    }
    SetLatency();
    // Qt's buffer and the kernel's queue alike, both ways.
    if (!port_->clear(QSerialPort::AllDirections)) {
        error_ = FillText(QCoreApplication::translate("SerialTransport", "Could not empty the buffers of %1: %2"),
            {unit_.port, port_->errorString().toStdString()});
        port_.reset();
        return false;
    }
    QSerialPort* port = port_.get();
    connect(port, &QSerialPort::readyRead, this, [this, port] {
        const QByteArray bytes = port->readAll();
        ++inPortSignal_;
        if (!bytes.isEmpty())
            emit bytesReceived(bytes);
        --inPortSignal_;
    });
    connect(port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        ++inPortSignal_;
        OnError(error);
        --inPortSignal_;
    });
    failed_ = false;
    return true;
}

bool SerialTransport::OpenPort()
{
    if (unit_.port.empty()) {
        error_ = FillText(QCoreApplication::translate("SerialTransport",
                              "No serial port is bound to the FTDI chip at %1 (the kernel's ftdi_sio driver "
                              "is not loaded, or another program has taken the chip)"),
            {unit_.busPath});
        return false;
    }
    // Between listing and opening, the chip may have gone and another taken
    // its port's name.
    if (!unit_.busPath.empty() && KernelPortOf(unit_.busPath, sysfsRoot_) != unit_.port) {
        error_ = FillText(
            QCoreApplication::translate("SerialTransport", "%1 is no longer the serial port of the FTDI chip at %2"),
            {unit_.port, unit_.busPath});
        return false;
    }
    port_ = std::make_unique<QSerialPort>();
    QSerialPort& serial = *port_;
    serial.setPortName(QString::fromStdString(unit_.port));
    if (!serial.open(QIODevice::ReadWrite)) {
        // PermissionError covers both a device file that is not ours and Qt's
        // lock file held by another program ("... locking the device").
        error_ = FillText(QCoreApplication::translate("SerialTransport", "Could not open %1: %2"),
            {unit_.port, serial.errorString().toStdString()});
        if (serial.error() == QSerialPort::PermissionError) {
            const std::string holder = PortLockHolder(unit_.port, lockFolders_);
            if (!holder.empty())
                error_ += FillText(
                    QCoreApplication::translate("SerialTransport", "; another program holds it: %1"), {holder});
        }
        return false;
    }
    // Qt opens the port raw (no echo, no line editing, no translation).
    if (!serial.setBaudRate(kUnitBaudRate) || !serial.setDataBits(QSerialPort::Data8)
        || !serial.setParity(QSerialPort::NoParity) || !serial.setStopBits(QSerialPort::OneStop)
        || !serial.setFlowControl(QSerialPort::NoFlowControl)) {
        error_ = FillText(
            QCoreApplication::translate("SerialTransport", "Could not set %1 to 9600 baud, 8N1, no flow control: %2"),
            {unit_.port, serial.errorString().toStdString()});
        return false;
    }
    return true;
}

void SerialTransport::OnError(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError || failed_ || !port_)
        return;
    failed_ = true;
    // What came before the failure is still the unit's.
    const QByteArray last = port_->readAll();
    const QString why = port_->errorString();
    TraceDeviceError("serial port " + unit_.port + " failed: " + why.toStdString() + "; closed");
    port_->disconnect(this);
    port_->close();
    if (!last.isEmpty()) {
        emit bytesReceived(last);
        if (!port_)
            return; // closed by whoever took those bytes: nothing more is said
    }
    emit failed(why);
}

bool SerialTransport::write(const QByteArray& bytes)
{
    if (!port_ || failed_)
        return false;
    if (bytes.isEmpty())
        return true;
    const qint64 n = port_->write(bytes);
    // QSerialPort only queues what it is given until its event loop turns:
    // flush hands it to the kernel now, without waiting for it to be sent.
    if (n > 0)
        port_->flush();
    return n == bytes.size() && !failed_;
}

void SerialTransport::close()
{
    if (!port_)
        return;
    port_->disconnect(this);
    port_->close();
    // Never deleted inside one of its own signals.
    if (inPortSignal_ > 0)
        port_.release()->deleteLater();
    port_.reset();
    failed_ = false;
    emit closed();
}

bool SerialTransport::SetLatencyFile(std::uint8_t milliseconds, std::string* why) const
{
#if !defined(__linux__)
    (void)milliseconds;
    *why = "not on this system";
    return false;
#else
    // The tty's own name, through any symlink (/dev/serial/by-id/...).
    const QString path = QString::fromStdString(unit_.port);
    const QString device = QFileInfo(path).canonicalFilePath();
    const std::string name = QFileInfo(device.isEmpty() ? path : device).fileName().toStdString();
    const std::string file = sysfsRoot_ + "/bus/usb-serial/devices/" + name + "/latency_timer";
    const std::string value = std::to_string(milliseconds) + '\n';
    const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    const bool written = fd >= 0 && ::write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size());
    if (!written)
        *why = file + ": " + std::strerror(errno);
    if (fd >= 0)
        ::close(fd);
    return written;
#endif
}

// 1 ms through the port's low-latency flag, else through the chip's
// latency_timer file. When neither can be set (a port that is no FTDI chip,
// no permission) the trace says so and the port runs on as it is.
void SerialTransport::SetLatency()
{
    constexpr std::uint8_t kLatencyMs = 1;
    std::string why;
#if defined(__linux__)
    const int fd = static_cast<int>(port_->handle());
    serial_struct settings{};
    if (::ioctl(fd, TIOCGSERIAL, &settings) == 0) {
        settings.flags |= ASYNC_LOW_LATENCY;
        if (::ioctl(fd, TIOCSSERIAL, &settings) == 0)
            return;
    }
    why = std::string("low-latency flag: ") + std::strerror(errno) + "; ";
#endif
    std::string fileWhy;
    if (SetLatencyFile(kLatencyMs, &fileWhy))
        return;
    error_ = "Latency timer of " + unit_.port + " left as it was (" + why + fileWhy + ")";
    TraceDeviceError(error_);
}

} // namespace corvane
