// What every transport must do for the unit session, run on each of the
// three (the global data): the simulated unit reached directly, at the far
// end of a pseudo-terminal through the serial transport, and behind an
// emulated FTDI chip through the libftdi1 transport's reader thread.
//   open:   a unit that is not there is not opened; a second open makes no
//           second connection or reader;
//   write:  the bytes arrive as written, and are answered;
//   read:   replies split across reads, joined in one, with garbage around,
//           and old bytes never read twice; an idle link wakes nothing;
//   loss:   an I/O error reopens the unit (the old reader joined) or, if that
//           fails, leaves the link lost with the device closed; an unplug
//           is seen and the unit found again;
//   close:  shutting down while bytes arrive or while the loop ends closes
//           the device and drops what was on its way;
//   reopen: the unanswered command goes out on the new connection; a unit
//           absent at start is found; plugging it in and out again and again
//           leaves no thread, object or memory behind.
// The session's own scenarios are in test_link.

#include "link_fixture.h"
#include "process_stats.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

// Bytes the unit would not normally send, fed to the receive path.
enum class Feed { SplitStatus, JoinedStatuses, CorruptThenResent, GarbageAround, StrayByteFirst };

} // namespace

Q_DECLARE_METATYPE(Feed)

class TransportTest : public LinkFixture {
    Q_OBJECT
private slots:
    void initTestCase_data();
    void init();
    void cleanup() { Detach(); }

    void noDeviceRefusesSends();
    void statusRequestAnsweredAndAcknowledged();
    void receivePath_data();
    void receivePath();
    void staleBytesAreNotActedOnAgain();
    void idleLinkWakesNothing();
    void secondOpenReplacesNothing();
    void ioErrorWithReopen();
    void ioErrorWithFailedReopen();
    void ioErrorResendsTheUnansweredCommand();
    void lostUnitIsFoundAgain();
    void shutdownWhileBytesArrive();
    void quitWhileReceiving();
    void unitAbsentAtStartIsFound_data();
    void unitAbsentAtStartIsFound();
    void unplugReplugCycles();
};

void TransportTest::initTestCase_data()
{
    QTest::addColumn<Attachment>("attachment");
    QTest::newRow("direct") << Attachment::Direct;
    QTest::newRow("serial port") << Attachment::SerialPort;
    QTest::newRow("libftdi1, emulated chip") << Attachment::EmulatedFtdi;
}

void TransportTest::init()
{
    QFETCH_GLOBAL(Attachment, attachment);
    Attach(attachment);
}

void TransportTest::noDeviceRefusesSends()
{
    Unplug();
    QVERIFY(!link_->Open());
    QCOMPARE(link_->State(), lsOpenFailed);
    QVERIFY(!link_->TransportOpen());
    QVERIFY(link_->Searching());

    QVERIFY(!SendRoute(2, 4));
    QVERIFY(!link_->requestStatus());
    QCOMPARE(link_->LastFrame(), Frame3{});
    QVERIFY(!link_->RetryTimerRunning());
    QTest::qWait(50);
    QVERIFY(sim_->Received().empty());
}

void TransportTest::statusRequestAnsweredAndAcknowledged()
{
    sim_->SetRouting({2, 8, 8, 8, 8, 8, 8, 0});
    QVERIFY(link_->Open());
    QCOMPARE(link_->State(), lsUp);
    SendStatusRequest();
    QVERIFY(QTest::qWaitFor([&] { return statuses_.size() == 1; }, 3000));
    QCOMPARE(statuses_[0], (RouteTable{2, 8, 8, 8, 8, 8, 8, 0}));
    QVERIFY(QTest::qWaitFor([&] { return sim_->ReceivedCount(kAck) == 1; }, 2000));
    QVERIFY(!CommandInFlight());

    // Answered: nothing is resent, and our acknowledgement never is.
    QTest::qWait(TestResendsMs(1.4));
    QCOMPARE(sim_->ReceivedCount(kStatusRequest), 1);
    QCOMPARE(sim_->ReceivedCount(kAck), 1);
    const auto received = sim_->Received();
    QCOMPARE(received[0].bytes, (Frame3{0x53, 0x00, 0x53}));
    QCOMPARE(received[1].bytes, (Frame3{0x41, 0x00, 0x41}));
}

