#pragma once

// The program's one connection to the patch bay: finding and opening the unit,
// sending commands with resend-until-answered, the dispatch of the unit's
// replies as their bytes arrive, and looking for the unit again whenever it is
// not there.
//
// One UnitSession object holds all of it; the application owns the one it uses
// and hands it to the panel and to the routing wiring. Tests and benchmarks
// build links of their own.
//
// Everything here runs on the GUI thread. The session reaches units only
// through the UnitFinder it is given and the Transport that finder makes for
// the chosen unit; bytes come by the transport's bytesReceived signal and are
// parsed and dispatched at once. Callers give routes (sendRoute) and ask for
// the unit's routing (requestStatus); they hear of the unit only through the
// signals below. The frames themselves are the session's business.
//
// One command is in flight at a time: the unit's answers carry no sequence
// number, so an answer can only be matched to the one command outstanding. A
// route command or status request sent while another is unanswered waits in a
// SendQueue and goes out when the one in flight is answered ('A', 'N' or 'S').
// The command in flight is resent every 1000 ms until then. Our own
// acknowledgements go out at once and are never resent.
//
// Losing the unit: when the transport fails (an unplugged unit, an I/O error)
// the session closes it and opens the unit again from the event loop. If that
// fails, or the open at start failed, the session looks for the unit every
// 2 s, and at once when the finder reports units plugged in; found again, it
// is up, asks for the unit's routing, and statusReceived brings it. It
// counts as reconnected (unitAnswered) only once the unit has answered: until
// then only the port is open. Commands given while it was away are refused,
// not kept for later.

#include "link/device.h"
#include "link/frames.h"
#include "link/send_queue.h"
#include "link/transport.h"

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QEventLoop;
class QTimer;

namespace corvane {

enum TLinkState : std::uint8_t {
    lsUp = 0, // open: sends allowed
    lsLost = 1, // before the first open, and while the unit is away after it was lost
    lsOpenFailed = 2, // the open at start-up failed (and the unit has not been found since)
};

constexpr int kRetryIntervalMs = 1000;
constexpr int kSearchIntervalMs = 2000;

// The session's periods. The program uses the defaults; a test gives its own
// session shorter ones so that it waits on no real second.
struct SessionTimings {
    int resendMs = kRetryIntervalMs; // the command in flight is resent this often
    int searchMs = kSearchIntervalMs; // a unit that is away is looked for this often
};

// What the unit has on one output, as far as its own answers since it was
// last opened tell: `has` from its status frames and the routes it
// acknowledged (empty when it has not said); `mayHave` when a route command
// for the output went out and was not answered (the unit may have applied
// it, or not). Inputs 0..7, NoInput for no source.
struct UnitRoute {
    std::optional<std::uint8_t> has;
    std::optional<std::uint8_t> mayHave;
};

// An output the program meant to route and the unit is not known to have
// so: what it was meant to end with (an input, or NoInput for no source)
// and what the unit has instead.
struct UndeliveredRoute {
    int output = 0; // 0..7
    std::uint8_t meant = NoInput;
    UnitRoute unit;
};

// What a Drain at exit left undelivered.
struct DrainResult {
    // The commands never answered, in sending order (the command in flight
    // first); a status request among them changes nothing on the unit.
    std::vector<Frame3> unanswered;
    // The outputs that may not have what was meant, by output; an output
    // the unit is known to have as meant (its status frame shows it) is not
    // listed, nor one whose commands were all answered and applied.
    std::vector<UndeliveredRoute> routes;
};

class UnitSession : public QObject {
    Q_OBJECT
public:
    // `finder` must outlive the session. `choice` says which listed unit is
    // the one, at start and whenever it is looked for again.
    explicit UnitSession(
        UnitFinder& finder, DeviceChoice choice = {}, SessionTimings timings = {}, QObject* parent = nullptr);
    ~UnitSession() override;
    UnitSession(const UnitSession&) = delete;
    UnitSession& operator=(const UnitSession&) = delete;

    // Opens the chosen unit; true on success (lsUp). On failure the state is
    // lsOpenFailed and the link goes on looking for the unit.
    bool Open();
    // Routes `output` (0..7) from `source` (an input 0..7, or NoInput for no
    // source). `previous` is the source the output has now, as the program
    // shows it: when another input feeds it and `source` is an input, the
    // unit is first told to disconnect the output, then to route it. True
    // when the frames were taken (sent, or waiting behind the command in
    // flight; a failed write is sent again at the resend); false, and
    // nothing sent, when the link is not up or draining, or for a channel
    // out of range.
    bool sendRoute(int output, int source, int previous);
    // Asks the unit for its routing; statusReceived brings it. True when
    // the request was taken, as for sendRoute.
    bool requestStatus();
    // Before Shutdown at exit, so nothing already accepted is lost: from now
    // on the link takes no new command (sendRoute and requestStatus refuse
    // it as when the unit is away; answers still go out), and the command in
    // flight and the queued ones go out and are answered as usual (resent
    // every second), for at most `budget`, running the event loop meanwhile.
    // Returns what is still unanswered then, and each output that is not
    // known to have what was meant, checked against the unit's answers (a
    // route refused meanwhile counts; commands dropped because the unit went
    // away count as unanswered). The trace lists those outputs too.
    DrainResult Drain(std::chrono::milliseconds budget);
    bool Draining() const { return closing_; }
    // At exit: stops looking for the unit, closes its transport, drops what
    // was waiting. Safe
    // to call more than once; the link can be opened again afterwards (and
    // takes commands again after a Drain).
    void Shutdown();

