#pragma once

// The program's one connection to the patch bay: opening the device, sending
// commands with resend-until-answered, the receive step handed over by the
// receiver thread, and the dispatch of the unit's replies.
//
// Everything here runs on the GUI thread. The link reaches the device only
// through the DeviceDriver given to SetLinkDriver(), and the panel only through
// the handler given to SetStatusHandler().
//
// One command is in flight at a time: the unit's answers carry no sequence
// number, so an answer can only be matched to the one command outstanding. A
// route command or status request sent while another is unanswered waits in a
// SendQueue and goes out when the one in flight is answered ('A', 'N' or 'S').
// The command in flight is resent every 1000 ms until then. Our own
// acknowledgements go out at once and are never resent.

#include "device.h"
#include "frames.h"
#include "send_queue.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace corvane {

class Event;
class Timer;
class USBReceiveHandler;

enum TLinkState : std::uint8_t {
    lsUp = 0,         // open: sends allowed
    lsLost = 1,       // before the first open, and after a failed reopen
    lsOpenFailed = 2, // the open at start-up failed
};

constexpr std::size_t kRxBufferSize = 384;
constexpr int kRetryIntervalMs = 1000;
constexpr std::uint8_t kLatencyTimerMs = 1;

// --- Link state, one link per process ---------------------------------------
extern FtHandle DeviceHandle;
extern TLinkState LinkState;
extern USBReceiveHandler* Receiver;
extern Timer* RetryTimer;
extern Frame3 LastFrame; // the command in flight, as last handed to the driver
extern std::array<std::uint8_t, kRxBufferSize> RxBuffer;
extern Frame3 AckFrame;
extern Frame3 NakFrame;

// --- Wiring ----------------------------------------------------------------
// The device the link opens. Not owned; must outlive the link (until ShutdownLink).
void SetLinkDriver(DeviceDriver* driver);
DeviceDriver* LinkDriver();
// Called with the eight route bytes of each valid status frame that is up to
// date. One that arrives while a route command is in flight or waiting may
// predate that command: it is acknowledged but not passed on, and a status
// request goes out behind the waiting commands instead. A refused ('N') route
// command likewise brings a status request, since the panel already shows it.
using StatusHandler = std::function<void(const std::uint8_t* routes)>;
void SetStatusHandler(StatusHandler handler);

// --- Operations --------------------------------------------------------------
bool OpenLink();
// Tells the receiver to stop and closes the device (used for a reopen).
void CloseLink();
// Sends a command (or, for 'A' and 'N', an answer). Returns the bytes written;
// 0 when the command was queued behind the one in flight; -1 when the link is
// not up or the write failed (a failed command is resent by the timer).
int SendFrame(const std::uint8_t* frame, std::uint8_t length);
// Reads up to `count` (at most kRxBufferSize) waiting bytes. On an I/O error
// the device is closed and opened again; returns 0 then, and on any failure.
std::uint32_t ReadLink(std::uint8_t* buffer, std::uint32_t count);
void StartRetryTimer();
void StopRetryTimer();
// Writes the command in flight again and rearms the resend timer (the timer's tick).
void ResendLastFrame();
// The receive step: reads what is waiting and dispatches every reply it completes.
void PollReceive();
// Dispatches one complete, checked reply.
void HandleFrame(const std::uint8_t* frame, std::uint8_t length);
void SendAck();
void SendNak();

// At exit: stops the receiver (letting go of a hand-off in progress), closes
// the device and frees the link's objects. Safe to call more than once.
void ShutdownLink();

// --- For tests and benchmarks --------------------------------------------------
bool CommandInFlight();
const SendQueue& QueuedCommands();
// Receivers retired by a reopen that have not been joined and freed yet.
std::size_t RetiredReceivers();
// Hand-offs done by the current receiver.
long long ReceiverHandoffs();

} // namespace corvane
