// What the window system does with the panel: where mouse events go while a
// button is held, delivered through the window as the window system delivers
// them, and what the screen shows. Run on the offscreen platform and on a real
// X server (Xvfb), where a pointer grab left behind is felt by other programs
// too.

#include "panel_fixture.h"

#include "panel/artwork_resources.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#ifdef CORVANE_TEST_X11
#include <X11/Xlib.h>
#endif

using namespace corvane;
using namespace corvane::testing;

namespace {

// True when another program could grab the pointer now, that is, when this
// one holds no grab on the X server. Always true off X11.
bool PointerFreeForOthers()
{
#ifdef CORVANE_TEST_X11
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    Display* other = XOpenDisplay(nullptr);
    if (!other)
        return false;
    const int status = XGrabPointer(
        other, DefaultRootWindow(other), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    XUngrabPointer(other, CurrentTime);
    XCloseDisplay(other);
    return status == GrabSuccess;
#else
    return true;
#endif
}

} // namespace

class DisplayTest : public QObject {
    Q_OBJECT
private slots:
    void captureRule_data();
    void captureRule();
    void captureEndsWhenTheModeChangedDuringTheHold_data();
    void captureEndsWhenTheModeChangedDuringTheHold();
    void screenShowsTheArtworkWithTheLedsOverIt();
    void pictureFollowsTheScreensRatio();
    void firstShownOnAnotherScreen();
};

// Two zones, a and b. Each event goes to the window at a zone's centre; the
// log shows, for every press ("d") and release ("u") reported, the zone that
// reported it, and "c" for a click. While a mouse button is held, everything
// goes to the zone the first held button was pressed on; afterwards nothing is
// left grabbed.
void DisplayTest::captureRule_data()
{
    QTest::addColumn<QString>("gestures");
    QTest::addColumn<QString>("log");
    QTest::newRow("a left press and release on a zone: a click") << "L+a L-a"
                                                                 << "da ua ca";
    QTest::newRow("a right press and release: no click") << "R+a R-a"
                                                         << "da ua";
    QTest::newRow("while a button is held, a press elsewhere goes to the held zone") << "R+a L+b L-b R-b"
                                                                                     << "da da ua ua";
    QTest::newRow("a left press and release during a right hold; then the other zone") << "R+a L+a L-a R-a Lb"
                                                                                       << "da da ua ca ua db ub cb";
    QTest::newRow("a left press released over the other zone: no click") << "L+a L-b"
                                                                         << "da ua";
    QTest::newRow("a middle press and release during a right hold") << "R+a M+a M-a R-a Lb"
                                                                    << "da da ua ua db ub cb";
}

void DisplayTest::captureRule()
{
    QFETCH(QString, gestures);
    QFETCH(QString, log);
    QWidget window;
    window.resize(200, 100);
    PanelButton a(&window);
    PanelButton b(&window);
    a.setObjectName(QStringLiteral("a"));
    b.setObjectName(QStringLiteral("b"));
    a.setGeometry(10, 10, 40, 40);
    b.setGeometry(110, 10, 40, 40);
    QStringList seen;
    for (PanelButton* zone : {&a, &b}) {
        const QString name = zone->objectName();
        connect(zone, &PanelButton::pressed, &window, [&seen, name] { seen << QStringLiteral("d") + name; });
        connect(zone, &PanelButton::released, &window, [&seen, name] { seen << QStringLiteral("u") + name; });
        connect(zone, &PanelButton::clicked, &window, [&seen, name] { seen << QStringLiteral("c") + name; });
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (const QString& g : gestures.split(QLatin1Char(' '))) {
        const Qt::MouseButton button = g[0] == QLatin1Char('L') ? Qt::LeftButton
            : g[0] == QLatin1Char('R')                          ? Qt::RightButton
                                                                : Qt::MiddleButton;
        const QPoint at = (g.back() == QLatin1Char('a') ? a.geometry() : b.geometry()).center();
        if (g[1] != QLatin1Char('-'))
            QTest::mousePress(window.windowHandle(), button, {}, at);
        if (g[1] != QLatin1Char('+'))
            QTest::mouseRelease(window.windowHandle(), button, {}, at);
    }
    QCOMPARE(seen.join(QLatin1Char(' ')), log);
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
    QVERIFY(QTest::qWaitFor(PointerFreeForOthers, 2000));
}

// A routing shown while a button is held; an edit started during the hold must
// not leave the mouse grabbed. After the gestures, a click on output 5 goes to
// output 5 and toggles it in the edit.
void DisplayTest::captureEndsWhenTheModeChangedDuringTheHold_data()
{
    QTest::addColumn<QString>("gestures");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("frame");
    QTest::newRow("right hold on input 1, edit started with the left button, right released last")
        << "R+i1 L+i1 L-i1 R-i1" << 1 << "52 04 56";
    QTest::newRow("right hold on input 1, edit started with the left button, right released first")
        << "R+i1 L+i1 R-i1 L-i1" << 1 << "52 04 56";
    QTest::newRow("left hold on output 1 with a right click on it, then an edit of input 3")
        << "L+o1 Ro1 L-o1 Li3" << 3 << "52 24 76";
}

void DisplayTest::captureEndsWhenTheModeChangedDuringTheHold()
{
    QFETCH(QString, gestures);
    QFETCH(int, selected);
    QFETCH(QString, frame);
    PanelFixture f;
    f.Start({0, 8, 8, 8, 8, 8, 8, 8}); // input 1 feeds output 1
    if (QTest::currentTestFailed())
        return;
    f.PerformOnWindow(gestures);
    QCOMPARE(f.form->Mode(), pmEditing);
    QCOMPARE(int(f.form->SelectedInputView()) + 1, selected);
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
    QVERIFY(QTest::qWaitFor(PointerFreeForOthers, 2000));

    f.PerformOnWindow(QStringLiteral("Lo5"));
    QCOMPARE(f.form->Mode(), pmEditing); // not confirmed by a click that went astray
    QCOMPARE(f.Shown()[4], std::uint8_t(selected - 1));
    QVERIFY(QTest::qWaitFor([&] { return f.LinkIdle(); }, 3000));
    QCOMPARE(RouteFrames(*f.unit), QStringList{frame});
}

// What the screen shows (on X11 read back from the X server) is the picture
// for the window's device pixel ratio, pixel for pixel: not a picture of
// another ratio scaled. Each LED paints its circle over its own piece of the
// picture, the piece lined up with the picture around it, and not a pixel
// beyond its rectangle as the screen's pixels hold it: at a fractional ratio
// the rectangle's edges go to the nearest device pixel, as a widget's do.
namespace {

void CheckScreenShowsThePicture(const PanelFixture& f)
{
    const qreal r = f.form->devicePixelRatioF();
    const QImage picture = PanelPicture(f.form->Layout(), r);
    auto device = [r](const QRect& logical) {
        return QRectF(logical.x() * r, logical.y() * r, logical.width() * r, logical.height() * r).toAlignedRect();
    };
    QList<QRect> leds;
    for (int i = 0; i < 16; ++i) {
        const QRect l = f.LedPlace(i);
        leds << QRect(qRound(l.x() * r), qRound(l.y() * r), qRound(l.width() * r), qRound(l.height() * r));
    }
    // On X11 what the X server shows; elsewhere the window as it paints itself
    // (the offscreen platform reads its screen back at 1x only). The LEDs are
    // painted when the event loop next runs: wait until they show.
    QImage shot;
    const bool ledsShown = QTest::qWaitFor(
        [&] {
            const QPixmap pixels = QGuiApplication::platformName() == QLatin1String("xcb")
                ? f.form->screen()->grabWindow(f.form->winId())
                : f.form->grab();
            shot = pixels.toImage();
            if (shot.size() != f.form->size() * r)
                return false;
            for (int i = 0; i < 16; ++i) {
                if (QColor(shot.pixel(leds[i].center())).rgb() != f.form->LedColour(i).rgb())
                    return false;
            }
            return true;
        },
        3000);
    Q_UNUSED(ledsShown) // the checks below say what is not shown
    QCOMPARE(shot.size(), f.form->size() * r);
    // Everything but the LEDs' own rectangles: the picture as drawn.
    const QRect shown = device(QRect(0, 0, 954, 171)) & shot.rect() & picture.rect();
    int differing = 0;
    QPoint first;
    for (int y = shown.top(); y <= shown.bottom(); ++y) {
        for (int x = shown.left(); x <= shown.right(); ++x) {
            const QPoint p(x, y);
            if (std::any_of(leds.begin(), leds.end(), [&](const QRect& led) { return led.contains(p); }))
                continue;
            if ((shot.pixel(p) & 0xFFFFFFu) != (picture.pixel(p) & 0xFFFFFFu) && differing++ == 0)
                first = p;
        }
    }
    QVERIFY2(differing == 0,
        qPrintable(QStringLiteral("%1 pixels differ from the picture at ratio %2, the first at (%3, %4)")
                       .arg(differing)
                       .arg(r)
                       .arg(first.x())
                       .arg(first.y())));
    // Each LED: its colour in the middle, the picture in its corners.
    for (int i = 0; i < 16; ++i) {
        const QRect led = leds[i];
        QCOMPARE(QColor(shot.pixel(led.center())).rgb(), f.form->LedColour(i).rgb());
        for (const QPoint corner : {led.topLeft(), led.topRight(), led.bottomLeft(), led.bottomRight()})
            QCOMPARE(QColor(shot.pixel(corner)).rgb(), QColor(picture.pixel(corner)).rgb());
    }
}

} // namespace

void DisplayTest::screenShowsTheArtworkWithTheLedsOverIt()
{
    PanelFixture f;
    f.Start({8, 8, 8, 8, 2, 8, 8, 8});
    if (QTest::currentTestFailed())
        return;
    f.form->DisplayStatusTimer->stop();
    f.form->ShowInputRoute(2);
    QCOMPARE(f.Lit(), QStringLiteral("..R..... ....R..."));
    CheckScreenShowsThePicture(f);
}

// Moved to a screen of another device pixel ratio, the window shows the
// picture for that ratio (run with two offscreen screens, at 1x and 2x).
void DisplayTest::pictureFollowsTheScreensRatio()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2 || screens[0]->devicePixelRatio() == screens[1]->devicePixelRatio())
        QSKIP("needs two screens of different device pixel ratios (tests/two_screens.json)");
    PanelFixture f;
    f.Start({8, 8, 8, 8, 2, 8, 8, 8});
    if (QTest::currentTestFailed())
        return;
    f.form->DisplayStatusTimer->stop();
    f.form->ShowInputRoute(2);
    for (QScreen* screen : {screens[0], screens[1], screens[0]}) {
        f.form->move(screen->geometry().topLeft() + QPoint(10, 10));
        QVERIFY(QTest::qWaitFor([&] { return f.form->screen() == screen; }, 2000));
        QCOMPARE(f.form->devicePixelRatioF(), screen->devicePixelRatio());
        CheckScreenShowsThePicture(f);
        if (QTest::currentTestFailed())
            return;
    }
}