void TransportTest::receivePath_data()
{
    QTest::addColumn<Feed>("feed");
    QTest::newRow("status split across reads") << Feed::SplitStatus;
    QTest::newRow("two statuses joined in one read") << Feed::JoinedStatuses;
    QTest::newRow("corrupt reply, resend answered") << Feed::CorruptThenResent;
    QTest::newRow("garbage around a reply") << Feed::GarbageAround;
    QTest::newRow("stray byte before a reply") << Feed::StrayByteFirst;
}

void TransportTest::receivePath()
{
    QFETCH(Feed, feed);
    const RouteTable a{0, 1, 2, 3, 8, 8, 8, 7};
    const RouteTable b{8, 8, 8, 8, 8, 8, 8, 8};
    sim_->SetRouting(a);
    QVERIFY(link_->Open());

    std::vector<RouteTable> expected{a};
    int expectedRequests = 1;
    switch (feed) {
    case Feed::SplitStatus:
        sim_->SplitNextReply(4, 40ms);
        SendStatusRequest();
        break;
    case Feed::JoinedStatuses:
        sim_->Inject(Concat({StatusBytes(a), StatusBytes(b)}));
        expected = {a, b};
        expectedRequests = 0;
        break;
    case Feed::CorruptThenResent:
        sim_->CorruptReplies(1);
        SendStatusRequest();
        expectedRequests = 2;
        break;
    case Feed::GarbageAround:
        sim_->Inject(Concat({{0x00, 0x52, 0xFF, 0x4E, 0x00}, StatusBytes(a), {0x99}}));
        expectedRequests = 0;
        break;
    case Feed::StrayByteFirst:
        // A stray 'S' looks like the start of a status frame. The real reply
        // behind it must still be found, well before the resend.
        sim_->SetSilent(true);
        SendStatusRequest();
        QTest::qWait(30);
        sim_->Inject({0x53});
        QTest::qWait(10);
        sim_->Inject(StatusBytes(a));
        break;
    }
    QVERIFY(QTest::qWaitFor([&] { return statuses_.size() == expected.size(); }, 3000));
    QTest::qWait(300);
    QCOMPARE(statuses_, expected);
    QCOMPARE(sim_->ReceivedCount(kStatusRequest), expectedRequests);
    QCOMPARE(sim_->ReceivedCount(kAck), static_cast<int>(expected.size()));
    QCOMPARE(sim_->ReceivedCount(kNak), 0); // nothing unrecognised is answered
    QVERIFY(!CommandInFlight());
}

void TransportTest::staleBytesAreNotActedOnAgain()
{
    sim_->SetRouting({2, 8, 8, 8, 8, 8, 8, 0});
    QVERIFY(link_->Open());
    SendStatusRequest();
    QVERIFY(QTest::qWaitFor([&] { return statuses_.size() == 1; }, 3000));
    // One stray 'S' now lands in front of the previous status frame's bytes
    // in the receive buffer: together they would look like a valid frame.
    sim_->Inject({0x53});
    QTest::qWait(1300); // includes an idle wake, whose read returns nothing
    QCOMPARE(statuses_.size(), std::size_t{1});
    QCOMPARE(sim_->ReceivedCount(kAck), 1);
}

// Counts what the GUI thread is woken for: timers, queued calls, sockets.
class WakeCounter : public QObject {
public:
    int wakes = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const auto type = event->type();
        if (type == QEvent::Timer || type == QEvent::MetaCall || type == QEvent::SockAct)
            ++wakes;
        return QObject::eventFilter(watched, event);
    }
};

