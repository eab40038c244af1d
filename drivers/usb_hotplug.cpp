#include "drivers/usb_hotplug.h"

#include <QSocketNotifier>

#include <string_view>

#if defined(__linux__)
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace corvane {

bool AnnouncesArrival(const char* message, std::size_t length)
{
    bool arriving = false;
    bool relevant = false;
    std::string_view rest(message, length);
    // The first field is "action@devpath"; the rest are KEY=value, each ended by a NUL.
    while (!rest.empty()) {
        const auto end = rest.find('\0');
        const std::string_view field = rest.substr(0, end);
        if (field == "ACTION=add" || field == "ACTION=bind")
            arriving = true;
        else if (field == "SUBSYSTEM=tty" || field == "DEVTYPE=usb_device")
            relevant = true;
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return arriving && relevant;
}

UsbHotplugWatcher::UsbHotplugWatcher() = default;

UsbHotplugWatcher::~UsbHotplugWatcher() { SetHandler(nullptr); }

bool UsbHotplugWatcher::Watching() const { return socket_ >= 0; }

#if defined(__linux__)

void UsbHotplugWatcher::SetHandler(std::function<void()> handler)
{
    handler_ = std::move(handler);
    if (!handler_) {
        notifier_.reset();
        if (socket_ >= 0)
            ::close(socket_);
        socket_ = -1;
        return;
    }
    if (socket_ >= 0)
        return;
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    if (fd < 0)
        return;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = 1; // the kernel's own events
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return;
    }
    socket_ = fd;
    notifier_ = std::make_unique<QSocketNotifier>(socket_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Drain(); });
}

void UsbHotplugWatcher::Drain()
{
    bool arrived = false;
    char message[8192];
    for (;;) {
        const ssize_t got = ::recv(socket_, message, sizeof message, MSG_DONTWAIT);
        if (got <= 0)
            break;
        arrived = arrived || AnnouncesArrival(message, static_cast<std::size_t>(got));
    }
    if (arrived && handler_)
        handler_();
}

#else

void UsbHotplugWatcher::SetHandler(std::function<void()> handler) { handler_ = std::move(handler); }
void UsbHotplugWatcher::Drain() { }

#endif

} // namespace corvane
