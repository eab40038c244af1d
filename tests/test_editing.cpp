// Route editing with the real widgets and mouse events over the simulated
// unit: the frames the unit receives, byte for byte and in order, and the LEDs.

#include "panel_fixture.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <random>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

const RouteTable kNone{8, 8, 8, 8, 8, 8, 8, 8};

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

bool LinkIdle() { return !CommandInFlight() && QueuedCommands().Empty(); }

// Gestures, space-separated: a button (L, R, M), an optional + (press only) or
// - (release only), then i or o and a channel 1-8; "Li3" clicks input 3 with
// the left button, "R+o2" holds output 2 with the right one.
void Perform(PanelFixture& f, const QString& gestures)
{
    for (const QString& g : gestures.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const Qt::MouseButton button = g[0] == QLatin1Char('L') ? Qt::LeftButton : g[0] == QLatin1Char('R') ? Qt::RightButton : Qt::MiddleButton;
        int at = 1;
        const QChar phase = g[at] == QLatin1Char('+') || g[at] == QLatin1Char('-') ? g[at++] : QChar();
        PictureZone* zone = g[at] == QLatin1Char('i') ? f.Input(g.mid(at + 1).toInt()) : f.Output(g.mid(at + 1).toInt());
        if (phase != QLatin1Char('-'))
            QTest::mousePress(zone, button);
        if (phase != QLatin1Char('+'))
            QTest::mouseRelease(zone, button);
    }
}

} // namespace

class EditingTest : public QObject {
    Q_OBJECT
private slots:
    void gestures_data();
    void gestures();
    void timeoutEndsEdit();
    void releaseAfterTimeoutSendsNothing();
    void confirmationShowsRedThenCycleResumesFromInput1();
    void editStartedDuringConfirmationEndsWithIt();
    void unitAbsentEditsStillChangeThePanel();
    void randomGesturesKeepUnitAndPanelInStep();
    void powerSwitch_data();
    void powerSwitch();
};

void EditingTest::gestures_data()
{
    QTest::addColumn<RouteTable>("routing");
    QTest::addColumn<QString>("gestures");
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<QString>("lit");
    QTest::addColumn<RouteTable>("routes");
    QTest::addColumn<int>("mode");

    const RouteTable out5from1{8, 8, 8, 8, 0, 8, 8, 8};
    const RouteTable out5from3{8, 8, 8, 8, 2, 8, 8, 8};
    const RouteTable out5to3{8, 8, 8, 8, 2, 8, 8, 8};
    const RouteTable fan1{0, 0, 8, 8, 8, 8, 8, 8};
    QTest::newRow("move output 5 from input 1 to input 3")
        << out5from1 << "Li3 Lo5" << QStringList{"52 84 D6", "52 24 76"} << "..E..... ....E..." << out5to3 << int(pmEditing);
    QTest::newRow("toggle an output the input feeds: disconnect")
        << out5from3 << "Li3 Lo5" << QStringList{"52 84 D6"} << "..E..... ........" << kNone << int(pmEditing);
    QTest::newRow("toggle a free output: connect")
        << kNone << "Li3 Lo5" << QStringList{"52 24 76"} << "..E..... ....E..." << out5to3 << int(pmEditing);
    QTest::newRow("another input while editing is ignored")
        << kNone << "Li3 Li4 Lo5" << QStringList{"52 24 76"} << "..E..... ....E..." << out5to3 << int(pmEditing);
    QTest::newRow("confirm by clicking the input again")
        << kNone << "Li3 Lo5 Li3" << QStringList{"52 24 76"} << "..R..... ....R..." << out5to3 << int(pmIdle);
    QTest::newRow("toggle twice: connect then disconnect")
        << kNone << "Li8 Lo1 Lo1" << QStringList{"52 70 C2", "52 80 D2"} << ".......E ........" << kNone << int(pmEditing);
    QTest::newRow("middle clicks change nothing")
        << fan1 << "Mi1 Mo1 Li2 Mo3 Mi2" << QStringList{} << ".E...... ........" << fan1 << int(pmEditing);
    QTest::newRow("right-hold an input shows its routing")
        << fan1 << "R+i1" << QStringList{} << "R....... RR......" << fan1 << int(pmIdle);
    QTest::newRow("left-hold an output shows its source's routing")
        << fan1 << "L+o2" << QStringList{} << "R....... RR......" << fan1 << int(pmIdle);
    QTest::newRow("right-hold an output shows its source's routing")
        << fan1 << "R+o1" << QStringList{} << "R....... RR......" << fan1 << int(pmIdle);
    QTest::newRow("right press on an input that feeds nothing")
        << fan1 << "R+i2" << QStringList{} << "........ ........" << fan1 << int(pmIdle);
    QTest::newRow("left press on a free output shows nothing")
        << fan1 << "L+o3" << QStringList{} << "........ ........" << fan1 << int(pmIdle);
    QTest::newRow("right press while editing changes nothing")
        << fan1 << "Li2 Ri1 Ro1" << QStringList{} << ".E...... ........" << fan1 << int(pmEditing);
}

void EditingTest::gestures()
{
    QFETCH(RouteTable, routing);
    QFETCH(QString, gestures);
    QFETCH(QStringList, frames);
    QFETCH(QString, lit);
    QFETCH(RouteTable, routes);
    QFETCH(int, mode);
    PanelFixture f;
    f.Start(routing);
    if (QTest::currentTestFailed())
        return;
    f.form->DisplayStatusTimer->SetEnabled(false); // a quiet start; gestures restart it as they do
    f.form->ClearLeds();
    Perform(f, gestures);
    QCOMPARE(f.Lit(), lit);
    QCOMPARE(f.form->RoutesView(), routes);
    QCOMPARE(int(f.form->Mode()), mode);
    QVERIFY(QTest::qWaitFor(LinkIdle, 3000));
    QCOMPARE(RouteFrames(*f.unit), frames);
    QCOMPARE(f.unit->Routing(), routes);
}

