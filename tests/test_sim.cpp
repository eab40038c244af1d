// The simulated unit on its own, driven through its side of the line (what
// its transports use): what it answers, how it parses the byte stream, and
// its faults. Its replies come on its timers, so every wait runs the event loop.

#include "link/device.h"
#include "link/frames.h"
#include "sim/simulated_unit.h"

#include <QByteArray>
#include <QTest>

#include <atomic>
#include <chrono>

using namespace corvane;
using namespace std::chrono_literals;
using Clock = SimulatedUnit::Clock;

namespace {

// Generous: the tests run on a loaded two-core machine.
constexpr auto kPatience = 2s;
// How long to watch for bytes that must not come.
constexpr auto kQuiet = 150ms;

// Takes ints so that bytes above 0x7F, such as 0xFF, can be written in the lists as they stand.
// The cast keeps the low eight bits whether char is signed or not.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out.append(static_cast<char>(v));
    return out;
}

QByteArray Frame(const Frame3& frame)
{
    return QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<qsizetype>(frame.size()));
}

// Input and output count from 0. NoInput is accepted as an input and takes the output off its
// source.
QByteArray Route(int input, int output)
{
    Frame3 frame{};
    BuildRouteFrame(frame, static_cast<std::uint8_t>(input), static_cast<std::uint8_t>(output));
    return Frame(frame);
}

QByteArray StatusRequest()
{
    Frame3 frame{};
    BuildStatusRequestFrame(frame);
    return Frame(frame);
}

// The expected status reply comes from the builder in link/frames.h, so the tests compare whole
// byte strings. The waits below count on its being ten bytes long.
QByteArray Status(const RouteTable& routes)
{
    const auto frame = BuildStatusFrame(routes);
    return QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<qsizetype>(frame.size()));
}

// The third byte of a short frame is the sum of the first two: 0x41 + 0x00 = 0x41 here, and 0x4E +
// 0x00 = 0x4E for the refusal.
const QByteArray kAckReply = Bytes({0x41, 0x00, 0x41});
const QByteArray kNakReply = Bytes({0x4E, 0x00, 0x4E});

RouteTable AllUnrouted()
{
    // The fill is needed: a table left at zero would mean input 0 on every output, not "no
    // source".
    RouteTable routes{};
    routes.fill(NoInput);
    return routes;
}

// Waits `d` with the event loop running (the unit's timers fire meanwhile).
void Pause(std::chrono::milliseconds d) { QTest::qWait(static_cast<int>(d.count())); }

// An open simulated unit and the program's side of the conversation.
struct Session {
    SimulatedUnit unit;

    // QCOMPARE returns from the function it stands in, here the constructor. A failed open is
    // recorded, and the test that made the Session runs on. The same holds for QVERIFY in Write().
    Session() { QCOMPARE(unit.Connect(unit.Identity()), SimulatedUnit::ConnectResult::Connected); }

    void Write(const QByteArray& bytes)
    {
        QVERIFY(unit.Send(
            reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())));
    }

    std::uint32_t Queued() { return static_cast<std::uint32_t>(unit.Waiting()); }

    // Takes what is queued at this moment, up to 64 bytes, without running the event loop. An
    // empty queue gives an empty array.
    QByteArray ReadAll()
    {
        std::uint8_t buffer[64];
        const int got = unit.Take(buffer, sizeof buffer);
        // QVERIFY expands to a plain "return;", which does not compile in a function that returns
        // a value, so it sits in a lambda. After a failed read (-1) the max below turns the length
        // into 0.
        [&] { QVERIFY(got >= 0); }();
        return QByteArray(reinterpret_cast<const char*>(buffer), std::max(got, 0));
    }

    // Reads until `count` bytes came or patience ran out.
    QByteArray ReadExactly(qsizetype count)
    {
        // The result can be longer than `count`, since ReadAll() takes whatever is there. Surplus
        // bytes therefore show up in the caller's comparison. When patience runs out the result is
        // short, and the comparison fails on that.
        QByteArray out;
        const auto deadline = Clock::now() + kPatience;
        while (out.size() < count && Clock::now() < deadline) {
            out += ReadAll();
            if (out.size() < count)
                Pause(2ms);
        }
        return out;
    }

    // Waits until anything is queued; returns the count then seen.
    std::uint32_t WaitForBytes()
    {
        // Leaves the bytes in the queue. The first count other than 0 is the size of the first
        // chunk to arrive, which is how the split and join tests tell one chunk from two. A 0
        // means the wait ran out.
        const auto deadline = Clock::now() + kPatience;
        std::uint32_t queued = 0;
        while ((queued = Queued()) == 0 && Clock::now() < deadline)
            Pause(1ms);
        return queued;
    }

    // True when nothing arrives for a while.
    bool StaysQuiet()
    {
        // One look at the end is enough: nothing is read during the pause, so bytes that came in
        // the middle of it are still queued. Bytes left unread from before count as noise too, so
        // read the expected replies first.
        Pause(std::chrono::duration_cast<std::chrono::milliseconds>(kQuiet));
        return Queued() == 0;
    }
};

