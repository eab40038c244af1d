#include "sim/pty_unit.h"

#include "sim/simulated_unit.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace corvane {

namespace {

void CloseIfOpen(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Nothing the program's children could keep open: the line must hang up when
// this side closes it.
void NotInherited(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

} // namespace

PtyUnit::PtyUnit(SimulatedUnit& unit, std::string path)
    : unit_(unit)
    , path_(std::move(path))
{
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        wake_[0] = wake_[1] = -1;
    toUnit_ = std::thread(&PtyUnit::ToUnit, this);
    fromUnit_ = std::thread(&PtyUnit::FromUnit, this);
}

PtyUnit::~PtyUnit()
{
    stop_ = true;
    WakeToUnit();
    SetUnitEvent();
    toUnit_.join();
    fromUnit_.join();
    Detach();
    CloseIfOpen(wake_[0]);
    CloseIfOpen(wake_[1]);
}

bool PtyUnit::Attach()
{
    std::lock_guard lock(mutex_);
    return AttachLocked();
}

void PtyUnit::Detach()
{
    std::lock_guard lock(mutex_);
    HangUpLocked(false);
}

bool PtyUnit::Attached() const
{
    std::lock_guard lock(mutex_);
    return connected_;
}

std::string PtyUnit::SlavePath() const
{
    std::lock_guard lock(mutex_);
    return slavePath_;
}

int PtyUnit::HangUps() const
{
    std::lock_guard lock(mutex_);
    return hangUps_;
}

void PtyUnit::SetUnitEvent()
{
    {
        std::lock_guard lock(eventMutex_);
        eventSet_ = true;
    }
    eventCv_.notify_all();
}

void PtyUnit::WakeToUnit()
{
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(wake_[1], &byte, 1);
}

bool PtyUnit::AttachLocked()
{
    if (connected_)
        return true;
    if (unit_.Connect(unit_.Identity()) != SimulatedUnit::ConnectResult::Connected)
        return false;
    // Raw from the start: bytes the unit sends before the program has set up
    // the port must not be echoed back or edited.
    termios raw{};
    ::cfmakeraw(&raw);
    int master = -1;
    int slave = -1;
    char name[128] = {};
    if (::openpty(&master, &slave, name, &raw, nullptr) != 0) {
        unit_.Disconnect();
        return false;
    }
    NotInherited(master);
    NotInherited(slave);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    // Re-pointed in one step: the program never finds the path missing.
    const std::string fresh = path_ + ".new";
    ::unlink(fresh.c_str());
    if (::symlink(name, fresh.c_str()) != 0 || ::rename(fresh.c_str(), path_.c_str()) != 0) {
        ::close(master);
        ::close(slave);
        unit_.Disconnect();
        return false;
    }
    connected_ = true;
    master_ = master;
    slave_ = slave;
    slavePath_ = name;
    ++generation_;
    unit_.SetListener([this] { SetUnitEvent(); });
    SetUnitEvent(); // what the unit sent before
    WakeToUnit();
    return true;
}

// The old line hangs up only after the new one (if any) is in place.
void PtyUnit::HangUpLocked(bool reattach)
{
    int master = master_;
    int slave = slave_;
    const bool connected = connected_;
    master_ = slave_ = -1;
    connected_ = false;
    slavePath_.clear();
    ++generation_;
    if (connected) {
        unit_.SetListener(nullptr);
        unit_.Disconnect();
    }
    if (!(reattach && AttachLocked()))
        ::unlink(path_.c_str());
    if (master >= 0)
        ++hangUps_;
    // The reader may be polling the old master: wake it so that it lets go
    // (a polled file is only released, and the line hung up, once it has).
    WakeToUnit();
    CloseIfOpen(master);
    CloseIfOpen(slave);
}

void PtyUnit::WriteToLineLocked(const std::uint8_t* bytes, std::size_t count)
{
    // The program may be slow to read; wait a little for room, as a unit's
    // UART would not, but never for long.
    for (int attempts = 0; count > 0 && master_ >= 0 && attempts < 50;) {
        const ssize_t n = ::write(master_, bytes, count);
        if (n > 0) {
            bytes += n;
            count -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
        pollfd room{master_, POLLOUT, 0};
        ::poll(&room, 1, 20);
        ++attempts;
    }
}

void PtyUnit::ToUnit()
{
    std::unique_lock lock(mutex_);
    while (!stop_) {
        const int master = master_;
        const unsigned generation = generation_;
        lock.unlock();
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {master, POLLIN, 0}};
        ::poll(fds, master >= 0 ? 2 : 1, wake_[0] >= 0 ? -1 : 100); // without a wake pipe, look again
        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (::read(wake_[0], drain, sizeof drain) > 0) { }
        }
        lock.lock();
        if (stop_ || generation != generation_ || master < 0 || !(fds[1].revents & POLLIN))
            continue;
        std::uint8_t bytes[256];
        const ssize_t n = ::read(master_, bytes, sizeof bytes);
        if (n > 0)
            unit_.Send(bytes, static_cast<std::size_t>(n));
    }
}

void PtyUnit::FromUnit()
{
    while (!stop_) {
        {
            std::unique_lock wait(eventMutex_);
            eventCv_.wait_for(wait, std::chrono::seconds(60), [this] { return eventSet_; });
            eventSet_ = false;
        }
        std::lock_guard lock(mutex_);
        while (!stop_ && connected_) {
            std::uint8_t bytes[256];
            const int got = unit_.Take(bytes, sizeof bytes);
            if (got < 0) {
                HangUpLocked(true);
                break;
            }
            if (got == 0)
                break;
            WriteToLineLocked(bytes, static_cast<std::size_t>(got));
        }
    }
}

} // namespace corvane
