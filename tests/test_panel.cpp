// The main window: start-up, the window's layout, the status from the unit,
// the LED display and its status cycle.

#include "file_contents.h"
#include "panel_fixture.h"

#include "panel/artwork_file.h"
#include "panel/artwork_resources.h"
#include "panel/panel_artwork.h"
#include "panel/panel_layout.h"

#include <QAccessible>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <zstd.h>

#include <algorithm>
#include <cstring>

using namespace corvane;
using namespace corvane::testing;

namespace {
const RouteTable kNone{8, 8, 8, 8, 8, 8, 8, 8};
}

class PanelTest : public QObject {
    Q_OBJECT
private slots:
    void startupWithUnit();
    void startupWithoutUnit();
    void startupBoxClosesWhenTheUnitAnswers();
    void applyStatus_data();
    void applyStatus();
    void applyStatusRefusedWhileEditing();
    void statusCycle_data();
    void statusCycle();
    void holdInputMovesOneInputPerSweep();
    void statusTickKeepsOrRestartsThePeriod();
    void tickWhileEditingChangesNothing();
    void editEndingHandlers_data();
    void editEndingHandlers();
    void windowLayout();
    void zonesAreBoundToTheirHandlers();
    void accessibleNamesAndDescriptions();
    void artworkLiesUnderZonesAndLeds_data();
    void artworkLiesUnderZonesAndLeds();
    void shippedArtworkIsTheDrawnPicture_data();
    void shippedArtworkIsTheDrawnPicture();
    void pictureFiles_data();
    void pictureFiles();
};

void PanelTest::startupWithUnit()
{
    PanelFixture f;
    f.Start({2, 8, 8, 8, 8, 8, 8, 0});
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(f.link->State(), lsUp);
    QCOMPARE(f.unit->Received().front().bytes, (Frame3{0x53, 0x00, 0x53})); // sent on show
    QCOMPARE(f.unit->ReceivedCount(kStatusRequest), 1);
    QCOMPARE(f.form->DisplayInputView(), std::uint8_t{0});
    QVERIFY(f.form->DisplayStatusTimer->isActive());
}

void PanelTest::startupWithoutUnit()
{
    PanelFixture f;
    const RouteTable routing{2, 8, 8, 8, 8, 8, 8, 0};
    f.unit->SetRouting(routing);
    f.unit->Unplug();

    QString text, title, reason;
    QStringList buttons;
    bool iconless = false, windowVisible = true;
    QTimer::singleShot(0, [&] {
        QTimer* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            poll->deleteLater();
            text = box->text();
            reason = box->informativeText();
            title = box->windowTitle();
            iconless = box->icon() == QMessageBox::NoIcon;
            for (QAbstractButton* b : box->buttons())
                buttons << b->text().remove(QLatin1Char('&'));
            const QWidgetList windows = QApplication::topLevelWidgets();
            windowVisible = std::any_of(windows.cbegin(), windows.cend(),
                [](QWidget* w) { return qobject_cast<TMainForm*>(w) && w->isVisible(); });
            box->accept();
        });
        poll->start(10);
    });
    f.form = f.NewForm();
    // The cycle's first tick comes 250 ms after construction.
    QCOMPARE(f.form->DisplayStatusTimer->interval(), 250);
    QVERIFY(f.form->DisplayStatusTimer->isActive());
    QCOMPARE(text, QStringLiteral("Unable to connect to patch bay"));
    QCOMPARE(reason, QStringLiteral("not found: the first FTDI chip"));
    QCOMPARE(title, QStringLiteral("Error"));
    QCOMPARE(buttons, QStringList{QStringLiteral("OK")});
    QVERIFY(iconless);
    QVERIFY(!windowVisible); // shown before the window
    QCOMPARE(f.link->State(), lsOpenFailed);

    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    QTest::qWait(600); // a few ticks of the cycle
    QCOMPARE(f.Lit(), QStringLiteral("........ ........"));
    QVERIFY(f.unit->Received().empty()); // the status request was refused silently

    // The unit is switched on: found within the next look (2 s), asked for its
    // routing, and the panel shows it; no second box.
    f.unit->Plug();
    QVERIFY(QTest::qWaitFor([&] { return f.Shown() == routing; }, 4500));
    QCOMPARE(f.unit->Received().front().bytes, (Frame3{0x53, 0x00, 0x53}));
    QCOMPARE(f.link->State(), lsUp);
    QVERIFY(!QApplication::activeModalWidget());
}

