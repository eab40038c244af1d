#pragma once

#include "device.h"
#include "platform/event.h"
#include "platform/thread.h"

class QObject;

namespace corvane {

// The receiver thread. It only sleeps, waits for the driver to signal received
// bytes (at most 1000 ms), and hands the receive step to the GUI thread,
// waiting until it has run. The event is reset after each wake, so an idle link
// hands over about once a second.
class USBReceiveHandler final : public Thread {
public:
    // Registers its event with the driver for `handle` and starts running.
    explicit USBReceiveHandler(FtHandle handle);
    ~USBReceiveHandler() override;

    Event& RxEvent() { return rxEvent_; }

    // The resend timer's handler: resends the command in flight.
    void RetryTimerTick(QObject* sender);

protected:
    void Execute() override;
    void WakeUp() override { rxEvent_.Set(); }

private:
    FtHandle handle_;
    Event rxEvent_;
};

} // namespace corvane
