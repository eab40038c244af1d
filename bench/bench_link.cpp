// bench_link: the receive path over the simulated unit.
//
//   dispatch_gap<N>_median_ms, dispatch_gap<N>_p99_ms
//       From a reply's bytes becoming readable at the unit's end of the line
//       to the end of its handling (statusReceived is the last thing the
//       session does for a status frame), over 400 unsolicited status
//       frames, the next one going out N ms (0: back to back, 5, 15, 30) after
//       the previous one was handled.
//   block8_wire_ms, block8_instant_ms
//       A block of 8 routes that moves every output to another input (16
//       frames: each output is first disconnected from the input feeding it),
//       from the first frame sent to the last answer handled, median of 9
//       blocks: to a unit that answers each frame only after its wire time
//       both ways at 9600 8N1 (3.125 ms per 3 bytes each way; 16 round trips
//       are 100 ms), and to one that answers at once.
//   reconnect_scan_median_ms, reconnect_scan_max_ms
//       The unit is unplugged (the link is lost and looks for it every 2 s),
//       then plugged in again at a random moment of that period: from the
//       plug to its status frame handled, over 8 times.
//   reconnect_hotplug_median_ms, reconnect_hotplug_max_ms
//       The same, with the plug announced as hot-plug news.
//   search_us
//       The GUI thread's cost of one look for a unit that is not there: the
//       list of candidate chips read from a sysfs tree of 24 USB devices (two
//       of them FTDI chips), as on a well-equipped studio machine.
//
// Everything runs from the Qt event loop, with the simulated unit on its
// timers; the GUI thread never blocks.

#include "drivers/usb_chips.h"
#include "link/unit_session.h"
#include "sim/simulated_transport.h"
#include "sim/simulated_unit.h"
#include "smoke.h"
#include "stats.h"
#include "timing.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

using namespace corvane;
using corvane::bench::Clock;
using corvane::bench::Median;
using corvane::bench::Ms;
using corvane::bench::Percentile;
using corvane::bench::WaitFor;

namespace {

const int kReplies = bench::Rounds(400, 20); // per gap
constexpr int kGapsMs[] = {0, 5, 15, 30};
constexpr int kSettleMs = 300; // after an open, before measuring
const int kBlocks = bench::Rounds(9, 2);
// 3 bytes of 10 bits at 9600 baud, each way.
constexpr auto kFrameWireTime = std::chrono::microseconds(3125);
constexpr int kWatchdogMs = 120000; // gives up if replies stop being handled
constexpr std::uint32_t kSeed = 0xC0FFEE;

const int kReconnectTrials = bench::Rounds(8, 1);

void Sleep(int ms)
{
    WaitFor([] { return false; }, ms);
}

// A sysfs tree of 24 USB devices under `root`, two of them FTDI chips.
void MakeSysfs(const QString& root)
{
    for (int i = 0; i < 24; ++i) {
        const QString name = QStringLiteral("%1-%2.%3").arg(1 + i / 12).arg(1 + (i / 4) % 3).arg(1 + i % 4);
        const QString folder = root + QStringLiteral("/bus/usb/devices/") + name;
        QDir().mkpath(folder);
        QDir().mkpath(folder + QStringLiteral(":1.0"));
        const bool ftdi = i == 5 || i == 17;
        for (const auto& [file, text] : {std::pair{"idVendor", ftdi ? "0403" : "046d"}, std::pair{"idProduct", "6001"},
                 std::pair{"product", "A USB device"}, std::pair{"serial", "0123456789"}}) {
            QFile f(folder + QLatin1Char('/') + QLatin1String(file));
            if (f.open(QIODevice::WriteOnly))
                f.write(QByteArray(text) + '\n');
        }
    }
}

class LinkBench {
public:
    LinkBench(SimulatedUnit& unit, UnitSession& link)
        : unit_(unit)
        , link_(link)
        , rng_(kSeed)
    {
        latencies_.reserve(kReplies);
    }

    void Start()
    {
        statusConnection_ = QObject::connect(&link_, &UnitSession::statusReceived, qApp, [this] { OnStatus(); });
        if (!link_.Open()) {
            Fail("the link did not open");
            return;
        }
        QTimer::singleShot(kSettleMs, Qt::PreciseTimer, qApp, [this] { SendOne(); });
    }

    int ExitCode() const { return failed_ ? 1 : 0; }

    void Fail(const char* why)
    {
        if (failed_)
            return;
        failed_ = true;
        std::fprintf(stderr, "bench_link: %s\n", why);
        QCoreApplication::exit(1);
    }

private:
    void SendOne()
    {
        awaiting_ = true;
        readableAt_ = unit_.SendStatusNow();
    }

    void OnStatus()
    {
        const auto handled = Clock::now();
        if (!awaiting_)
            return; // not one of ours
        awaiting_ = false;
        latencies_.push_back(Ms(handled - readableAt_));
        const int gap = kGapsMs[gapIndex_];
        if (static_cast<int>(latencies_.size()) < kReplies) {
            QTimer::singleShot(gap, Qt::PreciseTimer, qApp, [this] { SendOne(); });
            return;
        }
        std::vector<double> sorted = latencies_;
        std::sort(sorted.begin(), sorted.end());
        std::printf("# dispatch: %d status frames %d ms apart (max %.3f ms)\n", kReplies, gap, sorted.back());
        std::printf("dispatch_gap%d_median_ms %.3f\n", gap, Median(sorted));
        std::printf("dispatch_gap%d_p99_ms %.3f\n", gap, Percentile(sorted, 99.0));
        std::fflush(stdout);
        latencies_.clear();
        if (++gapIndex_ < static_cast<int>(std::size(kGapsMs))) {
            QTimer::singleShot(kSettleMs, Qt::PreciseTimer, qApp, [this] { SendOne(); });
            return;
        }
        QTimer::singleShot(0, qApp, [this] { Rest(); });
    }

