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
    void refusedEditLeavesThePanelWithTheUnitsRouting_data();
    void refusedEditLeavesThePanelWithTheUnitsRouting();
    void refusedEditCaughtUpWhenTheShowingEndsANewEdit();
    void statusOvertakenByQueuedEditsIsNotShown();
    void randomGesturesKeepUnitAndPanelInStep();
    void toggleIsWholeWhateverRunsWhileSending_data();
    void toggleIsWholeWhateverRunsWhileSending();
    void unitAwayAndBack();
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
    QTest::addColumn<int>("cycleMs"); // the status cycle after the gestures: 0 stopped, else its period

    const RouteTable out5from1{8, 8, 8, 8, 0, 8, 8, 8};
    const RouteTable out5from3{8, 8, 8, 8, 2, 8, 8, 8};
    const RouteTable out5to3{8, 8, 8, 8, 2, 8, 8, 8};
    const RouteTable fan1{0, 0, 8, 8, 8, 8, 8, 8};
    QTest::newRow("move output 5 from input 1 to input 3")
        << out5from1 << "Li3 Lo5" << QStringList{"52 84 D6", "52 24 76"} << "..E..... ....E..." << out5to3
        << int(pmEditing) << 0;
    QTest::newRow("toggle an output the input feeds: disconnect")
        << out5from3 << "Li3 Lo5" << QStringList{"52 84 D6"} << "..E..... ........" << kNone << int(pmEditing) << 0;
    QTest::newRow("toggle a free output: connect")
        << kNone << "Li3 Lo5" << QStringList{"52 24 76"} << "..E..... ....E..." << out5to3 << int(pmEditing) << 0;
    QTest::newRow("another input while editing is ignored")
        << kNone << "Li3 Li4 Lo5" << QStringList{"52 24 76"} << "..E..... ....E..." << out5to3 << int(pmEditing) << 0;
    QTest::newRow("confirm by clicking the input again")
        << kNone << "Li3 Lo5 Li3" << QStringList{"52 24 76"} << "..R..... ....R..." << out5to3 << int(pmIdle) << 0;
    QTest::newRow("toggle twice: connect then disconnect")
        << kNone << "Li8 Lo1 Lo1" << QStringList{"52 70 C2", "52 80 D2"} << ".......E ........" << kNone
        << int(pmEditing) << 0;
    QTest::newRow("middle clicks change nothing")
        << fan1 << "Mi1 Mo1 Li2 Mo3 Mi2" << QStringList{} << ".E...... ........" << fan1 << int(pmEditing) << 0;
    QTest::newRow("right-hold an input shows its routing")
        << fan1 << "R+i1" << QStringList{} << "R....... RR......" << fan1 << int(pmIdle) << 0;
    QTest::newRow("left-hold an output shows its source's routing")
        << fan1 << "L+o2" << QStringList{} << "R....... RR......" << fan1 << int(pmIdle) << 0;
    QTest::newRow("right-hold an output shows its source's routing")
        << fan1 << "R+o1" << QStringList{} << "R....... RR......" << fan1 << int(pmIdle) << 0;
    QTest::newRow("right press on an input that feeds nothing")
        << fan1 << "R+i2" << QStringList{} << "........ ........" << fan1 << int(pmIdle) << 0;
    QTest::newRow("left press on a free output shows nothing")
        << fan1 << "L+o3" << QStringList{} << "........ ........" << fan1 << int(pmIdle) << 0;
    QTest::newRow("right press while editing changes nothing")
        << fan1 << "Li2 Ri1 Ro1" << QStringList{} << ".E...... ........" << fan1 << int(pmEditing) << 0;
    // A release in idle restarts the cycle with the period its last tick set (50 ms here).
    QTest::newRow("right click on an input restarts the cycle")
        << fan1 << "Ri1" << QStringList{} << "........ ........" << fan1 << int(pmIdle) << 50;
    QTest::newRow("right click on an output restarts the cycle")
        << fan1 << "Ro2" << QStringList{} << "........ ........" << fan1 << int(pmIdle) << 50;
    QTest::newRow("left click on a free output restarts the cycle")
        << fan1 << "Lo3" << QStringList{} << "........ ........" << fan1 << int(pmIdle) << 50;
}