void EditingTest::timeoutEndsEdit()
{
    PanelFixture f;
    f.Start(kNone);
    if (QTest::currentTestFailed())
        return;
    Perform(f, "Li3 Lo5");
    QTest::qWait(3000);
    Perform(f, "Lo6"); // a toggle restarts the 5000 ms time-out
    QTest::qWait(3000);
    QCOMPARE(f.form->Mode(), pmEditing);
    QVERIFY(QTest::qWaitFor([&] { return f.form->Mode() == pmIdle; }, 4000));
    QVERIFY(f.form->DisplayStatusTimer->Enabled());
    QCOMPARE(f.form->DisplayInputView() <= 1, true); // the cycle restarted from input 1
}

void EditingTest::releaseAfterTimeoutSendsNothing()
{
    PanelFixture f;
    f.Start(kNone);
    if (QTest::currentTestFailed())
        return;
    Perform(f, "Li3 L+o5");
    QCOMPARE(f.form->Mode(), pmOutputPressed);
    QVERIFY(QTest::qWaitFor([&] { return f.form->Mode() == pmIdle; }, 7000));
    Perform(f, "L-o5");
    QCOMPARE(f.Lit(), QStringLiteral("........ ........"));
    QTest::qWait(200);
    QVERIFY(RouteFrames(*f.unit).isEmpty());
    QCOMPARE(f.form->RoutesView(), kNone);
    QVERIFY(f.form->DisplayStatusTimer->Enabled());
}

void EditingTest::confirmationShowsRedThenCycleResumesFromInput1()
{
    PanelFixture f;
    f.Start({0, 8, 8, 8, 8, 8, 8, 8}); // input 1 feeds output 1
    if (QTest::currentTestFailed())
        return;
    Perform(f, "Li3 Lo5 Li3");
    QCOMPARE(f.Lit(), QStringLiteral("..R..... ....R...")); // red: the edit is over
    QTest::qWait(500);
    QCOMPARE(f.Lit(), QStringLiteral("..R..... ....R...")); // steady for the second
    // Then the cycle starts over at input 1, which gets its long showing.
    QVERIFY(QTest::qWaitFor([&] { return f.Lit() == QStringLiteral("R....... R......."); }, 3000));
    QCOMPARE(f.form->DisplayStatusTimer->Interval(), 1000);
}

void EditingTest::editStartedDuringConfirmationEndsWithIt()
{
    PanelFixture f;
    f.Start(kNone);
    if (QTest::currentTestFailed())
        return;
    Perform(f, "Li3 Lo5 Li3 Li6");
    QCOMPARE(f.form->Mode(), pmEditing);
    QCOMPARE(int(f.form->SelectedInputView()), 5);
    QVERIFY(QTest::qWaitFor([&] { return f.form->Mode() == pmIdle; }, 2500)); // the showing's end
}

void EditingTest::unitAbsentEditsStillChangeThePanel()
{
    PanelFixture f;
    f.unit->FailOpens(-1);
    SetLinkDriver(f.unit.get());
    QTimer::singleShot(50, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->accept();
    });
    f.form = std::make_unique<TMainForm>();
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    Perform(f, "Li3 Lo5 Lo6");
    QCOMPARE(f.form->RoutesView(), (RouteTable{8, 8, 8, 8, 2, 2, 8, 8}));
    QCOMPARE(f.Lit(), QStringLiteral("..E..... ....EE.."));
    QVERIFY(f.unit->Received().empty());
}

void EditingTest::randomGesturesKeepUnitAndPanelInStep()
{
    PanelFixture f;
    f.Start({0, 1, 2, 3, 8, 8, 8, 8});
    if (QTest::currentTestFailed())
        return;
    std::mt19937 rng(20261215);
    const char* buttons = "LLLLLRM";
    for (int i = 0; i < 400; ++i) {
        const QString g = QStringLiteral("%1%2%3")
                              .arg(QLatin1Char(buttons[rng() % 7]))
                              .arg(QLatin1Char(rng() % 3 == 0 ? 'i' : 'o'))
                              .arg(rng() % 8 + 1);
        Perform(f, g);
        if (rng() % 10 == 0)
            QTest::qWait(static_cast<int>(rng() % 30)); // now and then let answers in
    }
    QVERIFY(QTest::qWaitFor(LinkIdle, 5000));
    QCOMPARE(f.unit->Routing(), f.form->RoutesView());
    QVERIFY(RouteFrames(*f.unit).size() >= 40); // the gestures did edit (50 with this seed)
}

void EditingTest::powerSwitch_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("quits");
    QTest::newRow("left click ends the program") << Qt::LeftButton << true;
    QTest::newRow("right click does nothing") << Qt::RightButton << false;
    QTest::newRow("middle click does nothing") << Qt::MiddleButton << false;
}

void EditingTest::powerSwitch()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, quits);
    PanelFixture f;
    f.Start({0, 8, 8, 8, 8, 8, 8, 8});
    if (QTest::currentTestFailed())
        return;
    auto* zone = f.form->findChild<PictureZone*>(QStringLiteral("Image2"));
    QTimer::singleShot(50, [&] { QTest::mouseClick(zone, button); });
    QTimer::singleShot(1500, [] { QCoreApplication::exit(7); });
    const int rc = QCoreApplication::exec();
    QCOMPARE(rc == 0, quits);
    f.Stop(); // the exit path: receiver stopped, device closed
    QVERIFY(!f.unit->IsOpen());
}

QTEST_MAIN(EditingTest)
#include "test_editing.moc"
