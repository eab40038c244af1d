#include "drivers/serial_device.h"

#include "drivers/usb_chips.h"
#include "link/link_trace.h"
#include "platform/event.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#if defined(__linux__)
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace corvane {

// One open port. The handle given out is its address.
struct SerialDevice::Port {
    QSerialPort serial;
    std::string path;
    QByteArray received; // what Qt had read when the port failed
    bool failed = false;
    Event* event = nullptr;

    void Signal() const
    {
        if (event)
            event->Set();
    }

    // Qt reports a port that went away (unplugged, or a pseudo-terminal's
    // other end closed) as an error, and on a pty reports it again on every
    // turn of the event loop while the port stays open: so the first real
    // error closes it, and from then on the port reads as failed.
    void OnError(QSerialPort::SerialPortError error)
    {
        if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError || failed)
            return;
        failed = true;
        received += serial.readAll();
        TraceDeviceError("serial port " + path + " failed: " + serial.errorString().toStdString() + "; closed");
        serial.close();
        Signal();
    }

    qint64 Waiting() const { return received.size() + (failed ? 0 : serial.bytesAvailable()); }
};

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
        const std::string id = "process id " + std::to_string(pid);
        return program.isEmpty() ? id : program.toStdString() + " (" + id + ")";
    }
    return {};
}

SerialDevice::SerialDevice(std::string sysfsRoot, std::vector<std::string> lockFolders)
    : sysfsRoot_(std::move(sysfsRoot))
    , lockFolders_(std::move(lockFolders))
{
}

SerialDevice::~SerialDevice() = default;

SerialDevice::Port* SerialDevice::Find(FtHandle handle) const
{
    if (!handle)
        return nullptr;
    // Compared by address only: a stale or foreign handle is never dereferenced.
    for (const auto& port : ports_) {
        if (port.get() == handle)
            return port.get();
    }
    return nullptr;
}

std::vector<DeviceInfo> SerialDevice::ListDevices()
{
    std::vector<DeviceInfo> ports;
    for (DeviceInfo& chip : ListUsbChips(sysfsRoot_)) {
        if (chip.port.empty())
            continue;
        chip.index = static_cast<int>(ports.size());
        chip.driver = "serial";
        ports.push_back(std::move(chip));
    }
    return ports;
}

DeviceStatus SerialDevice::Open(const DeviceInfo& device, FtHandle* handle)
{
    const DeviceStatus status = OpenPort(device, handle);
    // Why, for the trace: no unit, no permission, or another program holding it.
    if (status != dsOk)
        TraceDeviceError(lastError_);
    return status;
}

DeviceStatus SerialDevice::OpenPort(const DeviceInfo& device, FtHandle* handle)
{
    if (!handle)
        return dsInvalidParameter;
    *handle = nullptr;
    if (device.port.empty()) {
        lastError_ = "No serial port is bound to the FTDI chip at " + device.busPath
            + " (the kernel's ftdi_sio driver is not loaded, or another program has taken the chip)";
        return dsDeviceNotFound;
    }
    // Between listing and opening, the chip may have gone and another taken
    // its port's name.
    if (!device.busPath.empty() && KernelPortOf(device.busPath, sysfsRoot_) != device.port) {
        lastError_ = device.port + " is no longer the serial port of the FTDI chip at " + device.busPath;
        return dsDeviceNotFound;
    }

    auto port = std::make_unique<Port>();
    port->path = device.port;
    QSerialPort& serial = port->serial;
    serial.setPortName(QString::fromStdString(device.port));
    if (!serial.open(QIODevice::ReadWrite)) {
        // PermissionError covers both a device file that is not ours and Qt's
        // lock file held by another program ("... locking the device").
        lastError_ = "Could not open " + device.port + ": " + serial.errorString().toStdString();
        if (serial.error() == QSerialPort::PermissionError) {
            const std::string holder = PortLockHolder(device.port, lockFolders_);
            if (!holder.empty())
                lastError_ += "; another program holds it: " + holder;
        }
        return serial.error() == QSerialPort::DeviceNotFoundError ? dsDeviceNotFound : dsDeviceNotOpened;
    }
    // Qt opens the port raw (no echo, no line editing, no translation).
    if (!serial.setBaudRate(kUnitBaudRate) || !serial.setDataBits(QSerialPort::Data8)
        || !serial.setParity(QSerialPort::NoParity) || !serial.setStopBits(QSerialPort::OneStop)
        || !serial.setFlowControl(QSerialPort::NoFlowControl)) {
        lastError_ = "Could not set " + device.port
            + " to 9600 baud, 8N1, no flow control: " + serial.errorString().toStdString();
        serial.close();
        return dsDeviceNotOpened;
    }
    Port* p = port.get();
    QObject::connect(&serial, &QSerialPort::readyRead, &serial, [p] { p->Signal(); });
    QObject::connect(
        &serial, &QSerialPort::errorOccurred, &serial, [p](QSerialPort::SerialPortError error) { p->OnError(error); });
    *handle = p;
    ports_.push_back(std::move(port));
    return dsOk;
}

