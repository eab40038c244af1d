/*
 * Lists the FTDI chips on the USB buses in bus-path order, each with the serial port the kernel
 * bound to it, and looks up the port of a single chip. On Linux the live sysfs is read through
 * libudev and any other root as a plain folder tree; both routes fill UsbFacts and end in
 * ChipsAmong, so filtering, order and numbering are the same. On other systems libusb supplies the
 * list and no port is ever reported. A listing that cannot be made comes back empty, just as when
 * no chip is plugged in.
 */
#include "drivers/usb_chips.h"

#include <algorithm>
#include <charconv>

#if defined(__linux__)
#include <dirent.h>
#include <fcntl.h>
#include <libudev.h>
#include <unistd.h>

#include <map>
#include <memory>
#else
#include <libusb.h>
#endif

namespace corvane {

namespace {

// Accepts the text only if all of it is one decimal number: "12" gives 12, while "", "1a" and a
// number too big for int give nothing. from_chars takes a leading minus, hence the check for
// negative values.
std::optional<int> ParseNumber(const std::string& text)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || at != end || text.empty() || value < 0)
        return std::nullopt;
    return value;
}

// Takes bare hex digits, as sysfs writes them: "0403" gives 0x0403. "0x0403" is refused because
// parsing stops at the 'x', and "10000" because it exceeds 16 bits.
std::optional<std::uint16_t> ParseHexId(const std::string& text)
{
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value, 16);
    if (error != std::errc() || at != end || text.empty() || value > 0xFFFF)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// Indexes are given after sorting, so they follow the place on the bus and not the order in which
// the chips were found.
void SortAndNumber(std::vector<DeviceInfo>& chips)
{
    std::sort(chips.begin(), chips.end(),
        [](const DeviceInfo& a, const DeviceInfo& b) { return BusPathLess(a.busPath, b.busPath); });
    for (std::size_t i = 0; i < chips.size(); ++i)
        chips[i].index = static_cast<int>(i);
}

#if defined(__linux__)

// What the listing takes from one USB device, however it was read. The ids
// are as sysfs gives them ("0403").
struct UsbFacts {
    std::string busPath;
    std::string vendorId;
    std::string productId;
    std::string description;
    std::string serialNumber;
    std::string port;
};

// The chips among `devices`, in order.
std::vector<DeviceInfo> ChipsAmong(const std::vector<UsbFacts>& devices)
{
    std::vector<DeviceInfo> chips;
    for (const UsbFacts& device : devices) {
        // Devices are "bus-port[.port...]"; root hubs ("usb1") and interfaces
        // ("1-1.2:1.0") are not candidates.
        if (device.busPath.find(':') != std::string::npos || !ParseBusPath(device.busPath))
            continue;
        // An id that cannot be parsed leaves this empty, and an empty optional equals no vendor
        // id. So the dereference below always has a value.
        const auto vendor = ParseHexId(device.vendorId);
        if (vendor != kFtdiVendorId)
            continue;
        DeviceInfo chip;
        chip.vendorId = *vendor;
        // An unreadable product id becomes 0 and does not drop the chip: the vendor alone decides.
        chip.productId = ParseHexId(device.productId).value_or(0);
        chip.description = device.description;
        chip.serialNumber = device.serialNumber;
        chip.busPath = device.busPath;
        chip.port = device.port;
        chip.driver = chip.port.empty() ? "ftdi" : "serial";
        chips.push_back(std::move(chip));
    }
    SortAndNumber(chips);
    return chips;
}

// The ports the kernel's USB serial driver makes are ttyUSB<n>.
bool IsUsbSerialPort(const std::string& name) { return name.rfind("ttyUSB", 0) == 0; }

// --- Through libudev ---------------------------------------------------------