enum class Fault { None, DropOne, CorruptOne, NakOne };

} // namespace

// Lets Fault be a column type for QTest::addColumn and QFETCH. The macro specializes a Qt
// template, so it has to stand outside the unnamed namespace and before the first use.
Q_DECLARE_METATYPE(Fault)

class TestSim : public QObject {
    Q_OBJECT

private slots:
    // The unit has to keep an unfinished frame between Send() calls. A parser that judged each
    // call by itself would answer N or nothing, and would not log exactly one frame.
    void routeCommandFedByteByByte()
    {
        Session s;
        const QByteArray command = Route(3, 5);
        for (const char byte : command)
            s.Write(QByteArray(1, byte));

        QCOMPARE(s.ReadExactly(3), kAckReply);
        auto expected = AllUnrouted();
        expected[5] = 3;
        QCOMPARE(s.unit.Routing(), expected);

        const auto received = s.unit.Received();
        QCOMPARE(received.size(), std::size_t{1});
        QCOMPARE(Frame(received[0].bytes), command);
    }

    // Every case ends with a status request, so the expected replies also
    // show the routing the stream left behind and that nothing else was said.
    void byteStream_data()
    {
        // framesReceived counts the windows of three bytes the unit judged, bad ones included, not
        // only the good commands. The stray byte row holds two commands but expects 3, because the
        // window FF 52 11 is logged as well.
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QByteArray>("replies");
        QTest::addColumn<int>("framesReceived");

        auto routed = [](int input, int output) {
            auto routes = AllUnrouted();
            routes[output] = static_cast<std::uint8_t>(input);
            return routes;
        };
        const QByteArray idle = Status(AllUnrouted());

        QTest::newRow("status of a fresh unit") << StatusRequest() << Fault::None << idle << 1;
        QTest::newRow("route, then status")
            << Route(2, 7) + StatusRequest() << Fault::None << kAckReply + Status(routed(2, 7)) << 2;
        QTest::newRow("disconnect is input 8")
            << Route(4, 0) + Route(NoInput, 0) + StatusRequest() << Fault::None << kAckReply + kAckReply + idle << 3;
        // 0x18 is input 1 in the high half and output 8 in the low half. The checksum is right
        // (0x52 + 0x18 = 0x6A), so the refusal is about the range alone.
        QTest::newRow("output 8 refused")
            << Bytes({0x52, 0x18, 0x6A}) + StatusRequest() << Fault::None << kNakReply + idle << 2;
        // 0x90 is input 9, output 0, and 0x52 + 0x90 = 0xE2 is a good checksum. Input 8 still
        // means "no source", which makes 9 the first value to be refused.
        QTest::newRow("input 9 refused") << Bytes({0x52, 0x90, 0xE2}) + StatusRequest() << Fault::None
                                         << kNakReply + idle << 2;
        // Both frames are well formed, so they are logged and used up whole. They get no answer,
        // and no resync follows.
        QTest::newRow("our ack and nak ignored")
            << Bytes({0x41, 0x00, 0x41, 0x4E, 0x00, 0x4E}) + StatusRequest() << Fault::None << idle << 3;
        // One stray byte costs one bad window, then the command is found.
        QTest::newRow("stray byte, resync") << Bytes({0xFF}) + Route(1, 1) + StatusRequest() << Fault::None
                                            << kNakReply + kAckReply + Status(routed(1, 1)) << 3;
        // 52 35 00 | 35 00 53 | 00 53 00 are all bad; 53 00 53 is the request.
        QTest::newRow("bad checksum, resync") << Bytes({0x52, 0x35, 0x00, 0x53, 0x00, 0x53}) << Fault::None
                                              << kNakReply + kNakReply + kNakReply + idle << 4;
        // With a good checksum the whole frame is used up by the refusal, so there is one N.
        // Dropping a single byte, as after a bad checksum, would produce more of them.
        QTest::newRow("unknown command refused")
            << Bytes({0x10, 0x00, 0x10}) + StatusRequest() << Fault::None << kNakReply + idle << 2;

        // The fault hits the reply and not the command: the A is missing, yet the status that
        // follows shows input 6 on output 3.
        QTest::newRow("dropped reply, command applied")
            << Route(6, 3) + StatusRequest() << Fault::DropOne << Status(routed(6, 3)) << 2;
        QTest::newRow("corrupted reply, command applied") << Route(6, 3) + StatusRequest() << Fault::CorruptOne
                                                          << Bytes({0x41, 0x00, 0x42}) + Status(routed(6, 3)) << 2;
        // Unlike the two rows above, this fault acts before the command takes effect, so the
        // status still shows no routing.
        QTest::newRow("nak'd command not applied")
            << Route(6, 3) + StatusRequest() << Fault::NakOne << kNakReply + idle << 2;
        QTest::newRow("nak'd status request")
            << StatusRequest() + StatusRequest() << Fault::NakOne << kNakReply + idle << 2;
    }

