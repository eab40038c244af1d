#include "drivers/ftdi_device.h"

#include "drivers/usb_chips.h"

#include "link/link_trace.h"
#include "platform/event.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <system_error>
#include <thread>
#include <utility>

namespace corvane {

// ---------------------------------------------------------------------------
// ReceiveQueue

void ReceiveQueue::Append(const std::uint8_t* data, std::size_t count)
{
    std::lock_guard lock(mutex_);
    bytes_.insert(bytes_.end(), data, data + count);
    // Set under the lock: SetEvent(nullptr) takes the same lock, so once it
    // has returned no Set() can reach the old event.
    if (event_)
        event_->Set();
}

void ReceiveQueue::MarkFailed()
{
    std::lock_guard lock(mutex_);
    failed_ = true;
    if (event_)
        event_->Set();
}

DeviceStatus ReceiveQueue::Take(std::uint8_t* buffer, std::uint32_t toRead, std::uint32_t* taken)
{
    std::lock_guard lock(mutex_);
    *taken = 0;
    if (bytes_.empty())
        return failed_ ? dsIoError : dsOk;
    const auto n = std::min<std::size_t>(toRead, bytes_.size());
    std::copy_n(bytes_.begin(), n, buffer);
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(n));
    *taken = static_cast<std::uint32_t>(n);
    return dsOk;
}

DeviceStatus ReceiveQueue::Count(std::uint32_t* count) const
{
    std::lock_guard lock(mutex_);
    *count = static_cast<std::uint32_t>(std::min<std::size_t>(bytes_.size(), UINT32_MAX));
    return bytes_.empty() && failed_ ? dsIoError : dsOk;
}

bool ReceiveQueue::Failed() const
{
    std::lock_guard lock(mutex_);
    return failed_;
}

void ReceiveQueue::Clear()
{
    std::lock_guard lock(mutex_);
    bytes_.clear();
}

void ReceiveQueue::SetEvent(Event* event)
{
    std::lock_guard lock(mutex_);
    event_ = event;
    if (event_ && (!bytes_.empty() || failed_))
        event_->Set();
}

// ---------------------------------------------------------------------------
// FtdiDevice

ReadOutcome ClassifyRead(int result)
{
    // libusb's LIBUSB_ERROR_TIMEOUT, passed through by ftdi_read_data. The
    // chip answers every latency period with a status packet, so a time-out
    // means a slow poll.
    constexpr int kUsbTimeout = -7;
    if (result > 0)
        return ReadOutcome::Bytes;
    if (result == 0 || result == kUsbTimeout)
        return ReadOutcome::Idle;
    return ReadOutcome::Failed;
}

namespace {

// Bytes per ftdi_read_data call: about one USB packet. Small, so that the
// reader never holds the chip for long when bytes trickle in (libftdi keeps
// reading while every transfer brings data, until the buffer is full).
constexpr int kReadChunk = 64;

// How long one poll of the chip may take before the reader looks at whether
// it should stop; always kept above the latency timer (see SetLatencyTimer).
constexpr int kMinReadTimeoutMs = 100;

// A write goes straight into the chip's buffer; a second is far beyond any
// healthy unit and keeps the GUI from freezing on a wedged one.
constexpr int kWriteTimeoutMs = 1000;

struct ContextFree {
    void operator()(ftdi_context* ctx) const { ftdi_free(ctx); }
};
using ContextPtr = std::unique_ptr<ftdi_context, ContextFree>;

// "what (code: libftdi's message)". The message may be empty, and only means
// something right after a call that failed.
std::string ErrorText(const char* what, int code, const std::string& detail)
{
    std::string text = what;
    text += " (";
    text += std::to_string(code);
    if (!detail.empty()) {
        text += ": ";
        text += detail;
    }
    text += ')';
    return text;
}

std::string LibftdiError(ftdi_context* ctx)
{
    const char* detail = ctx ? ftdi_get_error_string(ctx) : nullptr;
    return detail ? std::string(detail) : std::string();
}

// A chip opened through libftdi1.
class LibftdiChip final : public FtdiChip {
public:
    explicit LibftdiChip(ContextPtr ctx)
        : ctx_(std::move(ctx))
    {
    }
    ~LibftdiChip() override { ftdi_usb_close(ctx_.get()); }