    void Rest()
    {
        QObject::disconnect(statusConnection_);
        if (!Blocks(kFrameWireTime * 2, "wire") || !Blocks(Clock::duration{0}, "instant"))
            return;
        if (!Reconnects(false, "scan") || !Reconnects(true, "hotplug"))
            return;
        Search();
        QCoreApplication::exit(0);
    }

    // Blocks of 8 routes, each moving every output to the next input, to a
    // unit answering `replyDelay` after a frame was written.
    bool Blocks(Clock::duration replyDelay, const char* name)
    {
        UnitSession& link = link_;
        unit_.SetReplyDelay(replyDelay);
        std::vector<double> times;
        for (int block = 0; block < kBlocks; ++block) {
            RouteTable routes{};
            for (std::uint8_t output = 0; output < kChannels; ++output)
                routes[output] = static_cast<std::uint8_t>((output + block) % kChannels);
            unit_.SetRouting(routes);
            unit_.ClearReceived();
            const auto start = Clock::now();
            for (std::uint8_t output = 0; output < kChannels; ++output)
                link.sendRoute(output, (routes[output] + 1) % kChannels, routes[output]);
            if (!WaitFor([&] { return !link.CommandInFlight() && link.QueuedCommands().Empty(); }, 5000)) {
                Fail("a block of routes was not answered");
                return false;
            }
            times.push_back(Ms(Clock::now() - start));
            if (unit_.ReceivedCount(kRouteCommand) != 2 * kChannels) {
                Fail("a block of routes did not take 16 frames");
                return false;
            }
            Sleep(20);
        }
        unit_.SetReplyDelay(Clock::duration{0});
        std::sort(times.begin(), times.end());
        std::printf("block8_%s_ms %.1f\n", name, Median(times));
        std::fflush(stdout);
        return true;
    }

    // Unplug, wait for the link to look for the unit, plug it back at a random
    // moment of the search period, and time it until its status is handled.
    bool Reconnects(bool hotplugNews, const char* name)
    {
        UnitSession& link = link_;
        if (!link.Open()) {
            Fail("the link did not open for the reconnect runs");
            return false;
        }
        bool statusSeen = false;
        QObject listening; // for as long as this runs
        QObject::connect(&link, &UnitSession::statusReceived, &listening, [&statusSeen] { statusSeen = true; });
        unit_.SetHotplugNews(hotplugNews);
        std::uniform_int_distribution<int> phase(0, kSearchIntervalMs - 1);
        std::vector<double> times;
        for (int trial = 0; trial < kReconnectTrials; ++trial) {
            unit_.Unplug();
            if (!WaitFor([&] { return link.State() == lsLost; }, 5000)) {
                Fail("the unplug was not noticed");
                return false;
            }
            Sleep(phase(rng_));
            statusSeen = false;
            const auto plugged = Clock::now();
            unit_.Plug();
            if (!WaitFor([&] { return statusSeen; }, 10000)) {
                Fail("the unit was not found again");
                return false;
            }
            times.push_back(Ms(Clock::now() - plugged));
        }
        link.Shutdown();
        std::sort(times.begin(), times.end());
        std::printf("reconnect_%s_median_ms %.1f\n", name, Median(times));
        std::printf("reconnect_%s_max_ms %.1f\n", name, times.back());
        std::fflush(stdout);
        return true;
    }

    void Search()
    {
        QTemporaryDir sysfs;
        MakeSysfs(sysfs.path());
        const std::string root = sysfs.path().toStdString();
        const int kRuns = bench::Rounds(2000, 20);
        std::size_t found = 0;
        const auto start = Clock::now();
        for (int i = 0; i < kRuns; ++i)
            found += ListUsbChips(root).size();
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kRuns;
        std::printf("# search: %zu candidate chips a look\n", found / kRuns);
        std::printf("search_us %.1f\n", us);
        std::fflush(stdout);
    }

    SimulatedUnit& unit_;
    UnitSession& link_;
    std::mt19937 rng_;
    std::vector<double> latencies_;
    int gapIndex_ = 0;
    Clock::time_point readableAt_{};
    bool awaiting_ = false;
    bool failed_ = false;
    QMetaObject::Connection statusConnection_;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SimulatedUnit unit;
    unit.SetRouting({0, 0, 2, NoInput, 4, 4, NoInput, 6});
    SimulatedUnitFinder finder(unit);
    UnitSession link(finder);

    LinkBench bench(unit, link);
    QTimer::singleShot(kWatchdogMs, &app, [&bench] { bench.Fail("timed out"); });
    QTimer::singleShot(0, &app, [&bench] { bench.Start(); });
    const int rc = QCoreApplication::exec();

    link.Shutdown();
    return rc != 0 ? rc : bench.ExitCode();
}
