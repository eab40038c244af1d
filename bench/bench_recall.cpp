// bench_recall: recalling a preset over the simulated unit.
//
//   recall8_wire_ms, recall8_instant_ms
//       A preset that moves every output to another input (8 routes, 16
//       frames: each output is first disconnected from the input feeding it),
//       recalled as the grid recalls it (SalvoRunner, through the routing
//       model and the headless wiring), from the start of the recall to its
//       outcome, all routes confirmed, median of 9 recalls: to a unit that
//       answers each frame only after its wire time both ways at 9600 8N1
//       (3.125 ms per 3 bytes each way; 16 round trips are 100 ms), and to one
//       that answers at once. Beside bench_link's block8_* figures, which time
//       the same 16 frames sent straight to the link.
//
// Everything runs from the Qt event loop, with the simulated unit on its
// timers.

#include "routing/salvo_runner.h"
#include "smoke.h"
#include "stats.h"
#include "timing.h"
#include "unit_fixture.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace corvane;
using corvane::bench::Clock;
using corvane::bench::Median;
using corvane::bench::Ms;
using corvane::bench::WaitFor;

namespace {

const int kRecalls = bench::Rounds(9, 2);
// 3 bytes of 10 bits at 9600 baud, each way.
constexpr auto kFrameWireTime = std::chrono::microseconds(3125);

bool Fail(const char* why)
{
    std::fprintf(stderr, "bench_recall: %s\n", why);
    return false;
}

bool Recalls(SimulatedUnit& unit, UnitSession& link, routing::RoutingController& controller, Clock::duration replyDelay,
    const char* name)
{
    const routing::RoutingModel& model = controller.Model();
    routing::SalvoRunner& salvo = controller.Salvo();
    std::vector<double> times;
    for (int round = 0; round < kRecalls; ++round) {
        RouteTable routes{};
        routing::Preset preset;
        preset.name = QStringLiteral("All moved");
        for (std::uint8_t output = 0; output < kChannels; ++output) {
            routes[output] = static_cast<std::uint8_t>((output + round) % kChannels);
            preset.routes[output] = (routes[output] + 1) % kChannels;
        }
        // The program learns the unit's routing from its status frame.
        unit.SetReplyDelay(Clock::duration{0});
        unit.SetRouting(routes);
        link.requestStatus();
        const auto known = [&] {
            for (std::uint8_t output = 0; output < kChannels; ++output) {
                if (model.CurrentRouting()[output] != routes[output])
                    return false;
            }
            return !link.CommandInFlight() && link.QueuedCommands().Empty();
        };
        if (!WaitFor(known, 5000))
            return Fail("the unit's routing did not arrive");
        unit.SetReplyDelay(replyDelay);
        unit.ClearReceived();
        bool done = false;
        bool confirmed = false;
        const QMetaObject::Connection finished
            = QObject::connect(&salvo, &routing::SalvoRunner::finished, [&](const routing::SalvoOutcome& outcome) {
                  done = true;
                  confirmed = outcome.AllConfirmed() && outcome.sent == kChannels;
              });
        const auto start = Clock::now();
        QString why;
        if (!salvo.Start(preset, &why))
            return Fail("a recall did not start");
        if (!WaitFor([&] { return done; }, 5000))
            return Fail("a recall did not finish");
        times.push_back(Ms(Clock::now() - start));
        QObject::disconnect(finished);
        if (!confirmed)
            return Fail("a recall was not confirmed in full");
        if (unit.ReceivedCount(kRouteCommand) != 2 * kChannels)
            return Fail("a recall did not take 16 frames");
    }
    unit.SetReplyDelay(Clock::duration{0});
    std::sort(times.begin(), times.end());
    std::printf("recall8_%s_ms %.1f\n", name, Median(times));
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bench::UnitFixture program;
    SimulatedUnit& unit = program.unit;
    UnitSession& link = program.link;
    int rc = 1;
    if (program.OpenAndAskStatus("bench_recall")) {
        if (!WaitFor([&] { return link.State() == lsUp && program.model.DevicePresent(); }, 5000))
            Fail("the unit did not come up");
        else if (Recalls(unit, link, program.controller, kFrameWireTime * 2, "wire")
            && Recalls(unit, link, program.controller, Clock::duration{0}, "instant"))
            rc = 0;
    }
    link.Shutdown();
    return rc;
}