    int ReadData(unsigned char* buffer, int size) override { return ftdi_read_data(ctx_.get(), buffer, size); }
    int WriteData(const unsigned char* buffer, int size) override { return ftdi_write_data(ctx_.get(), buffer, size); }
    int Purge(std::uint32_t mask) override
    {
        return mask == (kPurgeRx | kPurgeTx) ? ftdi_tcioflush(ctx_.get())
            : mask == kPurgeRx               ? ftdi_tciflush(ctx_.get())
                                             : ftdi_tcoflush(ctx_.get());
    }
    int SetLatencyTimer(unsigned char milliseconds) override
    {
        const int result = ftdi_set_latency_timer(ctx_.get(), milliseconds);
        // A poll lasts up to one latency period; keep the read timeout well
        // above it so an idle unit never looks like a timeout.
        if (result >= 0)
            ctx_->usb_read_timeout = std::max(kMinReadTimeoutMs, 2 * int{milliseconds});
        return result;
    }
    std::string ErrorString() override { return LibftdiError(ctx_.get()); }

private:
    ContextPtr ctx_;
};

class LibftdiUsb final : public FtdiUsb {
public:
    std::vector<DeviceInfo> List() override { return ListUsbChips(); }
    std::unique_ptr<FtdiChip> Open(const DeviceInfo& device, DeviceStatus* status, std::string* error) override;
};

std::unique_ptr<FtdiChip> LibftdiUsb::Open(const DeviceInfo& device, DeviceStatus* status, std::string* error)
{
    const auto location = ParseBusPath(device.busPath);
    if (!location) {
        *status = dsInvalidParameter;
        *error = "Not a USB bus path: \"" + device.busPath + '"';
        return nullptr;
    }

    ContextPtr ctx(ftdi_new());
    if (!ctx) {
        // libusb could not start (no USB support on this system): no unit
        // can be reached, which to the program is the same as none attached.
        *status = dsDeviceNotFound;
        *error = "USB is not available (libusb could not be initialised)";
        return nullptr;
    }
    // Let the kernel's serial driver have the chip back once we close it.
    ctx->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;

    // Only the chip at that place, with those ids, is opened: listing the
    // devices opens none of them.
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(ctx->usb_ctx, &list);
    if (count < 0) {
        *status = dsDeviceNotFound;
        *error = "Could not list USB devices (" + std::to_string(count) + ")";
        return nullptr;
    }
    libusb_device* usbDevice = nullptr;
    for (ssize_t i = 0; i < count && !usbDevice; ++i) {
        libusb_device_descriptor descriptor{};
        std::uint8_t ports[8];
        const int depth = libusb_get_port_numbers(list[i], ports, sizeof ports);
        if (libusb_get_bus_number(list[i]) != location->bus || depth != static_cast<int>(location->ports.size())
            || !std::equal(ports, ports + depth, location->ports.begin())
            || libusb_get_device_descriptor(list[i], &descriptor) != 0 || descriptor.idVendor != device.vendorId
            || descriptor.idProduct != device.productId)
            continue;
        usbDevice = list[i];
    }
    if (!usbDevice) {
        libusb_free_device_list(list, 1);
        *status = dsDeviceNotFound;
        *error = "No FTDI USB device is attached at " + device.busPath;
        return nullptr;
    }
    // The open takes its own reference to the device, so the list can go.
    const int opened = ftdi_usb_open_dev(ctx.get(), usbDevice);
    libusb_free_device_list(list, 1);
    if (opened < 0) {
        *status = dsDeviceNotOpened;
        *error = ErrorText("Could not open the FTDI USB device", opened, LibftdiError(ctx.get()));
        return nullptr;
    }
    ctx->usb_read_timeout = kMinReadTimeoutMs;
    ctx->usb_write_timeout = kWriteTimeoutMs;
    return std::make_unique<LibftdiChip>(std::move(ctx));
}

} // namespace

std::unique_ptr<FtdiUsb> LibFtdiUsb() { return std::make_unique<LibftdiUsb>(); }

// Everything about one open device. The handle given out is its address.
//
// The chip is not safe to use from two threads at once (in libftdi a purge
// and a read share the context's read buffer, any failing call writes its
// error text), so every call on it happens under usbMutex. The reader holds
// it for one poll at a time; a GUI call announces itself in `waiting`, and
// the reader lets it go first, so the GUI thread waits at most for the poll
// in progress (about one latency period on a healthy unit).
struct FtdiDevice::Port {
    explicit Port(std::unique_ptr<FtdiChip> opened)
        : chip(std::move(opened))
    {
    }

    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    // Runs f with the chip to itself, ahead of the reader.
    template <class F> auto WithUsb(F&& f)
    {
        waiting.fetch_add(1);
        std::unique_lock lock(usbMutex);
        waiting.fetch_sub(1);
        struct Wake {
            std::unique_lock<std::mutex>& lock;
            std::condition_variable& cv;
            ~Wake()
            {
                lock.unlock();
                cv.notify_all();
            }
        } wake{lock, usbFree};
        return f();
    }

