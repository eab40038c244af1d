#pragma once

// The candidate units attached to this machine: every USB device of FTDI's
// vendor id (0403), whatever its product id, listed without opening,
// claiming or detaching anything.

#include "link/device.h"

#include <optional>
#include <string>
#include <vector>

namespace corvane {

// On Linux, what udev knows of each chip: vendor and product id, product
// string, serial number, bus path, and the kernel serial port bound to the
// chip's first interface ("/dev/ttyUSB0"), if any. Sorted by bus path (so the
// order does not depend on enumeration luck), indexes 0, 1, ... in that order;
// `driver` is "serial" where a port is bound and "ftdi" elsewhere.
// `sysfsRoot` is kLiveSysfs for this machine, read through libudev; any other
// folder is a tree laid out like sysfs ("bus/usb/devices/1-1.2/idVendor"),
// read from its files with the same results (tests and benchmarks).
// Elsewhere, listed through libusb (no product string or serial number, which
// would need the chip opened).
inline constexpr const char* kLiveSysfs = "/sys";
std::vector<DeviceInfo> ListUsbChips(const std::string& sysfsRoot = kLiveSysfs);

// The kernel serial port bound now to the first interface of the chip at
// `busPath` ("/dev/ttyUSB0"); empty when there is none (no chip there, or no
// serial driver bound to it). `sysfsRoot` as for ListUsbChips. Linux only;
// empty elsewhere.
std::string KernelPortOf(const std::string& busPath, const std::string& sysfsRoot = kLiveSysfs);

#if defined(__linux__)
// The two ways ListUsbChips reads, named so that they can be held side by side.
std::vector<DeviceInfo> ListUsbChipsThroughUdev();
std::vector<DeviceInfo> ListUsbChipsInTree(const std::string& sysfsRoot);
#endif

// "1-1.2" -> bus 1, ports {1, 2}; none for anything else.
struct UsbLocation {
    int bus = 0;
    std::vector<int> ports;
};
std::optional<UsbLocation> ParseBusPath(const std::string& busPath);

// Orders bus paths by their numbers: "1-1.2" < "1-1.10" < "2-1".
bool BusPathLess(const std::string& a, const std::string& b);

} // namespace corvane
