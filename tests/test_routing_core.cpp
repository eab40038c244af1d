// The routing core on its own, without a window, a socket or a link: the
// controller every front end routes through, over a stand-in for the unit.

#include "fake_unit_link.h"
#include "routing/preset_store.h"
#include "routing/routing_controller.h"
#include "routing/routing_model.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

using namespace corvane;
using namespace corvane::routing;
using corvane::testing::FakeUnitLink;

namespace {

const Routing kStart{0, 1, kNoSource, kNoSource, kNoSource, kNoSource, kNoSource, 7};

struct Core {
    FakeUnitLink unit{QStringLiteral("FT-1")};
    RoutingModel model;
    RoutingController controller{unit, model};

    Core() { unit.Status(kStart); }
};

} // namespace

class RoutingCoreTest : public QObject {
    Q_OBJECT
private slots:
    void routeShowsAtOnceAndGoesToTheUnit();
    void refusedRoutesChangeNothing_data();
    void refusedRoutesChangeNothing();
    void statusHeldBackIsPassedOver();
    void presentOnlyOnceTheRoutingIsRead();
    void unitGoneTakesBackWhatItNeverGot();
    void everyChangeRecordedWithItsOrigin();
    void salvoRoutesThroughTheController();
};

void RoutingCoreTest::routeShowsAtOnceAndGoesToTheUnit()
{
    Core c;
    QSignalSpy changed(&c.model, &RoutingModel::routingChanged);
    QVERIFY(c.controller.Route(1, 5, Origin(OriginKind::Grid)));
    QCOMPARE(c.model.CurrentRouting()[1], 5);
    QCOMPARE(changed.count(), 1);
    // Once, with what the output had, for the disconnect the unit needs first.
    QCOMPARE(c.unit.sent, QStringList{"1:5"});
    QCOMPARE(c.unit.previousSources, QList<Source>{1});
    QVERIFY(c.controller.Route(7, kNoSource, Origin(OriginKind::Panel)));
    QCOMPARE(c.model.CurrentRouting()[7], kNoSource);
    QCOMPARE(c.unit.sent.last(), QStringLiteral("7:-1"));
}

void RoutingCoreTest::refusedRoutesChangeNothing_data()
{
    QTest::addColumn<int>("output");
    QTest::addColumn<int>("source");
    QTest::addColumn<bool>("draining");
    QTest::newRow("output below 0") << -1 << 2 << false;
    QTest::newRow("output past 7") << 8 << 2 << false;
    QTest::newRow("source past 7") << 2 << 8 << false;
    QTest::newRow("source below no source") << 2 << -2 << false;
    QTest::newRow("program ending") << 2 << 3 << true;
}

void RoutingCoreTest::refusedRoutesChangeNothing()
{
    QFETCH(int, output);
    QFETCH(int, source);
    QFETCH(bool, draining);
    Core c;
    c.unit.draining = draining;
    QSignalSpy changed(&c.model, &RoutingModel::routingChanged);
    QVERIFY(!c.controller.Route(output, source, Origin(OriginKind::Grid)));
    QCOMPARE(c.model.CurrentRouting(), kStart);
    QCOMPARE(changed.count(), 0);
    QVERIFY(c.unit.sent.isEmpty());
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
    QVERIFY(c.controller.Route(2, 6, Origin(OriginKind::Grid)));
    QVERIFY(c.controller.Route(3, 6, Origin(OriginKind::Grid)));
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
    QVERIFY(c.controller.Route(4, 2, Origin::Client(OriginKind::TextClient, 3, QStringLiteral("10.0.0.9"))));
    Routing fromUnit = c.model.CurrentRouting();
    fromUnit[5] = 3;
    c.unit.Status(fromUnit);
    const QList<RoutingChange>& changes = c.controller.Record().Changes();
    QCOMPARE(changes.size(), atStart + 2);
    QCOMPARE(changes[0].output, 5);
    QCOMPARE(changes[0].origin.Text(), QStringLiteral("unit"));
    QCOMPARE(changes[1].output, 4);
    QCOMPARE(changes[1].input, 2);
    QCOMPARE(changes[1].origin.Text(), QStringLiteral("10.0.0.9"));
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
    // Only the outputs that differ, with the preset's name as their origin.
    QCOMPARE(c.unit.sent, (QStringList{"1:3", "2:4", "7:-1"}));
    QCOMPARE(c.controller.Record().Changes().front().origin.Text(), QStringLiteral("Show A"));
    c.unit.Answer(1, 3, true);
    c.unit.Answer(2, 4, false);
    c.unit.Answer(7, kNoSource, true);
    QCOMPARE(finished.count(), 1);
    const auto outcome = finished.front().front().value<SalvoOutcome>();
    QCOMPARE(outcome.sent, 3);
    QCOMPARE(outcome.refused, QList<int>{2});
}

QTEST_GUILESS_MAIN(RoutingCoreTest)
#include "test_routing_core.moc"
