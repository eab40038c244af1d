// What the window system does with the panel: the mouse capture, with events
// delivered through the window as the window system delivers them. Run on the
// offscreen platform and on a real X server (Xvfb), where a capture is a
// pointer grab that other programs feel too.

#include "panel_fixture.h"

#include "panel/artwork_resources.h"
#include "platform/mouse_capture.h"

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

// Two zones, a and b, whose press handlers capture the mouse on a right
// press as the panel's do. Each event goes to the window at a zone's centre;
// the log shows, for every handler run, "d" (press) or "u" (release), the zone
// that got it, and the control captured while the handler ran ("-": none).
void DisplayTest::captureRule_data()
{
    QTest::addColumn<QString>("gestures");
    QTest::addColumn<QString>("log");
    QTest::newRow("a left press captures; the capture ends before the release handler") << "L+a L-a"
                                                                                        << "da:a ua:-";
    QTest::newRow("a capture taken on a right press ends at the right release") << "R+a R-a"
                                                                                << "da:a ua:-";
    QTest::newRow("while captured, a press elsewhere goes to the captured zone") << "R+a L+b L-b"
                                                                                 << "da:a da:a ua:-";
    QTest::newRow("a left press joins a right capture; the left release ends it") << "R+a L+a L-a R-a Lb"
                                                                                  << "da:a da:a ua:- ua:- db:b ub:-";
    QTest::newRow("a middle release does not end a right capture") << "R+a M+a M-a R-a Lb"
                                                                   << "da:a da:a ua:a ua:- db:b ub:-";
}

void DisplayTest::captureRule()
{
    QFETCH(QString, gestures);
    QFETCH(QString, log);
    QWidget window;
    window.resize(200, 100);
    PictureZone a(&window);
    PictureZone b(&window);
    a.setObjectName(QStringLiteral("a"));
    b.setObjectName(QStringLiteral("b"));
    a.setGeometry(10, 10, 40, 40);
    b.setGeometry(110, 10, 40, 40);
    QStringList seen;
    auto capturedName = [] { return GetCaptureControl() ? GetCaptureControl()->objectName() : QStringLiteral("-"); };
    for (PictureZone* zone : {&a, &b}) {
        connect(zone, &PictureZone::mouseDown, &window, [&](QObject* sender, int button, int, int, int) {
            if (button == mbRight)
                SetCaptureControl(static_cast<QWidget*>(sender));
            seen << QStringLiteral("d%1:%2").arg(sender->objectName(), capturedName());
        });
        connect(zone, &PictureZone::mouseUp, &window, [&](QObject* sender, int, int, int, int) {
            seen << QStringLiteral("u%1:%2").arg(sender->objectName(), capturedName());
        });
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
    QCOMPARE(GetCaptureControl(), nullptr);
    QVERIFY(QTest::qWaitFor(PointerFreeForOthers, 2000));
}

// A routing shown while a button is held captures the mouse; an edit started
// during the hold must not leave it captured. After the gestures, a click on
// output 5 goes to output 5 and toggles it in the edit.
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
    QCOMPARE(GetCaptureControl(), nullptr);
    QVERIFY(QTest::qWaitFor(PointerFreeForOthers, 2000));

    f.PerformOnWindow(QStringLiteral("Lo5"));
    QCOMPARE(f.form->Mode(), pmEditing); // not confirmed by a click that went astray
    QCOMPARE(f.form->RoutesView()[4], std::uint8_t(selected - 1));
    QVERIFY(QTest::qWaitFor([&] { return f.LinkIdle(); }, 3000));
    QCOMPARE(RouteFrames(*f.unit), QStringList{frame});
}

// What the screen shows (on X11 read back from the X server) is the picture
// for the window's device pixel ratio, pixel for pixel: not a picture of
// another ratio scaled. Each LED paints its circle over its own piece of the
// picture, the piece lined up with the picture around it.
namespace {

void CheckScreenShowsThePicture(const PanelFixture& f)
{
    const qreal r = f.form->devicePixelRatioF();
    const QImage picture = PanelPicture(f.form->Layout(), r);
    // On X11 what the X server shows; elsewhere the window as it paints itself
    // (the offscreen platform reads its screen back at 1x only).
    QImage shot;
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QPixmap pixels = QGuiApplication::platformName() == QLatin1String("xcb")
                ? f.form->screen()->grabWindow(f.form->winId())
                : f.form->grab();
            shot = pixels.toImage();
            return shot.size() == f.form->size() * r;
        },
        3000));

    auto device = [r](const QRect& logical) {
        return QRectF(logical.x() * r, logical.y() * r, logical.width() * r, logical.height() * r).toAlignedRect();
    };
    QList<QRect> leds;
    for (int i = 0; i < 16; ++i)
        leds << device(f.Led(i)->geometry());
    // Everything but the LEDs' own rectangles: the picture as drawn.
    const QRect shown = device(QRect(0, 0, 954, 171)) & shot.rect() & picture.rect();
    int differing = 0;
    QPoint first;
    for (int y = shown.top(); y <= shown.bottom(); ++y) {
        for (int x = shown.left(); x <= shown.right(); ++x) {
            const QPoint p(x, y);
            if (std::any_of(
                    leds.begin(), leds.end(), [&](const QRect& led) { return led.adjusted(-1, -1, 1, 1).contains(p); }))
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
        QCOMPARE(QColor(shot.pixel(led.center())).rgb(), f.Led(i)->BrushColor().rgb());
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
