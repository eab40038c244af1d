#pragma once

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// FTDI's USB vendor id: every chip of this vendor is a candidate unit.
constexpr std::uint16_t kFtdiVendorId = 0x0403;

// One candidate unit, as a finder lists it. Nothing is opened to list it.
struct DeviceInfo {
    int index = -1; // position in the finder's list
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string description; // the chip's product string
    std::string serialNumber;
    std::string busPath; // where it is plugged: bus, then ports ("1-1.2")
    std::string port; // its kernel serial port ("/dev/ttyUSB0"), if one is bound
    std::string driver; // which transport would open it ("serial", "ftdi", "sim")
};

// Which chip is the unit: the first listed (the default), the one at an index
// of the list, the one with a serial number, or a serial port named outright.
struct DeviceChoice {
    enum class By { First, Index, Serial, Port };
    By by = By::First;
    int index = 0;
    std::string serial;
    std::string port;

    static DeviceChoice ByIndex(int index) { return {By::Index, index, {}, {}}; }
    static DeviceChoice BySerial(std::string serial) { return {By::Serial, 0, std::move(serial), {}}; }
    static DeviceChoice ByPort(std::string port) { return {By::Port, 0, {}, std::move(port)}; }

    // "the first FTDI chip", "FTDI chip 2", "serial number A50285BI", "port /dev/ttyUSB0".
    std::string Describe() const;
};

// The listed chip `choice` names, if it is there. A port named outright need
// not be listed (any serial port will do); it then comes back with only its
// port (and driver "serial") set.
std::optional<DeviceInfo> ChooseDevice(const std::vector<DeviceInfo>& devices, const DeviceChoice& choice);

// A text for the user about a device: `pattern` (translated) as UTF-8, each
// %1..%9 in it replaced by the bytes of that value as they are, so a port's
// or a serial number's name reaches the message unchanged even when it is
// not UTF-8.
std::string FillText(const QString& pattern, std::initializer_list<std::string_view> values);

} // namespace corvane