// The unit appears while the start-up box is up: once it has answered (not
// merely once its port opened) the box closes by itself and the start goes on
// as if OK had been pressed.
void PanelTest::startupBoxClosesWhenTheUnitAnswers()
{
    PanelFixture f;
    const RouteTable routing{2, 8, 8, 8, 8, 8, 8, 0};
    f.unit->SetRouting(routing);
    f.unit->Unplug();

    bool shown = false, upWhileSilent = false, closedByHand = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        shown = true;
        // Plugged in but silent: the port opens, nothing answers, the box stays
        // (a resend goes out meanwhile).
        f.unit->SetSilent(true);
        f.unit->Plug();
        f.link->SearchNow();
        QTest::qWait(1500);
        upWhileSilent = f.link->State() == lsUp && QApplication::activeModalWidget() == box;
        f.unit->SetSilent(false); // the next resend is answered
    });
    poll.start(10);
    // A box that stays up would hold the test for good: pressed after 15 s.
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            closedByHand = true;
            box->accept();
        }
    });
    rescue.start(15000);
    f.form = f.NewForm(); // returns once the box has closed
    QVERIFY(shown);
    QVERIFY(upWhileSilent);
    QVERIFY(!closedByHand);
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(f.link->State(), lsUp);
    QVERIFY(f.form->DisplayStatusTimer->isActive());
    f.form->show();
    QVERIFY(QTest::qWaitFor([&] { return f.Shown() == routing; }, 4500));
}

void PanelTest::applyStatus_data()
{
    QTest::addColumn<RouteTable>("routes");
    QTest::addColumn<int>("displayInput");
    QTest::addColumn<QString>("firstTick"); // what the next tick lights
    QTest::newRow("outputs 1 and 8 routed") << RouteTable{2, 8, 8, 8, 8, 8, 8, 0} << 0 << "R....... .......R";
    QTest::newRow("only output 4 routed") << RouteTable{8, 8, 8, 5, 8, 8, 8, 8} << 3 << "........ ........";
    // 8 is no input: the outputs without a source are not lit as its outputs.
    QTest::newRow("nothing routed") << kNone << 8 << "........ ........";
}

void PanelTest::applyStatus()
{
    QFETCH(RouteTable, routes);
    QFETCH(int, displayInput);
    QFETCH(QString, firstTick);
    PanelFixture f;
    f.Start(kNone);
    if (QTest::currentTestFailed())
        return;
    f.form->DisplayStatusTimer->stop();
    QSignalSpy applied(&f.controller, &routing::RoutingController::statusApplied);
    f.unit->SetRouting(routes);
    f.unit->SendStatusNow();
    QVERIFY(applied.wait(3000));
    QCOMPARE(f.Shown(), routes);
    QCOMPARE(int(f.form->DisplayInputView()), displayInput);
    f.Fire(f.form->DisplayStatusTimer);
    QCOMPARE(f.Lit(), firstTick);
}

void PanelTest::applyStatusRefusedWhileEditing()
{
    PanelFixture f;
    f.Start({2, 8, 8, 8, 8, 8, 8, 0});
    if (QTest::currentTestFailed())
        return;
    QTest::mousePress(f.Input(3), Qt::LeftButton);
    QCOMPARE(f.form->Mode(), pmEditing);
    const RouteTable other{1, 1, 1, 1, 1, 1, 1, 1};
    f.unit->SetRouting(other);
    f.unit->SendStatusNow();
    QVERIFY(QTest::qWaitFor([&] { return f.unit->ReceivedCount(kAck) == 2; }, 3000)); // acknowledged...
    QCOMPARE(f.Shown(), (RouteTable{2, 8, 8, 8, 8, 8, 8, 0})); // ...but not taken
}

