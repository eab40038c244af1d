#include "exit_signals.h"

#include "link/unit_session.h"

#include <QtGlobal>

#if defined(Q_OS_UNIX)

#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane {

namespace {

// The handler only writes the signal's number to this socket; the GUI
// thread reads it in its event loop (any loop, a message box's too).
int SignalSocket[2] = {-1, -1};
UnitSession* Link = nullptr;
std::function<int()> BeforeExit;
// Set by the first signal (or when the program begins to end by itself):
// the next signal ends the program at once. A signal may arrive on any
// thread: a lock-free atomic, which a handler may touch.
std::atomic<bool> Ending{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnSignal(int signal)
{
    if (Ending) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    Ending = true;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(SignalSocket[0], &number, 1);
}

void CloseLinkAndEnd(int socket)
{
    unsigned char number = 0;
    if (::read(socket, &number, 1) != 1)
        return;
    const int status = BeforeExit ? BeforeExit() : 0;
    if (Link)
        Link->Shutdown();
    // Ended as the signal would have ended it (nothing more runs), but with
    // a status that says whether anything was lost: a service manager or a
    // script tells a clean stop from one that dropped work.
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace

void EndAtOnceOnExitSignals() { Ending = true; }

void CloseLinkOnExitSignals(QObject* parent, UnitSession* link, std::function<int()> beforeExit)
{
    Link = link;
    BeforeExit = std::move(beforeExit);
    if (SignalSocket[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, SignalSocket) != 0)
        return;
    auto* notifier = new QSocketNotifier(SignalSocket[1], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated,
        [](QSocketDescriptor socket) { CloseLinkAndEnd(static_cast<int>(socket)); });
    struct sigaction action { };
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

} // namespace corvane

#else // no POSIX signals: the console's Ctrl+C ends the program as before

namespace corvane {
void CloseLinkOnExitSignals(QObject*, UnitSession*, std::function<int()>) { }
void EndAtOnceOnExitSignals() { }
} // namespace corvane

#endif
