/*
 * Sends each call on an FTDI chip's handle to one of two drivers. ListDevices writes a driver name
 * into every chip, Open picks the driver by that name and records it in owners_ under the new
 * handle, and later calls look the handle up there until Close removes it. A handle that is not in
 * the map gets dsInvalidHandle, and neither driver is called. Nothing locks the map, so calls must
 * not overlap across threads.
 */
#include "drivers/unit_drivers.h"

#include "drivers/usb_chips.h"

namespace corvane {

UnitDrivers::UnitDrivers(DeviceDriver& serial, DeviceDriver& ftdi, std::string forced, Lister list)
    : serial_(serial)
    , ftdi_(ftdi)
    , forced_(std::move(forced))
    , list_(list ? std::move(list) : Lister([] { return ListUsbChips(); }))
{
}

std::vector<DeviceInfo> UnitDrivers::ListDevices()
{
    std::vector<DeviceInfo> chips = list_();
    // Replaces whatever name the lister put there. With nothing forced, a chip with port
    // "/dev/ttyUSB0" gets "serial" and one with an empty port gets "ftdi".
    for (DeviceInfo& chip : chips)
        chip.driver = !forced_.empty() ? forced_ : chip.port.empty() ? kFtdiDriver : kSerialDriver;
    return chips;
}

DeviceStatus UnitDrivers::Open(const DeviceInfo& device, FtHandle* handle)
{
    if (!handle)
        return dsInvalidParameter;
    *handle = nullptr;
    // Only the name counts here, not the port: a DeviceInfo whose driver is empty or unknown is
    // refused before either driver is tried.
    DeviceDriver* driver = device.driver == kSerialDriver ? &serial_ : device.driver == kFtdiDriver ? &ftdi_ : nullptr;
    if (!driver)
        return dsInvalidParameter;
    // Set before the attempt, so that LastError() asks the right driver when this Open fails.
    lastOpener_ = driver;
    const DeviceStatus status = driver->Open(device, handle);
    if (status == dsOk && *handle)
        owners_[*handle] = driver;
    return status;
}

DeviceDriver* UnitDrivers::Owner(FtHandle handle) const
{
    // find, not operator[], so that asking about an unknown handle adds no entry.
    const auto it = owners_.find(handle);
    return it == owners_.end() ? nullptr : it->second;
}

DeviceStatus UnitDrivers::Close(FtHandle handle)
{
    DeviceDriver* driver = Owner(handle);
    if (!driver)
        return dsInvalidHandle;
    // Forgotten whatever the driver's Close returns: a second Close of the same handle gives
    // dsInvalidHandle and never reaches the driver.
    owners_.erase(handle);
    return driver->Close(handle);
}

DeviceStatus UnitDrivers::Read(FtHandle handle, std::uint8_t* buffer, std::uint32_t toRead, std::uint32_t* bytesRead)
{
    if (DeviceDriver* driver = Owner(handle))
        return driver->Read(handle, buffer, toRead, bytesRead);
    if (bytesRead)
        *bytesRead = 0;
    return dsInvalidHandle;
}

DeviceStatus UnitDrivers::Write(
    FtHandle handle, const std::uint8_t* buffer, std::uint32_t toWrite, std::uint32_t* bytesWritten)
{
    if (DeviceDriver* driver = Owner(handle))
        return driver->Write(handle, buffer, toWrite, bytesWritten);
    if (bytesWritten)
        *bytesWritten = 0;
    return dsInvalidHandle;
}

DeviceStatus UnitDrivers::Purge(FtHandle handle, std::uint32_t mask)
{
    DeviceDriver* driver = Owner(handle);
    return driver ? driver->Purge(handle, mask) : dsInvalidHandle;
}

DeviceStatus UnitDrivers::GetQueueStatus(FtHandle handle, std::uint32_t* rxBytes)
{
    if (DeviceDriver* driver = Owner(handle))
        return driver->GetQueueStatus(handle, rxBytes);
    if (rxBytes)
        *rxBytes = 0;
    return dsInvalidHandle;
}

DeviceStatus UnitDrivers::GetStatus(
    FtHandle handle, std::uint32_t* rxBytes, std::uint32_t* txBytes, std::uint32_t* eventStatus)
{
    if (DeviceDriver* driver = Owner(handle))
        return driver->GetStatus(handle, rxBytes, txBytes, eventStatus);
    for (std::uint32_t* out : {rxBytes, txBytes, eventStatus}) {
        if (out)
            *out = 0;
    }
    return dsInvalidHandle;
}

DeviceStatus UnitDrivers::SetEventNotification(FtHandle handle, std::uint32_t mask, Event* event)
{
    DeviceDriver* driver = Owner(handle);
    return driver ? driver->SetEventNotification(handle, mask, event) : dsInvalidHandle;
}

DeviceStatus UnitDrivers::SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds)
{
    DeviceDriver* driver = Owner(handle);
    return driver ? driver->SetLatencyTimer(handle, milliseconds) : dsInvalidHandle;
}

} // namespace corvane
