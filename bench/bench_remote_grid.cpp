// bench_remote_grid: what the window and the routing grid cost clients of the
// router-protocol server. 16 clients on loopback sockets (in a thread of
// their own, as other programs would be) route at once, each waiting
// kGapMs after its ACK before its next route; the program runs over the
// simulated unit (answering after 3 ms, as corvane-demo's does) on the
// offscreen platform. The same run measures it both ways in kRounds
// alternating rounds, so that a machine busier at one time than another
// weighs on both alike: headless (no window), then with the main window
// shown and the routing grid open beside it, and again.
//
//   route_ack_headless_median_ms, route_ack_headless_p99_ms
//   route_ack_grid_median_ms, route_ack_grid_p99_ms
//       From a client writing a route block ("VIDEO OUTPUT ROUTING:\n4 2\n\n")
//       to its ACK read, over the rounds' 16 x kRoutesPerClient routes each.
//   route_ack_grid_to_headless_p99_ratio
//       The two p99s' ratio (the target: at most 2).

#include "panel/main_form.h"
#include "remote_fixture.h"
#include "smoke.h"
#include "stats.h"
#include "timing.h"

#include <QApplication>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace corvane;
using bench::Clock;
using bench::Ms;
using bench::Pump;

namespace {

constexpr int kClients = 16;
const int kRounds = bench::Rounds(4, 1); // of each
const int kRoutesPerClient = bench::Rounds(60, 10); // in each round
constexpr int kWarmUp = 5; // each client's first routes are not counted
constexpr int kGapMs = 20; // a client's pause between its ACK and its next route

// One client: a socket, what it has read but not yet taken apart, and where
// it is in its routes.
struct Client {
    int fd = -1;
    std::string seen;
    int sent = 0; // routes written
    bool waiting = false; // for the ACK of the last one
    bool prelude = false; // the server's first blocks read
    Clock::time_point sentAt;
    Clock::time_point nextAt;
};

struct PhaseResult {
    bool ok = false;
    int naks = 0;
    std::vector<double> samples; // ms, sorted
};

// The 16 clients' side of one phase; returns when every client has had its
// routes answered (or something went wrong).
PhaseResult RunClients(quint16 port, int phase)
{
    PhaseResult result;
    std::vector<Client> clients(kClients);
    for (Client& c : clients) {
        c.fd = bench::ConnectLoopback(port);
        if (c.fd < 0)
            return result;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    int finished = 0;
    // Spread the clients' first routes over one gap.
    for (int i = 0; i < kClients; ++i)
        clients[i].nextAt = Clock::now() + std::chrono::milliseconds(kGapMs * i / kClients);
    while (finished < kClients) {
        if (Clock::now() > deadline)
            return result;
        const auto now = Clock::now();
        for (int i = 0; i < kClients; ++i) {
            Client& c = clients[i];
            if (!c.prelude || c.waiting || c.sent >= kRoutesPerClient || now < c.nextAt)
                continue;
            // Two clients on each output, each route a change.
            const int output = i % 8;
            const int input = (c.sent + i / 8 * 3 + phase) % 8;
            const std::string block
                = "VIDEO OUTPUT ROUTING:\n" + std::to_string(output) + ' ' + std::to_string(input) + "\n\n";
            c.sentAt = Clock::now();
            if (::write(c.fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
                return result;
            c.waiting = true;
            ++c.sent;
        }
        std::vector<pollfd> fds;
        for (const Client& c : clients)
            fds.push_back({c.fd, POLLIN, 0});
        ::poll(fds.data(), fds.size(), 1);
        for (int i = 0; i < kClients; ++i) {
            Client& c = clients[i];
            if (!(fds[i].revents & POLLIN))
                continue;
            char buffer[8192];
            const ssize_t got = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got <= 0)
                return result;
            const auto readAt = Clock::now();
            c.seen.append(buffer, static_cast<std::size_t>(got));
            std::size_t end;
            while ((end = c.seen.find("\n\n")) != std::string::npos) {
                const std::string block = c.seen.substr(0, end);
                c.seen.erase(0, end + 2);
                if (block == "END PRELUDE:")
                    c.prelude = true;
                if ((block == "ACK" || block == "NAK") && c.waiting) {
                    c.waiting = false;
                    c.nextAt = readAt + std::chrono::milliseconds(kGapMs);
                    if (block == "NAK")
                        ++result.naks;
                    else if (c.sent > kWarmUp)
                        result.samples.push_back(Ms(readAt - c.sentAt));
                    if (c.sent >= kRoutesPerClient)
                        ++finished;
                }
            }
        }
    }
    for (const Client& c : clients)
        ::close(c.fd);
    std::sort(result.samples.begin(), result.samples.end());
    result.ok = !result.samples.empty();
    return result;
}

// Runs the clients in their own thread while this one turns the event loop.
PhaseResult RunPhase(quint16 port, int phase)
{
    PhaseResult result;
    std::atomic<bool> over{false};
    std::thread clients([&] {
        result = RunClients(port, phase);
        over = true;
    });
    while (!over)
        Pump(5);
    clients.join();
    Pump(300); // the server sees them go
    return result;
}

void Report(const char* name, const PhaseResult& r)
{
    std::printf("route_ack_%s_median_ms %.3f\n", name, bench::Median(r.samples));
    std::printf("route_ack_%s_p99_ms %.3f\n", name, bench::Percentile(r.samples, 99.0));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    bench::RemoteFixture program({0, 0, 2, NoInput, 4, 4, NoInput, 6}, std::chrono::milliseconds(3));
    if (!program.Start("bench_remote_grid"))
        return 1;
    const quint16 port = program.Port();
    Pump(300);

    PhaseResult headless;
    PhaseResult grid;
    bool answered = true;
    const auto add = [&answered](PhaseResult& to, const PhaseResult& round) {
        answered = answered && round.ok;
        to.naks += round.naks;
        to.samples.insert(to.samples.end(), round.samples.begin(), round.samples.end());
    };
    for (int round = 0; round < kRounds; ++round) {
        add(headless, RunPhase(port, 2 * round));
        auto form = std::make_unique<TMainForm>(program.controller);
        form->show();
        form->OpenRoutingGrid();
        Pump(500); // first paints
        add(grid, RunPhase(port, 2 * round + 1));
    }
    std::sort(headless.samples.begin(), headless.samples.end());
    std::sort(grid.samples.begin(), grid.samples.end());
    program.link.Shutdown();

    if (!answered)
        return std::fprintf(stderr, "bench_remote_grid: a client did not get its answers\n"), 1;
    std::printf("# bench_remote_grid: %d clients routing, %d rounds of each kind, %d routes each a round (%d "
                "counted), %d ms after each ACK; loopback, simulated unit answering after 3 ms, offscreen\n",
        kClients, kRounds, kRoutesPerClient, kRoutesPerClient - kWarmUp, kGapMs);
    std::printf("# bench_remote_grid: p99 headless %.3f ms, grid open %.3f ms; NAKs %d and %d\n",
        bench::Percentile(headless.samples, 99.0), bench::Percentile(grid.samples, 99.0), headless.naks, grid.naks);
    Report("headless", headless);
    Report("grid", grid);
    std::printf("route_ack_grid_to_headless_p99_ratio %.2f\n",
        bench::Percentile(grid.samples, 99.0) / bench::Percentile(headless.samples, 99.0));
    return 0;
}
