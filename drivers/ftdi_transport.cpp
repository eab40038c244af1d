#include "drivers/ftdi_transport.h"

#include "drivers/usb_chips.h"

#include "link/link_trace.h"

#include <QCoreApplication>

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

namespace corvane {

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

// "what (code: libftdi's message)", `what` in the user's language (marked
// with QT_TRANSLATE_NOOP where it is written). The message may be empty, and
// only means something right after a call that failed.
std::string ErrorText(const char* what, int code, const std::string& detail)
{
    std::string text = QCoreApplication::translate("FtdiTransport", what).toStdString();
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
    int Purge() override { return ftdi_tcioflush(ctx_.get()); }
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
    std::unique_ptr<FtdiChip> Open(const DeviceInfo& device, std::string* error) override;
};

std::unique_ptr<FtdiChip> LibftdiUsb::Open(const DeviceInfo& device, std::string* error)
{
    const auto location = ParseBusPath(device.busPath);
    if (!location) {
        *error = FillText(QCoreApplication::translate("FtdiTransport", "Not a USB bus path: \"%1\""), {device.busPath});
        return nullptr;
    }

    ContextPtr ctx(ftdi_new());
    if (!ctx) {
        // libusb could not start (no USB support on this system): no unit
        // can be reached, which to the program is the same as none attached.
        *error = QCoreApplication::translate("FtdiTransport", "USB is not available (libusb could not be initialised)")
                     .toStdString();
        return nullptr;
    }
    // Let the kernel's serial driver have the chip back once we close it.
    ctx->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;

    // Only the chip at that place, with those ids, is opened: listing the
    // devices opens none of them.
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(ctx->usb_ctx, &list);
    if (count < 0) {
        *error
            = QCoreApplication::translate("FtdiTransport", "Could not list USB devices (%1)").arg(count).toStdString();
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
        *error = FillText(
            QCoreApplication::translate("FtdiTransport", "No FTDI USB device is attached at %1"), {device.busPath});
        return nullptr;
    }
    // The open takes its own reference to the device, so the list can go.
    const int opened = ftdi_usb_open_dev(ctx.get(), usbDevice);
    libusb_free_device_list(list, 1);
    if (opened < 0) {
        *error = ErrorText(
            QT_TRANSLATE_NOOP("FtdiTransport", "Could not open the FTDI USB device"), opened, LibftdiError(ctx.get()));
        return nullptr;
    }
    ctx->usb_read_timeout = kMinReadTimeoutMs;
    ctx->usb_write_timeout = kWriteTimeoutMs;
    return std::make_unique<LibftdiChip>(std::move(ctx));
}

} // namespace

std::unique_ptr<FtdiUsb> LibFtdiUsb() { return std::make_unique<LibftdiUsb>(); }

// Everything about one open chip.
//
// The chip is not safe to use from two threads at once (in libftdi a purge
// and a read share the context's read buffer, any failing call writes its
// error text), so every call on it happens under usbMutex. The reader holds
// it for one poll at a time; a GUI call announces itself in `waiting`, and
// the reader lets it go first, so the GUI thread waits at most for the poll
// in progress (about one latency period on a healthy unit).
struct FtdiTransport::Port {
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
            switch (ClassifyRead(got)) {
            case ReadOutcome::Bytes:
                onBytes(QByteArray(reinterpret_cast<const char*>(chunk.data()), got));
                break;
            case ReadOutcome::Idle:
                break;
            case ReadOutcome::Failed:
                onFailed(ErrorText(QT_TRANSLATE_NOOP("FtdiTransport", "Read from the FTDI USB device failed"), got,
                    chip->ErrorString()));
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
    // Called on the reader thread.
    std::function<void(QByteArray)> onBytes;
    std::function<void(std::string)> onFailed;
    std::atomic<bool> failed{false};
    std::mutex usbMutex;
    std::condition_variable usbFree;
    std::atomic<int> waiting{0};
    bool stop = false; // guarded by usbMutex
    std::thread reader;
};

FtdiTransport::FtdiTransport(FtdiUsb& usb, DeviceInfo unit, QObject* parent)
    : Transport(parent)
    , usb_(usb)
    , unit_(std::move(unit))
{
}

FtdiTransport::~FtdiTransport() { close(); }

bool FtdiTransport::open()
{
    if (port_)
        return true;
    std::unique_ptr<FtdiChip> chip = usb_.Open(unit_, &error_);
    if (!chip)
        return false;
    auto port = std::make_unique<Port>(std::move(chip));
    // A chip that fails while being set up is closed again, never left half-open.
    if (const int rc = port->chip->SetLatencyTimer(1); rc < 0) {
        error_ = ErrorText(
            QT_TRANSLATE_NOOP("FtdiTransport", "Setting the FTDI latency timer failed"), rc, port->chip->ErrorString());
        return false;
    }
    if (const int rc = port->chip->Purge(); rc < 0) {
        error_ = ErrorText(
            QT_TRANSLATE_NOOP("FtdiTransport", "Purging the FTDI USB device failed"), rc, port->chip->ErrorString());
        return false;
    }
    // From the reader to the GUI thread by queued calls; one that arrives
    // after this open was closed (or a later one made) is dropped.
    const unsigned generation = ++generation_;
    Port* p = port.get();
    port->onBytes = [this, generation](QByteArray bytes) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, bytes = std::move(bytes)] {
                if (generation == generation_ && port_)
                    emit bytesReceived(bytes);
            },
            Qt::QueuedConnection);
    };
    port->onFailed = [this, generation, p](std::string why) {
        p->failed = true;
        QMetaObject::invokeMethod(
            this,
            [this, generation, why = QString::fromStdString(why)] {
                if (generation == generation_ && port_)
                    emit failed(why);
            },
            Qt::QueuedConnection);
    };
    try {
        port->reader = std::thread(&Port::ReadLoop, p);
    } catch (const std::system_error& e) {
        error_ = FillText(
            QCoreApplication::translate("FtdiTransport", "Could not start the receive thread: %1"), {e.what()});
        return false; // ~Port closes the chip
    }
    error_.clear();
    port_ = std::move(port);
    return true;
}

bool FtdiTransport::write(const QByteArray& bytes)
{
    if (!port_ || port_->failed)
        return false;
    if (bytes.isEmpty())
        return true;
    std::string error;
    const int written = port_->Call(
        QT_TRANSLATE_NOOP("FtdiTransport", "Write to the FTDI USB device failed"), &error, [&](FtdiChip& chip) {
            return chip.WriteData(
                reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<int>(bytes.size()));
        });
    if (written < 0) {
        error_ = std::move(error);
        return false;
    }
    return written == bytes.size();
}

void FtdiTransport::close()
{
    if (!port_)
        return;
    ++generation_; // what the reader queued is dropped
    port_.reset(); // joins the reader, then closes the chip
    emit closed();
}

} // namespace corvane
