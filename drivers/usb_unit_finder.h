#pragma once

// How corvane finds its unit. It lists the FTDI chips once (every chip of
// vendor 0403, by USB bus path) and opens each with the kernel's serial
// driver (SerialTransport) when a serial port is bound to it, and with
// libftdi1 (FtdiTransport) otherwise, a chip no kernel driver has taken; or
// always with the driver the user forced. A port named outright opens as a
// serial port. News of chips and ports arriving comes from the kernel while
// watch(true) is in force.

#include "drivers/ftdi_transport.h"
#include "drivers/usb_hotplug.h"
#include "link/device.h"
#include "link/transport.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

// DeviceInfo::driver of the two real transports.
inline constexpr const char* kSerialDriver = "serial";
inline constexpr const char* kFtdiDriver = "ftdi";

class UsbUnitFinder : public UnitFinder {
    Q_OBJECT
public:
    using Lister = std::function<std::vector<DeviceInfo>()>;

    // `forced`: "serial" or "ftdi" opens every chip with that driver; empty
    // chooses per chip. `list` lists the chips (default: ListUsbChips());
    // `usb` opens chips for libftdi1 (default: libftdi1 itself).
    explicit UsbUnitFinder(
        std::string forced = {}, Lister list = {}, std::unique_ptr<FtdiUsb> usb = {}, QObject* parent = nullptr);
    ~UsbUnitFinder() override;

    // Each chip with the driver that would open it (`driver`); the order and
    // indexes do not depend on the driver.
    std::vector<DeviceInfo> list() override;
    // A serial transport for "serial", one over libftdi1 for "ftdi"; null
    // for any other driver.
    std::unique_ptr<Transport> transportFor(const DeviceInfo& unit) override;
    void watch(bool on) override;

private:
    std::string forced_;
    Lister list_;
    std::unique_ptr<FtdiUsb> usb_;
    UsbHotplugWatcher hotplug_;
};

} // namespace corvane
