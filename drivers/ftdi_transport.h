#pragma once

#include "link/device.h"
#include "link/transport.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

// What one ftdi_read_data result means to the reader: bytes to queue; an idle
// poll (0: the chip's status packet carried no data; libusb's time-out, -7: a
// slow poll, not a lost unit); or a failed device (any other negative result:
// an unplugged unit comes back with various libusb errors).
enum class ReadOutcome { Bytes, Idle, Failed };
ReadOutcome ClassifyRead(int result);

// One open chip as libftdi1 reaches it over USB. Results follow libftdi's
// convention: a byte count or 0 on success, negative on failure. Calls never
// overlap (FtdiTransport serialises them).
class FtdiChip {
public:
    virtual ~FtdiChip() = default; // closes the chip
    // ftdi_read_data: the bytes the chip sent, or 0 when its packet carried
    // only the modem-status bytes (every latency period while it is idle).
    virtual int ReadData(unsigned char* buffer, int size) = 0;
    virtual int WriteData(const unsigned char* buffer, int size) = 0;
    // Empties the chip's receive and transmit buffers.
    virtual int Purge() = 0;
    virtual int SetLatencyTimer(unsigned char milliseconds) = 0;
    // libftdi's words for the last failure; may be empty.
    virtual std::string ErrorString() = 0;
};

// Where FtdiTransport opens chips (and UsbUnitFinder lists them for it):
// libftdi1 over libusb, unless a test or a benchmark hands it an emulated chip.
class FtdiUsb {
public:
    virtual ~FtdiUsb() = default;
    virtual std::vector<DeviceInfo> List() = 0;
    // The chip at that bus path with those ids; on failure null, with *error
    // (words fit for the log) set.
    virtual std::unique_ptr<FtdiChip> Open(const DeviceInfo& device, std::string* error) = 0;
};

// libftdi1 itself.
std::unique_ptr<FtdiUsb> LibFtdiUsb();

// A Transport over libftdi1, for real units on an FTDI USB serial chip. While
// open, a reader thread the transport owns polls the chip and hands what it
// reads to the GUI thread by queued signals; writes from the GUI thread are
// serialised with the reader's polls (the chip is not safe to use from two
// threads at once).
class FtdiTransport : public Transport {
    Q_OBJECT
public:
    // `usb` must outlive the transport. `unit`: the chip as it was listed;
    // only the chip at that bus path, with that vendor and product id, opens.
    FtdiTransport(FtdiUsb& usb, DeviceInfo unit, QObject* parent = nullptr);
    ~FtdiTransport() override;

    // Opens the chip, sets its latency timer to 1 ms, empties its buffers
    // and starts the reader.
    bool open() override;
    bool write(const QByteArray& bytes) override;
    // Stops and joins the reader (within one poll), then closes the chip.
    void close() override;
    bool isOpen() const override { return port_ != nullptr; }
    QString errorString() const override { return QString::fromStdString(error_); }

private:
    struct Port;

    FtdiUsb& usb_;
    DeviceInfo unit_;
    std::unique_ptr<Port> port_;
    unsigned generation_ = 0; // which open a queued delivery belongs to
    std::string error_;
};

} // namespace corvane
