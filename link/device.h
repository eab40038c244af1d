#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class Event;

// Status of a device call, in the convention of FTDI's own driver: 0 is
// success and 4 an I/O error; the other values are ours.
enum DeviceStatus : std::uint32_t {
    dsOk = 0,
    dsInvalidHandle = 1,
    dsDeviceNotFound = 2,
    dsDeviceNotOpened = 3,
    dsIoError = 4,
    dsInvalidParameter = 6,
    dsOtherError = 18,
};

// Opaque handle of an open device; null means none.
using FtHandle = void*;

// Purge masks and the event mask of SetEventNotification.
constexpr std::uint32_t kPurgeRx = 1;
constexpr std::uint32_t kPurgeTx = 2;
constexpr std::uint32_t kEventRxChar = 1;

// FTDI's USB vendor id: every chip of this vendor is a candidate unit.
constexpr std::uint16_t kFtdiVendorId = 0x0403;

// One candidate chip, as a driver lists it. Nothing is opened to list it.
struct DeviceInfo {
    int index = -1; // position in the driver's list
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string description; // the chip's product string
    std::string serialNumber;
    std::string busPath; // where it is plugged: bus, then ports ("1-1.2")
    std::string port; // its kernel serial port ("/dev/ttyUSB0"), if one is bound
    std::string driver; // which driver would open it ("serial", "ftdi", "sim")
};

// Which chip is the unit: the first listed (the default), the one at an index
// of the list, the one with a serial number, or a serial port named outright.
struct DeviceChoice {
    enum class By { First, Index, Serial, Port };
    By by = By::First;
    int index = 0;
    std::string serial;
    std::string port;

    static DeviceChoice ByIndex(int index) { return {By::Index, index, {}, {}}; }
    static DeviceChoice BySerial(std::string serial) { return {By::Serial, 0, std::move(serial), {}}; }
    static DeviceChoice ByPort(std::string port) { return {By::Port, 0, {}, std::move(port)}; }

    // "the first FTDI chip", "FTDI chip 2", "serial number A50285BI", "port /dev/ttyUSB0".
    std::string Describe() const;
};

// The listed chip `choice` names, if it is there. A port named outright need
// not be listed (any serial port will do); it then comes back with only its
// port (and driver "serial") set.
std::optional<DeviceInfo> ChooseDevice(const std::vector<DeviceInfo>& devices, const DeviceChoice& choice);

// The operations the link needs from a USB serial device. Every call returns a
// status. Implementations: the drivers for real units and the simulated unit.
//
// Threading: all calls are made from one thread (the GUI thread). The driver
// may receive bytes on a thread of its own; it then queues them and sets the
// registered event.
class DeviceDriver {
public:
    virtual ~DeviceDriver() = default;

    // The candidate chips now attached, in a stable order (by bus path).
    // Cheap: nothing is opened, claimed or detached to list them.
    virtual std::vector<DeviceInfo> ListDevices() = 0;
    // Opens that chip and no other: one that is no longer there, or whose
    // identity changed since it was listed, is not found.
    virtual DeviceStatus Open(const DeviceInfo& device, FtHandle* handle) = 0;
    // Closes the device and forgets any registered event.
    virtual DeviceStatus Close(FtHandle handle) = 0;
    // Takes up to toRead already-received bytes from the receive queue; never
    // blocks. After the device failed (unplugged), returns dsIoError.
    virtual DeviceStatus Read(FtHandle handle, std::uint8_t* buffer, std::uint32_t toRead, std::uint32_t* bytesRead)
        = 0;
    virtual DeviceStatus Write(
        FtHandle handle, const std::uint8_t* buffer, std::uint32_t toWrite, std::uint32_t* bytesWritten)
        = 0;
    // Empties the receive (kPurgeRx) and/or transmit (kPurgeTx) buffers.
    virtual DeviceStatus Purge(FtHandle handle, std::uint32_t mask) = 0;
    // Bytes waiting in the receive queue. After the device failed, returns
    // dsIoError (the count is then 0) so the caller goes on to a Read.
    virtual DeviceStatus GetQueueStatus(FtHandle handle, std::uint32_t* rxBytes) = 0;
    virtual DeviceStatus GetStatus(
        FtHandle handle, std::uint32_t* rxBytes, std::uint32_t* txBytes, std::uint32_t* eventStatus)
        = 0;
    // With mask kEventRxChar, the driver sets `event` whenever bytes arrive
    // (and when the device fails). A null event unregisters.
    virtual DeviceStatus SetEventNotification(FtHandle handle, std::uint32_t mask, Event* event) = 0;
    virtual DeviceStatus SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds) = 0;

    // `handler` is called, from any thread, when chips may have been plugged
    // in, where the platform tells; null stops it, and once that returns the
    // old handler is never called again. Drivers without such news ignore it.
    virtual void SetHotplugHandler(std::function<void()> handler) { (void)handler; }

    // Why the last Open failed, in words fit for a log; empty when the driver
    // has nothing to add.
    virtual std::string LastError() const { return {}; }
};

} // namespace corvane
