#pragma once

// News of USB chips and serial ports being plugged in, where the platform
// gives it: on Linux, the kernel's device events (a netlink socket, watched
// from the GUI thread's event loop). Elsewhere there is none, and the link
// finds a unit by looking every few seconds.

#include <cstddef>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace corvane {

class UsbHotplugWatcher {
public:
    UsbHotplugWatcher();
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

    int socket_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> handler_;
};

// Whether one kernel device event ("add@/devices/...\0ACTION=add\0SUBSYSTEM=usb\0...")
// announces a USB device or a tty arriving (added or bound to a driver).
bool AnnouncesArrival(const char* message, std::size_t length);

} // namespace corvane
