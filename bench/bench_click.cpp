// bench_click: from a button's release to the route frame handed to the device.
//
//   click_to_wire_median_ms, click_to_wire_p99_ms
//       An edit is open on input 3; output 5 is toggled 1000 times with the
//       left button. Each sample runs from just before the release is sent to
//       the window to the moment the driver's Write() receives the route
//       command. Between toggles the unit's answer is let in, the way a user
//       clicks at human pace, so every command goes out at once instead of
//       waiting behind the one before it.
//
// The window runs on the offscreen platform over the simulated unit.

#include "app/corvane_app.h"
#include "panel/main_form.h"
#include "panel/panel_button.h"
#include "smoke.h"
#include "stats.h"
#include "unit_fixture.h"

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace corvane;
using Clock = std::chrono::steady_clock;

namespace {

const int kToggles = bench::Rounds(1000, 20);
constexpr int kWarmUpToggles = 20;

// When the last route command reached the unit.
Clock::time_point LastRouteWrite(const SimulatedUnit& unit)
{
    Clock::time_point last{};
    for (const auto& frame : unit.Received()) {
        if (frame.bytes[0] == kRouteCommand)
            last = frame.at;
    }
    return last;
}

bool LinkIdle(const UnitSession& link) { return !link.CommandInFlight() && link.QueuedCommands().Empty(); }

bool WaitForIdleLink(const UnitSession& link)
{
    return QTest::qWaitFor([&] { return LinkIdle(link); }, 5000);
}

int Fail(const char* why)
{
    std::fprintf(stderr, "bench_click: %s\n", why);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::UnitFixture program;
    const SimulatedUnit& unit = program.unit;
    UnitSession& link = program.link;
    std::vector<double> samples;
    {
        TMainForm form(program.controller);
        OpenLinkOrShowBox(link);
        form.show();
        if (!QTest::qWaitForWindowExposed(&form) || !WaitForIdleLink(link))
            return Fail("the window did not come up with the unit answering");
        auto* input3 = form.findChild<PanelButton*>(QStringLiteral("Ch3InputButton"));
        auto* output5 = form.findChild<PanelButton*>(QStringLiteral("Ch5OutputButton"));
        QTest::mouseClick(input3, Qt::LeftButton);
        if (form.Mode() != pmEditing)
            return Fail("the edit did not open");

        for (int i = 0; i < kWarmUpToggles + kToggles; ++i) {
            QTest::mousePress(output5, Qt::LeftButton);
            const auto released = Clock::now();
            QTest::mouseRelease(output5, Qt::LeftButton);
            if (LastRouteWrite(unit) < released)
                return Fail("a toggle sent no route command at once");
            if (i >= kWarmUpToggles)
                samples.push_back(std::chrono::duration<double, std::milli>(LastRouteWrite(unit) - released).count());
            if (!WaitForIdleLink(link))
                return Fail("the unit stopped answering");
        }
        link.Shutdown();
    }

    std::sort(samples.begin(), samples.end());
    std::printf("# bench_click: %d toggles of output 5 in an edit of input 3, offscreen (max %.3f ms)\n", kToggles,
        samples.back());
    std::printf("click_to_wire_median_ms %.4f\n", bench::Median(samples));
    std::printf("click_to_wire_p99_ms %.4f\n", bench::Percentile(samples, 99.0));
    return 0;
}
