#pragma once

#include <cstdint>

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

// The operations the link needs from a USB serial device. Every call returns a
// status. Implementations: the libftdi1 driver (real units) and the simulated
// unit (tests and the demo).
//
// Threading: all calls are made from one thread (the GUI thread). The driver
// may receive bytes on a thread of its own; it then queues them and sets the
// registered event.
class DeviceDriver {
public:
    virtual ~DeviceDriver() = default;

    // Opens the index-th device found.
    virtual DeviceStatus Open(int index, FtHandle* handle) = 0;
    // Closes the device and forgets any registered event.
    virtual DeviceStatus Close(FtHandle handle) = 0;
    // Takes up to toRead already-received bytes from the receive queue; never
    // blocks. After the device failed (unplugged), returns dsIoError.
    virtual DeviceStatus Read(FtHandle handle, std::uint8_t* buffer, std::uint32_t toRead,
                              std::uint32_t* bytesRead) = 0;
    virtual DeviceStatus Write(FtHandle handle, const std::uint8_t* buffer, std::uint32_t toWrite,
                               std::uint32_t* bytesWritten) = 0;
    // Empties the receive (kPurgeRx) and/or transmit (kPurgeTx) buffers.
    virtual DeviceStatus Purge(FtHandle handle, std::uint32_t mask) = 0;
    // Bytes waiting in the receive queue. After the device failed, returns
    // dsIoError (the count is then 0) so the caller goes on to a Read.
    virtual DeviceStatus GetQueueStatus(FtHandle handle, std::uint32_t* rxBytes) = 0;
    virtual DeviceStatus GetStatus(FtHandle handle, std::uint32_t* rxBytes, std::uint32_t* txBytes,
                                   std::uint32_t* eventStatus) = 0;
    // With mask kEventRxChar, the driver sets `event` whenever bytes arrive
    // (and when the device fails). A null event unregisters.
    virtual DeviceStatus SetEventNotification(FtHandle handle, std::uint32_t mask, Event* event) = 0;
    virtual DeviceStatus SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds) = 0;
};

} // namespace corvane