void TransportTest::idleLinkWakesNothing()
{
    QVERIFY(link_->Open());
    SendStatusRequest(); // bytes arrive once, then the link is idle
    QVERIFY(QTest::qWaitFor([&] { return statuses_.size() == 1; }, 3000));
    QTest::qWait(50);
    WakeCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    QTest::qWait(2500);
    QCoreApplication::instance()->removeEventFilter(&counter);
    // Nothing at all: a transport that hands on its idle polls (the libftdi1
    // reader sees a status packet every millisecond) would wake the GUI
    // thread some 2500 times here, one that polls on a timer hundreds.
    QVERIFY2(counter.wakes <= 4, qPrintable(QString::number(counter.wakes)));
}

void TransportTest::secondOpenReplacesNothing()
{
    QVERIFY(link_->Open());
    const auto threads = ThreadCount();
    QVERIFY(link_->Open());
    QCOMPARE(sim_->OpenCount(), 1);
    QCOMPARE(ThreadCount(), threads); // no second reader
    SendStatusRequest();
    QVERIFY(QTest::qWaitFor([&] { return statuses_.size() == 1; }, 3000));
}

void TransportTest::ioErrorWithReopen()
{
    sim_->SetRouting({5, 8, 8, 8, 8, 8, 8, 8});
    QVERIFY(link_->Open());
    SendStatusRequest();
    QVERIFY(QTest::qWaitFor([&] { return statuses_.size() == 1; }, 3000));
    const auto threads = ThreadCount();

    sim_->FailNextRead();
    QVERIFY(QTest::qWaitFor([&] { return sim_->OpenCount() == 2; }, 3000));
    QCOMPARE(link_->State(), lsUp);
    QVERIFY(link_->TransportOpen());
    QVERIFY(!link_->Searching());
    // The program asks for the whole routing again after the reopen.
    QVERIFY(QTest::qWaitFor([&] { return statuses_.size() == 2; }, 3000));
    QCOMPARE(sim_->ReceivedCount(kStatusRequest), 2);
    QCOMPARE(ThreadCount(), threads); // the old reader was joined, not left behind

    // Sends work on the new link and are answered through the new transport.
    SendRoute(3, 1);
    QVERIFY(QTest::qWaitFor([&] { return sim_->Routing()[1] == 3 && !CommandInFlight(); }, 3000));
    // A second failure reopens again.
    sim_->FailNextRead();
    QVERIFY(QTest::qWaitFor([&] { return sim_->OpenCount() == 3 && statuses_.size() == 3; }, 3000));
    QCOMPARE(link_->State(), lsUp);
}

void TransportTest::ioErrorWithFailedReopen()
{
    sim_->SetSilent(true);
    QVERIFY(link_->Open());
    SendRoute(2, 4); // unanswered: resent every second while the link is up
    sim_->FailOpens(-1);
    sim_->FailNextRead();
    QVERIFY(QTest::qWaitFor([&] { return link_->State() == lsLost; }, 3000));
    QVERIFY(!link_->TransportOpen());
    QVERIFY(!link_->RetryTimerRunning());
    QVERIFY(!DeviceOpen());
    QVERIFY(link_->Searching());

    const auto sentBefore = sim_->Received().size();
    QVERIFY(!SendRoute(2, 4));
    QTest::qWait(TestResendsMs(1.5)); // no stale resend ticks
    QCOMPARE(sim_->Received().size(), sentBefore);
}