    // Stops the reader before closing the chip.
    ~Port()
    {
        if (reader.joinable()) {
            WithUsb([this] { stop = true; });
            reader.join();
        }
        rx.SetEvent(nullptr);
        chip.reset();
    }

    void ReadLoop()
    {
        std::array<unsigned char, kReadChunk> chunk{};
        std::unique_lock lock(usbMutex);
        for (;;) {
            usbFree.wait(lock, [this] { return stop || waiting.load() == 0; });
            if (stop)
                return;
            const int got = chip->ReadData(chunk.data(), kReadChunk);
            // Still under usbMutex, so a purge cannot fall between reading
            // bytes from the chip and queueing them.
            switch (ClassifyRead(got)) {
            case ReadOutcome::Bytes:
                rx.Append(chunk.data(), static_cast<std::size_t>(got));
                break;
            case ReadOutcome::Idle:
                break;
            case ReadOutcome::Failed:
                rx.MarkFailed();
                return;
            }
        }
    }

    // Runs one call on the chip; a failure's words go to *error.
    template <class F> int Call(const char* what, std::string* error, F&& f)
    {
        return WithUsb([&] {
            const int rc = f(*chip);
            if (rc < 0)
                *error = ErrorText(what, rc, chip->ErrorString());
            return rc;
        });
    }

    std::unique_ptr<FtdiChip> chip;
    ReceiveQueue rx;
    std::mutex usbMutex;
    std::condition_variable usbFree;
    std::atomic<int> waiting{0};
    bool stop = false; // guarded by usbMutex
    std::thread reader;
};

FtdiDevice::FtdiDevice()
    : FtdiDevice(LibFtdiUsb())
{
}

FtdiDevice::FtdiDevice(std::unique_ptr<FtdiUsb> usb)
    : usb_(std::move(usb))
{
}

FtdiDevice::~FtdiDevice() = default;

FtdiDevice::Port* FtdiDevice::Find(FtHandle handle) const
{
    if (!handle)
        return nullptr;
    // Compared by address only: a stale or foreign handle is never dereferenced.
    for (const auto& port : ports_) {
        if (port.get() == handle)
            return port.get();
    }
    return nullptr;
}

std::vector<DeviceInfo> FtdiDevice::ListDevices()
{
    std::vector<DeviceInfo> chips = usb_->List();
    for (DeviceInfo& chip : chips)
        chip.driver = "ftdi";
    return chips;
}

DeviceStatus FtdiDevice::Open(const DeviceInfo& device, FtHandle* handle)
{
    const DeviceStatus status = OpenPort(device, handle);
    // Why, for the trace: no unit, no permission, or another program holding it.
    if (status != dsOk)
        TraceDeviceError(lastError_);
    return status;
}

DeviceStatus FtdiDevice::OpenPort(const DeviceInfo& device, FtHandle* handle)
{
    if (!handle)
        return dsInvalidParameter;
    *handle = nullptr;
    DeviceStatus status = dsOtherError;
    std::unique_ptr<FtdiChip> chip = usb_->Open(device, &status, &lastError_);
    if (!chip)
        return status;

    auto port = std::make_unique<Port>(std::move(chip));
    try {
        port->reader = std::thread(&Port::ReadLoop, port.get());
    } catch (const std::system_error& error) {
        lastError_ = std::string("Could not start the receive thread: ") + error.what();
        return dsOtherError; // ~Port closes the device
    }
    *handle = port.get();
    ports_.push_back(std::move(port));
    return dsOk;
}

DeviceStatus FtdiDevice::Close(FtHandle handle)
{
    const auto it = std::find_if(
        ports_.begin(), ports_.end(), [handle](const auto& port) { return handle && port.get() == handle; });
    if (it == ports_.end())
        return dsInvalidHandle;
    // ~Port stops and joins the reader before closing, so no event is set
    // once this returns.
    ports_.erase(it);
    return dsOk;
}

