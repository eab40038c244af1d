// The unit session's scenarios, over the simulated unit reached directly:
// sending, resending, the in-flight queue, refusals, the receive path's
// hold on stray bytes, reconnecting without replaying, the drain at exit,
// and which unit is chosen. The session runs with the short test periods;
// the real ones (resend every 1000 ms, search every 2000 ms) are checked by
// one test each. What each transport must do is in test_transports.

#include "link_fixture.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <random>
#include <vector>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

DeviceInfo Chip(const char* serial, const char* busPath)
{
    DeviceInfo info = SimulatedUnit::DefaultIdentity();
    info.serialNumber = serial;
    info.busPath = busPath;
    return info;
}

} // namespace

Q_DECLARE_METATYPE(corvane::DeviceChoice)

class LinkTest : public LinkFixture {
    Q_OBJECT
private slots:
    void init() { Attach(Attachment::Direct); }
    void cleanup() { Detach(); }

    void resendsEverySecondUntilAnswered();
    void resendPeriodStartsWithEachCommand();
    void statusPredatingTheCommandInFlightIsNotShown();
    void duplicateAnswerLeavesNoStaleRouting_data();
    void duplicateAnswerLeavesNoStaleRouting();
    void refusedStatusRequestIsSentAgain();
    void nakEndsResendAndNextQueuedGoesOut();
    void queuedCommandsKeepOrderAndArriveOnce();
    void queueAtItsBoundLosesNoRouting();
    void strayByteDoesNotHoldUpLaterReplies();
    void drainDeliversWhatWasAccepted();
    void drainGivesUpAtItsBudget();
    void drainCountsWhatTheLostUnitMissed();
    void drainReportsWhatTheUnitHas_data();
    void drainReportsWhatTheUnitHas();
    void commandsWaitingWhenLostAreNotReplayed();
    void chosenUnitOnly_data();
    void chosenUnitOnly();
    void reconnectLooksForTheSameUnit();
    void reconnectFollowsTheChoiceNotTheIndex();
    void searchesEveryTwoSeconds();
};

// The real resend period, as the program runs it.
void LinkTest::resendsEverySecondUntilAnswered()
{
    Detach();
    Attach(Attachment::Direct, SessionTimings{});
    sim_->SetSilent(true);
    QVERIFY(link_->Open());
    SendRoute(2, 4);
    QCOMPARE(link_->LastFrame(), (Frame3{0x52, 0x24, 0x76}));
    QVERIFY(QTest::qWaitFor([&] { return sim_->Received().size() >= 3; }, 4500));
    sim_->SetSilent(false); // the next resend is answered
    QVERIFY(QTest::qWaitFor([&] { return !CommandInFlight(); }, 3000));
    const auto settled = sim_->Received().size();
    QTest::qWait(1400);
    QCOMPARE(sim_->Received().size(), settled);

    const auto received = sim_->Received();
    for (std::size_t i = 0; i < received.size(); ++i) {
        QCOMPARE(received[i].bytes, (Frame3{0x52, 0x24, 0x76}));
        if (i > 0) {
            const auto gap = received[i].at - received[i - 1].at;
            QVERIFY2(gap > 700ms && gap < 1700ms, "resends come about every 1000 ms");
        }
    }
    QCOMPARE(sim_->Routing()[4], std::uint8_t{2});
}

// An answered command stops its resend timer, so the next command gets a
// full period of its own instead of the rest of the previous one.
void LinkTest::resendPeriodStartsWithEachCommand()
{
    sim_->SetReplyDelay(TestResends(0.6));
    QVERIFY(link_->Open());
    SendRoute(2, 4);
    QVERIFY(QTest::qWaitFor([&] { return !CommandInFlight(); }, 3000)); // answered 0.6 periods in
    QVERIFY(!link_->RetryTimerRunning());
    sim_->SetSilent(true);
    SendRoute(3, 5);
    QVERIFY(QTest::qWaitFor([&] { return FramesOfKind(kRouteCommand).size() == 3; }, 4000));
    const auto received = sim_->Received();
    const auto firstResendGap = received.back().at - received[received.size() - 2].at;
    QVERIFY2(firstResendGap > TestResends(0.8),
        qPrintable(QStringLiteral("resent after %1 ms")
                       .arg(std::chrono::duration_cast<std::chrono::milliseconds>(firstResendGap).count())));
}

