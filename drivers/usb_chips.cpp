#include "drivers/usb_chips.h"

#include <algorithm>
#include <charconv>

#if defined(__linux__)
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#else
#include <libusb.h>
#endif

namespace corvane {

namespace {

std::optional<int> ParseNumber(const std::string& text)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || at != end || text.empty() || value < 0)
        return std::nullopt;
    return value;
}

std::optional<std::uint16_t> ParseHexId(const std::string& text)
{
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value, 16);
    if (error != std::errc() || at != end || text.empty() || value > 0xFFFF)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

void SortAndNumber(std::vector<DeviceInfo>& chips)
{
    std::sort(chips.begin(), chips.end(),
        [](const DeviceInfo& a, const DeviceInfo& b) { return BusPathLess(a.busPath, b.busPath); });
    for (std::size_t i = 0; i < chips.size(); ++i)
        chips[i].index = static_cast<int>(i);
}

#if defined(__linux__)

// A sysfs attribute's first line; empty when it is missing. Small and bounded:
// the attributes read here are a few bytes.
std::string ReadAttribute(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[256];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (got <= 0)
        return {};
    std::string text(buffer, static_cast<std::size_t>(got));
    text.erase(std::find(text.begin(), text.end(), '\n'), text.end());
    return text;
}

std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.')
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return names;
}

// The tty the kernel's serial driver made for the chip's first interface.
std::string BoundPort(const std::string& devices, const std::string& name)
{
    for (const std::string& entry : Entries(devices + '/' + name + ":1.0")) {
        if (entry.rfind("ttyUSB", 0) == 0)
            return "/dev/" + entry;
    }
    return {};
}

#endif

} // namespace

std::optional<UsbLocation> ParseBusPath(const std::string& busPath)
{
    const auto dash = busPath.find('-');
    if (dash == std::string::npos)
        return std::nullopt;
    UsbLocation location;
    const auto bus = ParseNumber(busPath.substr(0, dash));
    if (!bus)
        return std::nullopt;
    location.bus = *bus;
    std::size_t at = dash + 1;
    for (;;) {
        const auto dot = busPath.find('.', at);
        const auto port = ParseNumber(busPath.substr(at, dot == std::string::npos ? std::string::npos : dot - at));
        if (!port)
            return std::nullopt;
        location.ports.push_back(*port);
        if (dot == std::string::npos)
            break;
        at = dot + 1;
    }
    return location;
}

bool BusPathLess(const std::string& a, const std::string& b)
{
    const auto la = ParseBusPath(a);
    const auto lb = ParseBusPath(b);
    if (la && lb) {
        if (la->bus != lb->bus)
            return la->bus < lb->bus;
        return la->ports < lb->ports;
    }
    if (la.has_value() != lb.has_value())
        return la.has_value(); // well-formed paths first
    return a < b;
}

#if defined(__linux__)

std::vector<DeviceInfo> ListUsbChips(const std::string& sysfsRoot)
{
    const std::string devices = sysfsRoot + "/bus/usb/devices";
    std::vector<DeviceInfo> chips;
    for (const std::string& name : Entries(devices)) {
        // Devices are "bus-port[.port...]"; root hubs ("usb1") and interfaces
        // ("1-1.2:1.0") are not candidates.
        if (name.find(':') != std::string::npos || !ParseBusPath(name))
            continue;
        const std::string folder = devices + '/' + name;
        const auto vendor = ParseHexId(ReadAttribute(folder + "/idVendor"));
        if (vendor != kFtdiVendorId)
            continue;
        DeviceInfo chip;
        chip.vendorId = *vendor;
        chip.productId = ParseHexId(ReadAttribute(folder + "/idProduct")).value_or(0);
        chip.description = ReadAttribute(folder + "/product");
        chip.serialNumber = ReadAttribute(folder + "/serial");
        chip.busPath = name;
        chip.port = BoundPort(devices, name);
        chip.driver = chip.port.empty() ? "ftdi" : "serial";
        chips.push_back(std::move(chip));
    }
    SortAndNumber(chips);
    return chips;
}

std::string KernelPortOf(const std::string& busPath, const std::string& sysfsRoot)
{
    if (!ParseBusPath(busPath))
        return {};
    return BoundPort(sysfsRoot + "/bus/usb/devices", busPath);
}

#else

std::string KernelPortOf(const std::string&, const std::string&) { return {}; }

std::vector<DeviceInfo> ListUsbChips(const std::string&)
{
    std::vector<DeviceInfo> chips;
    libusb_context* context = nullptr;
    if (libusb_init(&context) != 0)
        return chips;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(list[i], &descriptor) != 0 || descriptor.idVendor != kFtdiVendorId)
            continue;
        DeviceInfo chip;
        chip.vendorId = descriptor.idVendor;
        chip.productId = descriptor.idProduct;
        std::uint8_t ports[8];
        const int depth = libusb_get_port_numbers(list[i], ports, sizeof ports);
        chip.busPath = std::to_string(libusb_get_bus_number(list[i])) + '-';
        for (int p = 0; p < depth; ++p)
            chip.busPath += (p ? "." : "") + std::to_string(ports[p]);
        chip.driver = "ftdi";
        chips.push_back(std::move(chip));
    }
    if (count >= 0)
        libusb_free_device_list(list, 1);
    libusb_exit(context);
    SortAndNumber(chips);
    return chips;
}

#endif

} // namespace corvane