    void byteStream()
    {
        QFETCH(QByteArray, stream);
        QFETCH(Fault, fault);
        QFETCH(QByteArray, replies);
        QFETCH(int, framesReceived);

        Session s;
        // The fault is set before anything is written and for one use, so it falls on the first
        // command or reply of the stream.
        switch (fault) {
        case Fault::None:
            break;
        case Fault::DropOne:
            s.unit.DropReplies(1);
            break;
        case Fault::CorruptOne:
            s.unit.CorruptReplies(1);
            break;
        case Fault::NakOne:
            s.unit.NakCommands(1);
            break;
        }
        s.Write(stream);

        QCOMPARE(s.ReadExactly(replies.size()), replies);
        // ReadExactly() stops once it has the expected length, so a reply too many that comes
        // later is caught only here.
        QVERIFY(s.StaysQuiet());
        QCOMPARE(s.unit.Received().size(), static_cast<std::size_t>(framesReceived));
    }

    void replyDelayAndOrder()
    {
        Session s;
        s.unit.SetReplyDelay(300ms);
        const auto before = Clock::now();
        s.Write(Route(1, 2));
        // A shorter delay for the next command must not let its reply overtake.
        s.unit.SetReplyDelay(0ms);
        s.Write(StatusRequest());
        const auto queuedAtOnce = s.Queued();
        // The clock is read after the count. If 300 ms have not passed by now, they had not passed
        // when the count was taken; on a machine too slow for that, the check is left out.
        if (Clock::now() < before + 300ms)
            QCOMPARE(queuedAtOnce, 0u);

        auto routes = AllUnrouted();
        routes[2] = 1;
        QCOMPARE(s.ReadExactly(3 + 10), kAckReply + Status(routes));
        QVERIFY(Clock::now() >= before + 300ms);
    }

