// The main window: start-up, the window's layout, the status from the unit,
// the LED display and its status cycle.

#include "panel_fixture.h"

#include "panel/artwork_resources.h"
#include "panel/panel_artwork.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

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
    void applyStatus_data();
    void applyStatus();
    void applyStatusRefusedWhileEditing();
    void statusCycle_data();
    void statusCycle();
    void holdInputMovesOneInputPerSweep();
    void tickWhileEditingChangesNothing();
    void editEndingHandlers_data();
    void editEndingHandlers();
    void windowLayout();
    void zonesAreBoundToTheirHandlers();
    void renderedLedsOverPicture();
};

void PanelTest::startupWithUnit()
{
    PanelFixture f;
    f.Start({2, 8, 8, 8, 8, 8, 8, 0});
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(LinkState, lsUp);
    QCOMPARE(f.unit->Received().front().bytes, (Frame3{0x53, 0x00, 0x53})); // sent on show
    QCOMPARE(f.unit->ReceivedCount(kStatusRequest), 1);
    QCOMPARE(f.form->DisplayInputView(), std::uint8_t{0});
    QVERIFY(f.form->DisplayStatusTimer->Enabled());
    QCOMPARE(MainForm, f.form.get());
}

void PanelTest::startupWithoutUnit()
{
    PanelFixture f;
    f.unit->FailOpens(-1);
    SetLinkDriver(f.unit.get());

    QString text, title;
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
            title = box->windowTitle();
            iconless = box->icon() == QMessageBox::NoIcon;
            for (QAbstractButton* b : box->buttons())
                buttons << b->text().remove(QLatin1Char('&'));
            windowVisible = MainForm && MainForm->isVisible();
            box->accept();
        });
        poll->start(10);
    });
    f.form = std::make_unique<TMainForm>();
    // The cycle's first tick comes 250 ms after construction.
    QCOMPARE(f.form->DisplayStatusTimer->Interval(), 250);
    QVERIFY(f.form->DisplayStatusTimer->Running());
    QCOMPARE(text, QStringLiteral("Unable to connect to patch bay"));
    QCOMPARE(title, QStringLiteral("Error"));
    QCOMPARE(buttons, QStringList{QStringLiteral("OK")});
    QVERIFY(iconless);
    QVERIFY(!windowVisible); // shown before the window
    QCOMPARE(LinkState, lsOpenFailed);

    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    QTest::qWait(600); // a few ticks of the cycle
    QCOMPARE(f.Lit(), QStringLiteral("........ ........"));
    QVERIFY(f.unit->Received().empty()); // the status request was refused silently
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
    f.form->DisplayStatusTimer->SetEnabled(false);
    f.form->ApplyStatus(routes.data());
    QCOMPARE(f.form->RoutesView(), routes);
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
    QCOMPARE(f.form->RoutesView(), (RouteTable{2, 8, 8, 8, 8, 8, 8, 0}));          // ...but not taken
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
        QCOMPARE(f.form->DisplayStatusTimer->Interval(), ticks[i].nextMs);
        QVERIFY(f.form->DisplayStatusTimer->Enabled());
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
            QCOMPARE(f.form->DisplayStatusTimer->Interval(), expected);
        }
    }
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
    f.form->DisplayStatusTimer->SetEnabled(false);
    f.form->ShowInputRoute(0);
    QCOMPARE(f.Lit(), QStringLiteral("R....... .R.....R"));
    Timer* own = timeout ? f.form->ActionTimeoutTimer : f.form->LedFlashTimer;
    Timer* other = timeout ? f.form->LedFlashTimer : f.form->ActionTimeoutTimer;
    own->SetEnabled(true);
    other->SetEnabled(true);
    f.Fire(own);
    // Only the input LED and the last output LED handled go dark at once;
    // output 2 goes dark at the next tick.
    QCOMPARE(f.Lit(), QStringLiteral("........ .R......"));
    QVERIFY(!own->Enabled());
    QVERIFY(other->Enabled()); // the other timer is not touched
    QCOMPARE(f.form->Mode(), pmIdle);
    QCOMPARE(f.form->DisplayInputView(), std::uint8_t{0});
    QCOMPARE(f.form->HoldInputView(), std::uint8_t{0});
    QCOMPARE(f.form->DisplayStatusTimer->Interval(), 250);
    QVERIFY(f.form->DisplayStatusTimer->Enabled());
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

    const int lefts[8] = {456, 502, 548, 595, 641, 688, 734, 780};
    struct Expected {
        QString name;
        QRect geometry;
    };
    QList<Expected> order; // creation order: later ones lie above
    order << Expected{"Image1", {0, 0, 954, 177}} << Expected{"Ch1InputButton", {456, 47, 25, 25}};
    for (int c = 1; c <= 8; ++c)
        order << Expected{QStringLiteral("Ch%1InputLed").arg(c), {lefts[c - 1] + 8, 31, 10, 10}};
    for (int c : {1, 2, 3, 4, 5, 6, 8, 7})
        order << Expected{QStringLiteral("Ch%1OutputLed").arg(c), {lefts[c - 1] + 8, 101, 10, 10}};
    for (int c = 2; c <= 8; ++c)
        order << Expected{QStringLiteral("Ch%1InputButton").arg(c), {lefts[c - 1], 47, 25, 25}};
    for (int c : {1, 2, 7, 6, 5, 4, 8, 3})
        order << Expected{QStringLiteral("Ch%1OutputButton").arg(c), {lefts[c - 1], 118, 25, 25}};
    order << Expected{"Image2", {112, 64, 25, 49}};

    QStringList names;
    for (QObject* child : w.children()) {
        if (child->isWidgetType())
            names << child->objectName();
    }
    QStringList expectedNames;
    for (const Expected& e : order) {
        expectedNames << e.name;
        auto* widget = w.findChild<QWidget*>(e.name);
        QVERIFY2(widget, qPrintable(e.name));
        QCOMPARE(widget->geometry(), e.geometry);
        const bool led = e.name.endsWith(QLatin1String("Led"));
        const bool zone = e.name.contains(QLatin1String("Button")) || e.name == QLatin1String("Image2");
        QCOMPARE(qobject_cast<LedShape*>(widget) != nullptr, led);
        QCOMPARE(qobject_cast<PictureZone*>(widget) != nullptr, zone);
        if (led)
            QCOMPARE(qobject_cast<LedShape*>(widget)->BrushColor(), clBlack);
    }
    QCOMPARE(names, expectedNames);
    QVERIFY(!qobject_cast<QLabel*>(w.findChild<QWidget*>("Image1"))->pixmap().isNull());

    struct TimerExpect {
        Timer* timer;
        const char* name;
        int interval;
        bool enabled;
    };
    for (const TimerExpect& t : {TimerExpect{w.LedFlashTimer, "LedFlashTimer", 1000, false},
                                 TimerExpect{w.ActionTimeoutTimer, "ActionTimeoutTimer", 5000, false},
                                 TimerExpect{w.PBInitTimer, "PBInitTimer", 2000, false}}) {
        QCOMPARE(t.timer->objectName(), QString::fromLatin1(t.name));
        QCOMPARE(t.timer->Interval(), t.interval);
        QCOMPARE(t.timer->Enabled(), t.enabled);
    }
    QVERIFY(w.LedFlashTimer->OnTimer && w.ActionTimeoutTimer->OnTimer && w.DisplayStatusTimer->OnTimer);
    QVERIFY(!w.PBInitTimer->OnTimer);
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

void PanelTest::renderedLedsOverPicture()
{
    PanelFixture f;
    f.Start({8, 8, 8, 8, 2, 8, 8, 8});
    if (QTest::currentTestFailed())
        return;
    f.form->DisplayStatusTimer->SetEnabled(false);
    f.form->ShowInputRoute(2);
    const QImage shot = f.form->grab().toImage();
    for (int i = 0; i < 16; ++i) {
        LedShape* led = f.Led(i);
        const QColor want = ToQColor(led->BrushColor());
        QCOMPARE(shot.pixelColor(led->geometry().center()), want);
    }
    QCOMPARE(ToQColor(f.Led(2)->BrushColor()), QColor(Qt::red));
    // Elsewhere the panel picture shows through the zones.
    const QImage picture = ArtworkImage(kPanelPictureResource, kPanelShownSize);
    QCOMPARE(picture.size(), kPanelShownSize);
    for (const QPoint p : {QPoint(468, 59), QPoint(124, 88), QPoint(300, 20), QPoint(600, 85)})
        QCOMPARE(shot.pixelColor(p), picture.pixelColor(p));
}

QTEST_MAIN(PanelTest)
#include "test_panel.moc"