void EditingTest::gestures()
{
    QFETCH(RouteTable, routing);
    QFETCH(QString, gestures);
    QFETCH(QStringList, frames);
    QFETCH(QString, lit);
    QFETCH(RouteTable, routes);
    QFETCH(int, mode);
    QFETCH(int, cycleMs);
    PanelFixture f;
    f.Start(routing);
    if (QTest::currentTestFailed())
        return;
    // A quiet start, as after a tick that passed over an input; gestures restart the cycle as they do.
    f.form->DisplayStatusTimer->stop();
    f.form->DisplayStatusTimer->setInterval(kStatusSkipMs);
    f.form->ClearLeds();
    f.Perform(gestures);
    QCOMPARE(f.Lit(), lit);
    QCOMPARE(f.Shown(), routes);
    QCOMPARE(int(f.form->Mode()), mode);
    QCOMPARE(f.form->DisplayStatusTimer->isActive() ? f.form->DisplayStatusTimer->interval() : 0, cycleMs);
    QVERIFY(QTest::qWaitFor([&] { return f.LinkIdle(); }, 3000));
    QCOMPARE(RouteFrames(*f.unit), frames);
    QCOMPARE(f.unit->Routing(), routes);
}

// The time-out runs 5000 ms from the edit's start and restarts at each
// toggle; when it fires, the edit ends and the cycle starts over from input 1.
void EditingTest::timeoutEndsEdit()
{
    PanelFixture f;
    f.Start({8, 0, 8, 8, 8, 8, 8, 0}); // input 1 feeds outputs 2 and 8
    if (QTest::currentTestFailed())
        return;
    f.Perform("Li3");
    QVERIFY(f.form->ActionTimeoutTimer->isActive());
    QTest::qWait(300);
    f.Perform("Lo5");
    QVERIFY(f.form->ActionTimeoutTimer->remainingTime() > 4800); // restarted by the toggle
    f.Fire(f.form->ActionTimeoutTimer);
    QCOMPARE(f.form->Mode(), pmIdle);
    QVERIFY(!f.form->ActionTimeoutTimer->isActive());
    QCOMPARE(f.Lit(), QStringLiteral("........ ....E...")); // output 5 goes dark at the first tick
    QCOMPARE(f.form->DisplayStatusTimer->interval(), 250);
    QVERIFY(f.form->DisplayStatusTimer->isActive());
    f.Fire(f.form->DisplayStatusTimer); // input 1, its long showing
    QCOMPARE(f.Lit(), QStringLiteral("R....... .R.....R"));
    QCOMPARE(f.form->DisplayStatusTimer->interval(), 1000);
}

void EditingTest::releaseAfterTimeoutSendsNothing()
{
    PanelFixture f;
    f.Start(kNone);
    if (QTest::currentTestFailed())
        return;
    f.Perform("Li3 L+o5");
    QCOMPARE(f.form->Mode(), pmOutputPressed);
    f.Fire(f.form->ActionTimeoutTimer);
    QCOMPARE(f.form->Mode(), pmIdle);
    f.Perform("L-o5");
    QCOMPARE(f.Lit(), QStringLiteral("........ ........"));
    QTest::qWait(200);
    QVERIFY(RouteFrames(*f.unit).isEmpty());
    QCOMPARE(f.Shown(), kNone);
    QVERIFY(f.form->DisplayStatusTimer->isActive());
}