// One sweep of the status cycle: for each of the eight ticks, what is lit and
// the period set for the next tick.
struct Tick {
    QString lit;
    int nextMs;
};
Q_DECLARE_METATYPE(QList<Tick>)

void PanelTest::statusCycle_data()
{
    QTest::addColumn<RouteTable>("routes");
    QTest::addColumn<int>("holdInput");
    QTest::addColumn<QList<Tick>>("ticks");
    const QString dark = QStringLiteral("........ ........");
    QList<Tick> idle;
    for (int i = 0; i < 8; ++i)
        idle << Tick{dark, 50};
    QTest::newRow("nothing routed: 50 ms each, nothing lit") << kNone << 0 << idle;

    QList<Tick> only3 = idle;
    only3[2] = {QStringLiteral("..R..... ....R..."), 250};
    QTest::newRow("input 3 to output 5") << RouteTable{8, 8, 8, 8, 2, 8, 8, 8} << 0 << only3;
    only3[2].nextMs = 1000;
    QTest::newRow("input 3 to output 5, its long showing") << RouteTable{8, 8, 8, 8, 2, 8, 8, 8} << 2 << only3;

    QList<Tick> fan = idle;
    fan[0] = {QStringLiteral("R....... .R.R.R.."), 1000};
    QTest::newRow("input 1 to outputs 2, 4, 6") << RouteTable{8, 0, 8, 0, 8, 0, 8, 8} << 0 << fan;
}

void PanelTest::statusCycle()
{
    QFETCH(RouteTable, routes);
    QFETCH(int, holdInput);
    QFETCH(QList<Tick>, ticks);
    PanelFixture f;
    f.Start(routes);
    if (QTest::currentTestFailed())
        return;
    // Run whole sweeps up to the one with the wanted long showing, from input 1.
    f.form->LedFlashTimerTimer(); // resets the cycle to input 1, sweep 0
    for (int sweep = 0; sweep < holdInput; ++sweep) {
        for (int i = 0; i < 8; ++i)
            f.Fire(f.form->DisplayStatusTimer);
    }
    for (int i = 0; i < 8; ++i) {
        f.Fire(f.form->DisplayStatusTimer);
        QCOMPARE(f.Lit(), ticks[i].lit);
        QCOMPARE(f.form->DisplayStatusTimer->interval(), ticks[i].nextMs);
        QVERIFY(f.form->DisplayStatusTimer->isActive());
    }
    QCOMPARE(int(f.form->HoldInputView()), holdInput + 1);
    QCOMPARE(int(f.form->DisplayInputView()), 0);
}

void PanelTest::holdInputMovesOneInputPerSweep()
{
    PanelFixture f;
    f.Start({0, 1, 2, 3, 4, 5, 6, 7}); // every input routed
    if (QTest::currentTestFailed())
        return;
    f.form->LedFlashTimerTimer();
    for (int sweep = 0; sweep < 9; ++sweep) {
        for (int input = 0; input < 8; ++input) {
            f.Fire(f.form->DisplayStatusTimer);
            const int expected = input == sweep % 8 ? 1000 : 250;
            QCOMPARE(f.form->DisplayStatusTimer->interval(), expected);
        }
    }
}

// A tick that changes the interval starts a fresh period; one that keeps it
// lets the running period go on (QTimer alone would restart it). The waits
// process no events, so no real tick comes between.
void PanelTest::statusTickKeepsOrRestartsThePeriod()
{
    PanelFixture f;
    f.Start({0, 1, 2, 8, 8, 8, 8, 8}); // inputs 1, 2 and 3 each feed an output
    if (QTest::currentTestFailed())
        return;
    QTimer* timer = f.form->DisplayStatusTimer;
    f.form->LedFlashTimerTimer(); // input 1 next, its long showing; 250 ms running
    QThread::msleep(100);
    f.Fire(timer); // input 1: 1000 ms, a fresh period
    QCOMPARE(timer->interval(), 1000);
    QVERIFY2(timer->remainingTime() > 750, qPrintable(QString::number(timer->remainingTime())));
    f.Fire(timer); // input 2: 250 ms, a fresh period
    QThread::msleep(100);
    f.Fire(timer); // input 3: 250 ms again, the period goes on
    QCOMPARE(timer->interval(), 250);
    QVERIFY(timer->isActive());
    QVERIFY2(timer->remainingTime() <= 150, qPrintable(QString::number(timer->remainingTime())));
}