// A read fails while a command is unanswered and the unit opens again at
// once: the command goes out again on the new connection (the unit may never
// have had it), and what follows it flows as before.
void TransportTest::ioErrorResendsTheUnansweredCommand()
{
    QVERIFY(link_->Open());
    sim_->DropReplies(1);
    SendRoute(2, 4);
    QVERIFY(QTest::qWaitFor([&] { return FramesOfKind(kRouteCommand).size() == 1; }, 3000));
    QVERIFY(CommandInFlight());
    sim_->FailNextRead(); // long before the resend would be due
    QVERIFY(QTest::qWaitFor([&] { return sim_->OpenCount() == 2; }, 3000));
    QVERIFY(QTest::qWaitFor([&] { return FramesOfKind(kRouteCommand).size() == 2; }, 3000));
    SendRoute(5, 6);
    QVERIFY(QTest::qWaitFor([&] { return LinkIdle() && sim_->Routing()[6] == 5; }, 3000));
    QCOMPARE(sim_->Routing()[4], std::uint8_t{2});
    QCOMPARE(link_->State(), lsUp);
}

// Unplugged, with the reopen failing: the link is lost and refuses commands;
// they are not kept for later. Plugged back: found, asked for its routing, and
// commands reach it again.
void TransportTest::lostUnitIsFoundAgain()
{
    const RouteTable routing{0, 1, 8, 8, 8, 8, 8, 8};
    sim_->SetRouting(routing);
    QVERIFY(link_->Open());
    QSignalSpy states(link_.get(), &UnitSession::stateChanged);
    Unplug();
    QVERIFY(QTest::qWaitFor([&] { return link_->State() == lsLost; }, 3000));
    QVERIFY(link_->Searching());
    QVERIFY(!link_->TransportOpen());
    SendRoute(3, 1); // given while the unit is away
    QVERIFY(!CommandInFlight());
    link_->SearchNow(); // still away: stays lost
    QCOMPARE(link_->State(), lsLost);

    sim_->ClearReceived();
    Plug();
    link_->SearchNow(); // what the search timer does
    QCOMPARE(link_->State(), lsUp);
    QVERIFY(QTest::qWaitFor([&] { return !statuses_.empty() && LinkIdle(); }, 3000));
    QCOMPARE(statuses_.back(), routing); // what the unit has...
    QCOMPARE(sim_->ReceivedCount(kRouteCommand), 0); // ...and nothing replayed to it
    SendRoute(3, 1);
    QVERIFY(QTest::qWaitFor([&] { return sim_->Routing()[1] == 3 && LinkIdle(); }, 3000));
    QCOMPARE(states.size(), 2);
    QCOMPARE(states[0][0].value<TLinkState>(), lsLost);
    QCOMPARE(states[1][0].value<TLinkState>(), lsUp);
}

void TransportTest::shutdownWhileBytesArrive()
{
    // Bytes already on their way to the GUI thread (queued by the libftdi1
    // reader, or by the simulated unit) when the session shuts down: the
    // transport closes at once, and what was queued is dropped, never
    // dispatched on a closed transport.
    if (!Applies({Attachment::Direct, Attachment::EmulatedFtdi},
            "the serial transport takes bytes only from the GUI thread's event loop, which this test holds"))
        return;
    for (int round = 0; round < 25; ++round) {
        QVERIFY(link_->Open());
        sim_->ClearReceived();
        sim_->SendStatusNow();
        std::this_thread::sleep_for(20ms); // no event processing here: the reader queues what it read
        link_->Shutdown();
        QVERIFY(!link_->TransportOpen());
        QVERIFY(!DeviceOpen());
        QCoreApplication::processEvents(); // the stale deliveries run as no-ops
        QVERIFY(statuses_.empty());
        QCOMPARE(sim_->ReceivedCount(kAck), 0);
    }
}

