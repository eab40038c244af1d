#pragma once

// A simulated patch bay: it speaks the unit's protocol byte by byte, keeps
// its own routing, and can be told to misbehave. Used by the tests, the
// benchmarks and corvane-demo, reached through a SimulatedTransport, a
// pseudo-terminal (PtyUnit) or an emulated FTDI chip.
//
// Its replies are delivered on timers of the thread that made it (the GUI
// thread); it has no thread of its own. The unit's side of the line (Connect,
// Send, Take, ...) may be used from any thread.

#include "link/device.h"
#include "link/frames.h"

#include <QTimer>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace corvane {

class SimulatedUnit {
public:
    using Clock = std::chrono::steady_clock;

    // One three-byte frame the unit received from the program, checksum good or not.
    struct ReceivedFrame {
        Frame3 bytes{};
        Clock::time_point at{};
    };

    SimulatedUnit();
    ~SimulatedUnit();
    SimulatedUnit(const SimulatedUnit&) = delete;
    SimulatedUnit& operator=(const SimulatedUnit&) = delete;

    // What the unit lists itself as; by default an FT232R (0403:6001) with
    // serial number SIM00001 at bus path "sim-1", driver "sim".
    static DeviceInfo DefaultIdentity();
    void SetIdentity(const DeviceInfo& identity);
    DeviceInfo Identity() const;

    // --- The unit's side of the line ---------------------------------------
    // Lists the unit while it is plugged in.
    std::vector<DeviceInfo> List();
    // The program opens the line to this unit (by serial number and bus
    // path): NotFound for another unit, an unplugged one or a failing open
    // (FailOpens); Busy while a line is open already.
    enum class ConnectResult { Connected, NotFound, Busy };
    ConnectResult Connect(const DeviceInfo& device);
    // Closes the line: replies still on their way go nowhere, and a failure
    // (FailNextRead, Unplug) ends. False when no line was open.
    bool Disconnect();
    // Bytes from the program; false when no line is open or the unit is
    // unplugged.
    bool Send(const std::uint8_t* bytes, std::size_t count);
    // Takes up to `max` bytes the unit has sent; -1 when no line is open or
    // it failed (after FailNextRead or Unplug, until Disconnect).
    int Take(std::uint8_t* buffer, std::size_t max);
    // Bytes waiting to be taken.
    std::size_t Waiting() const;
    // Empties the adapter's receive buffer: replies the unit has not sent
    // yet still come. Written bytes reach the unit at once, so there is no
    // transmit buffer to empty.
    void ClearWaiting();
    // Called whenever bytes become waiting or the line fails, on the thread
    // that made that happen (the unit's own, or that of Inject and the like),
    // never with the unit's lock held; null stops it. Once this returns, the
    // previous listener is never called again. It must not set a listener.
    void SetListener(std::function<void()> listener);
    // Called (from Plug's thread) when the unit is plugged in with hot-plug
    // news on; null stops it.
    void SetHotplugHandler(std::function<void()> handler);

    // --- The unit's state ---------------------------------------------------
    void SetRouting(const RouteTable& routes);
    RouteTable Routing() const;
    bool IsOpen() const;
    int OpenCount() const; // successful opens so far
    int OpenAttempts() const; // calls of Open that named this unit, successful or not
    int ListCount() const; // calls of ListDevices

    // --- Behaviour ----------------------------------------------------------
    // Delay between a command fully received and its reply becoming readable.
    void SetReplyDelay(Clock::duration delay);
    // A deaf unit records what it receives but neither acts on it nor answers.
    void SetSilent(bool silent);
    // The next n replies are computed (commands applied) but never delivered.
    void DropReplies(int n);
    // The next n replies are delivered with a wrong checksum (commands applied).
    void CorruptReplies(int n);
    // The next n route commands / status requests are answered 'N' and not applied.
    void NakCommands(int n);
    // The next reply is delivered in two parts: its first `at` bytes, then the
    // rest `gap` later.
    void SplitNextReply(std::size_t at, std::chrono::milliseconds gap);
    // The next n replies are held back and then delivered together, in one chunk.
    void JoinReplies(int n);

    // Puts bytes straight into the receive queue (garbage, stray bytes, hand-made
    // replies) and tells the listener; returns when they became readable.
    Clock::time_point Inject(const std::vector<std::uint8_t>& bytes);
    // Sends an unsolicited status frame with the current routing; returns when it became readable.
    Clock::time_point SendStatusNow();
    // Takes a status frame of the routing as it is now and sends it `delay`
    // later. Replies to commands received meanwhile wait behind it, while the
    // commands themselves are applied at once: it arrives out of date, before
    // the answer to the command that made it so.
    void SendStatusAfter(std::chrono::milliseconds delay);
    // The line fails, as after an unplug (Take gives -1), and the listener
    // is told so the program notices. The failure ends with Disconnect.
    void FailNextRead();
    // The next n opens fail as NotFound (n < 0: all of them).
    void FailOpens(int n);
    // Unplugged: no longer listed, cannot be opened, and an open line fails
    // (Take gives -1, the listener is told) until disconnected.
    void Unplug();
    // Plugged in again; tells the hot-plug handler when hot-plug news is on.
    void Plug();
    bool Plugged() const;
    // Whether Plug() is announced to the hot-plug handler (off by default: a
    // platform without hot-plug news, where the program has to look).
    void SetHotplugNews(bool on);

    // --- What the unit saw --------------------------------------------------
    std::vector<ReceivedFrame> Received() const;
    void ClearReceived();
    // Number of received frames whose first byte is `kind`.
    int ReceivedCount(std::uint8_t kind) const;

private:
    struct Delivery {
        Clock::time_point due;
        std::vector<std::uint8_t> bytes;
    };

    // A complete frame with a good checksum: act on it and answer.
    void OnFrameLocked(const Frame3& frame, Clock::time_point now);
    void QueueReplyLocked(std::vector<std::uint8_t> reply, Clock::time_point now);
    // Makes bytes waiting; true when there was an open line to take them.
    bool DeliverLocked(const std::vector<std::uint8_t>& bytes);
    // Has the timer looked at the deliveries again, from its own thread.
    void ScheduleLocked();
    void Rearm();
    void OnTimer();
    void TellListener();

    mutable std::mutex mutex_;

    RouteTable routes_{};
    DeviceInfo identity_;
    bool plugged_ = true;
    bool hotplugNews_ = false;
    std::function<void()> hotplug_;
    std::mutex hotplugMutex_; // held while hotplug_ is called or replaced
    std::function<void()> listener_;
    std::mutex listenerMutex_; // held while listener_ is called or replaced
    bool open_ = false;
    int openCount_ = 0;
    int openAttempts_ = 0;
    int listCount_ = 0;
    int failOpens_ = 0;
    bool readFailure_ = false;

    Clock::duration replyDelay_{0};
    bool silent_ = false;
    int dropReplies_ = 0;
    int corruptReplies_ = 0;
    int nakCommands_ = 0;
    bool splitNext_ = false;
    std::size_t splitAt_ = 0;
    std::chrono::milliseconds splitGap_{0};
    int joinReplies_ = 0;
    std::vector<std::uint8_t> joined_;

    std::vector<std::uint8_t> incoming_; // bytes of a frame not yet complete
    std::deque<std::uint8_t> rxQueue_; // what the program can read
    std::vector<Delivery> deliveries_; // replies on their way, in delivery order
    std::vector<ReceivedFrame> received_;
    bool rearmPosted_ = false;
    // Last, so it goes first: calls queued to it are dropped with it.
    QTimer timer_;
};

} // namespace corvane
