#pragma once

// News of USB chips and serial ports being plugged in, where the platform
// gives it: on Linux, udev's device events (libudev's monitor on the "udev"
// source, which reports a device once udev's rules, permissions included,
// have been applied), watched with a QSocketNotifier on the GUI thread's event
// loop. Elsewhere there is none, and the link finds a unit by looking every
// few seconds.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QSocketNotifier;

namespace corvane {

// One device event as the watcher judges it.
struct DeviceEvent {
    std::string action; // "add", "bind", "remove", ...
    std::string subsystem; // "usb", "tty", ...
    std::string devtype; // "usb_device", "usb_interface", or empty
};

// Where device events come from: a descriptor that turns readable when some
// are waiting, and a way to take them without blocking.
class DeviceEventSource {
public:
    virtual ~DeviceEventSource() = default;
    virtual int Descriptor() const = 0;
    // Every event waiting now; none when there are none.
    virtual std::vector<DeviceEvent> Take() = 0;
};

// udev's events for USB devices and ttys; null where there is no udev (or
// it cannot be reached from this sandbox).
std::unique_ptr<DeviceEventSource> OpenUdevEvents();

class UsbHotplugWatcher {
public:
    using SourceOpener = std::function<std::unique_ptr<DeviceEventSource>()>;

    UsbHotplugWatcher();
    // Hears its events from what `open` gives (udev's by default).
    explicit UsbHotplugWatcher(SourceOpener open);
    ~UsbHotplugWatcher();
    UsbHotplugWatcher(const UsbHotplugWatcher&) = delete;
    UsbHotplugWatcher& operator=(const UsbHotplugWatcher&) = delete;

    // Starts watching and calls `handler` on the GUI thread whenever a USB
    // device or a tty arrives; null stops watching. Without hot-plug news on
    // this system (or this sandbox) nothing is ever called.
    void SetHandler(std::function<void()> handler);
    bool Watching() const;

private:
    void Drain();

    SourceOpener open_;
    std::unique_ptr<DeviceEventSource> source_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> handler_;
};

// Whether an event announces a USB device or a tty arriving (added or bound
// to a driver).
bool AnnouncesArrival(std::string_view action, std::string_view subsystem, std::string_view devtype);

} // namespace corvane