// Made on one screen and first shown on another of another ratio, the window
// shows the picture for the screen it is shown on, not one for the screen
// it was made on.
void DisplayTest::firstShownOnAnotherScreen()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2 || screens[0]->devicePixelRatio() == screens[1]->devicePixelRatio())
        QSKIP("needs two screens of different device pixel ratios (tests/two_screens.json)");
    for (QScreen* shownOn : {screens[1], screens[0]}) {
        PanelFixture f;
        f.unit->SetRouting({8, 8, 8, 8, 2, 8, 8, 8});
        f.form = f.NewForm();
        QScreen* madeOn = f.form->screen();
        if (madeOn == shownOn)
            continue;
        f.form->move(shownOn->geometry().topLeft() + QPoint(10, 10));
        f.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
        QVERIFY(QTest::qWaitFor([&] { return f.form->screen() == shownOn; }, 2000));
        QCOMPARE(f.form->devicePixelRatioF(), shownOn->devicePixelRatio());
        QVERIFY(QTest::qWaitFor([&] { return f.LinkIdle(); }, 3000));
        f.form->DisplayStatusTimer->stop();
        f.form->ShowInputRoute(2);
        CheckScreenShowsThePicture(f);
        return;
    }
    QFAIL("every window was made on the screen it was to be shown on");
}

QTEST_MAIN(DisplayTest)
#include "test_display.moc"
