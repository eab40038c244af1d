// The routing core on its own, without a window or a socket: the controller
// every front end routes through, over a stand-in for the unit, and over the
// link to a simulated unit where the frames matter.

#include "app/session_unit_link.h"
#include "fake_unit_link.h"
#include "link/unit_session.h"
#include "routing/preset_store.h"
#include "routing/routing_controller.h"
#include "routing/routing_model.h"
#include "sim/simulated_transport.h"
#include "sim/simulated_unit.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

using namespace corvane;
using namespace corvane::routing;
using corvane::testing::FakeUnitLink;

namespace {

const Routing kStart{0, 1, kNoSource, kNoSource, kNoSource, kNoSource, kNoSource, 7};

const Origin kGrid(OriginKind::Grid);
const Origin kPanel(OriginKind::Panel);

Origin TextClient(std::uint64_t id)
{
    return Origin::Client(OriginKind::TextClient, id, QStringLiteral("127.0.0.%1").arg(id));
}

struct Core {
    FakeUnitLink unit{QStringLiteral("FT-1")};
    RoutingModel model;
    RoutingController controller{unit, model};

    Core() { unit.Status(kStart); }
};

// The answers the controller gave, as "output:source answer".
QStringList Answers(const QSignalSpy& spy)
{
    QStringList out;
    for (const QList<QVariant>& args : spy) {
        const auto request = args[0].value<RouteRequest>();
        const auto answer = args[1].value<RouteAnswer>();
        out << QStringLiteral("%1:%2 %3")
                   .arg(request.output)
                   .arg(request.source)
                   .arg(QStringList{"accepted", "refused", "lost", "superseded"}.at(int(answer)));
    }
    return out;
}

} // namespace

class RoutingCoreTest : public QObject {
    Q_OBJECT
private slots:
    void routeShowsAtOnceAndGoesToTheUnit();
    void refusedRoutesChangeNothing_data();
    void refusedRoutesChangeNothing();
    void oneAnswerPerRoute();
    void oneAnswerOverTheLink_data();
    void oneAnswerOverTheLink();
    void confirmedIsWhatTheUnitSaid();
    void statusHeldBackIsPassedOver();
    void presentOnlyOnceTheRoutingIsRead();
    void unitGoneTakesBackWhatItNeverGot();
    void everyChangeRecordedWithItsOrigin();
    void salvoRoutesThroughTheController();
    void undoLeavesAnothersLaterChange();
    void firstReadIsOneEntry();
    void salvoWaitsForItsOwnAnswers();
    void salvoNoSourceOnlyWhereKnown_data();
    void salvoNoSourceOnlyWhereKnown();
    void locks_data();
    void locks();
    void locksHoldClientsOnly();
};

void RoutingCoreTest::routeShowsAtOnceAndGoesToTheUnit()
{
    Core c;
    QSignalSpy changed(&c.model, &RoutingModel::routingChanged);
    QVERIFY(c.controller.Route(1, 5, kGrid));
    QCOMPARE(c.model.CurrentRouting()[1], 5);
    QCOMPARE(changed.count(), 1);
    // Once, with what the output had, for the disconnect the unit needs first.
    QCOMPARE(c.unit.sent, QStringList{"1:5"});
    QCOMPARE(c.unit.previousSources, QList<Source>{1});
    QCOMPARE(c.controller.Awaited(1)->source, 5);
    QVERIFY(c.controller.Route(7, kNoSource, kPanel));
    QCOMPARE(c.model.CurrentRouting()[7], kNoSource);
    QCOMPARE(c.unit.sent.last(), QStringLiteral("7:-1"));
}

void RoutingCoreTest::refusedRoutesChangeNothing_data()
{
    QTest::addColumn<int>("output");
    QTest::addColumn<int>("source");
    QTest::addColumn<bool>("draining");
    QTest::addColumn<bool>("up");
    QTest::addColumn<int>("why");
    QTest::newRow("output below 0") << -1 << 2 << false << true << int(Refusal::OutOfRange);
    QTest::newRow("output past 7") << 8 << 2 << false << true << int(Refusal::OutOfRange);
    QTest::newRow("source past 7") << 2 << 8 << false << true << int(Refusal::OutOfRange);
    QTest::newRow("source below no source") << 2 << -2 << false << true << int(Refusal::OutOfRange);
    QTest::newRow("program ending") << 2 << 3 << true << true << int(Refusal::Ending);
    QTest::newRow("no unit") << 2 << 3 << false << false << int(Refusal::NoUnit);
}