void TransportTest::quitWhileReceiving()
{
    // The application's loop ends at random moments while the unit streams
    // replies; the exit path closes the transport every time.
    std::mt19937 rng(3);
    for (int round = 0; round < 15; ++round) {
        sim_->SetRouting({1, 2, 3, 4, 5, 6, 7, 0});
        QVERIFY(link_->Open());
        std::atomic<bool> streaming{true};
        std::thread unit([&] {
            while (streaming) {
                sim_->SendStatusNow();
                std::this_thread::sleep_for(1ms);
            }
        });
        QTimer::singleShot(
            static_cast<int>(rng() % 60), QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
        link_->Shutdown();
        streaming = false;
        unit.join();
        QVERIFY(!DeviceOpen());
    }
    QVERIFY(!statuses_.empty());
}

void TransportTest::unitAbsentAtStartIsFound_data()
{
    QTest::addColumn<bool>("hotplugNews");
    QTest::newRow("found by looking again") << false;
    QTest::newRow("found at the hot-plug news") << true;
}

// The unit is switched on after the program started: found, up, and asked for
// its routing, with nothing else to do.
void TransportTest::unitAbsentAtStartIsFound()
{
    QFETCH(bool, hotplugNews);
    if (hotplugNews && !Applies({Attachment::Direct}, "only the simulated unit itself gives hot-plug news"))
        return;
    const RouteTable routing{3, 8, 8, 8, 8, 8, 8, 1};
    sim_->SetRouting(routing);
    sim_->SetHotplugNews(hotplugNews);
    Unplug();
    const int attempts = sim_->OpenAttempts();
    QSignalSpy states(link_.get(), &UnitSession::stateChanged);
    QVERIFY(!link_->Open());
    QCOMPARE(link_->State(), lsOpenFailed);
    QVERIFY(link_->Searching());
    QCOMPARE(sim_->OpenAttempts(), attempts); // not listed: never tried

    const auto* finder = dynamic_cast<SimulatedUnitFinder*>(finder_.get());
    if (finder)
        QVERIFY(finder->Watched()); // the system's news is listened to while searching

    Plug();
    if (hotplugNews) {
        // The news alone finds it: no search timer has to run.
        QCoreApplication::processEvents();
        QCOMPARE(link_->State(), lsUp);
    }
    QVERIFY(QTest::qWaitFor([&] { return !statuses_.empty(); }, 4500));
    QCOMPARE(link_->State(), lsUp);
    QVERIFY(!link_->Searching());
    if (finder)
        QVERIFY(!finder->Watched()); // and no longer once the unit is up
    QCOMPARE(statuses_.back(), routing);
    QCOMPARE(sim_->Received().front().bytes, (Frame3{0x53, 0x00, 0x53}));
    QCOMPARE(states.size(), 2);
    QCOMPARE(states[0][0].value<TLinkState>(), lsOpenFailed);
    QCOMPARE(states[1][0].value<TLinkState>(), lsUp);
}

// Power-cycling the rack again and again leaves nothing behind.
void TransportTest::unplugReplugCycles()
{
    sim_->SetRouting({0, 1, 2, 3, 4, 5, 6, 7});
    QVERIFY(link_->Open());
    qsizetype threads = 0;
    qsizetype children = 0;
    long long resident = 0;
    constexpr int kCycles = 200;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        Unplug();
        QVERIFY2(WaitUntil([&] { return link_->State() == lsLost; }, 3000), qPrintable(QString::number(cycle)));
        Plug();
        const auto before = statuses_.size();
        link_->SearchNow();
        QCOMPARE(link_->State(), lsUp);
        QVERIFY2(WaitUntil([&] { return statuses_.size() > before && LinkIdle(); }, 3000),
            qPrintable(QString::number(cycle)));
        if (cycle == 9) { // warmed up
            threads = ThreadCount();
            children = link_->findChildren<QObject*>().size();
            resident = ResidentKb();
        }
    }
    QCOMPARE(sim_->OpenCount(), kCycles + 1);
    QCOMPARE(ThreadCount(), threads);
    QCOMPARE(link_->findChildren<QObject*>().size(), children); // no timer or object left behind
    QVERIFY(!link_->Searching());
    if (!kMemorySanitizer)
        QVERIFY2(ResidentKb() - resident < 2048,
            qPrintable(QStringLiteral("%1 kB -> %2 kB").arg(resident).arg(ResidentKb())));
}

QTEST_GUILESS_MAIN(TransportTest)
#include "test_transports.moc"