void EditingTest::confirmationShowsRedThenCycleResumesFromInput1()
{
    PanelFixture f;
    f.Start({0, 8, 8, 8, 8, 8, 8, 8}); // input 1 feeds output 1
    if (QTest::currentTestFailed())
        return;
    f.Perform("Li3 Lo5 Lo6 Li3");
    QCOMPARE(f.Lit(), QStringLiteral("..R..... ....RR..")); // red: the edit is over
    QVERIFY(f.form->LedFlashTimer->isActive());
    QCOMPARE(f.form->LedFlashTimer->interval(), 1000);
    QVERIFY(!f.form->ActionTimeoutTimer->isActive());
    QVERIFY(!f.form->DisplayStatusTimer->isActive()); // steady for the second
    f.Fire(f.form->LedFlashTimer);
    // Only the input's LED and the last output LED handled go dark at once;
    // outputs 5 and 6 stay lit until the first tick, which comes 250 ms later.
    QCOMPARE(f.Lit(), QStringLiteral("........ ....RR.."));
    QVERIFY(!f.form->LedFlashTimer->isActive());
    QCOMPARE(f.form->DisplayStatusTimer->interval(), 250);
    QVERIFY(f.form->DisplayStatusTimer->isActive());
    // The cycle starts over at input 1, which gets its long showing.
    f.Fire(f.form->DisplayStatusTimer);
    QCOMPARE(f.Lit(), QStringLiteral("R....... R......."));
    QCOMPARE(f.form->DisplayStatusTimer->interval(), 1000);
}

// A new edit started during the confirmation showing ends when the showing
// ends. Its time-out keeps running, and a later edit's start does not restart
// it: it fires 5000 ms after the edit cut short began.
void EditingTest::editStartedDuringConfirmationEndsWithIt()
{
    PanelFixture f;
    f.Start(kNone);
    if (QTest::currentTestFailed())
        return;
    f.Perform("Li3 Lo5 Li3 Li6");
    QCOMPARE(f.form->Mode(), pmEditing);
    QCOMPARE(int(f.form->SelectedInputView()), 5);
    f.Fire(f.form->LedFlashTimer);
    QCOMPARE(f.form->Mode(), pmIdle);
    QVERIFY(f.form->ActionTimeoutTimer->isActive());
    QTest::qWait(300);
    f.Perform("Li2");
    QCOMPARE(f.form->Mode(), pmEditing);
    QVERIFY2(f.form->ActionTimeoutTimer->remainingTime() < 4800,
        qPrintable(QString::number(f.form->ActionTimeoutTimer->remainingTime())));
}

void EditingTest::unitAbsentEditsStillChangeThePanel()
{
    PanelFixture f;
    f.unit->Unplug();
    QTimer::singleShot(50, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->accept();
    });
    f.form = f.NewForm();
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    f.Perform("Li3 Lo5 Lo6");
    QCOMPARE(f.Shown(), (RouteTable{8, 8, 8, 8, 2, 2, 8, 8}));
    QCOMPARE(f.Lit(), QStringLiteral("..E..... ....EE.."));
    QVERIFY(f.unit->Received().empty());
}

// The unit refuses a route command ('N') and keeps its routing; the command is
// not sent again. The panel must come back to what the unit holds, whether the
// refusal came during the edit or the edit was already confirmed.
void EditingTest::refusedEditLeavesThePanelWithTheUnitsRouting_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("then");
    QTest::addColumn<RouteTable>("unit");
    QTest::newRow("confirmed at once") << "Li3 Lo5 Li3"
                                       << "" << kNone;
    QTest::newRow("edit goes on after the refusal") << "Li3 Lo5"
                                                    << "Lo6 Li3" << RouteTable{8, 8, 8, 8, 8, 2, 8, 8};
    QTest::newRow("edit ends by the time-out") << "Li3 Lo5"
                                               << "Lo6" << RouteTable{8, 8, 8, 8, 8, 2, 8, 8};
}

