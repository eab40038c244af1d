#pragma once

// A main window over a fresh simulated unit, for the GUI tests.

#include "app/corvane_app.h"
#include "app/session_unit_link.h"
#include "link/unit_session.h"
#include "panel/main_form.h"
#include "panel/panel_button.h"
#include "routing/routing_controller.h"
#include "routing/routing_model.h"
#include "sim/simulated_transport.h"
#include "sim/simulated_unit.h"

#include <QString>
#include <QTest>
#include <QWindow>

#include <memory>

namespace corvane::testing {

// Route commands the unit received, as "52 84 D6" strings.
inline QStringList RouteFrames(const SimulatedUnit& unit)
{
    QStringList out;
    for (const auto& r : unit.Received()) {
        if (r.bytes[0] == kRouteCommand)
            out << QByteArray(reinterpret_cast<const char*>(r.bytes.data()), 3).toHex(' ').toUpper();
    }
    return out;
}

struct PanelFixture {
    PanelFixture() = default;
    // With the session's periods `timings` instead of the real ones.
    explicit PanelFixture(SessionTimings sessionTimings)
        : timings(sessionTimings)
    {
    }

    SessionTimings timings;
    std::unique_ptr<SimulatedUnit> unit = std::make_unique<SimulatedUnit>();
    std::unique_ptr<SimulatedUnitFinder> finder = std::make_unique<SimulatedUnitFinder>(*unit);
    std::unique_ptr<UnitSession> link = std::make_unique<UnitSession>(*finder, DeviceChoice{}, timings);
    SessionUnitLink unitLink{*link};
    routing::RoutingModel model;
    routing::RoutingController controller{unitLink, model};
    std::unique_ptr<TMainForm> form;

    // The window's link: nothing in flight and nothing waiting to be sent.
    bool LinkIdle() const { return !link->CommandInFlight() && link->QueuedCommands().Empty(); }
    // A new window on this fixture's controller; the link is opened as the
    // program opens it (with the start-up box if that fails).
    std::unique_ptr<TMainForm> NewForm()
    {
        auto made = std::make_unique<TMainForm>(controller);
        OpenLinkOrShowBox(*link);
        return made;
    }
    // The routing the window shows, in the unit's numbers (NoInput: none).
    RouteTable Shown() const
    {
        RouteTable table{};
        const routing::Routing routing = form->RoutesView();
        for (std::size_t o = 0; o < table.size(); ++o)
            table[o] = routing::IsPort(routing[o]) ? static_cast<std::uint8_t>(routing[o]) : NoInput;
        return table;
    }

    // Creates the window (which opens the link) and shows it; with `routing`,
    // waits until the unit's answer to the status request has arrived.
    void Start(const RouteTable& routing)
    {
        unit->SetRouting(routing);
        unit->SetReplyDelay(std::chrono::milliseconds(2));
        form = NewForm();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QVERIFY(QTest::qWaitFor([&] { return LinkIdle() && Shown() == routing; }, 3000));
    }

    ~PanelFixture() { Stop(); }

    void Stop()
    {
        link->Shutdown();
        form.reset();
    }

    // The sixteen LEDs as a string: '.' dark, 'R' red, 'E' edit colour, '?' other.
    // Inputs 1-8, a space, outputs 1-8.
    QString Lit() const
    {
        QString s;
        for (int i = 0; i < 16; ++i) {
            if (i == 8)
                s += QLatin1Char(' ');
            const QColor c = form->LedColour(i);
            s += c == QColor(0, 0, 0)        ? QLatin1Char('.')
                : c == QColor(255, 0, 0)     ? QLatin1Char('R')
                : c == QColor(255, 119, 119) ? QLatin1Char('E')
                                             : QLatin1Char('?');
        }
        return s;
    }

    // Where LED i as Lit() numbers them lies, found by its name in the layout.
    QRect LedPlace(int i) const
    {
        const PanelLayout layout = form->Layout();
        return i < 8 ? layout.inputLeds[static_cast<std::size_t>(i)]
                     : layout.outputLeds[static_cast<std::size_t>(i - 8)];
    }

    // One tick of `timer`: its timeout, so whatever handler is bound to it runs.
    static void Fire(QTimer* timer) { QVERIFY(QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection)); }

    PanelButton* Input(int channel) const
    {
        return form->findChild<PanelButton*>(QStringLiteral("Ch%1InputButton").arg(channel));
    }
    PanelButton* Output(int channel) const
    {
        return form->findChild<PanelButton*>(QStringLiteral("Ch%1OutputButton").arg(channel));
    }

    // Gestures, space-separated: a button (L, R, M), an optional + (press only)
    // or - (release only), then i or o and a channel 1-8; "Li3" clicks input 3
    // with the left button, "R+o2" holds output 2 with the right one. Each event
    // goes straight to the zone.
    void Perform(const QString& gestures) const { Deliver(gestures, false); }

    // The same gestures as the window system delivers them: to the window at the
    // zone's centre, so Qt sends each event to the zone a held mouse button
    // was first pressed on, if any, and otherwise to the zone under it.
    void PerformOnWindow(const QString& gestures) const { Deliver(gestures, true); }

private:
    void Deliver(const QString& gestures, bool onWindow) const
    {
        for (const QString& g : gestures.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const Qt::MouseButton button = g[0] == QLatin1Char('L') ? Qt::LeftButton
                : g[0] == QLatin1Char('R')                          ? Qt::RightButton
                                                                    : Qt::MiddleButton;
            int at = 1;
            const QChar phase = g[at] == QLatin1Char('+') || g[at] == QLatin1Char('-') ? g[at++] : QChar();
            PanelButton* zone
                = g[at] == QLatin1Char('i') ? Input(g.mid(at + 1).toInt()) : Output(g.mid(at + 1).toInt());
            QWindow* window = form->windowHandle();
            const QPoint at_window = zone->mapTo(form.get(), zone->rect().center());
            if (phase != QLatin1Char('-')) {
                if (onWindow)
                    QTest::mousePress(window, button, {}, at_window);
                else
                    QTest::mousePress(zone, button);
            }
            if (phase != QLatin1Char('+')) {
                if (onWindow)
                    QTest::mouseRelease(window, button, {}, at_window);
                else
                    QTest::mouseRelease(zone, button);
            }
        }
    }
};

} // namespace corvane::testing