// Refused at once: nothing changes, nothing is sent, and no answer follows.
void RoutingCoreTest::refusedRoutesChangeNothing()
{
    QFETCH(int, output);
    QFETCH(int, source);
    QFETCH(bool, draining);
    QFETCH(bool, up);
    QFETCH(int, why);
    Core c;
    c.unit.draining = draining;
    if (!up)
        c.unit.SetUp(false);
    const qsizetype changes = c.controller.Record().Changes().size();
    QSignalSpy changed(&c.model, &RoutingModel::routingChanged);
    QSignalSpy answered(&c.controller, &RoutingController::routeAnswered);
    Refusal refusal = Refusal::None;
    QVERIFY(!c.controller.Route(output, source, kPanel, &refusal));
    QCOMPARE(int(refusal), why);
    QCOMPARE(c.model.CurrentRouting(), kStart);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(c.controller.Record().Changes().size(), changes);
    QVERIFY(c.unit.sent.isEmpty());
    QTest::qWait(10);
    QCOMPARE(answered.count(), 0);
}

// Each route taken gets one answer: accepted, refused, or lost as the unit
// goes (after everyone has heard it went).
void RoutingCoreTest::oneAnswerPerRoute()
{
    Core c;
    QSignalSpy answered(&c.controller, &RoutingController::routeAnswered);
    QVERIFY(c.controller.Route(1, 5, kGrid));
    QTRY_COMPARE(Answers(answered), QStringList{"1:5 accepted"});
    QVERIFY(!c.controller.Awaited(1));
    c.unit.accept = false;
    QVERIFY(c.controller.Route(2, 3, kGrid));
    QTRY_COMPARE(Answers(answered).size(), 2);
    QCOMPARE(Answers(answered).last(), QStringLiteral("2:3 refused"));
    c.unit.answers = false;
    QVERIFY(c.controller.Route(3, 4, TextClient(1)));
    QVERIFY(c.controller.Route(3, 6, kGrid));
    QCOMPARE(c.controller.Awaited(3)->source, 6);
    QCOMPARE(c.controller.Awaited(3, &kGrid)->source, 6);
    const Origin client = TextClient(1);
    QCOMPARE(c.controller.Awaited(3, &client)->source, 4);
    bool heardGone = false;
    connect(&c.controller, &RoutingController::unitChanged, this, [&] { heardGone = answered.count() == 2; });
    c.unit.SetUp(false);
    QVERIFY(heardGone);
    QCOMPARE(Answers(answered).mid(2), (QStringList{"3:4 lost", "3:6 lost"}));
    QCOMPARE(c.controller.LostWithUnit().size(), 2);
    QCOMPARE(answered[3][0].value<RouteRequest>().origin, kGrid);
    QVERIFY(!c.controller.Awaited(3));
}

void RoutingCoreTest::oneAnswerOverTheLink_data()
{
    QTest::addColumn<bool>("lost"); // the unit goes between the disconnect and the route
    QTest::addColumn<int>("routes"); // sent back to back
    QTest::newRow("a disconnect goes first") << false << 1;
    QTest::newRow("the unit lost between the two frames") << true << 1;
    // More than the session queues: it drops the frames later ones make
    // pointless, and those routes are answered as superseded.
    QTest::newRow("a burst the queue thins out") << false << 40;
}