// A status frame the unit took before it applied the command now in flight
// (nothing else waiting) is out of date when it arrives: it is acknowledged,
// not shown, and a fresh one is asked for once the command is answered.
void LinkTest::statusPredatingTheCommandInFlightIsNotShown()
{
    const RouteTable before{8, 8, 8, 8, 8, 8, 8, 8};
    RouteTable after = before;
    after[4] = 2;
    sim_->SetRouting(before);
    sim_->SetReplyDelay(100ms);
    QVERIFY(link_->Open());
    sim_->SendStatusAfter(40ms); // taken now: without the route below
    SendRoute(2, 4);
    QVERIFY(QueuedCommands().Empty());
    QVERIFY(QTest::qWaitFor([&] { return !statuses_.empty() && LinkIdle(); }, 3000));
    QTest::qWait(200);
    QCOMPARE(statuses_, std::vector<RouteTable>{after});
    QCOMPARE(sim_->ReceivedCount(kStatusRequest), 1);
    QCOMPARE(sim_->ReceivedCount(kAck), 2); // both status frames acknowledged
}

void LinkTest::duplicateAnswerLeavesNoStaleRouting_data()
{
    QTest::addColumn<bool>("refused");
    QTest::newRow("a status taken before the command") << false;
    QTest::newRow("the command refused") << true;
}

// A unit slower than the resend answers a command twice. The second answer
// then ends the next command before the unit has answered it, and the real
// answer arrives with nothing in flight: a status frame the unit took before
// that command reached it, or the refusal of the command. Once the link is
// quiet, the last routing shown must be the one the unit has.
void LinkTest::duplicateAnswerLeavesNoStaleRouting()
{
    QFETCH(bool, refused);
    sim_->SetRouting({8, 8, 8, 8, 8, 8, 8, 8});
    sim_->SetReplyDelay(TestResends(1.3)); // the answer comes after the resend
    QVERIFY(link_->Open());
    SendRoute(1, 0);
    QVERIFY(QTest::qWaitFor([&] { return FramesOfKind(kRouteCommand).size() == 1; }, 3000));
    // The resend (at one period) is answered at 1.7 periods: 0.4 periods
    // after the next command goes out, 0.6 before that command's own resend
    // is due.
    sim_->SetReplyDelay(TestResends(0.7));
    QVERIFY(QTest::qWaitFor([&] { return FramesOfKind(kRouteCommand).size() == 2; }, 3000)); // resent
    QVERIFY(QTest::qWaitFor([&] { return !CommandInFlight(); }, 3000)); // the first answer
    sim_->SetReplyDelay(2ms);
    if (refused)
        sim_->NakCommands(1);
    else
        sim_->SendStatusAfter(0ms); // taken now, behind the second answer
    SendRoute(2, 4); // its answer comes behind that
    QVERIFY(QTest::qWaitFor([&] { return FramesOfKind(kRouteCommand).size() == 3 && LinkIdle(); }, 5000));
    QTest::qWait(300); // anything still on its way
    QVERIFY(QTest::qWaitFor([&] { return LinkIdle(); }, 3000));
    QCOMPARE(sim_->Routing()[4], refused ? NoInput : std::uint8_t{2});
    QVERIFY(!statuses_.empty());
    QCOMPARE(statuses_.back(), sim_->Routing());
}

// A refused status request is sent again at the resend, as an unanswered
// one is, and what waits behind it goes out once the status has come: after
// a reconnect it is the program's only word of the unit's routing.
void LinkTest::refusedStatusRequestIsSentAgain()
{
    sim_->SetRouting({3, 8, 8, 8, 8, 8, 8, 8});
    sim_->NakCommands(1);
    QVERIFY(link_->Open());
    SendStatusRequest();
    SendRoute(2, 4); // waits behind it
    QVERIFY(QTest::qWaitFor([&] { return statuses_.size() == 1 && LinkIdle(); }, 3000));
    // Refused, sent again, and asked once more behind the route that waited.
    QCOMPARE(sim_->ReceivedCount(kStatusRequest), 3);
    QCOMPARE(statuses_[0], (RouteTable{3, 8, 8, 8, 2, 8, 8, 8}));
    QCOMPARE(sim_->Routing(), statuses_[0]);
}

