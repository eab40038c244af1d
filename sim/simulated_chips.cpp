/*
 * Joins several simulated units into one device interface by routing each call to the unit it
 * concerns. Listing gathers the entries of all units, and Open picks a unit by serial number and
 * bus path. Later calls carry a handle, which Owner matches against the units' addresses; a handle
 * that matches none gets dsInvalidHandle and reaches no unit. No lock or table of open handles is
 * kept here.
 */
#include "sim/simulated_chips.h"

#include "sim/simulated_unit.h"

namespace corvane {

SimulatedChips::SimulatedChips(std::vector<SimulatedUnit*> chips)
    : chips_(std::move(chips))
{
}

std::vector<DeviceInfo> SimulatedChips::ListDevices()
{
    std::vector<DeviceInfo> all;
    for (SimulatedUnit* chip : chips_) {
        for (DeviceInfo info : chip->ListDevices()) {
            // The index becomes the position in the combined list: if the first of two units lists
            // nothing, the second gets 0, not 1.
            info.index = static_cast<int>(all.size());
            all.push_back(info);
        }
    }
    return all;
}

DeviceStatus SimulatedChips::Open(const DeviceInfo& device, FtHandle* handle)
{
    for (SimulatedUnit* chip : chips_) {
        const DeviceInfo id = chip->Identity();
        // The index is not compared, since it shifts as units come and go. The first match
        // decides, and its own Open gives the result.
        if (id.serialNumber == device.serialNumber && id.busPath == device.busPath)
            return chip->Open(device, handle);
    }
    if (handle)
        *handle = nullptr;
    return dsDeviceNotFound;
}

SimulatedUnit* SimulatedChips::Owner(FtHandle handle) const
{
    // The handle is only compared, not dereferenced, so a stale or foreign value simply finds no
    // owner.
    for (SimulatedUnit* chip : chips_) {
        if (handle == static_cast<void*>(chip))
            return chip;
    }
    return nullptr;
}

DeviceStatus SimulatedChips::Close(FtHandle handle)
{
    SimulatedUnit* chip = Owner(handle);
    return chip ? chip->Close(handle) : dsInvalidHandle;
}

DeviceStatus SimulatedChips::Read(FtHandle handle, std::uint8_t* buffer, std::uint32_t toRead, std::uint32_t* bytesRead)
{
    SimulatedUnit* chip = Owner(handle);
    return chip ? chip->Read(handle, buffer, toRead, bytesRead) : dsInvalidHandle;
}

DeviceStatus SimulatedChips::Write(
    FtHandle handle, const std::uint8_t* buffer, std::uint32_t toWrite, std::uint32_t* bytesWritten)
{
    SimulatedUnit* chip = Owner(handle);
    return chip ? chip->Write(handle, buffer, toWrite, bytesWritten) : dsInvalidHandle;
}

DeviceStatus SimulatedChips::Purge(FtHandle handle, std::uint32_t mask)
{
    SimulatedUnit* chip = Owner(handle);
    return chip ? chip->Purge(handle, mask) : dsInvalidHandle;
}

DeviceStatus SimulatedChips::GetQueueStatus(FtHandle handle, std::uint32_t* rxBytes)
{
    SimulatedUnit* chip = Owner(handle);
    return chip ? chip->GetQueueStatus(handle, rxBytes) : dsInvalidHandle;
}

DeviceStatus SimulatedChips::GetStatus(
    FtHandle handle, std::uint32_t* rxBytes, std::uint32_t* txBytes, std::uint32_t* eventStatus)
{
    SimulatedUnit* chip = Owner(handle);
    return chip ? chip->GetStatus(handle, rxBytes, txBytes, eventStatus) : dsInvalidHandle;
}

DeviceStatus SimulatedChips::SetEventNotification(FtHandle handle, std::uint32_t mask, Event* event)
{
    SimulatedUnit* chip = Owner(handle);
    return chip ? chip->SetEventNotification(handle, mask, event) : dsInvalidHandle;
}

DeviceStatus SimulatedChips::SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds)
{
    SimulatedUnit* chip = Owner(handle);
    return chip ? chip->SetLatencyTimer(handle, milliseconds) : dsInvalidHandle;
}

void SimulatedChips::SetHotplugHandler(std::function<void()> handler)
{
    // Each unit gets its own copy, so the handler can't tell which one called it.
    for (SimulatedUnit* chip : chips_)
        chip->SetHotplugHandler(handler);
}

} // namespace corvane
