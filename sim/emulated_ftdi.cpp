/*
 * Puts a SimulatedUnit behind the FtdiUsb and FtdiChip interfaces. EmulatedUsb lists and connects
 * the unit, and a successful Open() hands out an EmulatedChip that moves bytes to and from that
 * same unit until it is destroyed. Once the unit is gone, reads and writes return kNoDevice and
 * leave the reason for ErrorString().
 */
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
    explicit EmulatedChip(SimulatedUnit& unit)
        : unit_(unit)
    {
    }
    // Undoes the Connect() made in EmulatedUsb::Open().
    ~EmulatedChip() override { unit_.Disconnect(); }

    int ReadData(unsigned char* buffer, int size) override
    {
        // Sleeps one latency period only if nothing was waiting, then looks once more and returns
        // what is there, 0 included: at 16 ms, an idle read takes at least 16 ms.
        for (int period = 0; period < 2; ++period) {
            const int got = unit_.Take(buffer, static_cast<std::size_t>(size));
            if (got < 0)
                return Fail("the unit is gone");
            if (got > 0 || period > 0)
                return got;
            std::this_thread::sleep_for(std::chrono::milliseconds(latencyMs_.load()));
        }
        return 0;
    }

    int WriteData(const unsigned char* buffer, int size) override
    {
        if (!unit_.Send(buffer, static_cast<std::size_t>(size)))
            return Fail("the unit is gone");
        return size;
    }

    int Purge() override
    {
        unit_.ClearWaiting();
        return 0;
    }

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
    // Atomic so that the timer can be set while another thread is in ReadData(); a new value
    // counts from the next sleep.
    std::atomic<int> latencyMs_{16}; // the chip's own default
    std::string error_;
};

class EmulatedUsb final : public FtdiUsb {
public:
    explicit EmulatedUsb(SimulatedUnit& unit)
        : unit_(unit)
    {
    }

    std::vector<DeviceInfo> List() override { return unit_.List(); }

    std::unique_ptr<FtdiChip> Open(const DeviceInfo& device, std::string* error) override
    {
        // `error` must point to a string, since a failed connect writes to it.
        if (unit_.Connect(device) != SimulatedUnit::ConnectResult::Connected) {
            *error = "No FTDI USB device is attached at " + device.busPath + " (emulated)";
            return nullptr;
        }
        return std::make_unique<EmulatedChip>(unit_);
    }

private:
    SimulatedUnit& unit_;
};

} // namespace

std::unique_ptr<FtdiUsb> EmulatedFtdiUsb(SimulatedUnit& unit) { return std::make_unique<EmulatedUsb>(unit); }

} // namespace corvane
