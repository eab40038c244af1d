#include "usb_receive_handler.h"

#include "usb_link.h"

#include <QCoreApplication>

#include <chrono>

namespace corvane {

namespace {
constexpr auto kPassPause = std::chrono::milliseconds(10);
constexpr int kWaitMs = 1000;
} // namespace

USBReceiveHandler::USBReceiveHandler(FtHandle handle)
    : Thread(QCoreApplication::instance())
    , handle_(handle)
{
    DeviceDriver* driver = LinkDriver();
    std::uint32_t rx = 0, tx = 0, events = 0;
    driver->GetStatus(handle_, &rx, &tx, &events);
    driver->SetEventNotification(handle_, kEventRxChar, &rxEvent_);
    driver->GetStatus(handle_, &rx, &tx, &events);
    Start();
}

USBReceiveHandler::~USBReceiveHandler()
{
    Stop();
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
        Synchronize([] { PollReceive(); });
    }
}

void USBReceiveHandler::RetryTimerTick(QObject* /*sender*/)
{
    StopRetryTimer();
    ResendLastFrame();
}

} // namespace corvane