// Over the link: an output fed by another input is disconnected first, two
// frames for one route; the controller answers the route once, and only when
// its own frame is answered (or the unit is gone, or the frame was dropped
// for a later one).
void RoutingCoreTest::oneAnswerOverTheLink()
{
    QFETCH(bool, lost);
    QFETCH(int, routes);
    SimulatedUnit sim;
    sim.SetRouting({0, 1, NoInput, NoInput, NoInput, NoInput, NoInput, NoInput});
    sim.SetReplyDelay(std::chrono::milliseconds(2));
    SimulatedUnitFinder finder(sim);
    UnitSession session(finder);
    SessionUnitLink unit(session);
    RoutingModel model;
    RoutingController controller(unit, model);
    QVERIFY(session.Open());
    controller.RequestStatus();
    QTRY_VERIFY(model.DevicePresent());
    QSignalSpy answered(&controller, &RoutingController::routeAnswered);
    int frames = 0;
    connect(&session, &UnitSession::routeAnswered, this, [&](int, int input, bool) {
        ++frames;
        if (lost && input == NoInput)
            sim.Unplug();
    });
    for (int k = routes - 1; k > 0; --k) {
        QVERIFY(controller.Route(k % 8, (k + 3) % 8, kGrid));
        QVERIFY(controller.Route(k % 8, kNoSource, kGrid));
    }
    QVERIFY(controller.Route(1, 5, kGrid));
    if (routes > 1) {
        QTRY_COMPARE(answered.count(), 2 * (routes - 1) + 1);
        QVERIFY(Answers(answered).contains(QStringLiteral("1:5 accepted")));
        QVERIFY(Answers(answered).filter(QStringLiteral("superseded")).size() > 0);
        QVERIFY(Answers(answered).filter(QStringLiteral("refused")).isEmpty());
        for (int o = 0; o < kPorts; ++o)
            QVERIFY(!controller.Awaited(o));
        QTRY_COMPARE(controller.Confirmed(1), 5);
    } else if (lost) {
        QTRY_VERIFY(!controller.UnitUp());
        QTRY_COMPARE(Answers(answered), QStringList{"1:5 lost"});
        QCOMPARE(frames, 1);
    } else {
        QTRY_COMPARE(Answers(answered), QStringList{"1:5 accepted"});
        QCOMPARE(frames, 2);
        QCOMPARE(controller.Confirmed(1), 5);
    }
    const qsizetype count = answered.count();
    QTest::qWait(20);
    QCOMPARE(answered.count(), count); // none twice
    session.Shutdown();
}

void RoutingCoreTest::confirmedIsWhatTheUnitSaid()
{
    Core c;
    QCOMPARE(c.controller.Confirmed(0), 0);
    QSignalSpy confirmed(&c.controller, &RoutingController::confirmedChanged);
    QVERIFY(c.controller.Route(2, 4, kGrid));
    QCOMPARE(c.controller.Confirmed(2), kNoSource); // sent, not answered
    QTRY_COMPARE(c.controller.Confirmed(2), 4);
    QCOMPARE(confirmed.count(), 1);
    QCOMPARE(confirmed.front().front().value<QList<int>>(), QList<int>{2});
    c.unit.accept = false;
    QVERIFY(c.controller.Route(3, 4, kGrid));
    QTest::qWait(10);
    QCOMPARE(c.controller.Confirmed(3), kNoSource);
    Routing status = kStart;
    status[5] = 6;
    c.unit.Status(status);
    QCOMPARE(c.controller.Confirmed(5), 6);
    QCOMPARE(c.controller.Confirmed(2), kNoSource); // the status says so
}

// The panel holds the unit's status back during an edit; one that comes then
// is announced, not applied, and applied again once let go.
void RoutingCoreTest::statusHeldBackIsPassedOver()
{
    Core c;
    QSignalSpy applied(&c.controller, &RoutingController::statusApplied);
    QSignalSpy passedOver(&c.controller, &RoutingController::statusPassedOver);
    Routing other = kStart;
    other[3] = 4;
    c.controller.HoldStatus(true);
    c.unit.Status(other);
    QCOMPARE(c.model.CurrentRouting(), kStart);
    QCOMPARE(passedOver.count(), 1);
    QCOMPARE(applied.count(), 0);
    c.controller.HoldStatus(false);
    c.unit.Status(other);
    QCOMPARE(c.model.CurrentRouting(), other);
    QCOMPARE(applied.count(), 1);
}

