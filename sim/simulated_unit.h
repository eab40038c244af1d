#pragma once

// A simulated patch bay behind the device interface: it speaks the unit's
// protocol byte by byte, keeps its own routing, and can be told to misbehave.
// Used by the tests, the benchmarks and corvane-demo.

#include "link/device.h"
#include "link/frames.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane {

class SimulatedUnit : public DeviceDriver {
public:
    using Clock = std::chrono::steady_clock;

    // One three-byte frame the unit received from the program, checksum good or not.
    struct ReceivedFrame {
        Frame3 bytes{};
        Clock::time_point at{};
    };

    SimulatedUnit();
    ~SimulatedUnit() override;
    SimulatedUnit(const SimulatedUnit&) = delete;
    SimulatedUnit& operator=(const SimulatedUnit&) = delete;

    // What the unit lists itself as; by default an FT232R (0403:6001) with
    // serial number SIM00001 at bus path "sim-1", driver "sim".
    static DeviceInfo DefaultIdentity();
    void SetIdentity(const DeviceInfo& identity);
    DeviceInfo Identity() const;

    // --- DeviceDriver -------------------------------------------------------
    // Lists the unit while it is plugged in. Open takes only this unit, by
    // serial number and bus path.
    std::vector<DeviceInfo> ListDevices() override;
    DeviceStatus Open(const DeviceInfo& device, FtHandle* handle) override;
    DeviceStatus Close(FtHandle handle) override;
    DeviceStatus Read(FtHandle handle, std::uint8_t* buffer, std::uint32_t toRead, std::uint32_t* bytesRead) override;
    DeviceStatus Write(
        FtHandle handle, const std::uint8_t* buffer, std::uint32_t toWrite, std::uint32_t* bytesWritten) override;
    DeviceStatus Purge(FtHandle handle, std::uint32_t mask) override;
    DeviceStatus GetQueueStatus(FtHandle handle, std::uint32_t* rxBytes) override;
    DeviceStatus GetStatus(
        FtHandle handle, std::uint32_t* rxBytes, std::uint32_t* txBytes, std::uint32_t* eventStatus) override;
    DeviceStatus SetEventNotification(FtHandle handle, std::uint32_t mask, Event* event) override;
    DeviceStatus SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds) override;
    void SetHotplugHandler(std::function<void()> handler) override;

    // --- The unit's state ---------------------------------------------------
    void SetRouting(const RouteTable& routes);
    RouteTable Routing() const;
    bool IsOpen() const;
    int OpenCount() const; // successful opens so far
    int OpenAttempts() const; // calls of Open that named this unit, successful or not
    int ListCount() const; // calls of ListDevices

    // --- Behaviour ----------------------------------------------------------
    // Delay between a command fully received and its reply becoming readable.
    void SetReplyDelay(std::chrono::milliseconds delay);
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
    // replies) and signals; returns when they became readable.
    Clock::time_point Inject(const std::vector<std::uint8_t>& bytes);
    // Sends an unsolicited status frame with the current routing; returns when it became readable.
    Clock::time_point SendStatusNow();
    // Takes a status frame of the routing as it is now and sends it `delay`
    // later. Replies to commands received meanwhile wait behind it, while the
    // commands themselves are applied at once: it arrives out of date, before
    // the answer to the command that made it so.
    void SendStatusAfter(std::chrono::milliseconds delay);
    // The next Read (and GetQueueStatus) fails with dsIoError, as after an
    // unplug; the event is signalled so the program notices. The failure ends
    // with the next Close.
    void FailNextRead();
    // The next n opens fail with dsDeviceNotFound (n < 0: all of them).
    void FailOpens(int n);
    // Unplugged: no longer listed, cannot be opened, and an open unit fails
    // (reads and queue queries give dsIoError, the event is set) until closed.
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

    // dsOk when `handle` is the one Open handed out and the device is open.
    DeviceStatus CheckLocked(FtHandle handle) const;
    // A complete frame with a good checksum: act on it and answer.
    void OnFrameLocked(const Frame3& frame, Clock::time_point now);
    void QueueReplyLocked(std::vector<std::uint8_t> reply, Clock::time_point now);
    void DeliverLocked(const std::vector<std::uint8_t>& bytes);
    void Worker();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::thread worker_;
    bool stopping_ = false;

    RouteTable routes_{};
    DeviceInfo identity_;
    bool plugged_ = true;
    bool hotplugNews_ = false;
    std::function<void()> hotplug_;
    std::mutex hotplugMutex_; // held while hotplug_ is called or replaced
    bool open_ = false;
    int openCount_ = 0;
    int openAttempts_ = 0;
    int listCount_ = 0;
    int failOpens_ = 0;
    bool readFailure_ = false;
    Event* event_ = nullptr;

    std::chrono::milliseconds replyDelay_{0};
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
};

} // namespace corvane
