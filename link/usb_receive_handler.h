#pragma once

#include "link/device.h"
#include "platform/event.h"
#include "platform/thread.h"

namespace corvane {

class UnitSession;

// The receiver thread. It only sleeps, waits for the driver to signal received
// bytes (at most 1000 ms), and hands the link's receive step to the GUI thread,
// waiting until it has run. The event is reset after each wake, so an idle link
// hands over about once a second. Made with Thread::Start, ended by its Ptr.
class USBReceiveHandler final : public Thread {
public:
    // Registers its event with `driver` for `handle`.
    USBReceiveHandler(UnitSession& link, DeviceDriver& driver, FtHandle handle);

    Event& RxEvent() { return rxEvent_; }

private:
    ~USBReceiveHandler() override = default;
    void Execute() override;
    void WakeUp() override { rxEvent_.Set(); }

    UnitSession& link_;
    Event rxEvent_;
};

} // namespace corvane
