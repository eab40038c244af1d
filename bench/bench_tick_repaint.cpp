// bench_tick_repaint: what one tick of the status display repaints.
//
// The main window runs over the simulated unit on the offscreen platform.
// Once the unit's routing has arrived and the window has settled, the display
// timer is stopped and its handler called directly, one tick at a time; an
// application-wide event filter adds up the area of every paint event any
// widget receives until the next tick. Prints the largest total as
// `tick_repaint_px`. Ideally only LEDs are repainted.
//
// Run by bench_panel; it also runs on its own.

#include "app/corvane_app.h"
#include "panel/main_form.h"
#include "timing.h"
#include "unit_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

using namespace corvane;
using bench::Pump;

namespace {

constexpr RouteTable kRouting{0, 0, 2, NoInput, 4, 4, NoInput, 6};
constexpr int kTicks = 16; // two full rounds of the eight inputs
constexpr int kSettleMs = 300; // first paints, backdrops
constexpr int kTickGapMs = 40; // lets updates posted by a tick be painted

class PaintCounter : public QObject {
public:
    long long Pixels() const { return pixels_; }
    int Events() const { return events_; }
    const std::map<std::string, long long>& ByWidget() const { return byWidget_; }
    void Reset()
    {
        pixels_ = 0;
        events_ = 0;
        byWidget_.clear();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            long long area = 0;
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region())
                area += static_cast<long long>(r.width()) * r.height();
            pixels_ += area;
            ++events_;
            byWidget_[watched->objectName().toStdString()] += area;
        }
        return false;
    }

private:
    long long pixels_ = 0;
    int events_ = 0;
    std::map<std::string, long long> byWidget_;
};

bool WaitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        Pump(5);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    bench::UnitFixture program(kRouting);

    int rc = 0;
    {
        auto form = std::make_unique<TMainForm>(program.controller);
        OpenLinkOrShowBox(program.link);
        form->show();
        const bool routed = WaitFor(
            [&] {
                const routing::Routing routes = form->RoutesView();
                return std::equal(routes.begin(), routes.end(), kRouting.begin(),
                    [](routing::Source shown, std::uint8_t channel) { return shown == routing::AsSource(channel); });
            },
            5000);
        if (!routed) {
            std::fprintf(stderr, "bench_tick_repaint: the unit's routing never arrived\n");
            rc = 1;
        } else {
            form->DisplayStatusTimer->stop();
            Pump(kSettleMs);

            PaintCounter counter;
            app.installEventFilter(&counter);
            long long worst = -1;
            int worstEvents = 0;
            std::string worstWidgets;
            std::string perTick;
            for (int tick = 0; tick < kTicks; ++tick) {
                counter.Reset();
                form->DisplayStatusTimerTimer();
                form->DisplayStatusTimer->stop(); // the handler rearms it
                Pump(kTickGapMs);
                perTick += ' ' + std::to_string(counter.Pixels());
                if (counter.Pixels() > worst) {
                    worst = counter.Pixels();
                    worstEvents = counter.Events();
                    worstWidgets.clear();
                    for (const auto& [name, area] : counter.ByWidget())
                        worstWidgets += ' ' + (name.empty() ? std::string("?") : name) + '=' + std::to_string(area);
                }
            }
            app.removeEventFilter(&counter);
            std::printf("# tick_repaint: px per tick:%s\n", perTick.c_str());
            std::printf("# tick_repaint: worst tick, %d paint events:%s\n", worstEvents, worstWidgets.c_str());
            std::printf("tick_repaint_px %lld\n", worst);
            std::fflush(stdout);
        }
    }
    program.link.Shutdown();
    return rc;
}