void LinkTest::nakEndsResendAndNextQueuedGoesOut()
{
    sim_->SetReplyDelay(20ms);
    sim_->NakCommands(1);
    QVERIFY(link_->Open());
    SendRoute(2, 4); // refused by the unit
    SendRoute(3, 5); // waits behind it, then goes out
    QVERIFY(QTest::qWaitFor([&] { return !CommandInFlight() && QueuedCommands().Empty(); }, 3000));
    QTest::qWait(TestResendsMs(1.4));
    const auto routes = FramesOfKind(kRouteCommand);
    QCOMPARE(routes.size(), std::size_t{2}); // the refused one is not sent again
    QCOMPARE(routes[0], (Frame3{0x52, 0x24, 0x76}));
    QCOMPARE(routes[1], (Frame3{0x52, 0x35, 0x87}));
    QCOMPARE(sim_->Routing()[4], NoInput);
    QCOMPARE(sim_->Routing()[5], std::uint8_t{3});
    // The refusal brings a status request behind the waiting command, so the
    // panel learns what the unit really has.
    QCOMPARE(sim_->ReceivedCount(kStatusRequest), 1);
    QCOMPARE(sim_->Received().back().bytes[0], kAck);
    QCOMPARE(statuses_.size(), std::size_t{1});
    QCOMPARE(statuses_[0], sim_->Routing());
}

void LinkTest::queuedCommandsKeepOrderAndArriveOnce()
{
    sim_->SetReplyDelay(5ms);
    QVERIFY(link_->Open());
    std::vector<Frame3> sent;
    for (std::uint8_t i = 0; i < 12; ++i) {
        const auto input = static_cast<std::uint8_t>(i % 9);
        const auto output = static_cast<std::uint8_t>((i * 3) % 8);
        Frame3 f{};
        BuildRouteFrame(f, input, output);
        sent.push_back(f);
        QVERIFY(SendRoute(input, output));
        // The first goes out, the rest wait.
        QVERIFY(CommandInFlight());
        QCOMPARE(link_->LastFrame(), sent.front());
        QCOMPARE(QueuedCommands().Size(), std::size_t{i});
    }
    QCOMPARE(QueuedCommands().Size(), std::size_t{11});
    QVERIFY(
        QTest::qWaitFor([&] { return FramesOfKind(kRouteCommand).size() == sent.size() && !CommandInFlight(); }, 5000));
    QCOMPARE(FramesOfKind(kRouteCommand), sent);
    RouteTable expected{8, 8, 8, 8, 8, 8, 8, 8};
    for (const Frame3& f : sent)
        expected[f[1] & 0x0F] = static_cast<std::uint8_t>(f[1] >> 4);
    QCOMPARE(sim_->Routing(), expected);
}

void LinkTest::queueAtItsBoundLosesNoRouting()
{
    sim_->SetSilent(true);
    QVERIFY(link_->Open());
    RouteTable expected{8, 8, 8, 8, 8, 8, 8, 8};
    std::mt19937 rng(7);
    for (int i = 0; i < 60; ++i) {
        const auto input = static_cast<std::uint8_t>(rng() % 9);
        const auto output = static_cast<std::uint8_t>(rng() % 8);
        SendRoute(input, output);
        expected[output] = input;
        QVERIFY(QueuedCommands().Size() <= SendQueue::kCapacity);
    }
    SendStatusRequest();
    sim_->SetSilent(false); // the resend of the first command is answered, the rest follow
    QVERIFY(QTest::qWaitFor([&] { return !CommandInFlight() && QueuedCommands().Empty(); }, 6000));
    QCOMPARE(sim_->Routing(), expected);
    QVERIFY(!statuses_.empty());
    QCOMPARE(statuses_.back(), expected); // the status request went out last
}

void LinkTest::strayByteDoesNotHoldUpLaterReplies()
{
    sim_->SetSilent(true);
    QVERIFY(link_->Open());
    SendRoute(2, 4);
    QTest::qWait(20);
    // 'S' promises ten bytes; the three-byte answer behind it completes
    // nothing until the stray byte is given up.
    sim_->Inject({0x53});
    sim_->Inject(kAckBytes);
    QVERIFY(QTest::qWaitFor([&] { return !CommandInFlight(); }, kTestResendMs)); // not by a resend
    QCOMPARE(sim_->ReceivedCount(kRouteCommand), 1);
}