void RoutingCoreTest::presentOnlyOnceTheRoutingIsRead()
{
    Core c;
    QVERIFY(c.model.DevicePresent());
    QCOMPARE(c.model.UniqueId(), QStringLiteral("FT-1"));
    c.unit.SetUp(false);
    QVERIFY(!c.model.DevicePresent());
    QVERIFY(c.model.UniqueId().isEmpty());
    c.unit.SetUp(true, false); // back, its routing not read yet
    QVERIFY(!c.model.DevicePresent());
    c.unit.SetUp(true, true);
    QVERIFY(c.model.DevicePresent());
}

// The unit goes with routes it never confirmed: each output goes back to
// what the unit last said it has, unless a command for it went out
// unanswered (then either may be so).
void RoutingCoreTest::unitGoneTakesBackWhatItNeverGot()
{
    Core c;
    c.unit.answers = false;
    QVERIFY(c.controller.Route(2, 6, kGrid));
    QVERIFY(c.controller.Route(3, 6, kGrid));
    c.unit.known[2] = KnownRoute{kNoSource, std::nullopt};
    c.unit.known[3] = KnownRoute{kNoSource, 6};
    c.unit.SetUp(false);
    QCOMPARE(c.model.CurrentRouting()[2], kNoSource);
    QCOMPARE(c.model.CurrentRouting()[3], 6);
    QCOMPARE(c.model.CurrentRouting()[0], 0);
}

void RoutingCoreTest::everyChangeRecordedWithItsOrigin()
{
    Core c;
    const int atStart = static_cast<int>(c.controller.Record().Changes().size());
    QVERIFY(c.controller.Route(4, 2, TextClient(9)));
    Routing fromUnit = c.model.CurrentRouting();
    fromUnit[5] = 3;
    c.unit.Status(fromUnit);
    const QList<RoutingChange>& changes = c.controller.Record().Changes();
    QCOMPARE(changes.size(), atStart + 2);
    QCOMPARE(changes[0].output, 5);
    QCOMPARE(changes[0].origin.Kind(), OriginKind::Unit);
    QCOMPARE(changes[0].origin.Text(), QStringLiteral("unit"));
    QCOMPARE(changes[1].output, 4);
    QCOMPARE(changes[1].input, 2);
    QCOMPARE(changes[1].origin, TextClient(9));
    QCOMPARE(changes[1].origin.Text(), QStringLiteral("127.0.0.9"));
}

void RoutingCoreTest::salvoRoutesThroughTheController()
{
    Core c;
    Preset preset;
    preset.name = QStringLiteral("Show A");
    preset.routes = {0, 3, 4, std::nullopt, std::nullopt, std::nullopt, std::nullopt, kNoSource};
    c.unit.answers = false; // answered below
    QSignalSpy finished(&c.controller.Salvo(), &SalvoRunner::finished);
    QVERIFY(c.controller.Salvo().Start(preset));
    // Only the outputs that differ, with the preset as their origin.
    QCOMPARE(c.unit.sent, (QStringList{"1:3", "2:4", "7:-1"}));
    QCOMPARE(c.controller.Record().Changes().front().origin, Origin::Recall(QStringLiteral("Show A")));
    QCOMPARE(c.controller.Salvo().PendingInput(2), std::optional<int>(4));
    c.unit.Answer(1, 3, true);
    c.unit.Answer(2, 4, false);
    QCOMPARE(finished.count(), 0);
    c.unit.Answer(7, kNoSource, true);
    QCOMPARE(finished.count(), 1);
    const auto outcome = finished.front().front().value<SalvoOutcome>();
    QCOMPARE(outcome.sent, 3);
    QCOMPARE(outcome.refused, QList<int>{2});
}

