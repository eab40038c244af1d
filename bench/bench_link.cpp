// bench_link: the receive path over the simulated unit.
//
//   dispatch_median_ms, dispatch_p99_ms
//       From a reply's bytes becoming readable in the driver to the end of its
//       handling (the status handler is the last thing HandleFrame does for a
//       status frame), over 1000 unsolicited status frames. The next frame goes
//       out a random 15-30 ms after the previous one was handled, the way a unit
//       answers a user's clicks; the receiver pauses 10 ms after each hand-off,
//       so frames closer together than that would measure the pause instead.
//   idle_handoffs_per_s
//       Hand-offs of a freshly opened, idle link over 10 s.
//
// Everything runs from the Qt event loop; the GUI thread never blocks.

#include "link/usb_link.h"
#include "sim/simulated_unit.h"
#include "stats.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

using namespace corvane;
using Clock = std::chrono::steady_clock;
using corvane::bench::Median;
using corvane::bench::Percentile;

namespace {

constexpr int kReplies = 1000;
constexpr int kMinGapMs = 15;
constexpr int kMaxGapMs = 30;
constexpr int kSettleMs = 300;      // after an open, before measuring
constexpr int kIdleWindowMs = 10000;
constexpr int kWatchdogMs = 120000; // gives up if replies stop being handled
constexpr std::uint32_t kSeed = 0xC0FFEE;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class LinkBench {
public:
    explicit LinkBench(SimulatedUnit& unit)
        : unit_(unit)
        , rng_(kSeed)
        , gap_(kMinGapMs, kMaxGapMs)
    {
        latencies_.reserve(kReplies);
    }

    void Start()
    {
        SetStatusHandler([this](const std::uint8_t*) { OnStatus(); });
        if (!OpenLink()) {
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
        if (static_cast<int>(latencies_.size()) < kReplies) {
            QTimer::singleShot(gap_(rng_), Qt::PreciseTimer, qApp, [this] { SendOne(); });
            return;
        }
        // The same link went through a lot; the idle figure is taken on a
        // fresh one, as after start-up.
        QTimer::singleShot(0, qApp, [this] { StartIdle(); });
    }

    void StartIdle()
    {
        SetStatusHandler(nullptr);
        ShutdownLink();
        if (!OpenLink()) {
            Fail("the link did not open again");
            return;
        }
        QTimer::singleShot(kSettleMs, Qt::PreciseTimer, qApp, [this] {
            idleFrom_ = Clock::now();
            handoffsBefore_ = ReceiverHandoffs();
            QTimer::singleShot(kIdleWindowMs, Qt::PreciseTimer, qApp, [this] { EndIdle(); });
        });
    }

    void EndIdle()
    {
        const long long handoffs = ReceiverHandoffs() - handoffsBefore_;
        const double seconds = std::chrono::duration<double>(Clock::now() - idleFrom_).count();
        ShutdownLink();

        std::vector<double> sorted = latencies_;
        std::sort(sorted.begin(), sorted.end());
        std::printf("# bench_link: %d status frames %d-%d ms apart (max %.3f ms); idle link over %.1f s\n",
                    kReplies, kMinGapMs, kMaxGapMs, sorted.back(), seconds);
        std::printf("dispatch_median_ms %.3f\n", Median(sorted));
        std::printf("dispatch_p99_ms %.3f\n", Percentile(sorted, 99.0));
        std::printf("idle_handoffs_per_s %.2f\n", static_cast<double>(handoffs) / seconds);
        std::fflush(stdout);
        QCoreApplication::exit(0);
    }

    SimulatedUnit& unit_;
    std::mt19937 rng_;
    std::uniform_int_distribution<int> gap_;
    std::vector<double> latencies_;
    Clock::time_point readableAt_{};
    bool awaiting_ = false;
    Clock::time_point idleFrom_{};
    long long handoffsBefore_ = 0;
    bool failed_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SimulatedUnit unit;
    unit.SetRouting({0, 0, 2, NoInput, 4, 4, NoInput, 6});
    SetLinkDriver(&unit);

    LinkBench bench(unit);
    QTimer::singleShot(kWatchdogMs, &app, [&bench] { bench.Fail("timed out"); });
    QTimer::singleShot(0, &app, [&bench] { bench.Start(); });
    const int rc = QCoreApplication::exec();

    SetStatusHandler(nullptr);
    ShutdownLink();
    SetLinkDriver(nullptr);
    return rc != 0 ? rc : bench.ExitCode();
}
