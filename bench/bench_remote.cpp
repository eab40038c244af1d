// bench_remote: the router-protocol server inside the program, headless, over
// the simulated unit, with clients on loopback sockets in a thread of their
// own (as other programs would be).
//
//   remote_route_to_wire_median_ms, remote_route_to_wire_p99_ms
//       From a client writing a route block ("VIDEO OUTPUT ROUTING:\n4 2\n\n",
//       or "4 -1") to the route frame reaching the device's Write(), over 500
//       requests. The client waits for the frame to reach the unit and for its
//       answer to be taken in (the receiver looks every 10 ms) before the
//       next, so each frame goes out at once, as at a person's pace.
//   fanout_median_ms, fanout_p99_ms
//       16 clients connected: from a change of the routing (what the program
//       does after a click, a client's route or a status frame) to the update
//       read by the last of the 16, over 300 changes.
//   swp08_connected_median_ms, swp08_connected_p99_ms
//       16 SW-P-08 clients connected: from one of them writing a crosspoint
//       connect to the crosspoint connected read by the last of the 16, over
//       300 connects, 5 ms apart at least (as a control system paces them).
//   tsl_route_to_datagram_median_ms, tsl_route_to_datagram_p99_ms
//       16 text clients connected, routing in turn: from one of them writing
//       a route to the TSL UMD v5.0 datagram with the new source's name
//       reaching a receiver on loopback, over 300 routes, 5 ms apart at
//       least. (The sender sends from the start; its receiver is emptied
//       before this part.)

#include "remote/swp08_codec.h"
#include "remote/swp08_server.h"
#include "remote/tsl_sender.h"
#include "remote_fixture.h"
#include "smoke.h"
#include "stats.h"
#include "timing.h"

#include <QCoreApplication>
#include <QTimer>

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

namespace {

const int kRoutes = bench::Rounds(500, 20);
const int kChanges = bench::Rounds(300, 10);
constexpr int kFanoutClients = 16;
const int kConnects = bench::Rounds(300, 10);
const int kTslRoutes = bench::Rounds(300, 10);

// The SW-P-08 message with `data`, as it goes on the wire.
std::string Swp08Message(std::initializer_list<std::uint8_t> data)
{
    const remote::swp08::Bytes wire = remote::swp08::Frame(std::vector<std::uint8_t>(data));
    return std::string(wire.begin(), wire.end());
}

// When each route command reached the unit, in order.
std::vector<Clock::time_point> RouteWrites(const SimulatedUnit& unit)
{
    std::vector<Clock::time_point> times;
    for (const auto& frame : unit.Received()) {
        if (frame.bytes[0] == kRouteCommand)
            times.push_back(frame.at);
    }
    return times;
}

// A blocking loopback client that reads until a block ending the way `until` says.
class Client {
public:
    explicit Client(quint16 port)
        : fd_(bench::ConnectLoopback(port))
    {
    }
    ~Client()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool Ok() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    void Send(const std::string& text) { (void)!::write(fd_, text.data(), text.size()); }
    // Reads what is there; true when the text seen so far contains `wanted`,
    // which is then dropped with everything before it.
    bool Take(const std::string& wanted)
    {
        char buffer[4096];
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0)
            seen_.append(buffer, static_cast<std::size_t>(got));
        const auto at = seen_.find(wanted);
        if (at == std::string::npos)
            return false;
        seen_.erase(0, at + wanted.size());
        return true;
    }
    // Blocks until `wanted` has come (or 5 s).
    bool WaitFor(const std::string& wanted)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (!Take(wanted)) {
            if (Clock::now() > deadline)
                return false;
            pollfd p{fd_, POLLIN, 0};
            ::poll(&p, 1, 50);
        }
        return true;
    }

private:
    int fd_ = -1;
    std::string seen_;
};

// Waits until every one of `clients` has read `update`; false when one has
// not by `deadline`.
bool AllRead(std::vector<std::unique_ptr<Client>>& clients, const std::string& update, Clock::time_point deadline)
{
    std::vector<bool> got(clients.size(), false);
    std::size_t left = clients.size();
    while (left > 0) {
        std::vector<pollfd> fds;
        for (auto& c : clients)
            fds.push_back({c->Fd(), POLLIN, 0});
        ::poll(fds.data(), fds.size(), 50);
        for (std::size_t c = 0; c < clients.size(); ++c) {
            if (!got[c] && clients[c]->Take(update)) {
                got[c] = true;
                --left;
            }
        }
        if (Clock::now() > deadline)
            return false;
    }
    return true;
}

