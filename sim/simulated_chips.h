#pragma once

// Several simulated chips on one machine, behind one device interface: the
// listing shows every plugged one (in the order given), Open reaches only the
// one named, and every other call goes to the chip whose handle it carries.

#include "link/device.h"

#include <vector>

namespace corvane {

class SimulatedUnit;

class SimulatedChips : public DeviceDriver {
public:
    // Not owned; must outlive this object.
    explicit SimulatedChips(std::vector<SimulatedUnit*> chips);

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
    void SetHotplugHandler(std::function<void()> handler) override;

private:
    // The chip an open handle belongs to; null for any other value.
    SimulatedUnit* Owner(FtHandle handle) const;

    std::vector<SimulatedUnit*> chips_;
};

} // namespace corvane
