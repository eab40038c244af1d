/*
 * Turns udev's device events into a plain "something arrived" callback. Setting a handler opens an
 * event source and puts a QSocketNotifier on its descriptor; when that turns readable, the waiting
 * events are taken as one batch, judged, and the handler is called at most once for the batch.
 * Clearing the handler drops both notifier and source. Where no source can be opened, the handler
 * is kept but nothing calls it.
 */
#include "drivers/usb_hotplug.h"

#include <QSocketNotifier>

#if defined(__linux__)
#include <libudev.h>
#endif

namespace corvane {

bool AnnouncesArrival(std::string_view action, std::string_view subsystem, std::string_view devtype)
{
    // For example, "add" of a tty and "bind" of a usb_device pass; "add" of a usb_interface and
    // "remove" of a tty do not.
    const bool arriving = action == "add" || action == "bind";
    const bool relevant = subsystem == "tty" || (subsystem == "usb" && devtype == "usb_device");
    return arriving && relevant;
}

#if defined(__linux__)

namespace {

// libudev gives null for a property the device lacks, such as a tty's devtype, and a std::string
// must not be built from null.
std::string Text(const char* value) { return value ? std::string(value) : std::string(); }

// Owns one reference to each of the two handles and gives both back when destroyed; a copy would
// release them twice, so copying is deleted.
class UdevEvents final : public DeviceEventSource {
public:
    UdevEvents(udev* context, udev_monitor* monitor)
        : context_(context)
        , monitor_(monitor)
    {
    }
    ~UdevEvents() override
    {
        udev_monitor_unref(monitor_);
        udev_unref(context_);
    }
    UdevEvents(const UdevEvents&) = delete;
    UdevEvents& operator=(const UdevEvents&) = delete;

    int Descriptor() const override { return udev_monitor_get_fd(monitor_); }

    std::vector<DeviceEvent> Take() override
    {
        // The monitor's socket does not block: null once nothing is waiting.
        std::vector<DeviceEvent> events;
        while (udev_device* device = udev_monitor_receive_device(monitor_)) {
            events.push_back({Text(udev_device_get_action(device)), Text(udev_device_get_subsystem(device)),
                Text(udev_device_get_devtype(device))});
            // Each received device carries a reference of its own. Its texts were copied above, so
            // it can go now.
            udev_device_unref(device);
        }
        return events;
    }

private:
    udev* context_;
    udev_monitor* monitor_;
};

} // namespace

std::unique_ptr<DeviceEventSource> OpenUdevEvents()
{
    udev* context = udev_new();
    if (!context)
        return nullptr;
    // The filters are added before receiving is enabled, so no unfiltered event is queued in
    // between.
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
    // Only USB devices and ttys get through (a filter in the kernel), so other
    // devices' events never wake the program.
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "usb", "usb_device") < 0
        || udev_monitor_filter_add_match_subsystem_devtype(monitor, "tty", nullptr) < 0
        || udev_monitor_enable_receiving(monitor) < 0 || udev_monitor_get_fd(monitor) < 0) {
        // No UdevEvents owns the handles yet, so a failure at any step releases them here; the
        // monitor may be the very thing that failed.
        if (monitor)
            udev_monitor_unref(monitor);
        udev_unref(context);
        return nullptr;
    }
    return std::make_unique<UdevEvents>(context, monitor);
}

#else

std::unique_ptr<DeviceEventSource> OpenUdevEvents() { return nullptr; }

#endif

UsbHotplugWatcher::UsbHotplugWatcher()
    : UsbHotplugWatcher(OpenUdevEvents)
{
}

UsbHotplugWatcher::UsbHotplugWatcher(SourceOpener open)
    : open_(std::move(open))
{
}

UsbHotplugWatcher::~UsbHotplugWatcher() { SetHandler(nullptr); }

bool UsbHotplugWatcher::Watching() const { return notifier_ != nullptr; }

void UsbHotplugWatcher::SetHandler(std::function<void()> handler)
{
    handler_ = std::move(handler);
    if (!handler_) {
        // The notifier goes first, since it watches a descriptor that goes away with the source.
        notifier_.reset();
        source_.reset();
        return;
    }
    // With a source already open, swapping the handler is enough. After a failed open source_ is
    // null, so a later call with a handler tries again.
    if (source_ || !open_)
        return;
    source_ = open_();
    if (!source_ || source_->Descriptor() < 0) {
        source_.reset();
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(source_->Descriptor(), QSocketNotifier::Read);
    // The connection ends with the notifier, which this object owns, so the captured pointer is
    // valid whenever it fires.
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Drain(); });
}

void UsbHotplugWatcher::Drain()
{
    bool arrived = false;
    for (const DeviceEvent& event : source_->Take())
        arrived = arrived || AnnouncesArrival(event.action, event.subsystem, event.devtype);
    // Called last: the handler may stop the watching, which ends this source.
    if (arrived && handler_) {
        const auto handler = handler_; // outlives a stop from inside it
        handler();
    }
}

} // namespace corvane
