#pragma once

// A simulated unit at the far end of a pseudo-terminal, the way a USB serial
// adapter presents a real one: the program opens Path() as a serial port.
// What it writes reaches the unit as written, and the unit's replies come
// back as the unit delivers them (split or joined as it sends them).
//
// When the unit fails (SimulatedUnit::Unplug, FailNextRead) the line hangs
// up: the pty's master side is closed, as when an adapter is pulled out. If
// the unit can be opened again at once (after FailNextRead) Path() is first
// re-pointed at a fresh pty; otherwise Path() is removed until Attach().
//
// Used by the tests and benchmarks; two threads of its own carry the bytes.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace corvane {

class SimulatedUnit;

class PtyUnit {
public:
    // `path`: the symlink to make (its folder must exist). Its name should be
    // unique on the machine: Qt keeps a lock file per port name.
    PtyUnit(SimulatedUnit& unit, std::string path);
    ~PtyUnit();
    PtyUnit(const PtyUnit&) = delete;
    PtyUnit& operator=(const PtyUnit&) = delete;

    const std::string& Path() const { return path_; }
    // Opens the unit and a fresh pty and points Path() at it; true when
    // attached (already or now), false when the unit cannot be opened.
    bool Attach();
    // Hangs up and closes the unit; Path() is removed.
    void Detach();
    bool Attached() const;
    // The pty's slave device ("/dev/pts/3") while attached.
    std::string SlavePath() const;
    int HangUps() const;

private:
    bool AttachLocked();
    void HangUpLocked(bool reattach);
    void WriteToLineLocked(const std::uint8_t* bytes, std::size_t count);
    void ToUnit();
    void FromUnit();
    void WakeToUnit();
    void SetUnitEvent();

    SimulatedUnit& unit_;
    const std::string path_;

    mutable std::mutex mutex_; // guards everything below but the threads and flags
    bool connected_ = false; // the line to the unit is open
    int master_ = -1;
    int slave_ = -1; // held open so the line stays up while the program reopens
    std::string slavePath_;
    unsigned generation_ = 0; // a new line, or none
    int hangUps_ = 0;

    // Set by the unit when it has bytes or failed.
    std::mutex eventMutex_;
    std::condition_variable eventCv_;
    bool eventSet_ = false;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::thread toUnit_;
    std::thread fromUnit_;
};

} // namespace corvane