void EditingTest::refusedEditLeavesThePanelWithTheUnitsRouting()
{
    QFETCH(QString, first);
    QFETCH(QString, then);
    QFETCH(RouteTable, unit);
    PanelFixture f;
    f.Start(kNone);
    if (QTest::currentTestFailed())
        return;
    f.unit->NakCommands(1);
    f.Perform(first);
    QTest::qWait(300); // the refusal is in
    f.Perform(then);
    QVERIFY(QTest::qWaitFor([&] { return f.form->Mode() == pmIdle && f.LinkIdle(); }, 8000));
    QCOMPARE(f.unit->Routing(), unit);
    QVERIFY(QTest::qWaitFor([&] { return f.Shown() == unit; }, 3000));
    QCOMPARE(f.unit->ReceivedCount(kRouteCommand), then.count(QLatin1String("Lo")) + 1); // nothing sent again
}

// The refused edit is confirmed and a new edit starts during the confirmation
// showing; the status the refusal brings arrives during that new edit and is
// passed over. When the showing's end ends the new edit, the panel must ask
// again, not show the refused route until some later time-out.
void EditingTest::refusedEditCaughtUpWhenTheShowingEndsANewEdit()
{
    PanelFixture f;
    f.Start(kNone);
    if (QTest::currentTestFailed())
        return;
    f.unit->NakCommands(1);
    f.Perform("Li3 Lo5 Li3 Li6");
    QCOMPARE(f.form->Mode(), pmEditing);
    // The refusal and the status it brings, taken while the new edit runs.
    QVERIFY(QTest::qWaitFor([&] { return f.unit->ReceivedCount(kStatusRequest) >= 2 && f.LinkIdle(); }, 3000));
    QCOMPARE(f.Shown()[4], std::uint8_t{2});
    f.form->ActionTimeoutTimer->stop(); // only the showing's end may catch up here
    f.Fire(f.form->LedFlashTimer);
    QCOMPARE(f.form->Mode(), pmIdle);
    QVERIFY(QTest::qWaitFor([&] { return f.Shown() == kNone; }, 3000));
}

// A status frame the unit sent before it had the commands still waiting to go
// out is out of date by the time it arrives: showing it would leave the panel
// with a routing the unit no longer has once those commands are through.
void EditingTest::statusOvertakenByQueuedEditsIsNotShown()
{
    PanelFixture f;
    f.Start(kNone);
    if (QTest::currentTestFailed())
        return;
    f.unit->SetReplyDelay(200ms);
    f.Perform("Li3 Lo5 Lo6 Lo7 Li3"); // output 5's command in flight, 6 and 7 waiting
    QVERIFY(!f.link->QueuedCommands().Empty());
    f.unit->SendStatusNow(); // has output 5 only, and arrives first
    const RouteTable edited{8, 8, 8, 8, 2, 2, 2, 8};
    QVERIFY(QTest::qWaitFor([&] { return f.LinkIdle() && f.unit->Routing() == edited; }, 5000));
    QTest::qWait(500);
    QCOMPARE(f.Shown(), edited);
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
        f.Perform(g);
        if (rng() % 10 == 0)
            QTest::qWait(static_cast<int>(rng() % 30)); // now and then let answers in
    }
    QVERIFY(QTest::qWaitFor([&] { return f.LinkIdle(); }, 5000));
    QCOMPARE(f.unit->Routing(), f.Shown());
    QVERIFY(RouteFrames(*f.unit).size() >= 40); // the gestures did edit (50 with this seed)
}

// Events that wait while an output is toggled (the edit's time-out, a status
// frame) run once the toggle's handler has returned: they find the toggle
// complete, and nothing of the toggle comes after them to undo what they did.
enum class Meanwhile { TimeOut, Status, TimeOutThenStatus };
Q_DECLARE_METATYPE(Meanwhile)

void EditingTest::toggleIsWholeWhateverRunsWhileSending_data()
{
    QTest::addColumn<Meanwhile>("meanwhile");
    QTest::newRow("the edit's time-out fires") << Meanwhile::TimeOut;
    QTest::newRow("a status frame arrives") << Meanwhile::Status;
    QTest::newRow("both") << Meanwhile::TimeOutThenStatus;
}