struct UdevFree {
    // The pointer's type picks the overload, so one deleter serves all three handles; each gives
    // back the one reference its owner holds.
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
using Udev = std::unique_ptr<udev, UdevFree>;
using UdevEnumerate = std::unique_ptr<udev_enumerate, UdevFree>;
using UdevDevice = std::unique_ptr<udev_device, UdevFree>;

// libudev returns null for an attribute the device lacks, and a std::string must not be built from
// null.
std::string Text(const char* value) { return value ? std::string(value) : std::string(); }

// The ttys of the kernel's USB serial driver, by the USB interface they are
// made for ("1-1.2:1.0" -> "/dev/ttyUSB0"), the way udev sees them:
// .../1-1.2/1-1.2:1.0/ttyUSB0/tty/ttyUSB0. One look for every chip.
std::map<std::string, std::string> UdevPortsByInterface(udev* context)
{
    std::map<std::string, std::string> ports;
    UdevEnumerate ttys(udev_enumerate_new(context));
    // If the scan fails the map is empty, and every chip then looks as if no serial port were
    // bound to it.
    if (!ttys || udev_enumerate_add_match_subsystem(ttys.get(), "tty") < 0
        || udev_enumerate_add_match_sysname(ttys.get(), "ttyUSB*") < 0 || udev_enumerate_scan_devices(ttys.get()) < 0)
        return ports;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(ttys.get()))
    {
        // A tty can vanish between the scan and this call; it is then skipped.
        UdevDevice tty(udev_device_new_from_syspath(context, udev_list_entry_get_name(entry)));
        if (!tty)
            continue;
        const std::string name = Text(udev_device_get_sysname(tty.get()));
        // Not owned: it lives as long as `tty`.
        udev_device* interface = udev_device_get_parent_with_subsystem_devtype(tty.get(), "usb", "usb_interface");
        if (!IsUsbSerialPort(name) || !interface)
            continue;
        // One port per interface; should there be more, the same one every time.
        const std::string port = "/dev/" + name;
        // emplace leaves an existing entry alone, so the smaller name is put in by hand. The order
        // is that of text: "/dev/ttyUSB10" comes before "/dev/ttyUSB2".
        auto [at, added] = ports.emplace(Text(udev_device_get_sysname(interface)), port);
        if (!added && port < at->second)
            at->second = port;
    }
    return ports;
}

// Chip "1-1.2" is looked up as "1-1.2:1.0", interface 0 of configuration 1. Ports on a chip's
// further interfaces are not considered.
std::string PortOfFirstInterface(const std::map<std::string, std::string>& ports, const std::string& busPath)
{
    const auto at = ports.find(busPath + ":1.0");
    return at == ports.end() ? std::string() : at->second;
}

// All but the port.
UsbFacts UdevFacts(udev_device* device)
{
    // The strings libudev returns belong to the device; Text copies them, so the facts may outlive
    // it.
    UsbFacts facts;
    facts.busPath = Text(udev_device_get_sysname(device));
    facts.vendorId = Text(udev_device_get_sysattr_value(device, "idVendor"));
    facts.productId = Text(udev_device_get_sysattr_value(device, "idProduct"));
    facts.description = Text(udev_device_get_sysattr_value(device, "product"));
    facts.serialNumber = Text(udev_device_get_sysattr_value(device, "serial"));
    return facts;
}

// --- From a tree laid out like sysfs -----------------------------------------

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
    // read adds no terminating zero, so the length comes from its count.
    std::string text(buffer, static_cast<std::size_t>(got));
    // The newline has to go: ParseHexId would refuse "0403\n". Text without one is kept whole.
    text.erase(std::find(text.begin(), text.end(), '\n'), text.end());
    return text;
}

// Names come back sorted because readdir promises no order; TreeBoundPort relies on this to choose
// the same port every time. A folder that cannot be opened gives an empty list.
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
    std::sort(names.begin(), names.end());
    return names;
}

// The tty the kernel's serial driver made for the chip's first interface.
std::string TreeBoundPort(const std::string& devices, const std::string& name)
{
    // The first match in sorted order is the smallest name as text, the same choice
    // UdevPortsByInterface makes.
    for (const std::string& entry : Entries(devices + '/' + name + ":1.0")) {
        if (IsUsbSerialPort(entry))
            return "/dev/" + entry;
    }
    return {};
}

#endif

} // namespace

// "1-1.2" gives bus 1 and ports 1, 2. At least one port is required and every piece must be a
// number, so "usb1" (no dash), "1-" (empty port) and "1-1.2:1.0" (the piece "2:1") all give
// nothing.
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

// Compares by number, so "1-1.2" comes before "1-1.10", which plain text order would reverse. A
// hub's path comes before those of the devices behind it: "1-1" before "1-1.2".
bool BusPathLess(const std::string& a, const std::string& b)
{
    const auto la = ParseBusPath(a);
    const auto lb = ParseBusPath(b);
    if (la && lb) {
        if (la->bus != lb->bus)
            return la->bus < lb->bus;
        return la->ports < lb->ports;
    }
    // Malformed paths need a fixed place too, since std::sort requires a consistent order: they go
    // after all well-formed ones, by text among themselves.
    if (la.has_value() != lb.has_value())
        return la.has_value(); // well-formed paths first
    return a < b;
}

#if defined(__linux__)