// A UDP socket on 127.0.0.1, on a free port; -1 when it cannot be had.
int UdpReceiver(quint16* port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

// Waits for a v5.0 datagram naming display `index` `text`; false after 5 s.
bool WaitForDisplay(int fd, int index, const std::string& text)
{
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 50);
        unsigned char datagram[2048];
        const ssize_t got = ::recv(fd, datagram, sizeof datagram, MSG_DONTWAIT);
        // One display: count, version, flags, screen, index, control, length, text.
        if (got >= 12 && datagram[6] + (datagram[7] << 8) == index
            && std::string(reinterpret_cast<const char*>(datagram) + 12, static_cast<std::size_t>(got) - 12) == text)
            return true;
    }
    return false;
}

void Report(const char* name, std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    std::printf("%s_median_ms %.3f\n", name, bench::Median(samples));
    std::printf("%s_p99_ms %.3f\n", name, bench::Percentile(samples, 99.0));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bench::RemoteFixture program({0, 1, 2, 3, NoInput, NoInput, NoInput, NoInput});
    if (!program.Start("bench_remote"))
        return 1;
    SimulatedUnit& unit = program.unit;
    routing::RoutingModel& model = program.model;
    const quint16 port = program.Port();
    remote::Swp08Server swp08(program.controller);
    if (!bench::ListenOnLoopback(swp08, "bench_remote"))
        return 1;
    const quint16 swp08Port = swp08.Address().port;
    std::vector<double> connected;
    remote::TslSettings tslSettings;
    tslSettings.refresh = {};
    quint16 tslPort = 0;
    const int tslFd = UdpReceiver(&tslPort);
    if (tslFd < 0)
        return std::fprintf(stderr, "bench_remote: no UDP socket for the TSL receiver\n"), 1;
    tslSettings.targets.push_back({remote::TslFormat::V5, QStringLiteral("127.0.0.1"), tslPort});
    remote::TslSender tsl(model, tslSettings);
    tsl.Start();
    std::vector<double> toDatagram;

    // The clients' side runs in its own thread; the program's event loop runs here.
    std::vector<Clock::time_point> sent(kRoutes);
    std::vector<Clock::time_point> changed(kChanges);
    std::vector<Clock::time_point> allRead(kChanges);
    std::atomic<int> changesRead{0};
    std::atomic<int> changesMade{0};
    std::atomic<bool> failed{false};
    std::atomic<bool> done{false};
    std::atomic<bool> sixteenReady{false};
    std::thread clients([&] {
        {
            Client router(port);
            if (!router.Ok() || !router.WaitFor("END PRELUDE:\n\n"))
                return void(failed = true);
            for (int i = 0; i < kRoutes; ++i) {
                const std::string line = i % 2 == 0 ? "4 2" : "4 -1";
                sent[i] = Clock::now();
                router.Send("VIDEO OUTPUT ROUTING:\n" + line + "\n\n");
                if (!router.WaitFor("VIDEO OUTPUT ROUTING:\n" + line + "\n\n"))
                    return void(failed = true);
                while (unit.ReceivedCount(kRouteCommand) < i + 1)
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                std::this_thread::sleep_for(std::chrono::milliseconds(25)); // the answer is taken in
            }
        } // gone before the sixteen come
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the server sees it go
        std::vector<std::unique_ptr<Client>> many;
        for (int c = 0; c < kFanoutClients; ++c) {
            many.push_back(std::make_unique<Client>(port));
            if (!many.back()->Ok() || !many.back()->WaitFor("END PRELUDE:\n\n"))
                return void(failed = true);
        }
        sixteenReady = true;
        for (int i = 0; i < kChanges; ++i) {
            while (changesMade.load() <= i) {
                if (failed)
                    return;
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
            const std::string update = "VIDEO OUTPUT ROUTING:\n5 " + std::to_string(i % 8) + "\n\n";
            if (!AllRead(many, update, Clock::now() + std::chrono::seconds(5)))
                return void(failed = true);
            allRead[i] = Clock::now();
            changesRead = i + 1;
        }
        many.clear();
        // SW-P-08: one of sixteen connects output 6 to input 7 or 8 in turn
        // (never what it has: the text phase leaves input 4 there), and all
        // sixteen read the crosspoint connected.
        for (int c = 0; c < kFanoutClients; ++c) {
            many.push_back(std::make_unique<Client>(swp08Port));
            if (!many.back()->Ok())
                return void(failed = true);
        }
        for (int i = 0; i < kConnects; ++i) {
            const auto source = static_cast<std::uint8_t>(i % 2 == 0 ? 6 : 7);
            const std::string update = Swp08Message({0x04, 0x00, 0x00, 0x05, source});
            const auto start = Clock::now();
            many[0]->Send(Swp08Message({0x02, 0x00, 0x00, 0x05, source}));
            if (!AllRead(many, update, start + std::chrono::seconds(5)))
                return void(failed = true);
            connected.push_back(Ms(Clock::now() - start));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        many.clear();
        // TSL: sixteen text clients route output 2 in turn, from input 7 or
        // 8 (never what it has: the phases before leave input 3 there).
        for (int c = 0; c < kFanoutClients; ++c) {
            many.push_back(std::make_unique<Client>(port));
            if (!many.back()->Ok() || !many.back()->WaitFor("END PRELUDE:\n\n"))
                return void(failed = true);
        }
        unsigned char stale[2048];
        while (::recv(tslFd, stale, sizeof stale, MSG_DONTWAIT) > 0) { }
        for (int i = 0; i < kTslRoutes; ++i) {
            const int input = i % 2 == 0 ? 6 : 7;
            const auto start = Clock::now();
            many[static_cast<std::size_t>(i % kFanoutClients)]->Send(
                "VIDEO OUTPUT ROUTING:\n2 " + std::to_string(input) + "\n\n");
            if (!WaitForDisplay(tslFd, 2, "Input " + std::to_string(input + 1)))
                return void(failed = true);
            toDatagram.push_back(Ms(Clock::now() - start));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        done = true;
    });

    // The changes for the fan-out, one at a time, once the routes are through.
    QTimer driver;
    int next = 0;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (failed || done) {
            QCoreApplication::quit();
            return;
        }
        if (!sixteenReady || changesRead.load() < next || next >= kChanges)
            return;
        routing::RoutingModel::Routing routing = model.CurrentRouting();
        routing[5] = next % 8;
        if (routing == model.CurrentRouting()) // the same as before: no update would go out
            routing[5] = (next + 1) % 8;
        changed[next] = Clock::now();
        model.SetRouting(routing);
        changesMade = ++next;
    });
    driver.start(2);
    QTimer::singleShot(120000, [&] {
        failed = true;
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    clients.join();
    program.link.Shutdown();
    if (failed)
        return std::fprintf(stderr, "bench_remote: a client did not get what it should\n"), 1;

    const std::vector<Clock::time_point> routeWrites = RouteWrites(unit);
    // The text client's routes come first; the SW-P-08 connects' frames follow.
    if (routeWrites.size() < static_cast<std::size_t>(kRoutes))
        return std::fprintf(stderr, "bench_remote: %zu route frames for %d requests\n", routeWrites.size(), kRoutes), 1;
    std::vector<double> toWire;
    for (int i = 0; i < kRoutes; ++i)
        toWire.push_back(Ms(routeWrites[i] - sent[i]));
    std::vector<double> fanout;
    for (int i = 0; i < kChanges; ++i)
        fanout.push_back(Ms(allRead[i] - changed[i]));
    std::printf(
        "# bench_remote: %d routes by one client; %d changes to %d clients; loopback, headless, simulated unit\n",
        kRoutes, kChanges, kFanoutClients);
    Report("remote_route_to_wire", toWire);
    Report("fanout", fanout);
    std::printf("# bench_remote: %d SW-P-08 connects, connected read by %d clients\n", kConnects, kFanoutClients);
    Report("swp08_connected", connected);
    std::printf("# bench_remote: %d routes by 16 text clients in turn, to a TSL v5.0 receiver on UDP\n", kTslRoutes);
    Report("tsl_route_to_datagram", toDatagram);
    ::close(tslFd);
    return 0;
}
