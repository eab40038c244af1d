// What the window system does with the panel: the mouse capture, with events
// delivered through the window as the window system delivers them. Run on the
// offscreen platform and on a real X server (Xvfb), where a capture is a
// pointer grab that other programs feel too.

#include "panel_fixture.h"

#include "platform/mouse_capture.h"

#include <QGuiApplication>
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
    const int status = XGrabPointer(other, DefaultRootWindow(other), False, ButtonPressMask, GrabModeAsync,
                                    GrabModeAsync, None, None, CurrentTime);
    XUngrabPointer(other, CurrentTime);
    XCloseDisplay(other);
    return status == GrabSuccess;
#else
    return true;
#endif
}

// Route commands the unit received, as "52 84 D6" strings.
QStringList RouteFrames(const SimulatedUnit& unit)
{
    QStringList out;
    for (const auto& r : unit.Received()) {
        if (r.bytes[0] == kRouteCommand)
            out << QByteArray(reinterpret_cast<const char*>(r.bytes.data()), 3).toHex(' ').toUpper();
    }
    return out;
}

} // namespace

class DisplayTest : public QObject {
    Q_OBJECT
private slots:
    void captureRule_data();
    void captureRule();
    void captureEndsWhenTheModeChangedDuringTheHold_data();
    void captureEndsWhenTheModeChangedDuringTheHold();
};

// Two zones, a and b, whose press handlers capture the mouse on a right
// press as the panel's do. Each event goes to the window at a zone's centre;
// the log shows, for every handler run, "d" (press) or "u" (release), the zone
// that got it, and the control captured while the handler ran ("-": none).
void DisplayTest::captureRule_data()
{
    QTest::addColumn<QString>("gestures");
    QTest::addColumn<QString>("log");
    QTest::newRow("a left press captures; the capture ends before the release handler")
        << "L+a L-a" << "da:a ua:-";
    QTest::newRow("a capture taken on a right press ends at the right release")
        << "R+a R-a" << "da:a ua:-";
    QTest::newRow("while captured, a press elsewhere goes to the captured zone")
        << "R+a L+b L-b" << "da:a da:a ua:-";
    QTest::newRow("a left press joins a right capture; the left release ends it")
        << "R+a L+a L-a Lb" << "da:a da:a ua:- db:b ub:-";
    QTest::newRow("a middle release does not end a right capture")
        << "R+a M+a M-a Lb" << "da:a da:a ua:a da:a ua:-";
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
        const Qt::MouseButton button = g[0] == QLatin1Char('L') ? Qt::LeftButton : g[0] == QLatin1Char('R') ? Qt::RightButton : Qt::MiddleButton;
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
    QVERIFY(QTest::qWaitFor(LinkIdle, 3000));
    QCOMPARE(RouteFrames(*f.unit), QStringList{frame});
}

QTEST_MAIN(DisplayTest)
#include "test_display.moc"
