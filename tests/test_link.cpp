// The link over the simulated unit: sending, resending, the in-flight queue,
// the receive path, reopening after an I/O error, and shutting down. Each
// test runs with the unit attached three ways (the global data): directly,
// through the simulated transport; at the far end of a pseudo-terminal,
// reached by the serial transport through --port's path; and behind an
// emulated FTDI chip, reached by the libftdi1 transport's own reader thread.

#include "drivers/usb_unit_finder.h"
#include "link/unit_session.h"
#include "process_stats.h"
#include "sim/emulated_ftdi.h"
#include "sim/pty_unit.h"
#include "sim/simulated_transport.h"
#include "sim/simulated_unit.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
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
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes StatusBytes(const RouteTable& routes)
{
    const auto f = BuildStatusFrame(routes);
    return Bytes(f.begin(), f.end());
}

const Bytes kAckBytes{0x41, 0x00, 0x41};

DeviceInfo Chip(const char* serial, const char* busPath)
{
    DeviceInfo info = SimulatedUnit::DefaultIdentity();
    info.serialNumber = serial;
    info.busPath = busPath;
    return info;
}

// Scenarios that feed the receive path bytes the unit would not normally send.
enum class Feed { SplitStatus, JoinedStatuses, CorruptThenResent, GarbageAround, StrayByteFirst };

// How the link reaches the simulated unit.
enum class Attachment { Direct, SerialPort, EmulatedFtdi };

} // namespace

Q_DECLARE_METATYPE(Feed)
Q_DECLARE_METATYPE(Attachment)
Q_DECLARE_METATYPE(corvane::DeviceChoice)

class LinkTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data();
    void init();
    void cleanup();

    void noDeviceRefusesSends();
    void statusRequestAnsweredAndAcknowledged();
    void resendsEverySecondUntilAnswered();
    void resendPeriodStartsWithEachCommand();
    void nakEndsResendAndNextQueuedGoesOut();
    void refusedStatusRequestIsSentAgain();
    void statusPredatingTheCommandInFlightIsNotShown();
    void duplicateAnswerLeavesNoStaleRouting_data();
    void duplicateAnswerLeavesNoStaleRouting();
    void queuedCommandsKeepOrderAndArriveOnce();
    void queueAtItsBoundLosesNoRouting();
    void receivePath_data();
    void receivePath();
    void staleBytesAreNotActedOnAgain();
    void strayByteDoesNotHoldUpLaterReplies();
    void idleLinkWakesNothing();
    void drainDeliversWhatWasAccepted();
    void drainGivesUpAtItsBudget();
    void drainCountsWhatTheLostUnitMissed();
    void drainReportsWhatTheUnitHas_data();
    void drainReportsWhatTheUnitHas();
    void ioErrorWithReopen();
    void ioErrorWithFailedReopen();
    void ioErrorResendsTheUnansweredCommand();
    void commandsWaitingWhenLostAreNotReplayed();
    void shutdownWhileBytesArrive();
    void quitWhileReceiving();
    void secondOpenReplacesNothing();
    void unitAbsentAtStartIsFound_data();
    void unitAbsentAtStartIsFound();
    void lostUnitIsFoundAgain();
    void unplugReplugCycles();
    void chosenUnitOnly_data();
    void chosenUnitOnly();
    void reconnectLooksForTheSameUnit();
    void reconnectFollowsTheChoiceNotTheIndex();

private:
    // The unit unplugged and plugged back in, as each attachment sees it: the
    // pseudo-terminal hangs up, and comes back at the same path.
    void Unplug();
    void Plug();
    // Whether the link has the unit open (for the serial port: the pty's
    // slave open beside the one the bridge holds).
    bool DeviceOpen() const;
    // Skips a test that has no meaning for the current attachment.
    bool Applies(std::initializer_list<Attachment> attachments, const char* why);

    void SendStatusRequest() { link_->requestStatus(); }
    // One route command: `output` from `input`, as for an output with no source.
    bool SendRoute(std::uint8_t input, std::uint8_t output) { return link_->sendRoute(output, input, NoInput); }
    std::vector<Frame3> FramesOfKind(std::uint8_t kind) const;

    bool LinkIdle() const { return !link_->CommandInFlight() && link_->QueuedCommands().Empty(); }
    bool CommandInFlight() const { return link_->CommandInFlight(); }
    const SendQueue& QueuedCommands() const { return link_->QueuedCommands(); }

    Attachment attachment_ = Attachment::Direct;
    std::unique_ptr<SimulatedUnit> sim_;
    QTemporaryDir folder_;
    std::unique_ptr<PtyUnit> pty_;
    std::unique_ptr<UnitFinder> finder_;
    std::unique_ptr<UnitSession> link_;
    std::vector<RouteTable> statuses_;
};