    void silentUnitRecordsButIgnores()
    {
        Session s;
        s.unit.SetSilent(true);
        // The last frame has a bad checksum: not even a 'N' for it.
        s.Write(Route(5, 5) + StatusRequest() + Bytes({0x52, 0x53, 0x00}));
        QVERIFY(s.StaysQuiet());
        QCOMPARE(s.unit.Routing(), AllUnrouted());
        // Frames are counted by their first byte whatever their checksum: the good route command
        // and the bad 52 53 00 make 2.
        QCOMPARE(s.unit.ReceivedCount(kRouteCommand), 2);
        QCOMPARE(s.unit.ReceivedCount(kStatusRequest), 1);

        // It kept parsing while deaf: after the bad frame it dropped one byte,
        // so 0x53 0x00 wait for the checksum that makes them a status request.
        s.unit.SetSilent(false);
        s.Write(Bytes({0x53}));
        QCOMPARE(s.ReadExactly(10), Status(AllUnrouted()));
        QVERIFY(s.StaysQuiet());
    }

    void splitReplyArrivesInTwoParts()
    {
        Session s;
        s.unit.SplitNextReply(4, 300ms);
        const auto before = Clock::now();
        s.Write(StatusRequest());

        QVERIFY(s.WaitForBytes() > 0);
        // Guarded by the clock as in replyDelayAndOrder(): a slow run may see all ten bytes here,
        // and that is no error.
        const auto firstSeen = s.Queued();
        if (Clock::now() < before + 300ms)
            QCOMPARE(firstSeen, 4u);
        QCOMPARE(s.ReadExactly(10), Status(AllUnrouted()));
        QVERIFY(Clock::now() >= before + 300ms);

        // Only the next reply is split.
        s.Write(StatusRequest());
        // The first count seen is the full ten, so this reply came in one piece.
        QCOMPARE(s.WaitForBytes(), 10u);
    }

    void joinedRepliesArriveAsOneChunk()
    {
        Session s;
        s.unit.JoinReplies(2);
        s.Write(Route(7, 7));
        QVERIFY(s.StaysQuiet()); // held back, not lost
        s.Write(StatusRequest());

        auto routes = AllUnrouted();
        routes[7] = 7;
        // The A (3 bytes) and the status (10 bytes) turn up in the same first count. Had the A
        // been let go by itself, this would read 3.
        QCOMPARE(s.WaitForBytes(), 13u);
        QCOMPARE(s.ReadAll(), kAckReply + Status(routes));

        s.Write(StatusRequest());
        QCOMPARE(s.WaitForBytes(), 10u);
    }

    void unsolicitedBytesTellTheListener()
    {
        Session s;
        std::atomic<int> told{0};
        s.unit.SetListener([&] { ++told; });

        s.unit.SendStatusNow();
        // Checked without running the event loop: SendStatusNow() calls the listener before it
        // returns, and so does Inject() below.
        QCOMPARE(told.load(), 1);
        QCOMPARE(s.ReadAll(), Status(AllUnrouted()));

        s.unit.Inject({0x01, 0x02});
        QCOMPARE(told.load(), 2);
        QCOMPARE(s.Queued(), 2u);

        s.unit.ClearWaiting();
        QCOMPARE(s.Queued(), 0u);

        // A reply arriving later tells it from the unit's timer.
        s.Write(StatusRequest());
        // Waits for 3, not 4: neither reading nor ClearWaiting() calls the listener.
        QVERIFY(QTest::qWaitFor([&] { return told.load() == 3; }, 2000));
        QCOMPARE(s.ReadAll(), Status(AllUnrouted()));
        // `told` is declared after `s` and so is destroyed first. Taking the listener away keeps
        // the unit from holding a reference to a counter that is gone.
        s.unit.SetListener(nullptr);
    }

