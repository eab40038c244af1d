#pragma once

#include "drivers/usb_hotplug.h"
#include "link/device.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corvane {

// Bytes received from a unit that the GUI thread has not taken yet, whether
// the unit has failed, and the event to set when either changes. The driver's
// reader thread fills it; the GUI thread drains it. All members are safe to
// call from either thread.
class ReceiveQueue {
public:
    // Reader side: queues bytes, then sets the registered event.
    void Append(const std::uint8_t* data, std::size_t count);
    // Reader side: the unit stopped answering (unplugged). Sets the event so
    // the GUI thread comes to read the error.
    void MarkFailed();

    // Takes up to toRead bytes. With the queue empty after a failure the
    // result is dsIoError and *taken is 0; queued bytes are still handed out
    // first, so nothing the unit sent before it went away is lost.
    DeviceStatus Take(std::uint8_t* buffer, std::uint32_t toRead, std::uint32_t* taken);
    // Queued byte count; dsIoError (count 0) on an empty queue after a failure.
    DeviceStatus Count(std::uint32_t* count) const;
    bool Failed() const;
    void Clear();
    // Registers the event to set when bytes arrive or the unit fails; null
    // unregisters. Once this returns, the previous event is never touched
    // again. A newly registered event is set at once if there is already
    // something to collect.
    void SetEvent(Event* event);

private:
    mutable std::mutex mutex_;
    std::deque<std::uint8_t> bytes_;
    bool failed_ = false;
    Event* event_ = nullptr;
};

// What one ftdi_read_data result means to the reader: bytes to queue; an idle
// poll (0: the chip's status packet carried no data; libusb's time-out, -7: a
// slow poll, not a lost unit); or a failed device (any other negative result:
// an unplugged unit comes back with various libusb errors).
enum class ReadOutcome { Bytes, Idle, Failed };
ReadOutcome ClassifyRead(int result);

// One open chip as libftdi1 reaches it over USB. Results follow libftdi's
// convention: a byte count or 0 on success, negative on failure. Calls never
// overlap (FtdiDevice serialises them).
class FtdiChip {
public:
    virtual ~FtdiChip() = default; // closes the chip
    // ftdi_read_data: the bytes the chip sent, or 0 when its packet carried
    // only the modem-status bytes (every latency period while it is idle).
    virtual int ReadData(unsigned char* buffer, int size) = 0;
    virtual int WriteData(const unsigned char* buffer, int size) = 0;
    // Empties the chip's receive (kPurgeRx) and/or transmit (kPurgeTx) buffer.
    virtual int Purge(std::uint32_t mask) = 0;
    virtual int SetLatencyTimer(unsigned char milliseconds) = 0;
    // libftdi's words for the last failure; may be empty.
    virtual std::string ErrorString() = 0;
};

// Where FtdiDevice finds and opens chips: libftdi1 over libusb, unless a test
// or a benchmark hands it an emulated chip.
class FtdiUsb {
public:
    virtual ~FtdiUsb() = default;
    virtual std::vector<DeviceInfo> List() = 0;
    // The chip at that bus path with those ids; on failure null, with *status
    // and *error (words fit for the log) set.
    virtual std::unique_ptr<FtdiChip> Open(const DeviceInfo& device, DeviceStatus* status, std::string* error) = 0;
};

// libftdi1 itself.
std::unique_ptr<FtdiUsb> LibFtdiUsb();

// DeviceDriver over libftdi1, for real units on an FTDI USB serial chip. Each
// open device gets a reader thread that polls the chip and fills a
// ReceiveQueue, so Read and the queue queries never block. All other calls
// are made from the GUI thread, as DeviceDriver requires.
class FtdiDevice : public DeviceDriver {
public:
    FtdiDevice();
    // Chips reached through `usb` instead of libftdi1 (tests, benchmarks).
    explicit FtdiDevice(std::unique_ptr<FtdiUsb> usb);
    ~FtdiDevice() override;
    FtdiDevice(const FtdiDevice&) = delete;
    FtdiDevice& operator=(const FtdiDevice&) = delete;

    // Every FTDI chip attached (ListUsbChips), to be opened through libftdi1.
    std::vector<DeviceInfo> ListDevices() override;
    // Opens the chip at that bus path, with that vendor and product id, and
    // no other.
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
    void SetHotplugHandler(std::function<void()> handler) override { hotplug_.SetHandler(std::move(handler)); }

    // Why the last Open, Write, Purge or SetLatencyTimer failed, in words fit
    // for the log (libftdi's own message where it gave one). Empty until then.
    std::string LastError() const override { return lastError_; }

private:
    struct Port;

    Port* Find(FtHandle handle) const;
    DeviceStatus OpenPort(const DeviceInfo& device, FtHandle* handle);

    std::unique_ptr<FtdiUsb> usb_;
    std::vector<std::unique_ptr<Port>> ports_;
    std::string lastError_;
    UsbHotplugWatcher hotplug_;
};

} // namespace corvane
