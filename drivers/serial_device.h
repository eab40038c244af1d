#pragma once

// DeviceDriver over the kernel's serial driver: the unit's FTDI chip as the
// serial port ftdi_sio makes of it (/dev/ttyUSB0), reached through Qt Serial
// Port. The kernel polls the chip; the program wakes only when bytes arrive.
//
// Threading: each port is a QSerialPort living in the thread that opened it,
// the GUI thread, where the link makes every call. Qt watches the port from
// that thread's event loop; when bytes arrive (or the port fails) the driver
// sets the registered event, from that thread too. So nothing runs, and
// nothing polls, while the unit is quiet.

#include "drivers/usb_hotplug.h"
#include "link/device.h"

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

class SerialDevice : public DeviceDriver {
public:
    // `sysfsRoot` ("/sys"): where chips, their ports and the ports' latency
    // timers are looked up.
    explicit SerialDevice(std::string sysfsRoot = "/sys", std::vector<std::string> lockFolders = DefaultLockFolders());
    ~SerialDevice() override;
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // The FTDI chips (ListUsbChips) that have a kernel serial port, in the
    // same order, numbered from 0.
    std::vector<DeviceInfo> ListDevices() override;
    // Opens device.port. For a listed chip (one with a bus path), only while
    // that port is still the one bound to that chip; a port named outright
    // (no bus path) is opened as it is.
    DeviceStatus Open(const DeviceInfo& device, FtHandle* handle) override;
    DeviceStatus Close(FtHandle handle) override;
    // Bytes Qt has taken from the port; never blocks. Once the port failed
    // (unplugged: the first error Qt reports closes it), what was received
    // before is handed out, then dsIoError.
    DeviceStatus Read(FtHandle handle, std::uint8_t* buffer, std::uint32_t toRead, std::uint32_t* bytesRead) override;
    // Hands the bytes to the kernel at once.
    DeviceStatus Write(
        FtHandle handle, const std::uint8_t* buffer, std::uint32_t toWrite, std::uint32_t* bytesWritten) override;
    // Empties Qt's buffers and the kernel's.
    DeviceStatus Purge(FtHandle handle, std::uint32_t mask) override;
    DeviceStatus GetQueueStatus(FtHandle handle, std::uint32_t* rxBytes) override;
    DeviceStatus GetStatus(
        FtHandle handle, std::uint32_t* rxBytes, std::uint32_t* txBytes, std::uint32_t* eventStatus) override;
    DeviceStatus SetEventNotification(FtHandle handle, std::uint32_t mask, Event* event) override;
    // 1 ms through the port's low-latency flag (ftdi_sio makes it a 1 ms
    // latency timer), else through the chip's latency_timer file in sysfs.
    // When neither can be set (a port that is no FTDI chip, no permission)
    // the trace says so and the port runs on as it is: still dsOk.
    DeviceStatus SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds) override;
    void SetHotplugHandler(std::function<void()> handler) override { hotplug_.SetHandler(std::move(handler)); }

    // Why the last Open failed, or why the last latency timer could not be
    // set, in words fit for the log. Empty until then.
    std::string LastError() const override { return lastError_; }

private:
    struct Port;

    Port* Find(FtHandle handle) const;
    DeviceStatus OpenPort(const DeviceInfo& device, FtHandle* handle);
    bool SetLatencyFile(const Port& port, std::uint8_t milliseconds, std::string* why) const;

    std::string sysfsRoot_;
    std::vector<std::string> lockFolders_;
    std::vector<std::unique_ptr<Port>> ports_;
    std::string lastError_;
    UsbHotplugWatcher hotplug_;
};

} // namespace corvane