DeviceStatus SerialDevice::Close(FtHandle handle)
{
    const auto it = std::find_if(
        ports_.begin(), ports_.end(), [handle](const auto& port) { return handle && port.get() == handle; });
    if (it == ports_.end())
        return dsInvalidHandle;
    // The port is closed with its QSerialPort; its event is never set again.
    ports_.erase(it);
    return dsOk;
}

DeviceStatus SerialDevice::Read(FtHandle handle, std::uint8_t* buffer, std::uint32_t toRead, std::uint32_t* bytesRead)
{
    if (bytesRead)
        *bytesRead = 0;
    Port* port = Find(handle);
    if (!port)
        return dsInvalidHandle;
    if (!bytesRead || (!buffer && toRead > 0))
        return dsInvalidParameter;
    const qint64 wanted = std::min<qint64>(toRead, INT_MAX);
    if (!port->received.isEmpty()) {
        const qint64 n = std::min<qint64>(wanted, port->received.size());
        std::memcpy(buffer, port->received.constData(), static_cast<std::size_t>(n));
        port->received.remove(0, n);
        *bytesRead = static_cast<std::uint32_t>(n);
        return dsOk;
    }
    if (port->failed)
        return dsIoError;
    const qint64 n = port->serial.read(reinterpret_cast<char*>(buffer), wanted);
    if (n < 0)
        return port->failed ? dsIoError : dsOtherError;
    *bytesRead = static_cast<std::uint32_t>(n);
    return dsOk;
}

DeviceStatus SerialDevice::Write(
    FtHandle handle, const std::uint8_t* buffer, std::uint32_t toWrite, std::uint32_t* bytesWritten)
{
    if (bytesWritten)
        *bytesWritten = 0;
    Port* port = Find(handle);
    if (!port)
        return dsInvalidHandle;
    if (!bytesWritten || (!buffer && toWrite > 0) || toWrite > INT_MAX)
        return dsInvalidParameter;
    if (port->failed)
        return dsIoError;
    if (toWrite == 0)
        return dsOk;
    const qint64 n = port->serial.write(reinterpret_cast<const char*>(buffer), toWrite);
    // QSerialPort only queues what it is given until its event loop turns:
    // flush hands it to the kernel now, without waiting for it to be sent.
    if (n > 0)
        port->serial.flush();
    if (n < 0 || port->failed)
        return dsIoError;
    *bytesWritten = static_cast<std::uint32_t>(n);
    return dsOk;
}

