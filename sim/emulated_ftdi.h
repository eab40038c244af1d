#pragma once

// A simulated unit behind an emulated FTDI chip, reached by the libftdi1
// transport (FtdiTransport) in place of libftdi1 itself: its reader thread
// and locking run as they do on a real chip. Like a real chip at its
// latency timer, each read returns the unit's waiting bytes, or, with none
// waiting, a packet carrying only the modem-status bytes (0) one latency
// period later: an idle unit answers about a thousand reads a second at 1 ms.
// A unit that failed (unplugged) fails the read, as libusb does.
//
// For tests and benchmarks only; nothing the user runs reaches it.

#include "drivers/ftdi_transport.h"

#include <memory>

namespace corvane {

class SimulatedUnit;

// `unit` must outlive what is returned and every chip opened through it.
std::unique_ptr<FtdiUsb> EmulatedFtdiUsb(SimulatedUnit& unit);

} // namespace corvane