void LinkTest::initTestCase_data()
{
    QTest::addColumn<Attachment>("attachment");
    QTest::newRow("direct") << Attachment::Direct;
    QTest::newRow("serial port") << Attachment::SerialPort;
    QTest::newRow("libftdi1, emulated chip") << Attachment::EmulatedFtdi;
}

void LinkTest::init()
{
    QFETCH_GLOBAL(Attachment, attachment);
    attachment_ = attachment;
    sim_ = std::make_unique<SimulatedUnit>();
    statuses_.clear();
    switch (attachment_) {
    case Attachment::Direct:
        finder_ = std::make_unique<SimulatedUnitFinder>(*sim_);
        link_ = std::make_unique<UnitSession>(*finder_);
        break;
    case Attachment::SerialPort:
        // A name of its own: Qt keeps a lock file per port name.
        pty_ = std::make_unique<PtyUnit>(*sim_,
            folder_.path().toStdString() + "/corvane-unit-" + std::to_string(QCoreApplication::applicationPid()));
        QVERIFY(pty_->Attach());
        finder_ = std::make_unique<UsbUnitFinder>(kSerialDriver, [] { return std::vector<DeviceInfo>{}; });
        link_ = std::make_unique<UnitSession>(*finder_, DeviceChoice::ByPort(pty_->Path()));
        break;
    case Attachment::EmulatedFtdi:
        finder_ = std::make_unique<UsbUnitFinder>(
            kFtdiDriver, [this] { return sim_->List(); }, EmulatedFtdiUsb(*sim_));
        link_ = std::make_unique<UnitSession>(*finder_);
        break;
    }
    connect(link_.get(), &UnitSession::statusReceived, this,
        [this](const RouteTable& routes) { statuses_.push_back(routes); });
}

void LinkTest::cleanup()
{
    link_.reset();
    finder_.reset();
    pty_.reset();
    sim_.reset();
}

void LinkTest::Unplug()
{
    sim_->Unplug();
    if (pty_)
        QVERIFY(QTest::qWaitFor([&] { return !pty_->Attached(); }, 3000));
}

void LinkTest::Plug()
{
    sim_->Plug();
    if (pty_)
        QVERIFY(pty_->Attach());
}

bool LinkTest::DeviceOpen() const
{
    if (!pty_)
        return sim_->IsOpen();
    const QString slave = QString::fromStdString(pty_->SlavePath());
    int open = 0;
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System))
        open += fd.symLinkTarget() == slave ? 1 : 0;
    return open > 1;
}

bool LinkTest::Applies(std::initializer_list<Attachment> attachments, const char* why)
{
    if (std::find(attachments.begin(), attachments.end(), attachment_) != attachments.end())
        return true;
    QTest::qSkip(why, __FILE__, __LINE__);
    return false;
}

std::vector<Frame3> LinkTest::FramesOfKind(std::uint8_t kind) const
{
    std::vector<Frame3> out;
    for (const auto& r : sim_->Received()) {
        if (r.bytes[0] == kind)
            out.push_back(r.bytes);
    }
    return out;
}

void LinkTest::noDeviceRefusesSends()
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

void LinkTest::statusRequestAnsweredAndAcknowledged()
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
    QTest::qWait(1400);
    QCOMPARE(sim_->ReceivedCount(kStatusRequest), 1);
    QCOMPARE(sim_->ReceivedCount(kAck), 1);
    const auto received = sim_->Received();
    QCOMPARE(received[0].bytes, (Frame3{0x53, 0x00, 0x53}));
    QCOMPARE(received[1].bytes, (Frame3{0x41, 0x00, 0x41}));
}