DeviceStatus FtdiDevice::Read(FtHandle handle, std::uint8_t* buffer, std::uint32_t toRead, std::uint32_t* bytesRead)
{
    if (bytesRead)
        *bytesRead = 0;
    Port* port = Find(handle);
    if (!port)
        return dsInvalidHandle;
    if (!bytesRead || (!buffer && toRead > 0))
        return dsInvalidParameter;
    return port->rx.Take(buffer, toRead, bytesRead);
}

DeviceStatus FtdiDevice::Write(
    FtHandle handle, const std::uint8_t* buffer, std::uint32_t toWrite, std::uint32_t* bytesWritten)
{
    if (bytesWritten)
        *bytesWritten = 0;
    Port* port = Find(handle);
    if (!port)
        return dsInvalidHandle;
    if (!bytesWritten || (!buffer && toWrite > 0) || toWrite > INT_MAX)
        return dsInvalidParameter;
    if (port->rx.Failed())
        return dsIoError;
    if (toWrite == 0)
        return dsOk;

    std::string error;
    const int written = port->Call("Write to the FTDI USB device failed", &error,
        [&](FtdiChip& chip) { return chip.WriteData(buffer, static_cast<int>(toWrite)); });
    if (written < 0) {
        lastError_ = std::move(error);
        return dsIoError;
    }
    *bytesWritten = static_cast<std::uint32_t>(written);
    return dsOk;
}

DeviceStatus FtdiDevice::Purge(FtHandle handle, std::uint32_t mask)
{
    Port* port = Find(handle);
    if (!port)
        return dsInvalidHandle;
    if (mask & ~(kPurgeRx | kPurgeTx))
        return dsInvalidParameter;
    if (mask == 0)
        return dsOk;
    if (port->rx.Failed())
        return dsIoError;

    std::string error;
    const int rc = port->Call("Purging the FTDI USB device failed", &error, [&](FtdiChip& chip) {
        const int result = chip.Purge(mask);
        // Ours too, even if the chip did not answer: the caller wants nothing
        // received before this point. The reader is held off meanwhile, so
        // no byte read before the purge is queued after it.
        if (mask & kPurgeRx)
            port->rx.Clear();
        return result;
    });
    if (rc < 0) {
        lastError_ = std::move(error);
        return dsIoError;
    }
    return dsOk;
}

DeviceStatus FtdiDevice::GetQueueStatus(FtHandle handle, std::uint32_t* rxBytes)
{
    if (rxBytes)
        *rxBytes = 0;
    Port* port = Find(handle);
    if (!port)
        return dsInvalidHandle;
    if (!rxBytes)
        return dsInvalidParameter;
    return port->rx.Count(rxBytes);
}

DeviceStatus FtdiDevice::GetStatus(
    FtHandle handle, std::uint32_t* rxBytes, std::uint32_t* txBytes, std::uint32_t* eventStatus)
{
    for (std::uint32_t* out : {rxBytes, txBytes, eventStatus}) {
        if (out)
            *out = 0;
    }
    Port* port = Find(handle);
    if (!port)
        return dsInvalidHandle;
    if (!rxBytes || !txBytes || !eventStatus)
        return dsInvalidParameter;
    // Writes complete synchronously, so nothing ever waits to be sent.
    const DeviceStatus status = port->rx.Count(rxBytes);
    *eventStatus = *rxBytes > 0 ? kEventRxChar : 0;
    return status;
}

DeviceStatus FtdiDevice::SetEventNotification(FtHandle handle, std::uint32_t mask, Event* event)
{
    Port* port = Find(handle);
    if (!port)
        return dsInvalidHandle;
    if (mask & ~kEventRxChar)
        return dsInvalidParameter;
    port->rx.SetEvent((mask & kEventRxChar) ? event : nullptr);
    return dsOk;
}

DeviceStatus FtdiDevice::SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds)
{
    Port* port = Find(handle);
    if (!port)
        return dsInvalidHandle;
    if (milliseconds == 0) // the chip takes 1..255
        return dsInvalidParameter;
    if (port->rx.Failed())
        return dsIoError;

    std::string error;
    const int rc = port->Call("Setting the FTDI latency timer failed", &error,
        [&](FtdiChip& chip) { return chip.SetLatencyTimer(milliseconds); });
    if (rc < 0) {
        lastError_ = std::move(error);
        return dsIoError;
    }
    return dsOk;
}

} // namespace corvane
