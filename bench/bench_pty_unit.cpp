// bench_pty_unit: the simulated unit at the far end of a pseudo-terminal, in a
// process of its own, for bench_panel to start corvane on (--port PATH) the
// way it would meet a real unit behind a USB serial adapter.
//
//   bench_pty_unit PATH
//
// Makes PATH a symlink to the pty's slave, prints "ready" on standard output
// once it is there, and answers the program until SIGTERM or SIGINT.

#include "sim/pty_unit.h"
#include "sim/simulated_unit.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

using namespace corvane;

namespace {

int StopPipe[2] = {-1, -1};

void OnStopSignal(int)
{
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(StopPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_pty_unit PATH\n");
        return 2;
    }
    if (::pipe2(StopPipe, O_CLOEXEC) != 0) {
        std::perror("bench_pty_unit: pipe");
        return 1;
    }
    // Ended through the event loop, so that the pty and the symlink are
    // taken down by their owner.
    QSocketNotifier stop(StopPipe[0], QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction action { };
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    SimulatedUnit unit;
    unit.SetReplyDelay(std::chrono::milliseconds(3));
    unit.SetRouting({0, 0, 2, NoInput, 4, 4, NoInput, 6});
    PtyUnit line(unit, argv[1]);
    if (!line.Attach()) {
        std::fprintf(stderr, "bench_pty_unit: no pseudo-terminal\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