DeviceStatus SerialDevice::Purge(FtHandle handle, std::uint32_t mask)
{
    Port* port = Find(handle);
    if (!port)
        return dsInvalidHandle;
    if (mask & ~(kPurgeRx | kPurgeTx))
        return dsInvalidParameter;
    if (mask == 0)
        return dsOk;
    if (port->failed)
        return dsIoError;
    QSerialPort::Directions directions;
    if (mask & kPurgeRx) {
        directions |= QSerialPort::Input;
        port->received.clear();
    }
    if (mask & kPurgeTx)
        directions |= QSerialPort::Output;
    // Qt's buffer and the kernel's queue alike.
    const bool cleared = port->serial.clear(directions);
    return cleared && !port->failed ? dsOk : dsIoError;
}

DeviceStatus SerialDevice::GetQueueStatus(FtHandle handle, std::uint32_t* rxBytes)
{
    if (rxBytes)
        *rxBytes = 0;
    Port* port = Find(handle);
    if (!port)
        return dsInvalidHandle;
    if (!rxBytes)
        return dsInvalidParameter;
    const qint64 waiting = port->Waiting();
    *rxBytes = static_cast<std::uint32_t>(std::min<qint64>(waiting, UINT32_MAX));
    return waiting == 0 && port->failed ? dsIoError : dsOk;
}

DeviceStatus SerialDevice::GetStatus(
    FtHandle handle, std::uint32_t* rxBytes, std::uint32_t* txBytes, std::uint32_t* eventStatus)
{
    for (std::uint32_t* out : {rxBytes, txBytes, eventStatus}) {
        if (out)
            *out = 0;
    }
    Port* port = Find(handle);
    if (!port)
        return dsInvalidHandle;
    if (!rxBytes || !txBytes || !eventStatus)
        return dsInvalidParameter;
    const DeviceStatus status = GetQueueStatus(handle, rxBytes);
    if (!port->failed)
        *txBytes = static_cast<std::uint32_t>(std::min<qint64>(port->serial.bytesToWrite(), UINT32_MAX));
    *eventStatus = *rxBytes > 0 ? kEventRxChar : 0;
    return status;
}

DeviceStatus SerialDevice::SetEventNotification(FtHandle handle, std::uint32_t mask, Event* event)
{
    Port* port = Find(handle);
    if (!port)
        return dsInvalidHandle;
    if (mask & ~kEventRxChar)
        return dsInvalidParameter;
    port->event = (mask & kEventRxChar) ? event : nullptr;
    // Bytes that came before the registration would otherwise go unnoticed.
    if (port->Waiting() > 0 || port->failed)
        port->Signal();
    return dsOk;
}

bool SerialDevice::SetLatencyFile(const Port& port, std::uint8_t milliseconds, std::string* why) const
{
#if !defined(__linux__)
    (void)port;
    (void)milliseconds;
    *why = "not on this system";
    return false;
#else
    // The tty's own name, through any symlink (/dev/serial/by-id/...).
    const QString device = QFileInfo(QString::fromStdString(port.path)).canonicalFilePath();
    const std::string name
        = QFileInfo(device.isEmpty() ? QString::fromStdString(port.path) : device).fileName().toStdString();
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

DeviceStatus SerialDevice::SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds)
{
    Port* port = Find(handle);
    if (!port)
        return dsInvalidHandle;
    if (milliseconds == 0) // the chip takes 1..255
        return dsInvalidParameter;
    if (port->failed)
        return dsIoError;

    std::string why;
#if defined(__linux__)
    if (milliseconds == 1) {
        const int fd = static_cast<int>(port->serial.handle());
        serial_struct settings{};
        if (::ioctl(fd, TIOCGSERIAL, &settings) == 0) {
            settings.flags |= ASYNC_LOW_LATENCY;
            if (::ioctl(fd, TIOCSSERIAL, &settings) == 0)
                return dsOk;
        }
        why = std::string("low-latency flag: ") + std::strerror(errno) + "; ";
    }
#endif
    std::string fileWhy;
    if (SetLatencyFile(*port, milliseconds, &fileWhy))
        return dsOk;
    lastError_ = "Latency timer of " + port->path + " left as it was (" + why + fileWhy + ")";
    TraceDeviceError(lastError_);
    return dsOk;
}

} // namespace corvane