void LinkTest::resendsEverySecondUntilAnswered()
{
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
    sim_->SetReplyDelay(600ms);
    QVERIFY(link_->Open());
    SendRoute(2, 4);
    QVERIFY(QTest::qWaitFor([&] { return !CommandInFlight(); }, 3000)); // answered 600 ms in
    QVERIFY(!link_->RetryTimerRunning());
    sim_->SetSilent(true);
    SendRoute(3, 5);
    QVERIFY(QTest::qWaitFor([&] { return FramesOfKind(kRouteCommand).size() == 3; }, 4000));
    const auto received = sim_->Received();
    const auto firstResendGap = received.back().at - received[received.size() - 2].at;
    QVERIFY2(firstResendGap > 800ms,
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
    sim_->SetReplyDelay(1300ms); // the answer comes after the resend
    QVERIFY(link_->Open());
    SendRoute(1, 0);
    QVERIFY(QTest::qWaitFor([&] { return FramesOfKind(kRouteCommand).size() == 1; }, 3000));
    // The resend (at 1000 ms) is answered at 1700 ms: 400 ms after the next
    // command goes out, 600 ms before that command's own resend is due.
    sim_->SetReplyDelay(700ms);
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
    QTest::qWait(1400);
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

void LinkTest::receivePath_data()
{
    QTest::addColumn<Feed>("feed");
    QTest::newRow("status split across reads") << Feed::SplitStatus;
    QTest::newRow("two statuses joined in one read") << Feed::JoinedStatuses;
    QTest::newRow("corrupt reply, resend answered") << Feed::CorruptThenResent;
    QTest::newRow("garbage around a reply") << Feed::GarbageAround;
    QTest::newRow("stray byte before a reply") << Feed::StrayByteFirst;
}

void LinkTest::receivePath()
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
        // behind it must still be found, well before the 1000 ms resend.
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

void LinkTest::staleBytesAreNotActedOnAgain()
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
    QVERIFY(QTest::qWaitFor([&] { return !CommandInFlight(); }, 700)); // not by a resend
    QCOMPARE(sim_->ReceivedCount(kRouteCommand), 1);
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

void LinkTest::idleLinkWakesNothing()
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

void LinkTest::ioErrorWithReopen()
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
    const DrainResult result = link_->Drain(1500ms);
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

// A unit answering in 200 ms, at exit: three outputs each to be disconnected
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
    sim_->SetReplyDelay(200ms);
    connect(link_.get(), &UnitSession::routeAnswered, this, [&](int output, int input, bool) {
        if (output != 4 || input != NoInput)
            return;
        if (turn == 0)
            sim_->SetSilent(true);
        else if (turn == 1)
            sim_->NakCommands(1);
        else {
            sim_->DropReplies(1000);
            QTimer::singleShot(300, [&] { sim_->SendStatusNow(); });
        }
    });
    link_->sendRoute(0, 7, start[0]);
    link_->sendRoute(4, 6, start[4]);
    link_->sendRoute(7, 0, start[7]);
    const DrainResult left = link_->Drain(turn == 1 ? 10s : 3s);
    QCOMPARE(DescribeUndelivered(left.routes), report);
    QCOMPARE(sim_->Routing()[0], std::uint8_t{7});
}

void LinkTest::ioErrorWithFailedReopen()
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
    QTest::qWait(1500); // no stale resend ticks
    QCOMPARE(sim_->Received().size(), sentBefore);
}

// A read fails while a command is unanswered and the unit opens again at
// once: the command goes out again on the new connection (the unit may never
// have had it), and what follows it flows as before.
void LinkTest::ioErrorResendsTheUnansweredCommand()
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
    QTest::qWait(1200); // past a resend
    QCOMPARE(FramesOfKind(kRouteCommand).size(), std::size_t{0});
    QCOMPARE(sim_->ReceivedCount(kStatusRequest), 1);
}

void LinkTest::shutdownWhileBytesArrive()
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

void LinkTest::quitWhileReceiving()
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

void LinkTest::secondOpenReplacesNothing()
{
    QVERIFY(link_->Open());
    const auto threads = ThreadCount();
    QVERIFY(link_->Open());
    QCOMPARE(sim_->OpenCount(), 1);
    QCOMPARE(ThreadCount(), threads); // no second reader
    SendStatusRequest();
    QVERIFY(QTest::qWaitFor([&] { return statuses_.size() == 1; }, 3000));
}

void LinkTest::unitAbsentAtStartIsFound_data()
{
    QTest::addColumn<bool>("hotplugNews");
    QTest::newRow("found by looking every 2 s") << false;
    QTest::newRow("found at the hot-plug news") << true;
}

// The unit is switched on after the program started: found, up, and asked for
// its routing, with nothing else to do.
void LinkTest::unitAbsentAtStartIsFound()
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

// Unplugged, with the reopen failing: the link is lost and refuses commands;
// they are not kept for later. Plugged back: found, asked for its routing, and
// commands reach it again.
void LinkTest::lostUnitIsFoundAgain()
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

// Power-cycling the rack again and again leaves nothing behind.
void LinkTest::unplugReplugCycles()
{
    sim_->SetRouting({0, 1, 2, 3, 4, 5, 6, 7});
    QVERIFY(link_->Open());
    qsizetype threads = 0;
    qsizetype children = 0;
    long long resident = 0;
    constexpr int kCycles = 200;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        Unplug();
        QVERIFY2(QTest::qWaitFor([&] { return link_->State() == lsLost; }, 3000), qPrintable(QString::number(cycle)));
        Plug();
        const auto before = statuses_.size();
        link_->SearchNow();
        QCOMPARE(link_->State(), lsUp);
        QVERIFY2(QTest::qWaitFor([&] { return statuses_.size() > before && LinkIdle(); }, 3000),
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

QTEST_GUILESS_MAIN(LinkTest)
#include "test_link.moc"