// An undo puts an output back only where nobody has changed it since: a
// client's later route stays, no frame goes out for it, and the outcome
// says who changed it.
void RoutingCoreTest::undoLeavesAnothersLaterChange()
{
    Core c;
    QVERIFY(c.controller.Route(1, 2, kGrid));
    QVERIFY(c.controller.Route(2, 3, kGrid));
    Routing undone = c.model.CurrentRouting(); // what the undo takes back
    QVERIFY(c.controller.Route(1, 5, TextClient(4)));
    QTRY_VERIFY(!c.controller.Awaited(1) && !c.controller.Awaited(2));
    c.unit.sent.clear();
    Preset undo;
    undo.name = QStringLiteral("Route two");
    undo.routes[1] = 1;
    undo.routes[2] = kNoSource;
    QSignalSpy finished(&c.controller.Salvo(), &SalvoRunner::finished);
    QVERIFY(c.controller.Salvo().Start(undo, nullptr, Origin(OriginKind::Undo), undone));
    QCOMPARE(c.unit.sent, QStringList{"2:-1"});
    QTRY_COMPARE(finished.count(), 1);
    const auto outcome = finished.front().front().value<SalvoOutcome>();
    QCOMPARE(outcome.sent, 1);
    QCOMPARE(outcome.left, QList<int>{1});
    QCOMPARE(outcome.LeftText(), QStringLiteral("left as changed since: Output 2 (by 127.0.0.4)"));
    QVERIFY(outcome.AllConfirmed());
    QCOMPARE(c.model.CurrentRouting()[1], 5);
    QCOMPARE(c.model.CurrentRouting()[2], kNoSource);
}

void RoutingCoreTest::locks_data()
{
    // Steps as "client:changes" (output and O lock, U unlock, F force) or
    // "client:gone"; whether each was taken; then what text clients 1 and 2
    // see (U free, O own, L another's).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("taken");
    QTest::addColumn<QString>("client1");
    QTest::addColumn<QString>("client2");
    QTest::newRow("lock") << QStringList{"1:3O"} << "y"
                          << "UUUOUUUU"
                          << "UUULUUUU";
    QTest::newRow("lock again") << QStringList{"1:3O", "1:3O"} << "yy"
                                << "UUUOUUUU"
                                << "UUULUUUU";
    QTest::newRow("another's lock") << QStringList{"1:3O", "2:3O"} << "yn"
                                    << "UUUOUUUU"
                                    << "UUULUUUU";
    QTest::newRow("unlock another's") << QStringList{"1:3O", "2:3U"} << "yn"
                                      << "UUUOUUUU"
                                      << "UUULUUUU";
    QTest::newRow("unlock own") << QStringList{"1:3O", "1:3U"} << "yy"
                                << "UUUUUUUU"
                                << "UUUUUUUU";
    QTest::newRow("unlock a free output") << QStringList{"2:5U"} << "y"
                                          << "UUUUUUUU"
                                          << "UUUUUUUU";
    QTest::newRow("force") << QStringList{"1:3O", "2:3F"} << "yy"
                           << "UUUUUUUU"
                           << "UUUUUUUU";
    QTest::newRow("force and take") << QStringList{"1:3O", "2:3F,3O"} << "yy"
                                    << "UUULUUUU"
                                    << "UUUOUUUU";
    QTest::newRow("all or nothing") << QStringList{"1:3O", "2:4O,3O"} << "yn"
                                    << "UUUOUUUU"
                                    << "UUULUUUU";
    QTest::newRow("locks end with their client") << QStringList{"1:3O", "1:5O", "2:6O", "1:gone"} << "yyyy"
                                                 << "UUUUUULU"
                                                 << "UUUUUUOU";
}

void RoutingCoreTest::locks()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, taken);
    QFETCH(QString, client1);
    QFETCH(QString, client2);
    Core c;
    QString answers;
    for (const QString& step : steps) {
        const ClientRef client{OriginKind::TextClient, step.section(QLatin1Char(':'), 0, 0).toULongLong()};
        const QString what = step.section(QLatin1Char(':'), 1);
        if (what == QLatin1String("gone")) {
            c.controller.ReleaseLocks(client);
            answers += QLatin1Char('y');
            continue;
        }
        QList<std::pair<int, LockChange>> changes;
        for (const QString& l : what.split(QLatin1Char(','))) {
            const char action = l.at(1).toLatin1();
            changes.append({l.left(1).toInt(),
                action == 'O'       ? LockChange::Lock
                    : action == 'U' ? LockChange::Unlock
                                    : LockChange::Force});
        }
        answers += c.controller.SetLocks(client, changes) ? QLatin1Char('y') : QLatin1Char('n');
    }
    QCOMPARE(answers, taken);
    QString seen1, seen2;
    for (int o = 0; o < kPorts; ++o) {
        for (auto [id, seen] : {std::pair{1, &seen1}, std::pair{2, &seen2}}) {
            const LockState lock = c.controller.LockOf(o, {OriginKind::TextClient, std::uint64_t(id)});
            *seen += lock == LockState::Free ? 'U' : lock == LockState::Yours ? 'O' : 'L';
        }
    }
    QCOMPARE(seen1, client1);
    QCOMPARE(seen2, client2);
    // What every front end shows: which outputs are held.
    for (int o = 0; o < kPorts; ++o)
        QCOMPARE(c.model.LockedOutputs()[static_cast<std::size_t>(o)], seen1[o] != QLatin1Char('U'));
}