    TLinkState State() const { return state_; }
    // True while the link looks for the unit (it is not up).
    bool Searching() const;
    // The unit as it was listed when it was last opened.
    const DeviceInfo& Unit() const { return unit_; }
    // Why the last open failed: "not found: the first FTDI chip", or the
    // chip and the driver's reason. Empty after a successful open.
    const std::string& OpenFailure() const { return openFailure_; }
    // What the unit has on `output` (0..7) as far as its answers since it
    // was last opened tell.
    UnitRoute KnownRoute(int output) const;
    // Whether a status frame has been passed on (statusReceived) since the
    // unit was last opened: the routing the program shows is the unit's.
    bool RoutingTaken() const { return routingTaken_; }

    // --- For tests, benchmarks and SessionUnitLink (which frames wait) ---
    bool CommandInFlight() const { return inFlight_; }
    const SendQueue& QueuedCommands() const { return pending_; }
    const Frame3& LastFrame() const { return lastFrame_; }
    // Whether the session holds an open transport.
    bool TransportOpen() const { return transport_ != nullptr; }
    bool RetryTimerRunning() const;
    // Looks for the unit now, as the search timer does.
    void SearchNow();

signals:
    // lsUp when the unit was opened or found again, lsLost or lsOpenFailed when it went.
    void stateChanged(corvane::TLinkState state);
    // The unit found again (after the open at start-up failed, or after it
    // was lost) has sent its first valid reply.
    void unitAnswered();
    // The unit answered the route command in flight (output 0..7 from input
    // 0..7, or NoInput: disconnected): 'A' accepted it, 'N' refused it.
    void routeAnswered(int output, int input, bool accepted);
    // The unit's routing, from a status frame that is up to date: the source
    // of outputs 0..7, each an input 0..7 or NoInput. One that arrives while
    // a route command is in flight or waiting may predate that command: it
    // is acknowledged but not passed on, and a status request goes out
    // behind the waiting commands instead. A refused ('N') route command
    // likewise brings a status request, since the caller already shows it.
    void statusReceived(const corvane::RouteTable& routes);
    // Right after statusReceived, once those connected to it have taken the
    // routing in: for what acts on the routing as taken (the unit's routing
    // is known).
    void statusTaken();

private:
    // Closes the unit's transport (the session stays as it is otherwise).
    void Close();
    // Hands a command to the transport, or queues it behind the one in
    // flight; false when the link is not up (an answer goes out at once).
    bool Submit(const Frame3& frame);
    void StartRetryTimer();
    void StopRetryTimer();
    // The resend timer's tick: the command in flight goes out again.
    void RetryTimerTick();
    // Bytes from the unit, as the transport delivers them: every reply they
    // complete is dispatched at once; an incomplete one waits for the rest
    // until the partial-reply deadline.
    void Receive(const QByteArray& bytes);
    // Dispatches one complete, checked reply.
    void HandleFrame(const std::uint8_t* frame, std::uint8_t length);
    void SendAck();
    // The outputs that `frames` (unanswered commands, in sending order) were
    // meant to set and the unit is not known to have so.
    std::vector<UndeliveredRoute> Undelivered(const std::vector<Frame3>& frames) const;
    bool OpenDevice();
    void SetState(TLinkState state);
    void WriteAfterOpen(bool resendInFlight);
    bool WriteToDevice(const Frame3& frame);
    void OnTransportFailed();
    void ReleaseTransport();
    void WriteCommand(const Frame3& frame);
    void AskForStatusBehindQueue();
    void SendNextQueued();
    void EndCommandInFlight();
    void LoseUnit();
    void ReopenAfterIoError();
    void StartSearching();
    void StopSearching();
    void OnHotplug();
    void ArmPartialTimer();
    void ExpirePartial();
    void DropCommands();
    void EndDrainWhenDone();
    void ForgetUnitRouting();
    std::vector<Frame3> CommandsLeft() const;

    UnitFinder& finder_;
    DeviceChoice choice_;
    SessionTimings timings_;
    DeviceInfo unit_;
    std::string openFailure_;

    std::unique_ptr<Transport> transport_; // open while the unit is
    int inTransportSignal_ = 0; // depth of the transport's signals being handled
    TLinkState state_ = lsLost;
    QTimer* retryTimer_; // the three timers are the link's children
    QTimer* searchTimer_;
    QTimer* partialTimer_;

    bool inFlight_ = false; // lastFrame_ awaits its answer
    // A route command went out after the last status request: a status frame
    // that comes now may have been taken before the unit applied it.
    bool routeSentSinceStatusRequest_ = false;
    Frame3 lastFrame_{}; // the command in flight, as last handed to the driver
    SendQueue pending_; // commands behind it
    ReplyParser parser_; // the unit's byte stream, cut into replies
    bool reopenPending_ = false; // the transport failed; the reopen runs from the event loop
    bool awaitingAnswer_ = false; // found again by a search; the unit has not answered yet
    QMetaObject::Connection hotplug_; // to the finder's news while searching
    bool closing_ = false; // a Drain began: no new commands
    QEventLoop* drainLoop_ = nullptr; // the Drain running now
    std::vector<Frame3> droppedWhileClosing_;
    std::vector<Frame3> refusedWhileClosing_; // route commands the unit refused during a Drain
    // What the unit has, from its answers since it was last opened.
    std::array<UnitRoute, kChannels> unitRouting_{};
    bool routingTaken_ = false;
};

// "output 2: meant input 5, the unit has input 1; output 4: meant no
// source, the unit may have input 3": each output (numbered from 1, as on
// the panel) with what it was meant to end with and what the unit has, as
// far as its answers tell ("may have" when a command for it went out
// unanswered; "the unit's source is not known" when it never said).
QString DescribeUndelivered(const std::vector<UndeliveredRoute>& routes);

} // namespace corvane
