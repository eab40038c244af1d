#pragma once

// A main window over a fresh simulated unit, for the GUI tests.

#include "link/usb_link.h"
#include "panel/main_form.h"
#include "platform/led_shape.h"
#include "platform/picture_zone.h"
#include "sim/simulated_unit.h"

#include <QString>
#include <QTest>

#include <memory>

namespace corvane::testing {

struct PanelFixture {
    std::unique_ptr<SimulatedUnit> unit = std::make_unique<SimulatedUnit>();
    std::unique_ptr<TMainForm> form;

    // Creates the window (which opens the link) and shows it; with `routing`,
    // waits until the unit's answer to the status request has arrived.
    void Start(const RouteTable& routing)
    {
        unit->SetRouting(routing);
        unit->SetReplyDelay(std::chrono::milliseconds(2));
        SetLinkDriver(unit.get());
        form = std::make_unique<TMainForm>();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QVERIFY(QTest::qWaitFor([&] { return form->RoutesView() == routing; }, 3000));
    }

    ~PanelFixture() { Stop(); }

    void Stop()
    {
        ShutdownLink();
        form.reset();
        SetLinkDriver(nullptr);
    }

    // The sixteen LEDs as a string: '.' dark, 'R' red, 'E' edit colour, '?' other.
    // Inputs 1-8, a space, outputs 1-8.
    QString Lit() const
    {
        QString s;
        for (int i = 0; i < 16; ++i) {
            if (i == 8)
                s += QLatin1Char(' ');
            const TColor c = form->LedAt(i)->BrushColor();
            s += c == clBlack ? QLatin1Char('.') : c == clRed ? QLatin1Char('R') : c == 0x007777FF ? QLatin1Char('E') : QLatin1Char('?');
        }
        return s;
    }

    PictureZone* Input(int channel) const { return form->findChild<PictureZone*>(QStringLiteral("Ch%1InputButton").arg(channel)); }
    PictureZone* Output(int channel) const { return form->findChild<PictureZone*>(QStringLiteral("Ch%1OutputButton").arg(channel)); }
};

} // namespace corvane::testing
