#include "link/usb_receive_handler.h"

#include "link/unit_session.h"

#include <chrono>

namespace corvane {

namespace {
constexpr auto kPassPause = std::chrono::milliseconds(10);
constexpr int kWaitMs = 1000;
} // namespace

USBReceiveHandler::USBReceiveHandler(UnitSession& link, DeviceDriver& driver, FtHandle handle)
    : Thread(&link)
    , link_(link)
{
    std::uint32_t rx = 0, tx = 0, events = 0;
    driver.GetStatus(handle, &rx, &tx, &events);
    driver.SetEventNotification(handle, kEventRxChar, &rxEvent_);
    driver.GetStatus(handle, &rx, &tx, &events);
}

void USBReceiveHandler::Execute()
{
    while (!Terminated()) {
        Pause(kPassPause);
        rxEvent_.WaitFor(kWaitMs);
        // Reset before the hand-off: bytes that arrive while it runs set the
        // event again and get a pass of their own.
        rxEvent_.Reset();
        if (Terminated())
            break;
        Synchronize([this] { link_.PollReceive(); });
    }
}

} // namespace corvane
