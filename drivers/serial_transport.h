#pragma once

// A Transport over the kernel's serial driver: the unit's FTDI chip as the
// serial port ftdi_sio makes of it (/dev/ttyUSB0), reached through Qt Serial
// Port. The kernel polls the chip; the program wakes only when bytes arrive.
//
// Threading: the QSerialPort lives in the GUI thread, and its readyRead and
// errorOccurred are handled there directly, with no thread of ours. So
// nothing runs, and nothing polls, while the unit is quiet.

#include "link/device.h"
#include "link/transport.h"

#include <QSerialPort>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

// The line settings the unit expects (the chip's own defaults): 9600 baud,
// 8 data bits, no parity, 1 stop bit, no flow control, raw.
constexpr int kUnitBaudRate = 9600;

// Who holds the lock file of serial port `port` ("/dev/ttyUSB0"), as programs
// built on Qt Serial Port (and many others, in the UUCP manner) keep one
// while the port is open: "LCK..ttyUSB0" in the first of `lockFolders` that
// has it, holding the owner's process id (in text, on its first line).
// Returns "minicom (process id 4242)", the name from /proc (or, failing that,
// the lock file's second line); "process id 4242" when no name is known;
// empty when no lock file names a running process other than this one.
std::string PortLockHolder(const std::string& port, const std::vector<std::string>& lockFolders);
// Where Qt Serial Port keeps its lock files, in its order.
const std::vector<std::string>& DefaultLockFolders();

class SerialTransport : public Transport {
    Q_OBJECT
public:
    // `unit`: a listed chip (with its bus path), opened only while `unit.port`
    // is still the port bound to it; or a port named outright (no bus path),
    // opened as it is. `sysfsRoot` ("/sys"): where chips, their ports and the
    // ports' latency timers are looked up.
    explicit SerialTransport(DeviceInfo unit, std::string sysfsRoot = "/sys",
        std::vector<std::string> lockFolders = DefaultLockFolders(), QObject* parent = nullptr);
    ~SerialTransport() override;

    // Opens the port at 9600 8N1, no flow control, sets the latency to 1 ms
    // (the port's low-latency flag, which ftdi_sio makes a 1 ms latency
    // timer, else the chip's latency_timer file in sysfs; when neither can be
    // set the trace says so and the port runs on as it is) and empties both
    // directions' buffers.
    bool open() override;
    // Hands the bytes to the kernel at once.
    bool write(const QByteArray& bytes) override;
    void close() override;
    bool isOpen() const override { return port_ != nullptr; }
    QString errorString() const override { return QString::fromStdString(error_); }

private:
    bool OpenPort();
    void SetLatency();
    bool SetLatencyFile(std::uint8_t milliseconds, std::string* why) const;
    // Qt reports a port that went away (unplugged, or a pseudo-terminal's
    // other end closed) as an error, and on a pty reports it again on every
    // turn of the event loop while the port stays open: so the first real
    // error closes it and fails the transport.
    void OnError(QSerialPort::SerialPortError error);

    DeviceInfo unit_;
    std::string sysfsRoot_;
    std::vector<std::string> lockFolders_;
    std::unique_ptr<QSerialPort> port_;
    bool failed_ = false;
    int inPortSignal_ = 0; // depth of the port's signals being handled
    std::string error_;
};

} // namespace corvane