std::vector<DeviceInfo> ListUsbChipsThroughUdev()
{
    Udev context(udev_new());
    if (!context)
        return {};
    UdevEnumerate devices(udev_enumerate_new(context.get()));
    if (!devices || udev_enumerate_add_match_subsystem(devices.get(), "usb") < 0
        || udev_enumerate_add_match_property(devices.get(), "DEVTYPE", "usb_device") < 0
        || udev_enumerate_scan_devices(devices.get()) < 0)
        return {};
    std::vector<UsbFacts> facts;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(devices.get()))
    {
        // The vendor is checked first, so the other attributes are read for FTDI chips only. A
        // device unplugged since the scan gives null and is passed over.
        UdevDevice device(udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        if (device && ParseHexId(Text(udev_device_get_sysattr_value(device.get(), "idVendor"))) == kFtdiVendorId)
            facts.push_back(UdevFacts(device.get()));
    }
    // The ttys are scanned once for all chips, and not at all when there is no chip to match them
    // with.
    if (!facts.empty()) {
        const std::map<std::string, std::string> ports = UdevPortsByInterface(context.get());
        for (UsbFacts& chip : facts)
            chip.port = PortOfFirstInterface(ports, chip.busPath);
    }
    return ChipsAmong(facts);
}

std::vector<DeviceInfo> ListUsbChipsInTree(const std::string& sysfsRoot)
{
    const std::string devices = sysfsRoot + "/bus/usb/devices";
    std::vector<UsbFacts> facts;
    for (const std::string& name : Entries(devices)) {
        const std::string folder = devices + '/' + name;
        UsbFacts device;
        device.busPath = name;
        // This folder also holds interfaces such as "1-1.2:1.0", which have no idVendor; the empty
        // text fails to parse and they are skipped here.
        device.vendorId = ReadAttribute(folder + "/idVendor");
        if (ParseHexId(device.vendorId) != kFtdiVendorId)
            continue;
        device.productId = ReadAttribute(folder + "/idProduct");
        device.description = ReadAttribute(folder + "/product");
        device.serialNumber = ReadAttribute(folder + "/serial");
        device.port = TreeBoundPort(devices, name);
        facts.push_back(std::move(device));
    }
    return ChipsAmong(facts);
}

// The root is compared as text, so another spelling of the same folder takes the tree route.
std::vector<DeviceInfo> ListUsbChips(const std::string& sysfsRoot)
{
    return sysfsRoot == kLiveSysfs ? ListUsbChipsThroughUdev() : ListUsbChipsInTree(sysfsRoot);
}

// Looks afresh on every call and keeps nothing, which lets SerialTransport::OpenPort notice that a
// listed port has since changed hands. Empty means no port is bound, the path is malformed or the
// lookup failed. The path is checked first because the tree route makes a folder name of it.
std::string KernelPortOf(const std::string& busPath, const std::string& sysfsRoot)
{
    if (!ParseBusPath(busPath))
        return {};
    if (sysfsRoot != kLiveSysfs)
        return TreeBoundPort(sysfsRoot + "/bus/usb/devices", busPath);
    Udev context(udev_new());
    if (!context)
        return {};
    return PortOfFirstInterface(UdevPortsByInterface(context.get()), busPath);
}

#else

// With no port ever found, a chip that has a bus path cannot pass the check in
// SerialTransport::OpenPort; a port named without one skips that check.
std::string KernelPortOf(const std::string&, const std::string&) { return {}; }

std::vector<DeviceInfo> ListUsbChips(const std::string&)
{
    std::vector<DeviceInfo> chips;
    libusb_context* context = nullptr;
    if (libusb_init(&context) != 0)
        return chips;
    libusb_device** list = nullptr;
    // Negative on failure: the loop then does not run and there is no list to free.
    const ssize_t count = libusb_get_device_list(context, &list);
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(list[i], &descriptor) != 0 || descriptor.idVendor != kFtdiVendorId)
            continue;
        DeviceInfo chip;
        chip.vendorId = descriptor.idVendor;
        chip.productId = descriptor.idProduct;
        std::uint8_t ports[8];
        // A negative result (an error) or 0 (a root hub) adds no ports, leaving a path such as
        // "1-". ParseBusPath refuses that, so the chip sorts last.
        const int depth = libusb_get_port_numbers(list[i], ports, sizeof ports);
        chip.busPath = std::to_string(libusb_get_bus_number(list[i])) + '-';
        // Builds the form sysfs uses: bus 1 with ports 1 and 2 becomes "1-1.2".
        for (int p = 0; p < depth; ++p)
            chip.busPath += (p ? "." : "") + std::to_string(ports[p]);
        chip.driver = "ftdi";
        chips.push_back(std::move(chip));
    }
    // The 1 also drops the reference held on each device, which has to happen before libusb_exit
    // ends the context.
    if (count >= 0)
        libusb_free_device_list(list, 1);
    libusb_exit(context);
    SortAndNumber(chips);
    return chips;
}

#endif

} // namespace corvane