    void disconnectDropsPendingReplies()
    {
        Session s;
        s.unit.SetReplyDelay(300ms);
        s.Write(StatusRequest());
        QVERIFY(s.unit.Disconnect());
        QVERIFY(!s.unit.IsOpen());
        // Closing a line that is already closed reports false.
        QVERIFY(!s.unit.Disconnect());
        QCOMPARE(s.unit.Connect(s.unit.Identity()), SimulatedUnit::ConnectResult::Connected);
        QCOMPARE(s.unit.OpenCount(), 2);

        // Is not held up by the 300 ms reply delay, so the reopened line can be shown to work
        // before the old reply would have been due.
        s.unit.SendStatusNow();
        QCOMPARE(s.ReadAll(), Status(AllUnrouted()));

        // The reply that was on its way when the line closed never shows up.
        Pause(300ms);
        QVERIFY(s.StaysQuiet());
    }

    void failedReadLastsUntilDisconnect()
    {
        Session s;
        std::atomic<int> told{0};
        s.unit.SetListener([&] { ++told; });
        s.unit.Inject({0x41, 0x00, 0x41});

        s.unit.FailNextRead();
        // One call came from Inject() and one from FailNextRead(). The failure itself wakes the
        // listener, so a reader that waits to be told will find it.
        QCOMPARE(told.load(), 2);
        // Three good bytes are queued, yet both attempts give -1: the failure comes before the
        // data and is not used up by the first read.
        for (int attempt = 0; attempt < 2; ++attempt) {
            std::uint8_t buffer[8];
            QCOMPARE(s.unit.Take(buffer, sizeof buffer), -1);
        }
        s.unit.SetListener(nullptr);

        QVERIFY(s.unit.Disconnect());
        QCOMPARE(s.unit.Connect(s.unit.Identity()), SimulatedUnit::ConnectResult::Connected);
        s.Write(StatusRequest());
        // The three injected bytes must be gone after the reopen. If they had survived, they would
        // stand in front of the status and the comparison would fail.
        QCOMPARE(s.ReadExactly(10), Status(AllUnrouted()));
    }

    void opening_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("failedAttempts");

        QTest::newRow("no failure") << 0 << 0;
        QTest::newRow("two failures") << 2 << 2;
        // A negative number never runs out. Five attempts stand in for "always", and opening()
        // ends there, as no successful open can follow.
        QTest::newRow("always fails") << -1 << 5;
    }

    void opening()
    {
        QFETCH(int, failures);
        QFETCH(int, failedAttempts);
        using Result = SimulatedUnit::ConnectResult;

        SimulatedUnit unit;
        DeviceInfo other = unit.Identity();
        other.serialNumber = "SOMEONE-ELSE";
        QCOMPARE(unit.Connect(other), Result::NotFound); // only itself

        unit.FailOpens(failures);
        for (int i = 0; i < failedAttempts; ++i)
            QCOMPARE(unit.Connect(unit.Identity()), Result::NotFound);
        // Only successful opens are counted, neither the failed attempts nor the one with the
        // wrong serial number.
        QCOMPARE(unit.OpenCount(), 0);
        if (failures < 0)
            return;

        QCOMPARE(unit.Connect(unit.Identity()), Result::Connected);
        QCOMPARE(unit.OpenCount(), 1);
        // A second Connect() while open is turned away as Busy, not NotFound, and leaves the count
        // alone.
        QCOMPARE(unit.Connect(unit.Identity()), Result::Busy);
        QCOMPARE(unit.OpenCount(), 1);
    }

    void closedLineRefusesEverything()
    {
        // The same refusals are checked twice, on a unit that was never opened and on one that was
        // opened and closed again.
        SimulatedUnit unit;
        std::uint8_t byte = 0x53;
        QVERIFY(!unit.Send(&byte, 1));
        QCOMPARE(unit.Take(&byte, 1), -1);
        QCOMPARE(unit.Connect(unit.Identity()), SimulatedUnit::ConnectResult::Connected);
        QVERIFY(unit.Disconnect());
        QVERIFY(!unit.Send(&byte, 1));
        QCOMPARE(unit.Take(&byte, 1), -1);
        QVERIFY(!unit.Disconnect());
        QVERIFY(unit.Received().empty());
    }
};

// The unit's timers need an event loop, which a QCoreApplication supplies. No window system is
// needed.
QTEST_GUILESS_MAIN(TestSim)
#include "test_sim.moc"