void EditingTest::toggleIsWholeWhateverRunsWhileSending()
{
    QFETCH(Meanwhile, meanwhile);
    PanelFixture f;
    f.Start({8, 8, 8, 8, 0, 8, 8, 8}); // output 5 from input 1
    if (QTest::currentTestFailed())
        return;
    f.Perform("Li3 L+o5"); // moving output 5 to input 3 sends two frames
    // Runs at the first event processing, once the release has been handled.
    bool ran = false;
    QTimer::singleShot(0, f.form.get(), [&] {
        ran = true;
        if (meanwhile != Meanwhile::Status)
            f.form->ActionTimeoutTimerTimer();
        if (meanwhile != Meanwhile::TimeOut) {
            // The unit's status arrives, and is handled, before the release's
            // handler goes on (the link acknowledges it once handled).
            const int acks = f.unit->ReceivedCount(kAck);
            f.unit->SendStatusNow();
            QVERIFY(QTest::qWaitFor([&] { return f.unit->ReceivedCount(kAck) > acks; }, 3000));
        }
    });
    f.Perform("L-o5");
    QVERIFY(QTest::qWaitFor([&] { return ran; }, 3000));
    const bool timedOut = meanwhile != Meanwhile::Status;
    QCOMPARE(f.form->Mode(), timedOut ? pmIdle : pmEditing);
    QCOMPARE(f.form->ActionTimeoutTimer->isActive(), !timedOut);
    QCOMPARE(f.form->DisplayStatusTimer->isActive(), timedOut);
    QCOMPARE(f.Shown()[4], std::uint8_t{2});
    if (!timedOut)
        f.Perform("Li3");
    QVERIFY(QTest::qWaitFor([&] { return f.LinkIdle() && f.unit->Routing()[4] == 2; }, 3000));
    QVERIFY(QTest::qWaitFor([&] { return f.Shown() == f.unit->Routing(); }, 3000));
    QCOMPARE(RouteFrames(*f.unit), (QStringList{"52 84 D6", "52 24 76"}));
}

// The unit goes away (unplugged, and the reopen fails) and comes back. Edits
// made meanwhile change only the panel; what the unit reports on its return
// is what the panel then shows, and editing reaches the unit again.
void EditingTest::unitAwayAndBack()
{
    PanelFixture f;
    const RouteTable routing{0, 1, 8, 8, 8, 8, 8, 8};
    f.Start(routing);
    if (QTest::currentTestFailed())
        return;
    f.unit->Unplug();
    QVERIFY(QTest::qWaitFor([&] { return f.link->State() == lsLost; }, 3000));
    f.Perform("Li3 Lo5 Li3");
    QCOMPARE(f.Shown()[4], std::uint8_t{2});
    QVERIFY(QTest::qWaitFor([&] { return f.form->Mode() == pmIdle && !f.form->LedFlashTimer->isActive(); }, 3000));

    f.unit->ClearReceived();
    f.unit->Plug();
    QVERIFY(QTest::qWaitFor([&] { return f.Shown() == routing; }, 4500)); // the unit's, not the panel's
    QVERIFY(RouteFrames(*f.unit).isEmpty()); // nothing replayed
    f.Perform("Li3 Lo6 Li3");
    QVERIFY(QTest::qWaitFor([&] { return f.LinkIdle() && f.unit->Routing()[5] == 2; }, 3000));
    QCOMPARE(f.Shown(), f.unit->Routing());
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
    auto* zone = f.form->findChild<PanelButton*>(QStringLiteral("Image2"));
    QTimer::singleShot(50, [&] { QTest::mouseClick(zone, button); });
    QTimer::singleShot(1500, [] { QCoreApplication::exit(7); });
    const int rc = QCoreApplication::exec();
    QCOMPARE(rc == 0, quits);
    f.Stop(); // the exit path: receiver stopped, device closed
    QVERIFY(!f.unit->IsOpen());
}

QTEST_MAIN(EditingTest)
#include "test_editing.moc"
