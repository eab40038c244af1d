/*
 * Lists the chips together with the driver that would open each, builds the transport that driver
 * name calls for, and passes hot-plug news on as unitsChanged. transportFor goes by the driver
 * field alone, so what list() wrote there decides how a chip is opened.
 */
#include "drivers/usb_unit_finder.h"

#include "drivers/serial_transport.h"
#include "drivers/usb_chips.h"

namespace corvane {

UsbUnitFinder::UsbUnitFinder(std::string forced, Lister list, std::unique_ptr<FtdiUsb> usb, QObject* parent)
    : UnitFinder(parent)
    , forced_(std::move(forced))
    , list_(list ? std::move(list) : Lister([] { return ListUsbChips(); }))
    , usb_(usb ? std::move(usb) : LibFtdiUsb())
{
}

UsbUnitFinder::~UsbUnitFinder() { hotplug_.SetHandler(nullptr); }

std::vector<DeviceInfo> UsbUnitFinder::list()
{
    std::vector<DeviceInfo> chips = list_();
    // Overwrites the lister's own driver value. With nothing forced, a chip with port
    // "/dev/ttyUSB0" gets "serial" and one without a port "ftdi".
    for (DeviceInfo& chip : chips)
        chip.driver = !forced_.empty() ? forced_ : chip.port.empty() ? kFtdiDriver : kSerialDriver;
    return chips;
}

std::unique_ptr<Transport> UsbUnitFinder::transportFor(const DeviceInfo& unit)
{
    if (unit.driver == kSerialDriver)
        return std::make_unique<SerialTransport>(unit);
    if (unit.driver == kFtdiDriver)
        return std::make_unique<FtdiTransport>(*usb_, unit);
    return nullptr;
}

void UsbUnitFinder::watch(bool on)
{
    // If watching could not start, Watching() is still false, so a repeated watch(true) tries
    // again.
    if (on == hotplug_.Watching())
        return;
    if (!on) {
        hotplug_.SetHandler(nullptr);
        return;
    }
    // The watcher calls on the GUI thread; queued all the same, so a search
    // never runs inside the watcher's own handling.
    hotplug_.SetHandler([this] {
        QMetaObject::invokeMethod(
            this, [this] { emit unitsChanged(); }, Qt::QueuedConnection);
    });
}

} // namespace corvane