// A lock holds back every route to its output (another client's, whatever
// its protocol, the grid's, a recall's) but its owner's and the panel's; it
// ends with its client's connection.
void RoutingCoreTest::locksHoldClientsOnly()
{
    Core c;
    const ClientRef owner = TextClient(1).ClientId();
    QVERIFY(c.controller.SetLocks(owner, {{3, LockChange::Lock}}));
    Refusal why = Refusal::None;
    QVERIFY(!c.controller.Route(3, 2, TextClient(2), &why));
    QCOMPARE(why, Refusal::Locked);
    // The SW-P-08 client numbered 1 is not the text client numbered 1.
    QVERIFY(!c.controller.Route(3, 2, Origin::Client(OriginKind::Swp08Client, 1, QStringLiteral("::1"))));
    QCOMPARE(c.unit.sent, QStringList());
    QVERIFY(c.controller.Route(3, 2, TextClient(1)));
    QVERIFY(c.controller.Route(3, 4, kPanel));
    QVERIFY(!c.controller.Route(3, 5, kGrid));
    QVERIFY(!c.controller.Route(3, 6, Origin::Recall(QStringLiteral("Show A"))));
    QCOMPARE(c.unit.sent, (QStringList{"3:2", "3:4"}));
    QSignalSpy changed(&c.controller, &RoutingController::locksChanged);
    c.controller.ReleaseLocks(TextClient(2).ClientId()); // holds none: nothing changes
    QCOMPARE(changed.count(), 0);
    c.controller.ReleaseLocks(owner);
    QCOMPARE(changed.count(), 1);
    QVERIFY(c.controller.Route(3, 1, TextClient(2)));
}

// The routing first read after the unit comes up is one entry; after that
// each output the unit's status changes is its own, each with the routing
// just before it.
void RoutingCoreTest::firstReadIsOneEntry()
{
    Core c;
    c.unit.SetUp(false);
    c.unit.SetUp(true, false);
    const qsizetype atStart = c.controller.Record().Changes().size();
    Routing read = kStart;
    read[2] = 5;
    read[3] = 6;
    c.unit.Status(read);
    c.unit.SetUp(true, true);
    const QList<RoutingChange>& changes = c.controller.Record().Changes();
    QCOMPARE(changes.size(), atStart + 1);
    QCOMPARE(changes[0].outputs, (QList<int>{2, 3}));
    QCOMPARE(changes[0].title, QStringLiteral("Routing read from the unit"));
    QCOMPARE(changes[0].after, read);
    Routing later = read;
    later[4] = 1;
    later[5] = 2;
    c.unit.Status(later);
    QCOMPARE(changes.size(), atStart + 3);
    Routing between = read;
    between[4] = 1;
    QCOMPARE(changes[1].output, 4);
    QCOMPARE(changes[1].before, read);
    QCOMPARE(changes[1].previous, kNoSource);
    QCOMPARE(changes[0].output, 5);
    QCOMPARE(changes[0].before, between);
    QCOMPARE(changes[0].after, later);
}