// At exit: the command in flight and the queued ones go out and are
// answered, then the drain ends (well before its budget); nothing new is
// taken meanwhile or after, but answers to the unit still go out.
void LinkTest::drainDeliversWhatWasAccepted()
{
    sim_->SetReplyDelay(20ms);
    QVERIFY(link_->Open());
    RouteTable expected{};
    // The routes are sent, then the application's loop ends (as with the
    // power switch or the window's close); the drain comes after it.
    QTimer::singleShot(0, [&] {
        for (std::uint8_t output = 0; output < 8; ++output) {
            SendRoute(static_cast<std::uint8_t>(7 - output), output);
            expected[output] = static_cast<std::uint8_t>(7 - output);
        }
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    QCOMPARE(QueuedCommands().Size(), std::size_t{7});
    // A client's route arriving in the middle of the drain is refused.
    bool midway = true;
    QTimer::singleShot(30, [&] { midway = SendRoute(1, 1); });
    QElapsedTimer clock;
    clock.start();
    const DrainResult left = link_->Drain(10s);
    QVERIFY2(clock.elapsed() < 10000, "the drain ends once everything is answered");
    QVERIFY(left.unanswered.empty());
    QVERIFY(left.routes.empty());
    QVERIFY(!midway);
    QCOMPARE(sim_->Routing(), expected);
    QCOMPARE(FramesOfKind(kRouteCommand).size(), std::size_t{8});
    QVERIFY(LinkIdle());

    QVERIFY(!SendRoute(3, 3));
    QVERIFY(!link_->requestStatus());
    QCOMPARE(FramesOfKind(kRouteCommand).size(), std::size_t{8});
    // A status frame the unit sends of its own accord is still acknowledged.
    const int acks = sim_->ReceivedCount(kAck);
    sim_->SendStatusNow();
    QVERIFY(QTest::qWaitFor([&] { return sim_->ReceivedCount(kAck) == acks + 1; }, 3000));
}

// A silent unit: the drain keeps resending for its budget, then names what
// is still unanswered, the command in flight first, and each output with
// what the unit has (its routing as it last reported it; the command in
// flight may have reached it).
void LinkTest::drainGivesUpAtItsBudget()
{
    sim_->SetRouting({0, 1, 2, 3, 4, 5, 6, 7});
    QVERIFY(link_->Open());
    SendStatusRequest();
    QVERIFY(QTest::qWaitFor([&] { return statuses_.size() == 1; }, 3000));
    sim_->SetSilent(true);
    SendRoute(2, 4);
    SendRoute(NoInput, 1);
    SendRoute(5, 4);
    SendStatusRequest();
    const DrainResult result = link_->Drain(TestResends(2.5));
    const std::vector<Frame3>& left = result.unanswered;
    QCOMPARE(left.size(), std::size_t{4});
    QCOMPARE(left[0], (Frame3{0x52, 0x24, 0x76}));
    QCOMPARE(left[1][1], RouteByte(NoInput, 1));
    QCOMPARE(left[2][1], RouteByte(5, 4));
    QCOMPARE(left[3][0], kStatusRequest);
    QCOMPARE(DescribeUndelivered(result.routes),
        QStringLiteral("output 2: meant no source, the unit has input 2; "
                       "output 5: meant input 6, the unit may have input 5 or input 3"));
    QVERIFY2(FramesOfKind(kRouteCommand).size() >= 2, "the command in flight was resent while draining");
}

// The unit goes away during the drain: what it never answered is named.
void LinkTest::drainCountsWhatTheLostUnitMissed()
{
    sim_->SetSilent(true);
    QVERIFY(link_->Open());
    SendRoute(2, 4);
    SendRoute(3, 5);
    sim_->FailOpens(-1);
    QTimer::singleShot(100, [&] { sim_->FailNextRead(); });
    const DrainResult left = link_->Drain(5s);
    QCOMPARE(link_->State(), lsLost);
    // It never reported its routing on this connection.
    QCOMPARE(DescribeUndelivered(left.routes),
        QStringLiteral("output 5: meant input 3, the unit's source is not known; "
                       "output 6: meant input 4, the unit's source is not known"));
}

void LinkTest::drainReportsWhatTheUnitHas_data()
{
    QTest::addColumn<int>("turn"); // what the unit does once it has disconnected output 5
    QTest::addColumn<QString>("report");
    QTest::newRow("goes silent") << 0
                                 << "output 5: meant input 7, the unit may have no source; "
                                    "output 8: meant input 1, the unit has input 7";
    QTest::newRow("refuses the route") << 1 << "output 5: meant input 7, the unit has no source";
    QTest::newRow("applies it, its answer lost, then its status shows it")
        << 2 << "output 8: meant input 1, the unit may have input 7 or no source";
}

// A unit answering in a fifth of the resend period, at exit: three outputs each to be disconnected
// from their input and routed from another. Output 1 is answered throughout
// (never listed); then the unit turns after it has disconnected output 5.
// The report says what the unit now has on each output left, as its answers
// tell: no source after an acknowledged disconnect, its old input where
// nothing went out, "may have" where a command went out unanswered; an
// output its status frame shows as meant is not listed.
void LinkTest::drainReportsWhatTheUnitHas()
{
    QFETCH(int, turn);
    QFETCH(QString, report);
    const RouteTable start{0, 0, 2, NoInput, 4, 4, NoInput, 6};
    sim_->SetRouting(start);
    QVERIFY(link_->Open());
    SendStatusRequest();
    QVERIFY(QTest::qWaitFor([&] { return statuses_.size() == 1; }, 3000));
    sim_->SetReplyDelay(TestResends(0.2));
    connect(link_.get(), &UnitSession::routeAnswered, this, [&](int output, int input, bool) {
        if (output != 4 || input != NoInput)
            return;
        if (turn == 0)
            sim_->SetSilent(true);
        else if (turn == 1)
            sim_->NakCommands(1);
        else {
            sim_->DropReplies(1000);
            QTimer::singleShot(TestResendsMs(0.3), [&] { sim_->SendStatusNow(); });
        }
    });
    link_->sendRoute(0, 7, start[0]);
    link_->sendRoute(4, 6, start[4]);
    link_->sendRoute(7, 0, start[7]);
    const DrainResult left = link_->Drain(turn == 1 ? 10s : TestResends(5));
    QCOMPARE(DescribeUndelivered(left.routes), report);
    QCOMPARE(sim_->Routing()[0], std::uint8_t{7});
}

// Commands still waiting when the unit is lost belong to a moment that has
// passed: when the unit comes back, only the request for its routing goes out.
void LinkTest::commandsWaitingWhenLostAreNotReplayed()
{
    sim_->SetSilent(true);
    QVERIFY(link_->Open());
    SendRoute(1, 0);
    SendRoute(2, 1);
    SendRoute(3, 2);
    QCOMPARE(QueuedCommands().Size(), std::size_t{2});
    Unplug(); // the read fails, and so does the reopen
    QVERIFY(QTest::qWaitFor([&] { return link_->State() == lsLost; }, 3000));

    sim_->ClearReceived();
    sim_->SetSilent(false);
    Plug();
    link_->SearchNow();
    QCOMPARE(link_->State(), lsUp);
    QVERIFY(QTest::qWaitFor([&] { return LinkIdle() && statuses_.size() == 1; }, 3000));
    QTest::qWait(TestResendsMs(1.5)); // past a resend
    QCOMPARE(FramesOfKind(kRouteCommand).size(), std::size_t{0});
    QCOMPARE(sim_->ReceivedCount(kStatusRequest), 1);
}

void LinkTest::chosenUnitOnly_data()
{
    QTest::addColumn<DeviceChoice>("choice");
    QTest::addColumn<int>("opened"); // which chip, or -1 for none
    QTest::newRow("first by default") << DeviceChoice{} << 0;
    QTest::newRow("by serial number") << DeviceChoice::BySerial("UNIT-B") << 1;
    QTest::newRow("by index") << DeviceChoice::ByIndex(2) << 2;
    QTest::newRow("serial number not attached") << DeviceChoice::BySerial("UNIT-X") << -1;
    // A serial number is matched whole, never by its beginning or end.
    QTest::newRow("the beginning of a serial number") << DeviceChoice::BySerial("UNIT-") << -1;
    QTest::newRow("a serial number and more") << DeviceChoice::BySerial("UNIT-B2") << -1;
    QTest::newRow("the end of a serial number") << DeviceChoice::BySerial("B") << -1;
    QTest::newRow("index past the last") << DeviceChoice::ByIndex(3) << -1;
}

// Among several chips, only the chosen one is ever opened.
void LinkTest::chosenUnitOnly()
{
    QFETCH(DeviceChoice, choice);
    QFETCH(int, opened);
    if (!Applies({Attachment::Direct}, "the choice is made on the listing, the same whichever driver opens the chip"))
        return;
    SimulatedUnit a, b, c;
    a.SetIdentity(Chip("UNIT-A", "1-1"));
    b.SetIdentity(Chip("UNIT-B", "1-2"));
    c.SetIdentity(Chip("UNIT-C", "1-3"));
    b.SetRouting({7, 8, 8, 8, 8, 8, 8, 8});
    SimulatedUnitFinder chips({&a, &b, &c});
    UnitSession link(chips, choice);
    QCOMPARE(link.Open(), opened >= 0);
    const SimulatedUnit* units[] = {&a, &b, &c};
    for (int i = 0; i < 3; ++i)
        QCOMPARE(units[i]->OpenAttempts(), i == opened ? 1 : 0);
    if (opened >= 0)
        QCOMPARE(link.Unit().serialNumber, units[opened]->Identity().serialNumber);
    link.SearchNow(); // looking again changes nothing
    for (int i = 0; i < 3; ++i)
        QCOMPARE(units[i]->OpenAttempts(), i == opened ? 1 : 0);
}

void LinkTest::reconnectLooksForTheSameUnit()
{
    if (!Applies({Attachment::Direct}, "the choice is made on the listing, the same whichever driver opens the chip"))
        return;
    SimulatedUnit a, b;
    a.SetIdentity(Chip("UNIT-A", "1-1"));
    b.SetIdentity(Chip("UNIT-B", "1-2"));
    SimulatedUnitFinder chips({&a, &b});
    UnitSession link(chips, DeviceChoice::BySerial("UNIT-B"));
    QVERIFY(link.Open());
    b.Unplug();
    QVERIFY(QTest::qWaitFor([&] { return link.State() == lsLost; }, 3000));
    link.SearchNow(); // A is there, but it is not the unit
    QCOMPARE(link.State(), lsLost);
    QCOMPARE(a.OpenAttempts(), 0);
    b.Plug();
    link.SearchNow();
    QCOMPARE(link.State(), lsUp);
    QCOMPARE(b.OpenCount(), 2);
    QCOMPARE(a.OpenAttempts(), 0);
}

// The unit chosen by serial number comes back at another place in the list
// (another adapter was plugged in meanwhile): the chip at its old index is
// someone else's and is never opened.
void LinkTest::reconnectFollowsTheChoiceNotTheIndex()
{
    if (!Applies({Attachment::Direct}, "the choice is made on the listing, the same whichever driver opens the chip"))
        return;
    SimulatedUnit other, a, b;
    other.SetIdentity(Chip("OTHER", "1-0"));
    a.SetIdentity(Chip("UNIT-A", "1-1"));
    b.SetIdentity(Chip("UNIT-B", "1-2"));
    other.Unplug();
    SimulatedUnitFinder chips({&other, &a, &b});
    UnitSession link(chips, DeviceChoice::BySerial("UNIT-B"));
    QVERIFY(link.Open());
    QCOMPARE(link.Unit().index, 1);
    b.Unplug();
    QVERIFY(QTest::qWaitFor([&] { return link.State() == lsLost; }, 3000));
    other.Plug(); // now the list reads OTHER, UNIT-A: UNIT-A stands where UNIT-B stood
    link.SearchNow();
    QCOMPARE(link.State(), lsLost);
    b.Plug(); // UNIT-B comes back third
    link.SearchNow();
    QCOMPARE(link.State(), lsUp);
    QCOMPARE(link.Unit().serialNumber, std::string("UNIT-B"));
    QCOMPARE(link.Unit().index, 2);
    QCOMPARE(b.OpenCount(), 2);
    QCOMPARE(a.OpenAttempts(), 0);
    QCOMPARE(other.OpenAttempts(), 0);
}

// The real search period: a unit that comes back without hot-plug news is
// found at the next look, 2 s after the open failed, not before.
void LinkTest::searchesEveryTwoSeconds()
{
    Detach();
    Attach(Attachment::Direct, SessionTimings{});
    sim_->SetHotplugNews(false);
    Unplug();
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!link_->Open());
    Plug();
    QVERIFY(QTest::qWaitFor([&] { return link_->State() == lsUp; }, 4500));
    QVERIFY2(clock.elapsed() >= 1900, qPrintable(QStringLiteral("found after %1 ms").arg(clock.elapsed())));
    QVERIFY(QTest::qWaitFor([&] { return !statuses_.empty(); }, 3000));
}

QTEST_GUILESS_MAIN(LinkTest)
#include "test_link.moc"
