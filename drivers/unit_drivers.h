#pragma once

// The driver corvane reaches its unit through. It lists the FTDI chips once
// (every chip of vendor 0403, by USB bus path) and opens each with the
// kernel's serial driver when a serial port is bound to it, and with
// libftdi1 otherwise (a chip no kernel driver has taken); or always with the
// driver the user forced. A port named outright is opened as a serial port.
// Every later call goes to the driver that opened the handle.

#include "drivers/usb_hotplug.h"
#include "link/device.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace corvane {

// DeviceInfo::driver of the two real drivers.
inline constexpr const char* kSerialDriver = "serial";
inline constexpr const char* kFtdiDriver = "ftdi";

class UnitDrivers : public DeviceDriver {
public:
    using Lister = std::function<std::vector<DeviceInfo>()>;

    // `serial` and `ftdi` must outlive this object. `forced`: "serial" or
    // "ftdi" opens every chip with that driver; empty chooses per chip.
    // `list` lists the chips (default: ListUsbChips()).
    UnitDrivers(DeviceDriver& serial, DeviceDriver& ftdi, std::string forced = {}, Lister list = {});

    // Each chip with the driver that would open it (`driver`); the order and
    // indexes do not depend on the driver.
    std::vector<DeviceInfo> ListDevices() override;
    DeviceStatus Open(const DeviceInfo& device, FtHandle* handle) override;
    DeviceStatus Close(FtHandle handle) override;
    DeviceStatus Read(FtHandle handle, std::uint8_t* buffer, std::uint32_t toRead, std::uint32_t* bytesRead) override;
    DeviceStatus Write(
        FtHandle handle, const std::uint8_t* buffer, std::uint32_t toWrite, std::uint32_t* bytesWritten) override;
    DeviceStatus Purge(FtHandle handle, std::uint32_t mask) override;
    DeviceStatus GetQueueStatus(FtHandle handle, std::uint32_t* rxBytes) override;
    DeviceStatus GetStatus(
        FtHandle handle, std::uint32_t* rxBytes, std::uint32_t* txBytes, std::uint32_t* eventStatus) override;
    DeviceStatus SetEventNotification(FtHandle handle, std::uint32_t mask, Event* event) override;
    DeviceStatus SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds) override;
    // News of USB chips and serial ports arriving, for both drivers.
    void SetHotplugHandler(std::function<void()> handler) override { hotplug_.SetHandler(std::move(handler)); }
    // Why the last Open failed, as the driver that tried says it.
    std::string LastError() const override { return lastOpener_ ? lastOpener_->LastError() : std::string(); }

private:
    // The driver that opened `handle`; null for any other value.
    DeviceDriver* Owner(FtHandle handle) const;

    DeviceDriver& serial_;
    DeviceDriver& ftdi_;
    std::string forced_;
    Lister list_;
    std::map<FtHandle, DeviceDriver*> owners_;
    DeviceDriver* lastOpener_ = nullptr;
    UsbHotplugWatcher hotplug_;
};

} // namespace corvane
