#include "usb_link.h"

#include "link_trace.h"
#include "platform/timer.h"
#include "usb_receive_handler.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

namespace corvane {

FtHandle DeviceHandle = nullptr;
TLinkState LinkState = lsLost;
USBReceiveHandler* Receiver = nullptr;
Timer* RetryTimer = nullptr;
Frame3 LastFrame{};
std::array<std::uint8_t, kRxBufferSize> RxBuffer{};
Frame3 AckFrame{};
Frame3 NakFrame{};

namespace {

DeviceDriver* Driver = nullptr;
StatusHandler OnStatus;

bool InFlight = false;          // LastFrame awaits its answer
SendQueue Pending;              // commands behind it
ReplyParser Parser;             // the unit's byte stream, cut into replies
Frame3 ReopenStatusRequest{};   // our own request after a reopen

// Receivers stopped by a reopen. Their thread ends once the hand-off that
// retired them returns; they are joined and freed from the event loop.
std::vector<std::unique_ptr<USBReceiveHandler>> Retired;

// Gives up a partial reply that no byte has completed in time.
QTimer* PartialTimer = nullptr;

bool IsAnswer(std::uint8_t kind) { return kind == kAck || kind == kNak; }

int WriteToDevice(const std::uint8_t* frame, std::uint8_t length)
{
    std::uint32_t written = 0;
    const DeviceStatus status = Driver->Write(DeviceHandle, frame, length, &written);
    TraceWrite(frame, length, status);
    return status == dsOk ? static_cast<int>(written) : -1;
}

// Hands a command to the driver as the one in flight and arms the resend.
int WriteCommand(const std::uint8_t* frame, std::uint8_t length)
{
    std::copy_n(frame, LastFrame.size(), LastFrame.begin());
    InFlight = true;
    const int written = WriteToDevice(frame, length);
    StartRetryTimer();
    return written;
}

// Queues a status request behind everything waiting, unless one is already last.
void AskForStatusBehindQueue()
{
    if (Pending.Empty() || Pending.Frames().back()[0] != kStatusRequest) {
        Frame3 request{};
        BuildStatusRequestFrame(request);
        Pending.Push(request);
    }
}

void SendNextQueued()
{
    if (InFlight || LinkState != lsUp)
        return;
    if (auto next = Pending.Pop())
        WriteCommand(next->data(), static_cast<std::uint8_t>(next->size()));
}

// The command in flight has been answered: stop resending it, send the next.
void EndCommandInFlight()
{
    StopRetryTimer();
    InFlight = false;
}

void ReapRetired()
{
    for (auto& receiver : Retired)
        receiver->Stop();
    Retired.clear();
}

void ArmPartialTimer()
{
    if (!PartialTimer) {
        PartialTimer = new QTimer();
        PartialTimer->setSingleShot(true);
        PartialTimer->setTimerType(Qt::PreciseTimer);
        QObject::connect(PartialTimer, &QTimer::timeout, [] {
            // Bytes that complete the reply may be waiting in the driver: take
            // them first, then give up whatever is still incomplete.
            PollReceive();
            for (const Reply& reply : Parser.Expire(ReplyParser::Clock::now()))
                HandleFrame(reply.bytes.data(), reply.length);
            ArmPartialTimer();
        });
    }
    if (!Parser.HasPartial()) {
        PartialTimer->stop();
        return;
    }
    const auto left = Parser.PartialDeadline() - ReplyParser::Clock::now();
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    PartialTimer->start(static_cast<int>(std::max<long long>(ms, 0)));
}

void DestroyRetryTimer()
{
    if (RetryTimer) {
        RetryTimer->SetEnabled(false);
        delete RetryTimer; // never called from inside its own tick
        RetryTimer = nullptr;
    }
}

} // namespace

void SetLinkDriver(DeviceDriver* driver) { Driver = driver; }
DeviceDriver* LinkDriver() { return Driver; }
void SetStatusHandler(StatusHandler handler) { OnStatus = std::move(handler); }

bool OpenLink()
{
    FtHandle handle = nullptr;
    if (!Driver || Driver->Open(0, &handle) != dsOk) {
        TraceOpen(false);
        LinkState = lsOpenFailed;
        return false;
    }
    DeviceHandle = handle;
    Driver->SetLatencyTimer(DeviceHandle, kLatencyTimerMs);
    Driver->Purge(DeviceHandle, kPurgeRx | kPurgeTx);
    Receiver = new USBReceiveHandler(DeviceHandle);

    RetryTimer = new Timer();
    USBReceiveHandler* receiver = Receiver;
    Timer* timer = RetryTimer;
    RetryTimer->OnTimer = [receiver, timer] { receiver->RetryTimerTick(timer); };
    RetryTimer->SetInterval(kRetryIntervalMs);
    RetryTimer->SetEnabled(false);

    TraceOpen(true);
    LinkState = lsUp;
    return true;
}

void CloseLink()
{
    if (Receiver) {
        // Usually called from inside this receiver's own hand-off: it cannot be
        // joined here, only told to stop; it is freed once that hand-off is over.
        Receiver->Terminate();
        Retired.emplace_back(Receiver);
        Receiver = nullptr;
        QTimer::singleShot(0, QCoreApplication::instance(), [] { ReapRetired(); });
    }
    DestroyRetryTimer();
    TraceClose(DeviceHandle, "(reopen)");
    if (Driver && DeviceHandle)
        Driver->Close(DeviceHandle);
    DeviceHandle = nullptr;
    Parser.Clear();
    if (PartialTimer)
        PartialTimer->stop();
}

int SendFrame(const std::uint8_t* frame, std::uint8_t length)
{
    if (LinkState != lsUp)
        return -1;
    if (IsAnswer(frame[0]))
        return WriteToDevice(frame, length);
    if (InFlight) {
        Frame3 queued{};
        std::copy_n(frame, queued.size(), queued.begin());
        Pending.Push(queued);
        return 0;
    }
    return WriteCommand(frame, length);
}

void ResendLastFrame()
{
    if (InFlight && LinkState == lsUp) {
        TraceResend(LastFrame.data(), LastFrame.size());
        WriteCommand(LastFrame.data(), static_cast<std::uint8_t>(LastFrame.size()));
    }
}

std::uint32_t ReadLink(std::uint8_t* buffer, std::uint32_t count)
{
    count = std::min<std::uint32_t>(count, kRxBufferSize);
    std::uint32_t got = 0;
    const DeviceStatus status = Driver->Read(DeviceHandle, buffer, count, &got);
    if (status == dsOk)
        return got;
    if (status == dsIoError) {
        TraceReopen(status);
        CloseLink();
        if (OpenLink()) {
            // The unit may have missed what was on its way: send the command in
            // flight again, then ask for the whole routing once the queue is through.
            ResendLastFrame();
            BuildStatusRequestFrame(ReopenStatusRequest);
            SendFrame(ReopenStatusRequest.data(), static_cast<std::uint8_t>(ReopenStatusRequest.size()));
        } else {
            LinkState = lsLost;
            InFlight = false;
            Pending.Clear();
        }
    }
    return 0;
}

void StartRetryTimer()
{
    if (RetryTimer)
        RetryTimer->SetEnabled(true);
}

void StopRetryTimer()
{
    if (RetryTimer)
        RetryTimer->SetEnabled(false);
}

void PollReceive()
{
    if (!Driver || !DeviceHandle)
        return;
    // A few reads a pass keep a flood of bytes from holding the GUI thread; what
    // is left gets a pass of its own.
    constexpr int kReadsPerPass = 8;
    for (int read = 0; read < kReadsPerPass; ++read) {
        std::uint32_t waiting = 0;
        const DeviceStatus status = Driver->GetQueueStatus(DeviceHandle, &waiting);
        if (status == dsIoError) {
            ReadLink(RxBuffer.data(), kRxBufferSize); // reports the failure and reopens
            return;
        }
        if (status != dsOk || waiting == 0) {
            ArmPartialTimer();
            return;
        }
        const std::uint32_t got = ReadLink(RxBuffer.data(), waiting);
        if (got == 0)
            return; // nothing new: never act on what an earlier read left
        for (const Reply& reply : Parser.Feed(RxBuffer.data(), got, ReplyParser::Clock::now()))
            HandleFrame(reply.bytes.data(), reply.length);
        if (!DeviceHandle)
            return;
    }
    if (Receiver)
        Receiver->RxEvent().Set(); // more is waiting: another pass
    ArmPartialTimer();
}

void HandleFrame(const std::uint8_t* frame, std::uint8_t length)
{
    TraceReply(frame, length);
    const auto expected = ReplyLength(frame[0]);
    if (!expected || *expected != length || !ChecksumOk(frame, length))
        return;
    const bool routeInFlight = InFlight && LastFrame[0] == kRouteCommand;
    switch (frame[0]) {
    case kStatusRequest:
        if (!StatusContentOk(frame))
            return;
        SendAck();
        EndCommandInFlight();
        // The unit may have sent this before it had a route command still in
        // flight or waiting; shown now, it would be undone by those commands
        // and the panel would be left with a routing the unit no longer has.
        // Ask again behind them instead.
        if (routeInFlight || Pending.HasRouteCommand())
            AskForStatusBehindQueue();
        else if (OnStatus)
            OnStatus(frame + 1);
        break;
    case kAck:
        EndCommandInFlight();
        break;
    case kNak:
        // A refused command is not sent again; but the panel already shows the
        // refused route, so ask the unit for what it really has.
        EndCommandInFlight();
        if (routeInFlight)
            AskForStatusBehindQueue();
        break;
    default:
        return;
    }
    SendNextQueued();
}

void SendAck()
{
    BuildAckFrame(AckFrame);
    SendFrame(AckFrame.data(), static_cast<std::uint8_t>(AckFrame.size()));
}

void SendNak()
{
    BuildNakFrame(NakFrame);
    SendFrame(NakFrame.data(), static_cast<std::uint8_t>(NakFrame.size()));
}

void ShutdownLink()
{
    // Close first: the driver then forgets the receiver's event, which it may
    // otherwise still signal from its own thread while the receiver is freed.
    TraceClose(DeviceHandle, "(shutdown)");
    if (Driver && DeviceHandle)
        Driver->Close(DeviceHandle);
    DeviceHandle = nullptr;
    if (Receiver) {
        Receiver->Stop();
        delete Receiver;
        Receiver = nullptr;
    }
    ReapRetired();
    DestroyRetryTimer();
    delete PartialTimer;
    PartialTimer = nullptr;
    LinkState = lsLost;
    InFlight = false;
    Pending.Clear();
    Parser.Clear();
}

bool CommandInFlight() { return InFlight; }
const SendQueue& QueuedCommands() { return Pending; }
std::size_t RetiredReceivers() { return Retired.size(); }
long long ReceiverHandoffs() { return Receiver ? Receiver->HandoffCount() : 0; }

} // namespace corvane
