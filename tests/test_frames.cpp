// Frames, checksum and the reply parser: plain code, no device.

#include "link/frames.h"
#include "link/send_queue.h"

#include <QTest>

#include <vector>

using namespace corvane;
using Bytes = std::vector<std::uint8_t>;
using Clock = ReplyParser::Clock;

Q_DECLARE_METATYPE(Bytes)

namespace {

Bytes Status(const RouteTable& routes)
{
    auto frame = BuildStatusFrame(routes);
    return Bytes(frame.begin(), frame.end());
}

// Replies as one string per reply, e.g. "A" or "S2888888880", for compact tables.
QStringList Describe(const std::vector<Reply>& replies)
{
    QStringList out;
    for (const Reply& r : replies) {
        QString s(QChar(r.kind));
        if (r.kind == kStatusRequest) {
            for (int i = 1; i <= kChannels; ++i)
                s += QString::number(r.bytes[i]);
        }
        out << s;
    }
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace

class FramesTest : public QObject {
    Q_OBJECT
private slots:
    void routeFrames_data();
    void routeFrames();
    void fixedFrames();
    void checksum_data();
    void checksum();
    void replyLength();
    void parser_data();
    void parser();
    void parserJoinsSplitReplies();
    void parserGivesUpStalePartial();
    void queueKeepsOrderBelowBound();
    void queueAtBoundKeepsFinalRouting();
    void queueAtBoundKeepsTheLatestCommandPerOutput();
};

void FramesTest::routeFrames_data()
{
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("output");
    QTest::addColumn<Bytes>("frame");
    QTest::newRow("input 3 to output 5") << 2 << 4 << Bytes{0x52, 0x24, 0x76};
    QTest::newRow("disconnect output 5") << 8 << 4 << Bytes{0x52, 0x84, 0xD6};
    QTest::newRow("input 8 to output 1") << 7 << 0 << Bytes{0x52, 0x70, 0xC2};
    QTest::newRow("disconnect output 1") << 8 << 0 << Bytes{0x52, 0x80, 0xD2};
    QTest::newRow("checksum wraps") << 8 << 7 << Bytes{0x52, 0x87, 0xD9};
}

void FramesTest::routeFrames()
{
    QFETCH(int, input);
    QFETCH(int, output);
    QFETCH(Bytes, frame);
    Frame3 built{};
    BuildRouteFrame(built, static_cast<std::uint8_t>(input), static_cast<std::uint8_t>(output));
    QCOMPARE(Bytes(built.begin(), built.end()), frame);
}

void FramesTest::fixedFrames()
{
    Frame3 f{};
    BuildStatusRequestFrame(f);
    QCOMPARE(Bytes(f.begin(), f.end()), (Bytes{0x53, 0x00, 0x53}));
    BuildAckFrame(f);
    QCOMPARE(Bytes(f.begin(), f.end()), (Bytes{0x41, 0x00, 0x41}));
    BuildNakFrame(f);
    QCOMPARE(Bytes(f.begin(), f.end()), (Bytes{0x4E, 0x00, 0x4E}));
}

void FramesTest::checksum_data()
{
    QTest::addColumn<Bytes>("frame");
    QTest::addColumn<bool>("ok");
    QTest::newRow("A with payload") << Bytes{0x41, 0x17, 0x58} << true;
    QTest::newRow("A off by one") << Bytes{0x41, 0x17, 0x59} << false;
    QTest::newRow("status sum wraps") << Bytes{0x53, 8, 8, 8, 8, 8, 8, 8, 8, 0x93} << true;
    QTest::newRow("status unwrapped sum") << Bytes{0x53, 8, 8, 8, 8, 8, 8, 8, 8, 0x94} << false;
    QTest::newRow("status routes") << Status({2, 8, 8, 8, 8, 8, 8, 0}) << true;
    QTest::newRow("all zero") << Bytes{0, 0, 0} << true;
}

void FramesTest::checksum()
{
    QFETCH(Bytes, frame);
    QFETCH(bool, ok);
    QCOMPARE(ChecksumOk(frame.data(), static_cast<std::uint8_t>(frame.size())), ok);
}

void FramesTest::replyLength()
{
    QCOMPARE(ReplyLength(0x41), std::optional<std::uint8_t>(3));
    QCOMPARE(ReplyLength(0x4E), std::optional<std::uint8_t>(3));
    QCOMPARE(ReplyLength(0x53), std::optional<std::uint8_t>(10));
    QVERIFY(!ReplyLength(0x52));
    QVERIFY(!ReplyLength(0x00));
}

void FramesTest::parser_data()
{
    const Bytes ack{0x41, 0x00, 0x41};
    const Bytes nak{0x4E, 0x00, 0x4E};
    const Bytes routed = Status({2, 8, 8, 8, 8, 8, 8, 0});
    const Bytes empty = Status({8, 8, 8, 8, 8, 8, 8, 8});
    Bytes badRoute = Status({2, 8, 8, 8, 8, 8, 8, 0});
    badRoute[3] = 9;
    badRoute[9] = static_cast<std::uint8_t>(badRoute[9] + 1); // checksum still good
    Bytes badAck{0x41, 0x00, 0x42};

    QTest::addColumn<Bytes>("stream");
    QTest::addColumn<QStringList>("replies");
    QTest::newRow("one ack") << ack << QStringList{"A"};
    QTest::newRow("all NoInput status is valid") << empty << QStringList{"S88888888"};
    QTest::newRow("several in one read, in order") << Concat({ack, routed, nak}) << QStringList{"A", "S28888880", "N"};
    QTest::newRow("garbage before and between")
        << Concat({{0x00, 0xFF, 0x52}, ack, {0x10}, nak}) << QStringList{"A", "N"};
    QTest::newRow("bad checksum skipped, next found") << Concat({badAck, ack}) << QStringList{"A"};
    QTest::newRow("status with route above 8 refused") << Concat({badRoute, ack}) << QStringList{"A"};
    QTest::newRow("stray A before a reply resyncs") << Concat({{0x41}, ack}) << QStringList{"A"};
    QTest::newRow("unknown first byte only") << Bytes{0x52, 0x24, 0x76} << QStringList{};
}

void FramesTest::parser()
{
    QFETCH(Bytes, stream);
    QFETCH(QStringList, replies);
    ReplyParser parser;
    QCOMPARE(Describe(parser.Feed(stream.data(), stream.size(), Clock::now())), replies);
}

void FramesTest::parserJoinsSplitReplies()
{
    // A status frame and an ack cut at every possible point, fed in two reads.
    const Bytes stream = Concat({Status({7, 6, 5, 4, 3, 2, 1, 0}), {0x41, 0x00, 0x41}});
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        ReplyParser parser;
        const auto now = Clock::now();
        auto first = Describe(parser.Feed(stream.data(), cut, now));
        first += Describe(parser.Feed(stream.data() + cut, stream.size() - cut, now));
        QCOMPARE(first, (QStringList{"S76543210", "A"}));
        QVERIFY(!parser.HasPartial());
    }
}

void FramesTest::parserGivesUpStalePartial()
{
    ReplyParser parser;
    const auto t0 = Clock::now();
    // A stray 'S' looks like the start of a status frame; the ack behind it is
    // not recognised until the partial is given up.
    const Bytes stream{0x53, 0x41, 0x00, 0x41};
    QVERIFY(parser.Feed(stream.data(), stream.size(), t0).empty());
    QVERIFY(parser.HasPartial());
    QVERIFY(parser.Expire(t0 + std::chrono::milliseconds(50)).empty()); // not yet
    QCOMPARE(Describe(parser.Expire(t0 + ReplyParser::kPartialTimeout)), QStringList{"A"});
    QVERIFY(!parser.HasPartial());

    // A partial that bytes keep feeding in time is completed, not given up,
    // however long the whole reply takes: the deadline counts from its latest byte.
    const Bytes status = Status({7, 6, 5, 4, 3, 2, 1, 0});
    QStringList got;
    auto at = t0;
    for (std::size_t i = 0; i < status.size(); ++i, at += std::chrono::milliseconds(60)) {
        got += Describe(parser.Expire(at - std::chrono::milliseconds(1)));
        got += Describe(parser.Feed(status.data() + i, 1, at));
        if (parser.HasPartial())
            QCOMPARE(parser.PartialDeadline(), at + ReplyParser::kPartialTimeout);
    }
    QCOMPARE(got, QStringList{"S76543210"});
}

void FramesTest::queueKeepsOrderBelowBound()
{
    SendQueue queue;
    std::vector<Frame3> sent;
    for (std::uint8_t i = 0; i < SendQueue::kCapacity; ++i) {
        Frame3 f{};
        BuildRouteFrame(f, static_cast<std::uint8_t>(i % 9), 4); // same output every time
        queue.Push(f);
        sent.push_back(f);
    }
    QCOMPARE(queue.Size(), SendQueue::kCapacity);
    for (const Frame3& f : sent)
        QCOMPARE(queue.Pop(), std::optional<Frame3>(f));
    QVERIFY(queue.Empty());
}

void FramesTest::queueAtBoundKeepsFinalRouting()
{
    // Far more commands than the bound: the queue stays bounded, and applying
    // what it hands out gives the same routing as applying every command.
    SendQueue queue;
    RouteTable expected{8, 8, 8, 8, 8, 8, 8, 8};
    RouteTable applied = expected;
    auto apply = [](RouteTable& t, const Frame3& f) {
        if (f[0] == kRouteCommand)
            t[f[1] & 0x0F] = static_cast<std::uint8_t>(f[1] >> 4);
    };
    std::uint32_t seed = 12345;
    for (int i = 0; i < 500; ++i) {
        seed = seed * 1103515245u + 12345u;
        Frame3 f{};
        if (seed % 7 == 0)
            BuildStatusRequestFrame(f);
        else
            BuildRouteFrame(f, static_cast<std::uint8_t>((seed >> 8) % 9), static_cast<std::uint8_t>((seed >> 16) % 8));
        apply(expected, f);
        queue.Push(f);
        QVERIFY(queue.Size() <= SendQueue::kCapacity);
        if (seed % 5 == 0) { // the unit answers now and then
            auto out = queue.Pop();
            QVERIFY(out);
            apply(applied, *out);
        }
    }
    while (auto out = queue.Pop())
        apply(applied, *out);
    QCOMPARE(applied, expected);
}

// Which commands survive the bound: the latest route command for each output
// (whatever its input) and the latest status request; nothing else is dropped.
void FramesTest::queueAtBoundKeepsTheLatestCommandPerOutput()
{
    auto route = [](int input, int output) {
        Frame3 f{};
        BuildRouteFrame(f, static_cast<std::uint8_t>(input), static_cast<std::uint8_t>(output));
        return f;
    };
    Frame3 status{};
    BuildStatusRequestFrame(status);
    // Input 3 goes to outputs 1 to 8 (one command each, none superseded by
    // input); output 5 is then set three more times, from other inputs.
    std::vector<Frame3> pushed;
    for (int o = 0; o < 8; ++o)
        pushed.push_back(route(2, o));
    pushed.push_back(status);
    for (int i : {0, 1, 7})
        pushed.push_back(route(i, 4));
    pushed.push_back(status);
    pushed.push_back(route(8, 6));
    pushed.push_back(route(5, 1));
    pushed.push_back(route(2, 3));
    QCOMPARE(pushed.size(), SendQueue::kCapacity);
    SendQueue queue;
    for (const Frame3& f : pushed)
        queue.Push(f);
    queue.Push(route(6, 0)); // over the bound

    // Left, in the order pushed: input 3's commands for outputs 1, 3, 6 and 8,
    // output 5 from input 8, the second status request, output 7 off, output 2
    // from input 6, output 4 from input 3 again, and the new command.
    const std::vector<Frame3> expected{route(2, 0), route(2, 2), route(2, 5), route(2, 7), route(7, 4), status,
        route(8, 6), route(5, 1), route(2, 3), route(6, 0)};
    QCOMPARE(std::vector<Frame3>(queue.Frames().begin(), queue.Frames().end()), expected);
}

QTEST_GUILESS_MAIN(FramesTest)
#include "test_frames.moc"