void PanelTest::tickWhileEditingChangesNothing()
{
    PanelFixture f;
    f.Start({2, 8, 8, 8, 8, 8, 8, 0});
    if (QTest::currentTestFailed())
        return;
    QTest::mousePress(f.Input(3), Qt::LeftButton);
    const QString lit = f.Lit();
    QCOMPARE(lit, QStringLiteral("..E..... E......."));
    const auto display = f.form->DisplayInputView();
    const auto hold = f.form->HoldInputView();
    f.Fire(f.form->DisplayStatusTimer);
    QCOMPARE(f.Lit(), lit);
    QCOMPARE(f.form->DisplayInputView(), display);
    QCOMPARE(f.form->HoldInputView(), hold);
}

void PanelTest::editEndingHandlers_data()
{
    QTest::addColumn<bool>("timeout");
    QTest::newRow("confirmation showing ends") << false;
    QTest::newRow("edit times out") << true;
}

void PanelTest::editEndingHandlers()
{
    QFETCH(bool, timeout);
    PanelFixture f;
    f.Start({8, 0, 8, 8, 8, 8, 8, 0}); // input 1 feeds outputs 2 and 8
    if (QTest::currentTestFailed())
        return;
    f.form->DisplayStatusTimer->stop();
    f.form->ShowInputRoute(0);
    QCOMPARE(f.Lit(), QStringLiteral("R....... .R.....R"));
    QTimer* own = timeout ? f.form->ActionTimeoutTimer : f.form->LedFlashTimer;
    QTimer* other = timeout ? f.form->LedFlashTimer : f.form->ActionTimeoutTimer;
    own->start();
    other->start();
    f.Fire(own);
    // Only the input LED and the last output LED handled go dark at once;
    // output 2 goes dark at the next tick.
    QCOMPARE(f.Lit(), QStringLiteral("........ .R......"));
    QVERIFY(!own->isActive());
    QVERIFY(other->isActive()); // the other timer is not touched
    QCOMPARE(f.form->Mode(), pmIdle);
    QCOMPARE(f.form->DisplayInputView(), std::uint8_t{0});
    QCOMPARE(f.form->HoldInputView(), std::uint8_t{0});
    QCOMPARE(f.form->DisplayStatusTimer->interval(), 250);
    QVERIFY(f.form->DisplayStatusTimer->isActive());
}