// A recall counts only its own routes' answers: not the disconnect the link
// sends first, not another output's, and not a route still awaited. It
// skips the outputs a client holds, and a second recall waits its turn.
void RoutingCoreTest::salvoWaitsForItsOwnAnswers()
{
    Core c;
    QVERIFY(c.controller.SetLocks(TextClient(1).ClientId(), {{5, LockChange::Lock}}));
    Preset preset;
    preset.name = QStringLiteral("Show A");
    preset.routes = {0, 3, 4, std::nullopt, std::nullopt, 2, std::nullopt, std::nullopt};
    c.unit.answers = false;
    SalvoRunner& salvo = c.controller.Salvo();
    QSignalSpy finished(&salvo, &SalvoRunner::finished);
    QVERIFY(salvo.Start(preset));
    QCOMPARE(c.unit.sent, (QStringList{"1:3", "2:4"}));
    QCOMPARE(salvo.ProgressText(), QStringLiteral("Recalling \"Show A\": 0 of 2 routes answered…"));
    QString why;
    Preset other;
    other.name = QStringLiteral("Show B");
    other.routes[6] = 1;
    QVERIFY(!salvo.Start(other, &why));
    QCOMPARE(why, QStringLiteral("A recall is still running: \"Show B\" was not recalled."));
    QCOMPARE(c.unit.sent.size(), 2);
    c.unit.Answer(1, kNoSource, true); // the disconnect before 1:3
    c.unit.Answer(2, 3, true); // not what was sent to output 3
    QVERIFY(c.controller.Route(6, 4, kGrid));
    c.unit.Answer(6, 4, true);
    QCOMPARE(salvo.ProgressText(), QStringLiteral("Recalling \"Show A\": 0 of 2 routes answered…"));
    QCOMPARE(salvo.PendingInput(1), std::optional<int>(3));
    c.unit.Answer(1, 3, true);
    QCOMPARE(salvo.ProgressText(), QStringLiteral("Recalling \"Show A\": 1 of 2 routes answered…"));
    QCOMPARE(finished.count(), 0);
    c.unit.Answer(2, 4, true);
    QCOMPARE(finished.count(), 1);
    const auto outcome = finished.front().front().value<SalvoOutcome>();
    QCOMPARE(outcome.skipped, QList<int>{5});
    QVERIFY(outcome.refused.isEmpty() && outcome.unanswered.isEmpty());
    QCOMPARE(
        outcome.Text(), QStringLiteral("\"Show A\" recalled in part: skipped, locked by a remote client: Output 6."));
}

void RoutingCoreTest::salvoNoSourceOnlyWhereKnown_data()
{
    // What the link knows of output 2 when the recall's route 2:4 is
    // refused (it had source 1 before; has, and what it may have instead).
    QTest::addColumn<int>("has");
    QTest::addColumn<int>("mayHave"); // -2: nothing else
    QTest::addColumn<QString>("text");
    QTest::newRow("its disconnect confirmed")
        << int(kNoSource) << -2 << "\"Show A\" recalled in part: refused by the unit: Output 3 (left with no source).";
    QTest::newRow("the disconnect unanswered")
        << 1 << int(kNoSource)
        << "\"Show A\" recalled in part: refused by the unit: Output 3 (may be left with no source).";
    QTest::newRow("no source, or the route") << int(kNoSource) << 4
                                             << "\"Show A\" recalled in part: refused by the unit: Output 3 (may be "
                                                "left with no source).";
    QTest::newRow("still its source") << 1 << -2 << "\"Show A\" recalled in part: refused by the unit: Output 3.";
}

void RoutingCoreTest::salvoNoSourceOnlyWhereKnown()
{
    QFETCH(int, has);
    QFETCH(int, mayHave);
    QFETCH(QString, text);
    Core c;
    c.unit.answers = false;
    QVERIFY(c.controller.Route(2, 1, kGrid));
    c.unit.Answer(2, 1, true);
    c.unit.known[2] = KnownRoute{has, mayHave == -2 ? std::nullopt : std::optional<Source>(mayHave)};
    Preset preset;
    preset.name = QStringLiteral("Show A");
    preset.routes[2] = 4;
    QSignalSpy finished(&c.controller.Salvo(), &SalvoRunner::finished);
    QVERIFY(c.controller.Salvo().Start(preset));
    c.unit.Answer(2, 4, false);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.front().front().value<SalvoOutcome>().Text(), text);
}

QTEST_GUILESS_MAIN(RoutingCoreTest)
#include "test_routing_core.moc"
