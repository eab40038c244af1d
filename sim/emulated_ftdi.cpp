#include "sim/emulated_ftdi.h"

#include "sim/simulated_unit.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace corvane {

namespace {

// libusb's LIBUSB_ERROR_NO_DEVICE, which libftdi passes on for a chip that
// was unplugged.
constexpr int kNoDevice = -4;

class EmulatedChip final : public FtdiChip {
public:
    EmulatedChip(SimulatedUnit& unit, FtHandle handle)
        : unit_(unit)
        , handle_(handle)
    {
    }
    ~EmulatedChip() override { unit_.Close(handle_); }

    int ReadData(unsigned char* buffer, int size) override
    {
        for (int period = 0; period < 2; ++period) {
            std::uint32_t got = 0;
            if (unit_.Read(handle_, buffer, static_cast<std::uint32_t>(size), &got) != dsOk)
                return Fail("the unit is gone");
            if (got > 0 || period > 0)
                return static_cast<int>(got);
            std::this_thread::sleep_for(std::chrono::milliseconds(latencyMs_.load()));
        }
        return 0;
    }

    int WriteData(const unsigned char* buffer, int size) override
    {
        std::uint32_t written = 0;
        if (unit_.Write(handle_, buffer, static_cast<std::uint32_t>(size), &written) != dsOk)
            return Fail("the unit is gone");
        return static_cast<int>(written);
    }

    int Purge(std::uint32_t mask) override { return unit_.Purge(handle_, mask) == dsOk ? 0 : Fail("purge failed"); }

    int SetLatencyTimer(unsigned char milliseconds) override
    {
        latencyMs_ = milliseconds;
        return 0;
    }

    std::string ErrorString() override { return error_; }

private:
    int Fail(const char* why)
    {
        error_ = why;
        return kNoDevice;
    }

    SimulatedUnit& unit_;
    FtHandle handle_;
    std::atomic<int> latencyMs_{16}; // the chip's own default
    std::string error_;
};

class EmulatedUsb final : public FtdiUsb {
public:
    explicit EmulatedUsb(SimulatedUnit& unit)
        : unit_(unit)
    {
    }

    std::vector<DeviceInfo> List() override { return unit_.ListDevices(); }

    std::unique_ptr<FtdiChip> Open(const DeviceInfo& device, DeviceStatus* status, std::string* error) override
    {
        FtHandle handle = nullptr;
        *status = unit_.Open(device, &handle);
        if (*status != dsOk) {
            *error = "No FTDI USB device is attached at " + device.busPath + " (emulated)";
            return nullptr;
        }
        return std::make_unique<EmulatedChip>(unit_, handle);
    }

private:
    SimulatedUnit& unit_;
};

} // namespace

std::unique_ptr<FtdiUsb> EmulatedFtdiUsb(SimulatedUnit& unit) { return std::make_unique<EmulatedUsb>(unit); }

} // namespace corvane