void PanelTest::windowLayout()
{
    PanelFixture f;
    f.Start(kNone);
    if (QTest::currentTestFailed())
        return;
    TMainForm& w = *f.form;
    QCOMPARE(w.windowTitle(), QStringLiteral("Corvane"));
    QCOMPARE(w.size(), QSize(955, 171));
    QCOMPARE(w.minimumSize(), QSize(955, 171));
    QCOMPARE(w.maximumSize(), QSize(955, 171));
    QCOMPARE(w.font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(w.palette().color(QPalette::WindowText), QColor(0x80, 0x80, 0x00));
    // Every zone gets the mouse at its centre (nothing lies above it), and
    // every LED starts dark.
    for (int c = 1; c <= 8; ++c) {
        for (QWidget* zone : {static_cast<QWidget*>(f.Input(c)), static_cast<QWidget*>(f.Output(c))})
            QCOMPARE(w.childAt(zone->geometry().center()), zone);
        QCOMPARE(f.form->LedColour(c - 1), QColor(Qt::black));
        QCOMPARE(f.form->LedColour(c + 7), QColor(Qt::black));
    }
    auto* power = w.findChild<PanelButton*>(QStringLiteral("Image2"));
    QCOMPARE(w.childAt(power->geometry().center()), power);

    struct TimerExpect {
        QTimer* timer;
        const char* name;
        int interval;
        bool enabled;
    };
    for (const TimerExpect& t : {TimerExpect{w.LedFlashTimer, "LedFlashTimer", 1000, false},
             TimerExpect{w.ActionTimeoutTimer, "ActionTimeoutTimer", 5000, false}}) {
        QCOMPARE(t.timer->objectName(), QString::fromLatin1(t.name));
        QCOMPARE(t.timer->interval(), t.interval);
        QCOMPARE(t.timer->isActive(), t.enabled);
    }
}

// A screen reader announces each zone by its port, with the port's name when
// one is set, and reads what the zone shows in its description.
void PanelTest::accessibleNamesAndDescriptions()
{
    PanelFixture f;
    f.Start({8, 0, 8, 8, 2, 0, 8, 8}); // input 1 feeds outputs 2 and 6, input 3 output 5
    if (QTest::currentTestFailed())
        return;
    auto* power = f.form->findChild<PanelButton*>(QStringLiteral("Image2"));
    QCOMPARE(f.Input(3)->accessibleName(), QStringLiteral("Input 3"));
    QCOMPARE(f.Output(5)->accessibleName(), QStringLiteral("Output 5"));
    QCOMPARE(power->accessibleName(), QStringLiteral("Power switch"));

    f.form->DisplayStatusTimer->stop();
    f.form->ShowInputRoute(0);
    QCOMPARE(f.Input(1)->accessibleDescription(), QStringLiteral("Lit red. Feeds outputs 2, 6."));
    QCOMPARE(f.Input(3)->accessibleDescription(), QStringLiteral("Dark. Feeds output 5."));
    QCOMPARE(f.Input(2)->accessibleDescription(), QStringLiteral("Dark. Feeds no output."));
    QCOMPARE(f.Output(6)->accessibleDescription(), QStringLiteral("Lit red. From input 1."));
    QCOMPARE(f.Output(1)->accessibleDescription(), QStringLiteral("Dark. No source."));
    f.Perform("Li3 Lo1"); // an edit: output 1 now fed by input 3
    QCOMPARE(f.Input(3)->accessibleDescription(), QStringLiteral("Lit pale red (editing). Feeds outputs 1, 5."));
    QCOMPARE(f.Output(1)->accessibleDescription(), QStringLiteral("Lit pale red (editing). From input 3."));

    std::array<QString, 16> names;
    names[2] = QStringLiteral("Guitar");
    names[8 + 4] = QStringLiteral("Monitor left");
    f.form->SetPortNames(names);
    QCOMPARE(f.Input(3)->accessibleName(), QStringLiteral("Input 3: Guitar"));
    QCOMPARE(f.Output(5)->accessibleName(), QStringLiteral("Output 5: Monitor left"));
    QCOMPARE(f.Input(4)->accessibleName(), QStringLiteral("Input 4"));
    f.form->SetPortNames({});
    QCOMPARE(f.Input(3)->accessibleName(), QStringLiteral("Input 3"));

    // What a screen reader finds in the window: the sixteen zones and the
    // switch, each with its name and description, and nothing unnamed.
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(f.form.get());
    QVERIFY(window);
    QStringList found;
    for (int i = 0; i < window->childCount(); ++i) {
        QAccessibleInterface* child = window->child(i);
        QVERIFY(!child->text(QAccessible::Description).isEmpty());
        found << child->text(QAccessible::Name);
    }
    found.sort();
    QStringList expected{QStringLiteral("Power switch")};
    for (int c = 1; c <= 8; ++c)
        expected << QStringLiteral("Input %1").arg(c) << QStringLiteral("Output %1").arg(c);
    expected.sort();
    QCOMPARE(found, expected);
}

// The picture's buttons, LED holes and switch lie under the form's zones and
// LEDs: each dark shape is centred on its zone or LED within a logical pixel,
// in the picture for every shipped device pixel ratio.
namespace {

// Bounding box, in logical pixels, of the pixels of `picture` darker than
// `below` in every channel, looked for within `area` (logical).
QRectF DarkShape(const QImage& picture, const QRect& area, int below)
{
    const qreal r = picture.devicePixelRatio();
    const QRect device
        = QRectF(area.x() * r, area.y() * r, area.width() * r, area.height() * r).toAlignedRect() & picture.rect();
    int x0 = device.right() + 1, y0 = device.bottom() + 1, x1 = -1, y1 = -1;
    for (int y = device.top(); y <= device.bottom(); ++y) {
        for (int x = device.left(); x <= device.right(); ++x) {
            const QRgb c = picture.pixel(x, y);
            if (qRed(c) < below && qGreen(c) < below && qBlue(c) < below) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
        }
    }
    if (x1 < 0)
        return {};
    return QRectF(x0 / r, y0 / r, (x1 + 1 - x0) / r, (y1 + 1 - y0) / r);
}

} // namespace

void PanelTest::artworkLiesUnderZonesAndLeds_data()
{
    QTest::addColumn<int>("percent");
    for (const int percent : kShippedRatioPercents)
        QTest::addRow("%d%%", percent) << percent;
}

void PanelTest::artworkLiesUnderZonesAndLeds()
{
    QFETCH(int, percent);
    PanelFixture f;
    f.Start(kNone);
    if (QTest::currentTestFailed())
        return;
    const PanelLayout layout = f.form->Layout();
    const QImage picture = PanelPicture(layout, percent / 100.0);
    QCOMPARE(picture.size(), PanelPictureSize(layout, percent / 100.0));
    struct Part {
        QString name;
        QRect where;
        int margin; // logical pixels around it to look for its shape in
        int below; // how dark the shape is
    };
    QList<Part> parts{{QStringLiteral("power switch"), layout.powerSwitch, 3, 60}};
    for (int c = 0; c < 8; ++c) {
        parts << Part{QStringLiteral("input button %1").arg(c + 1), layout.inputButtons[c], 5, 40}
              << Part{QStringLiteral("output button %1").arg(c + 1), layout.outputButtons[c], 5, 40}
              << Part{QStringLiteral("input LED %1").arg(c + 1), layout.inputLeds[c], 4, 64}
              << Part{QStringLiteral("output LED %1").arg(c + 1), layout.outputLeds[c], 4, 64};
    }
    for (const Part& part : parts) {
        const QRectF shape
            = DarkShape(picture, part.where.adjusted(-part.margin, -part.margin, part.margin, part.margin), part.below);
        const QPointF off = shape.center() - QRectF(part.where).center();
        QVERIFY2(!shape.isEmpty() && std::abs(off.x()) <= 1.0 && std::abs(off.y()) <= 1.0,
            qPrintable(QStringLiteral("%1: drawn centre off by (%2, %3)").arg(part.name).arg(off.x()).arg(off.y())));
    }
}

void PanelTest::shippedArtworkIsTheDrawnPicture_data() { artworkLiesUnderZonesAndLeds_data(); }

// Each shipped picture comes out of its file (not drawn again at start-up) as
// exactly what the artwork code draws for its ratio; a size or format that
// does not match the stored pixels gives no picture.
void PanelTest::shippedArtworkIsTheDrawnPicture()
{
    QFETCH(int, percent);
    PanelFixture f;
    f.Start(kNone);
    if (QTest::currentTestFailed())
        return;
    const PanelLayout layout = f.form->Layout();
    const qreal ratio = percent / 100.0;
    const QSize size = PanelPictureSize(layout, ratio);
    const QString name = PanelPictureName(percent);
    const QImage shipped = ArtworkImage(name, size, kPanelPictureFormat);
    QVERIFY2(!shipped.isNull(), qPrintable(QStringLiteral("no picture in %1").arg(ArtworkFile(name))));
    const QImage drawn = DrawPanelArtwork(layout, ratio).convertToFormat(kPanelPictureFormat);
    QCOMPARE(shipped.size(), drawn.size());
    for (int y = 0; y < size.height(); ++y) {
        if (std::memcmp(shipped.constScanLine(y), drawn.constScanLine(y), std::size_t(size.width()) * 3) != 0)
            QFAIL(qPrintable(QStringLiteral("row %1 differs from the drawn picture").arg(y)));
    }
    QCOMPARE(PanelPicture(layout, ratio).devicePixelRatio(), ratio);
    QVERIFY(ArtworkImage(name, size + QSize(1, 0), kPanelPictureFormat).isNull());
    QVERIFY(ArtworkImage(name, size, QImage::Format_ARGB32_Premultiplied).isNull());
}

namespace {

// `raw` in a zstd frame, stating its size or not, at its fastest.
QByteArray ZstdFrame(const QByteArray& raw, bool statesSize)
{
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, statesSize ? 1 : 0);
    QByteArray frame(static_cast<qsizetype>(ZSTD_compressBound(std::size_t(raw.size()))), '\0');
    const std::size_t size
        = ZSTD_compress2(context, frame.data(), std::size_t(frame.size()), raw.constData(), std::size_t(raw.size()));
    ZSTD_freeCCtx(context);
    frame.truncate(ZSTD_isError(size) ? 0 : static_cast<qsizetype>(size));
    return frame;
}

QByteArray SomePixels()
{
    QByteArray pixels(300000, Qt::Uninitialized);
    for (qsizetype i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<char>((i * 7) ^ (i >> 5));
    return pixels;
}

} // namespace

// A picture file gives back the pixels written. One that is not a
// whole frame stating its size (a broken or foreign file in share/corvane)
// gives no pixels, and the window then draws its picture; one that states
// more than any picture holds is not decompressed at all.
void PanelTest::pictureFiles_data()
{
    QTest::addColumn<QByteArray>("contents");
    const QByteArray good = ZstdFrame(SomePixels(), true);
    QVERIFY(!good.isEmpty());
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not a frame") << QByteArray("P6\n955 171\n255\n").repeated(100);
    QTest::newRow("header only") << good.left(7);
    QTest::newRow("cut short") << good.left(good.size() / 2);
    QTest::newRow("size not stated") << ZstdFrame(SomePixels(), false);
    QTest::newRow("more than any picture") << ZstdFrame(QByteArray(kMaxArtworkBytes + 1, '\x40'), true);
}

void PanelTest::pictureFiles()
{
    QFETCH(QByteArray, contents);
    const QString suffix = QStringLiteral(".zst");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString good = dir.filePath(QStringLiteral("good") + suffix);
    QString error;
    QVERIFY2(WriteArtworkFile(SomePixels(), good, error), qPrintable(error));
    QCOMPARE(ReadArtworkFile(good), SomePixels());
    const QString bad = dir.filePath(QStringLiteral("bad") + suffix);
    WriteFileContents(bad, contents);
    QVERIFY(ReadArtworkFile(bad).isEmpty());
    QVERIFY(ReadArtworkFile(dir.filePath(QStringLiteral("missing") + suffix)).isEmpty());
}

void PanelTest::zonesAreBoundToTheirHandlers()
{
    // Each zone reaches its row's handlers with its own channel: a right
    // press on an input shows that input, on an output shows its source.
    PanelFixture f;
    f.Start({0, 1, 2, 3, 4, 5, 6, 7});
    if (QTest::currentTestFailed())
        return;
    for (int c = 1; c <= 8; ++c) {
        QString expected(QStringLiteral("........ ........"));
        expected[c - 1] = QLatin1Char('R');
        expected[8 + c] = QLatin1Char('R');
        QTest::mousePress(f.Input(c), Qt::RightButton);
        QCOMPARE(f.Lit(), expected);
        QTest::mouseRelease(f.Input(c), Qt::RightButton);
        QCOMPARE(f.Lit(), QStringLiteral("........ ........"));
        QTest::mousePress(f.Output(c), Qt::RightButton);
        QCOMPARE(f.Lit(), expected);
        QTest::mouseRelease(f.Output(c), Qt::RightButton);
    }
}

QTEST_MAIN(PanelTest)
#include "test_panel.moc"
