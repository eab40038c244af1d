// The router-control server over real TCP sockets on loopback: the status
// dump, each request with its ACK or NAK, updates to every client, locks
// between clients, the unit going and coming back, and the limits.
//
// The route-request handler stands in for the application: it records the
// request and, unless the unit is told to refuse, sets the model's routing
// at once as an acknowledged route would.

#include "fake_unit_link.h"
#include "remote/protocol_writer.h"
#include "remote/router_server.h"
#include "remote_client.h"
#include "routing/label_store.h"
#include "routing/routing_controller.h"
#include "routing/routing_model.h"

#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace corvane::remote;
using namespace corvane::routing;
using corvane::routing::LabelStore;
using corvane::routing::RoutingController;

namespace {

const RoutingModel::Routing kStartRouting{2, -1, 0, 0, 7, -1, -1, 1};
const QString kUnit = QStringLiteral("FT4Q2X9A");

QString FullBlock(const QByteArray& block) { return QString::fromUtf8(block.left(block.size() - 2)); }

RoutingModel::Routing Changed(RoutingModel::Routing routing, int output, int input)
{
    routing[static_cast<std::size_t>(output)] = input;
    return routing;
}

// Reads the socket `fd` until the end of its stream (true) or an error,
// the event loop turning meanwhile.
bool ReadToEnd(int fd, QByteArray& received)
{
    bool ended = false;
    const bool stopped = QTest::qWaitFor(
        [&] {
            char piece[65536];
            for (;;) {
                const auto n = ::recv(fd, piece, sizeof piece, MSG_DONTWAIT);
                if (n > 0) {
                    received.append(piece, n);
                    continue;
                }
                ended = n == 0;
                return ended || (errno != EAGAIN && errno != EWOULDBLOCK);
            }
        },
        30000);
    return stopped && ended;
}

} // namespace

class RemoteServerTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void statusDump();
    void requests_data();
    void requests();
    void updatesReachEveryClient();
    void refusedRouteLeavesTheUnitsRouting();
    void locksBetweenClients();
    void unitAwayAndBack();
    void clientLimit();
    void limitPerAddress();
    void hungUpClientsAreNotCounted();
    void admission_data();
    void admission();
    void keepAliveOnClientSockets();
    void halfClosedClientGetsItsAnswers_data();
    void halfClosedClientGetsItsAnswers();
    void halfClosedClientNotHungUp();
    void allowList();
    void changesRefusedWhileEnding();
    void blockLimitAndUtf8_data();
    void blockLimitAndUtf8();
    void slowClientIsDropped();
    void pipelinedRequestsWaitForTheirAnswers();
    void listenFailureSaysWhere();
    void everyInterfaceIsIPv4AndIPv6();

private:
    // A client that has read its status dump.
    std::unique_ptr<RemoteClient> Connect(const QHostAddress& from = {});

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<RoutingModel> model_;
    std::unique_ptr<corvane::testing::FakeUnitLink> unit_;
    std::unique_ptr<RoutingController> controller_;
    std::unique_ptr<LabelStore> store_;
    std::unique_ptr<RouterServer> server_;
    QStringList& requested_() { return unit_->sent; } // "output:input" as the unit got them
};

void RemoteServerTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    model_ = std::make_unique<RoutingModel>();
    unit_ = std::make_unique<corvane::testing::FakeUnitLink>(kUnit);
    controller_ = std::make_unique<RoutingController>(*unit_, *model_);
    store_ = std::make_unique<LabelStore>(*model_, dir_->filePath(QStringLiteral("port-names.ini")));
    server_ = std::make_unique<RouterServer>(*controller_);
    unit_->Status(kStartRouting);
    model_->SetLabel(PortKind::Input, 0, QStringLiteral("Camera 1"));
    QVERIFY(server_->Listen({QHostAddress::LocalHost, 0}));
}

void RemoteServerTest::cleanup()
{
    server_.reset();
    store_.reset();
    controller_.reset();
    unit_.reset();
    model_.reset();
    dir_.reset();
}

std::unique_ptr<RemoteClient> RemoteServerTest::Connect(const QHostAddress& from)
{
    auto client = std::make_unique<RemoteClient>(server_->Address().port, from);
    const bool present = model_->DevicePresent();
    const QString last
        = present ? QStringLiteral("END PRELUDE:") : QStringLiteral("VIDEOHUB DEVICE:\nDevice present: false");
    const QStringList expected = present ? QStringList{"PROTOCOL PREAMBLE:", "VIDEOHUB DEVICE:", "INPUT LABELS:",
                                     "OUTPUT LABELS:", "VIDEO OUTPUT LOCKS:", "VIDEO OUTPUT ROUTING:", "END PRELUDE:"}
                                         : QStringList{"PROTOCOL PREAMBLE:", "VIDEOHUB DEVICE:"};
    // The dump up to its last block, however many blocks came before it.
    QStringList dump, headers;
    while (dump.size() <= expected.size() && (dump.isEmpty() || dump.back() != last)) {
        const QString block = client->Next(10000);
        if (block == QLatin1String("(nothing)"))
            break;
        dump << block;
        headers << block.section(QLatin1Char('\n'), 0, 0);
    }
    // A dump that is not whole fails the test here, with what came; the
    // waits that follow in the test then end at once (RemoteClient::Next).
    if (headers != expected)
        QTest::qFail(qPrintable(QStringLiteral("the status dump on connecting has the blocks %1, not %2")
                                    .arg(headers.join(QStringLiteral(", ")), expected.join(QStringLiteral(", ")))),
            __FILE__, __LINE__);
    return client;
}

void RemoteServerTest::statusDump()
{
    RemoteClient client(server_->Address().port);
    QTRY_VERIFY_WITH_TIMEOUT(client.received.endsWith("END PRELUDE:\n\n"), 10000);
    const QByteArray expected
        = "PROTOCOL PREAMBLE:\nVersion: 2.3\n\n"
          "VIDEOHUB DEVICE:\nDevice present: true\nModel name: Corvane 8x8 Patch Bay\nUnique ID: FT4Q2X9A\n"
          "Video inputs: 8\nVideo processing units: 0\nVideo outputs: 8\nVideo monitoring outputs: 0\nSerial ports: "
          "0\n\n"
          "INPUT LABELS:\n0 Camera 1\n1 Input 2\n2 Input 3\n3 Input 4\n4 Input 5\n5 Input 6\n6 Input 7\n7 Input 8\n\n"
          "OUTPUT LABELS:\n0 Output 1\n1 Output 2\n2 Output 3\n3 Output 4\n4 Output 5\n5 Output 6\n6 Output 7\n7 "
          "Output 8\n\n"
          "VIDEO OUTPUT LOCKS:\n0 U\n1 U\n2 U\n3 U\n4 U\n5 U\n6 U\n7 U\n\n"
          "VIDEO OUTPUT ROUTING:\n0 2\n1 -1\n2 0\n3 0\n4 7\n5 -1\n6 -1\n7 1\n\n"
          "END PRELUDE:\n\n";
    QCOMPARE(client.received, expected);
    client.received.clear();
    QCOMPARE(client.Sync(), QStringList{}); // and nothing after it

    // Without a unit: the preamble and "Device present: false", nothing more.
    model_->SetDevicePresent(false);
    RemoteClient away(server_->Address().port);
    QCOMPARE(away.Sync(), (QStringList{"PROTOCOL PREAMBLE:\nVersion: 2.3", "VIDEOHUB DEVICE:\nDevice present: false"}));
}

void RemoteServerTest::requests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QStringList>("answer"); // every block before the next request's answer
    QTest::addColumn<QStringList>("requested"); // what reached the application
    const auto row = [](const char* name, const QByteArray& request, const QStringList& answer,
                         const QStringList& requested = {}) { QTest::newRow(name) << request << answer << requested; };
    row("route", "VIDEO OUTPUT ROUTING:\n5 3\n\n", {"ACK", "VIDEO OUTPUT ROUTING:\n5 3"}, {"5:3"});
    row("disconnect", "VIDEO OUTPUT ROUTING:\n0 -1\n\n", {"ACK", "VIDEO OUTPUT ROUTING:\n0 -1"}, {"0:-1"});
    row("route, CRLF", "VIDEO OUTPUT ROUTING:\r\n5 3\r\n\r\n", {"ACK", "VIDEO OUTPUT ROUTING:\n5 3"}, {"5:3"});
    row("two outputs", "VIDEO OUTPUT ROUTING:\n7 6\n1 4\n\n",
        {"ACK", "VIDEO OUTPUT ROUTING:\n1 4", "VIDEO OUTPUT ROUTING:\n7 6"}, {"1:4", "7:6"});
    row("same output twice", "VIDEO OUTPUT ROUTING:\n5 1\n5 3\n\n", {"ACK", "VIDEO OUTPUT ROUTING:\n5 3"}, {"5:3"});
    row("route as it is", "VIDEO OUTPUT ROUTING:\n0 2\n\n", {"ACK"}, {"0:2"});
    row("bad output", "VIDEO OUTPUT ROUTING:\n8 3\n\n", {"NAK"});
    row("good line, bad line", "VIDEO OUTPUT ROUTING:\n5 3\n6 x\n\n", {"NAK"});
    row("input label", "INPUT LABELS:\n3 Camera 4\n\n", {"ACK", "INPUT LABELS:\n3 Camera 4"});
    row("output labels", "OUTPUT LABELS:\n0 Monitor\n7 Stream Süd\n\n",
        {"ACK", "OUTPUT LABELS:\n0 Monitor\n7 Stream Süd"});
    row("label as it is", "INPUT LABELS:\n0 Camera 1\n\n", {"ACK"});
    row("label too long", "INPUT LABELS:\n3 " + QByteArray(65, 'x') + "\n\n", {"NAK"});
    row("good label, bad label", "INPUT LABELS:\n3 Fine\n4 \x01\n\n", {"NAK"});
    // A byte-order mark first would be dropped on the way in: refused, not
    // acknowledged and then changed (or not set at all).
    row("label starting with U+FEFF",
        "INPUT LABELS:\n3 \xEF\xBB\xBF"
        "Camera 4\n\n",
        {"NAK"});
    row("label of U+FEFF alone", "OUTPUT LABELS:\n3 \xEF\xBB\xBF\n\n", {"NAK"});
    row("good label, U+FEFF label",
        "INPUT LABELS:\n2 Fine\n3 \xEF\xBB\xBF"
        "Cam\n\n",
        {"NAK"});
    row("lock", "VIDEO OUTPUT LOCKS:\n2 O\n\n", {"ACK", "VIDEO OUTPUT LOCKS:\n2 O"});
    row("unlock a free output", "VIDEO OUTPUT LOCKS:\n2 U\n\n", {"ACK"});
    row("lock line L", "VIDEO OUTPUT LOCKS:\n2 L\n\n", {"NAK"});
    row("ping", "PING:\n\n", {"ACK"});
    row("dump routing", "VIDEO OUTPUT ROUTING:\n\n", {"ACK", FullBlock(RoutingBlock(kStartRouting))});
    row("dump locks", "VIDEO OUTPUT LOCKS:\n\n",
        {"ACK", "VIDEO OUTPUT LOCKS:\n0 U\n1 U\n2 U\n3 U\n4 U\n5 U\n6 U\n7 U"});
    row("dump output labels", "OUTPUT LABELS:\n\n",
        {"ACK",
            "OUTPUT LABELS:\n0 Output 1\n1 Output 2\n2 Output 3\n3 Output 4\n4 Output 5\n5 Output 6\n6 Output 7\n7 "
            "Output 8"});
    row("dump device", "VIDEOHUB DEVICE:\n\n",
        {"ACK", FullBlock(DeviceBlock(true, QStringLiteral("Corvane 8x8 Patch Bay"), kUnit))});
    row("unknown block", "MONITORING OUTPUT ROUTING:\n0 1\n\n", {"NAK"});
    row("unknown bare header", "SERIAL PORT LABELS:\n\n", {"NAK"});
    row("device block from a client", "VIDEOHUB DEVICE:\nDevice present: false\n\n", {"NAK"});
    row("three at once", "VIDEO OUTPUT ROUTING:\n5 3\n\nFOO:\n\nPING:\n\n",
        {"ACK", "VIDEO OUTPUT ROUTING:\n5 3", "NAK", "ACK"}, {"5:3"});
}

void RemoteServerTest::requests()
{
    QFETCH(QByteArray, request);
    QFETCH(QStringList, answer);
    QFETCH(QStringList, requested);
    auto client = Connect();
    client->Send(request);
    QCOMPARE(client->Sync(), answer);
    QCOMPARE(requested_(), requested);
}

void RemoteServerTest::updatesReachEveryClient()
{
    auto a = Connect();
    auto b = Connect();
    auto c = Connect();

    // A client's route.
    a->Send("VIDEO OUTPUT ROUTING:\n5 3\n\n");
    QCOMPARE(a->Sync(), (QStringList{"ACK", "VIDEO OUTPUT ROUTING:\n5 3"}));
    for (auto* other : {b.get(), c.get()})
        QCOMPARE(other->Sync(), QStringList{"VIDEO OUTPUT ROUTING:\n5 3"});

    // An edit on the panel, or a status from the unit: only the changed lines.
    RoutingModel::Routing routing = model_->CurrentRouting();
    routing[1] = 6;
    routing[4] = -1;
    model_->SetRouting(routing);
    // A port name from the dialog; a lock.
    model_->SetLabel(PortKind::Output, 2, QStringLiteral("Recorder"));
    a->Send("VIDEO OUTPUT LOCKS:\n6 O\n\n");
    QCOMPARE(a->Sync(),
        (QStringList{
            "VIDEO OUTPUT ROUTING:\n1 6\n4 -1", "OUTPUT LABELS:\n2 Recorder", "ACK", "VIDEO OUTPUT LOCKS:\n6 O"}));
    for (auto* other : {b.get(), c.get()}) {
        QCOMPARE(other->Sync(),
            (QStringList{
                "VIDEO OUTPUT ROUTING:\n1 6\n4 -1", "OUTPUT LABELS:\n2 Recorder", "VIDEO OUTPUT LOCKS:\n6 L"}));
    }
}

void RemoteServerTest::refusedRouteLeavesTheUnitsRouting()
{
    auto a = Connect();
    auto b = Connect();
    a->Send("VIDEO OUTPUT ROUTING:\n5 3\n\n");
    QCOMPARE(a->Sync(), (QStringList{"ACK", FullBlock(RoutingBlock(Changed(kStartRouting, 5, 3), {5}))}));
    QCOMPARE(requested_(), QStringList{"5:3"});
    QCOMPARE(b->Sync(), QStringList{FullBlock(RoutingBlock(Changed(kStartRouting, 5, 3), {5}))});
    // The unit refuses it; its fresh status puts every client back.
    unit_->Status(kStartRouting);
    QCOMPARE(a->Sync(), QStringList{FullBlock(RoutingBlock(kStartRouting, {5}))});
    QCOMPARE(b->Sync(), QStringList{FullBlock(RoutingBlock(kStartRouting, {5}))});
    a->Send("VIDEO OUTPUT ROUTING:\n\n");
    QCOMPARE(a->Sync(), (QStringList{"ACK", FullBlock(RoutingBlock(kStartRouting))}));
}

void RemoteServerTest::locksBetweenClients()
{
    auto a = Connect();
    auto b = Connect();
    a->Send("VIDEO OUTPUT LOCKS:\n3 O\n\n");
    QCOMPARE(a->Sync(), (QStringList{"ACK", "VIDEO OUTPUT LOCKS:\n3 O"}));
    QCOMPARE(b->Sync(), QStringList{"VIDEO OUTPUT LOCKS:\n3 L"});
    b->Send("VIDEO OUTPUT LOCKS:\n\n");
    QCOMPARE(b->Sync(), (QStringList{"ACK", "VIDEO OUTPUT LOCKS:\n0 U\n1 U\n2 U\n3 L\n4 U\n5 U\n6 U\n7 U"}));

    // B cannot route A's output, not even as part of a block, nor unlock it.
    b->Send("VIDEO OUTPUT ROUTING:\n3 5\n\nVIDEO OUTPUT ROUTING:\n4 5\n3 5\n\nVIDEO OUTPUT LOCKS:\n3 U\n\n");
    QCOMPARE(b->Sync(), (QStringList{"NAK", "NAK", "NAK"}));
    QCOMPARE(requested_(), QStringList{});
    // Other outputs are free to B; A routes its own.
    b->Send("VIDEO OUTPUT ROUTING:\n4 5\n\n");
    QCOMPARE(b->Sync(), (QStringList{"ACK", "VIDEO OUTPUT ROUTING:\n4 5"}));
    a->Send("VIDEO OUTPUT ROUTING:\n3 5\n\n");
    QCOMPARE(a->Sync(), (QStringList{"VIDEO OUTPUT ROUTING:\n4 5", "ACK", "VIDEO OUTPUT ROUTING:\n3 5"}));
    QCOMPARE(b->Sync(), QStringList{"VIDEO OUTPUT ROUTING:\n3 5"});

    // B forces the lock open.
    b->Send("VIDEO OUTPUT LOCKS:\n3 F\n\n");
    QCOMPARE(b->Sync(), (QStringList{"ACK", "VIDEO OUTPUT LOCKS:\n3 U"}));
    QCOMPARE(a->Sync(), QStringList{"VIDEO OUTPUT LOCKS:\n3 U"});

    // A's locks end when it goes.
    a->Send("VIDEO OUTPUT LOCKS:\n3 O\n6 O\n\n");
    QCOMPARE(a->Sync(), (QStringList{"ACK", "VIDEO OUTPUT LOCKS:\n3 O\n6 O"}));
    QCOMPARE(b->Sync(), QStringList{"VIDEO OUTPUT LOCKS:\n3 L\n6 L"});
    a->socket.disconnectFromHost();
    QCOMPARE(b->Next(), QStringLiteral("VIDEO OUTPUT LOCKS:\n3 U\n6 U"));
    b->Send("VIDEO OUTPUT ROUTING:\n3 1\n\n");
    QCOMPARE(b->Sync(), (QStringList{"ACK", "VIDEO OUTPUT ROUTING:\n3 1"}));
}

void RemoteServerTest::unitAwayAndBack()
{
    // Another unit's names are in the file; they arrive with that unit.
    const QString other = QStringLiteral("FT77B0");
    model_->SetDevicePresent(true, other);
    model_->SetLabel(PortKind::Output, 1, QStringLiteral("Stage left"));
    model_->SetDevicePresent(true, kUnit);

    auto a = Connect();
    a->Send("VIDEO OUTPUT LOCKS:\n2 O\n\n");
    QCOMPARE(a->Sync(), (QStringList{"ACK", "VIDEO OUTPUT LOCKS:\n2 O"}));

    // The unit goes: one block, then nothing while it is away.
    model_->SetDevicePresent(false);
    model_->SetRouting({});
    QCOMPARE(a->Sync(), QStringList{"VIDEOHUB DEVICE:\nDevice present: false"});
    auto late = Connect();
    for (const QByteArray request : {"VIDEO OUTPUT ROUTING:\n1 1\n\n", "INPUT LABELS:\n1 Cam\n\n",
             "VIDEO OUTPUT LOCKS:\n1 O\n\n", "VIDEO OUTPUT ROUTING:\n\n", "INPUT LABELS:\n\n"}) {
        a->Send(request);
        QCOMPARE(a->Sync(), QStringList{"NAK"});
    }
    a->Send("PING:\n\nVIDEOHUB DEVICE:\n\n");
    QCOMPARE(a->Sync(), (QStringList{"ACK", "ACK", "VIDEOHUB DEVICE:\nDevice present: false"}));
    QCOMPARE(requested_(), QStringList{});

    // Another unit comes, and the application gives its status right after:
    // every client gets everything but the preamble, once, with that unit's
    // names and the routing it has; locks are kept.
    const RoutingModel::Routing routing{1, 1, 1, 1, -1, -1, 5, 5};
    model_->SetDevicePresent(true, other);
    model_->SetRouting(routing);
    RoutingModel::Labels outputs;
    for (int i = 0; i < 8; ++i)
        outputs[static_cast<std::size_t>(i)] = RoutingModel::DefaultLabel(PortKind::Output, i);
    outputs[1] = QStringLiteral("Stage left");
    const QStringList again{
        FullBlock(DeviceBlock(true, QStringLiteral("Corvane 8x8 Patch Bay"), other)),
        FullBlock(LabelsBlock(PortKind::Input, model_->CurrentLabels(PortKind::Input))),
        FullBlock(LabelsBlock(PortKind::Output, outputs)),
        "VIDEO OUTPUT LOCKS:\n0 U\n1 U\n2 O\n3 U\n4 U\n5 U\n6 U\n7 U",
        FullBlock(RoutingBlock(routing)),
        "END PRELUDE:",
    };
    QVERIFY(!again[1].contains(QLatin1String("Camera 1"))); // the first unit's name stays with it
    const QStringList seen = a->Sync();
    QCOMPARE(seen, again);
    QStringList lateAgain = again;
    lateAgain[3] = "VIDEO OUTPUT LOCKS:\n0 U\n1 U\n2 L\n3 U\n4 U\n5 U\n6 U\n7 U";
    QCOMPARE(late->Sync(), lateAgain);
}

void RemoteServerTest::clientLimit()
{
    std::vector<std::unique_ptr<RemoteClient>> clients;
    for (int i = 0; i < RouterServer::kMaxClients; ++i)
        clients.push_back(Connect());
    QCOMPARE(server_->ClientCount(), RouterServer::kMaxClients);

    RemoteClient extra(server_->Address().port);
    QVERIFY(extra.WaitClosed());
    QCOMPARE(extra.received, QByteArray("NAK\n\n"));
    QCOMPARE(server_->ClientCount(), RouterServer::kMaxClients);
    clients.front()->Send("PING:\n\n");
    QCOMPARE(clients.front()->Sync(), QStringList{"ACK"});

    // A place comes free when a client goes.
    clients.back()->socket.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(server_->ClientCount(), RouterServer::kMaxClients - 1, 10000);
    auto next = Connect();
    next->Send("PING:\n\n");
    QCOMPARE(next->Sync(), QStringList{"ACK"});
}

void RemoteServerTest::limitPerAddress()
{
    const QHostAddress second(QStringLiteral("127.0.0.2"));
    std::vector<std::unique_ptr<RemoteClient>> clients;
    for (int i = 0; i < RouterServer::kMaxClientsPerAddress; ++i)
        clients.push_back(Connect(second));
    QCOMPARE(server_->ClientCount(), RouterServer::kMaxClientsPerAddress);

    // One more from that address is refused; others are still taken.
    RemoteClient extra(server_->Address().port, second);
    QVERIFY(extra.WaitClosed());
    QCOMPARE(extra.received, QByteArray("NAK\n\n"));
    auto third = Connect(QHostAddress(QStringLiteral("127.0.0.3")));
    // 127.0.0.1 is this machine's own tools: not held to the limit.
    for (int i = 0; i < RouterServer::kMaxClientsPerAddress + 1; ++i)
        clients.push_back(Connect());
    QCOMPARE(server_->ClientCount(), 2 * RouterServer::kMaxClientsPerAddress + 2);
    clients.back()->Send("PING:\n\n");
    QCOMPARE(clients.back()->Sync(), QStringList{"ACK"});

    // A client from the full address goes: its place is free again.
    clients.front()->socket.disconnectFromHost();
    auto again = Connect(second);
    again->Send("PING:\n\n");
    QCOMPARE(again->Sync(), QStringList{"ACK"});

    // ::1 is this machine's own tools as well.
    RouterServer local6(*controller_);
    QVERIFY(local6.Listen({QHostAddress::LocalHostIPv6, 0}));
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < RouterServer::kMaxClientsPerAddress + 1; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        sockets.back()->connectToHost(QHostAddress::LocalHostIPv6, local6.Address().port);
    }
    QTRY_COMPARE(local6.ClientCount(), RouterServer::kMaxClientsPerAddress + 1);
}

// Clients that connect and hang up at once, faster than the server's event
// loop reads their hang-ups: every one is taken, none refused as if the
// places were still held.
void RemoteServerTest::hungUpClientsAreNotCounted()
{
    constexpr int kClients = 1000;
    int served = 0;
    int lastCount = server_->ClientCount();
    connect(server_.get(), &RouterServer::clientCountChanged, this, [&](int count) {
        if (count > lastCount)
            ++served;
        lastCount = count;
    });
    // A refusal is logged ("client ... refused: ..."); the server's notes of
    // two thousand comings and goings are not shown.
    static std::atomic<int> refused;
    refused = 0;
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (text.contains(QLatin1String(" refused: ")))
            ++refused;
        if (type != QtInfoMsg || qstrcmp(context.category, "corvane.remote") != 0)
            previous(type, context, text);
    });
    const quint16 port = server_->Address().port;
    std::atomic<int> started{0};
    std::atomic<int> handled{0};
    std::atomic<bool> failed{false};
    // The clients on a thread of their own, a few dozen ahead of the server
    // (within its listen backlog), so it meets them in bursts.
    std::thread clients([&] {
        for (int i = 0; i < kClients && !failed; ++i) {
            while (started - handled > 40 && !failed)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
                failed = true;
            ::close(fd);
            ++started;
        }
    });
    const bool done = QTest::qWaitFor(
        [&] {
            handled = served + refused;
            return failed || handled >= kClients;
        },
        120000);
    failed = failed || !done;
    clients.join();
    qInstallMessageHandler(previous);
    QVERIFY(!failed);
    QCOMPARE(refused.load(), 0);
    QCOMPARE(served, kClients);
}

// Who is taken when places are scarce, with real sockets: 127.0.0.1 is this
// machine's tools, 127.0.0.2 and up play other machines. A crowd connects in
// order (the first has been silent longest), one of it may hold a lock
// (taken first, everyone else heard after it, so it is the idlest); then a
// newcomer comes: taken or refused, and who gave way.
void RemoteServerTest::admission_data()
{
    QTest::addColumn<QList<int>>("crowd"); // the last number of each one's address, in order
    QTest::addColumn<int>("lockHolder"); // its index in the crowd, or -1
    QTest::addColumn<int>("newcomer");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("givesWay"); // its index in the crowd, or -1
    const auto repeat = [](std::initializer_list<std::pair<int, int>> hosts) {
        QList<int> crowd;
        for (const auto& [host, count] : hosts)
            crowd += QList<int>(count, host);
        return crowd;
    };
    const QList<int> fourLocal = repeat({{1, 4}, {2, 4}, {3, 4}, {4, 4}});
    QTest::newRow("local past a remote crowd") << fourLocal << -1 << 1 << true << 4;
    QTest::newRow("local past a remote crowd, lock holder idlest") << fourLocal << 4 << 1 << true << 5;
    QTest::newRow("remote newcomer with a local crowd beside") << repeat({{1, 3}, {2, 1}, {3, 1}, {4, 1}, {5, 1},
        {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}, {11, 1}, {12, 1}, {13, 1}, {14, 1}})
                                                               << -1 << 20 << true << 3;
    QTest::newRow("a place kept for local tools") << repeat({{2, 4}, {3, 4}, {4, 4}, {5, 3}}) << -1 << 1 << true << -1;
    QTest::newRow("remote takes no kept place") << repeat({{2, 4}, {3, 4}, {4, 4}, {5, 3}}) << -1 << 5 << true << 0;
    QTest::newRow("remote past a full address") << repeat({{2, 4}, {3, 4}, {4, 4}, {5, 3}}) << 0 << 6 << true << 1;
    QTest::newRow("remote, no address holds more")
        << repeat({{1, 1}, {2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}}) << -1 << 6 << false << -1;
    QTest::newRow("all local: local refused") << repeat({{1, 16}}) << -1 << 1 << false << -1;
    QTest::newRow("all local: remote takes the idlest") << repeat({{1, 16}}) << 0 << 2 << true << 1;
}

void RemoteServerTest::admission()
{
    QFETCH(QList<int>, crowd);
    QFETCH(int, lockHolder);
    QFETCH(int, newcomer);
    QFETCH(bool, taken);
    QFETCH(int, givesWay);
    const auto from = [](int host) { return QHostAddress(QStringLiteral("127.0.0.%1").arg(host)); };
    std::vector<std::unique_ptr<RemoteClient>> clients;
    for (const int host : crowd)
        clients.push_back(Connect(from(host)));
    QCOMPARE(server_->ClientCount(), static_cast<int>(crowd.size()));
    if (lockHolder >= 0) {
        clients[static_cast<std::size_t>(lockHolder)]->Send("VIDEO OUTPUT LOCKS:\n6 O\n\n");
        QCOMPARE(clients[static_cast<std::size_t>(lockHolder)]->Sync().first(), QStringLiteral("ACK"));
        for (std::size_t i = 0; i < clients.size(); ++i) {
            if (static_cast<int>(i) != lockHolder) {
                clients[i]->Send("PING:\n\n");
                QCOMPARE(clients[i]->Sync().last(), QStringLiteral("ACK"));
            }
        }
    }

    RemoteClient late(server_->Address().port, from(newcomer));
    if (taken) {
        late.Send("PING:\n\n");
        QCOMPARE(late.Sync().last(), QStringLiteral("ACK"));
    } else {
        QVERIFY(late.WaitClosed());
        QCOMPARE(late.received, QByteArray("NAK\n\n"));
    }
    if (givesWay >= 0)
        QVERIFY(clients[static_cast<std::size_t>(givesWay)]->WaitClosed());
    QTRY_COMPARE(server_->ClientCount(), static_cast<int>(crowd.size()) + (taken && givesWay < 0 ? 1 : 0));
    // Everyone else keeps a place.
    for (std::size_t i = 0; i < clients.size(); ++i) {
        if (static_cast<int>(i) == givesWay)
            continue;
        clients[i]->Send("PING:\n\n");
        QCOMPARE(clients[i]->Sync().last(), QStringLiteral("ACK"));
    }
}

// Every client socket probes a silent peer: one that vanished is let go
// within about a minute. Read back from the server's end of a connection.
void RemoteServerTest::keepAliveOnClientSockets()
{
    auto client = Connect(QHostAddress(QStringLiteral("127.0.0.2")));
    const quint16 serverPort = server_->Address().port;
    const quint16 clientPort = client->socket.localPort();
    int serverEnd = -1;
    for (int fd = 0; fd < 4096 && serverEnd < 0; ++fd) {
        sockaddr_in local{}, peer{};
        socklen_t size = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 || local.sin_family != AF_INET)
            continue;
        size = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0)
            continue;
        if (ntohs(local.sin_port) == serverPort && ntohs(peer.sin_port) == clientPort)
            serverEnd = fd;
    }
    QVERIFY(serverEnd >= 0);
    const auto option = [&](int level, int name) {
        int value = -1;
        socklen_t size = sizeof value;
        return ::getsockopt(serverEnd, level, name, &value, &size) == 0 ? value : -1;
    };
    QCOMPARE(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    QCOMPARE(option(IPPROTO_TCP, TCP_KEEPIDLE), 30);
    QCOMPARE(option(IPPROTO_TCP, TCP_KEEPINTVL), 10);
    QCOMPARE(option(IPPROTO_TCP, TCP_KEEPCNT), 3);
    QCOMPARE(option(IPPROTO_TCP, TCP_USER_TIMEOUT), 60000);
}

// A client that sends its requests and closes its sending side (a one-shot
// script, `nc -N`) gets every answer, then the end of the stream.
void RemoteServerTest::halfClosedClientGetsItsAnswers_data()
{
    QTest::addColumn<QByteArray>("requests");
    QTest::addColumn<QByteArray>("answers"); // after the status dump
    QTest::newRow("a route") << QByteArray("VIDEO OUTPUT ROUTING:\n3 6\n\n")
                             << QByteArray("ACK\n\nVIDEO OUTPUT ROUTING:\n3 6\n\n");
    QTest::newRow("a route and a ping, CRLF") << QByteArray("VIDEO OUTPUT ROUTING:\r\n3 6\r\n\r\nPING:\r\n\r\n")
                                              << QByteArray("ACK\n\nVIDEO OUTPUT ROUTING:\n3 6\n\nACK\n\n");
    QTest::newRow("a bad request") << QByteArray("VIDEO OUTPUT ROUTING:\n9 6\n\n") << QByteArray("NAK\n\n");
    // Far more answers than the system's buffers hold: the server waits for
    // them to be read before it takes the last requests.
    const QByteArray dump = AckBlock() + RoutingBlock(kStartRouting);
    QTest::newRow("answers beyond the buffers")
        << QByteArray("VIDEO OUTPUT ROUTING:\n\n").repeated(20000) << dump.repeated(20000);
}

void RemoteServerTest::halfClosedClientGetsItsAnswers()
{
    QFETCH(QByteArray, requests);
    QFETCH(QByteArray, answers);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server_->Address().port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // Everything is sent before anything is read, then the sending side closed.
    qsizetype sent = 0;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const auto n = ::send(fd, requests.constData() + sent, static_cast<std::size_t>(requests.size() - sent),
                MSG_DONTWAIT | MSG_NOSIGNAL);
            sent += n > 0 ? n : 0;
            return sent == requests.size();
        }(),
        20000);
    QCOMPARE(::shutdown(fd, SHUT_WR), 0);
    QByteArray received;
    const bool ended = ReadToEnd(fd, received);
    ::close(fd);
    QVERIFY(ended);
    const qsizetype dumpEnd = received.indexOf("END PRELUDE:\n\n") + 14;
    QVERIFY(dumpEnd >= 14);
    QCOMPARE(received.size() - dumpEnd, answers.size());
    QVERIFY(received.mid(dumpEnd) == answers);
    QTRY_COMPARE_WITH_TIMEOUT(server_->ClientCount(), 0, 10000);
}

// A client that sends its requests, closes its sending side and reads
// nothing for a while, its receive buffer small: the server has taken every
// request from the system (only the end of the stream is left there) and
// paused on the answers. A newcomer meanwhile does not find it hung up: it
// gets every answer once it reads.
void RemoteServerTest::halfClosedClientNotHungUp()
{
    const int count = 1000; // about 430 KB of answers, more than pause the reading
    for (int k = 0; k < 8; ++k)
        QVERIFY(model_->SetLabel(
            PortKind::Input, k, QStringLiteral("Input %1 ").arg(k + 1) + QString(40, QLatin1Char('x'))));
    const QByteArray requests = QByteArray("INPUT LABELS:\n\n").repeated(count);
    QVERIFY(requests.size() < 60 * 1024); // within what the server reads at once
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    const int small = 4096;
    QCOMPARE(::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server_->Address().port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    QTRY_COMPARE(server_->ClientCount(), 1);
    // The server's side of it lives in this process: its send buffer small
    // too, so that loopback's large buffers do not take every answer.
    sockaddr_in local{};
    socklen_t length = sizeof local;
    QCOMPARE(::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length), 0);
    int serverSide = -1;
    for (int candidate = 0; candidate < 4096 && serverSide < 0; ++candidate) {
        sockaddr_in peer{};
        length = sizeof peer;
        if (candidate != fd && ::getpeername(candidate, reinterpret_cast<sockaddr*>(&peer), &length) == 0
            && peer.sin_family == AF_INET && peer.sin_port == local.sin_port)
            serverSide = candidate;
    }
    QVERIFY(serverSide >= 0);
    QCOMPARE(::setsockopt(serverSide, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    QCOMPARE(::send(fd, requests.constData(), static_cast<std::size_t>(requests.size()), MSG_NOSIGNAL),
        static_cast<ssize_t>(requests.size()));
    QCOMPARE(::shutdown(fd, SHUT_WR), 0);
    QTest::qWait(200); // the server reads them all and pauses
    auto other = Connect();
    other->Send("PING:\n\n");
    QCOMPARE(other->Sync(), QStringList{"ACK"});
    QByteArray received;
    const int large = 256 * 1024; // read at last, and at speed
    QCOMPARE(::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &large, sizeof large), 0);
    const bool ended = ReadToEnd(fd, received);
    ::close(fd);
    QVERIFY(ended);
    QCOMPARE(received.count("ACK\n\n"), qsizetype(count));
}

// A peer outside the allow-list is closed before a byte is sent, and the log
// says so; one inside is served as usual.
void RemoteServerTest::allowList()
{
    server_->SetAllowList(ParseAllowList(QStringLiteral("127.0.0.1/32"), nullptr));
    QTest::ignoreMessage(
        QtInfoMsg, QRegularExpression(QStringLiteral("^client 127\\.0\\.0\\.2:[0-9]+ refused: not in --allow$")));
    RemoteClient outsider(server_->Address().port, QHostAddress(QStringLiteral("127.0.0.2")));
    QVERIFY(outsider.WaitClosed());
    QCOMPARE(outsider.received, QByteArray());
    QCOMPARE(server_->ClientCount(), 0);
    auto insider = Connect();
    insider->Send("PING:\n\n");
    QCOMPARE(insider->Sync(), QStringList{"ACK"});
    QCOMPARE(server_->ClientCount(), 1);
}

// While the program ends: the connected clients are answered, but nothing
// changes; no new client is taken.
void RemoteServerTest::changesRefusedWhileEnding()
{
    auto client = Connect();
    server_->RefuseChanges();
    client->Send("VIDEO OUTPUT ROUTING:\n5 3\n\nINPUT LABELS:\n3 Cam\n\nVIDEO OUTPUT LOCKS:\n3 O\n\nPING:\n\n");
    QCOMPARE(client->Sync(), (QStringList{"NAK", "NAK", "NAK", "ACK"}));
    QCOMPARE(requested_(), QStringList{});
    RemoteClient late(server_->Address().port);
    QVERIFY(late.WaitClosed());
    QCOMPARE(late.received, QByteArray());
}

void RemoteServerTest::blockLimitAndUtf8_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("closed");
    QByteArray atLimit("FILLER:\n");
    while (atLimit.size() + 101 <= 64 * 1024)
        atLimit += QByteArray(99, 'x') + '\n';
    atLimit += QByteArray(64 * 1024 - atLimit.size() - 2, 'y') + "\n\n";
    QCOMPARE(atLimit.size(), 64 * 1024);
    QTest::newRow("block of 64 KiB") << atLimit << false;
    QTest::newRow("block of 64 KiB + 1") << "x" + atLimit << true;
    QTest::newRow("line without end") << QByteArray(100 * 1024, 'x') << true;
    QTest::newRow("not UTF-8") << QByteArray("INPUT LABELS:\n2 Cam\xe9ra\n\n") << true;
}

void RemoteServerTest::blockLimitAndUtf8()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, closed);
    auto bystander = Connect();
    auto client = Connect();
    client->Send(request);
    if (closed) {
        QVERIFY(client->WaitClosed());
        QCOMPARE(client->received, QByteArray());
        QTRY_COMPARE_WITH_TIMEOUT(server_->ClientCount(), 1, 10000);
    } else {
        QCOMPARE(client->Sync(), QStringList{"NAK"});
    }
    bystander->Send("PING:\n\n");
    QCOMPARE(bystander->Sync(), QStringList{"ACK"});
}

void RemoteServerTest::slowClientIsDropped()
{
    auto fast = Connect();
    fast->received.clear();

    // A client that never reads, with a small receive buffer.
    const int slow = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(slow >= 0);
    const int small = 4096;
    ::setsockopt(slow, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server_->Address().port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::connect(slow, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    QTRY_COMPARE_WITH_TIMEOUT(server_->ClientCount(), 2, 10000);

    // Names change until the slow client is dropped (the system's socket
    // buffers take a few MiB first), with the event loop running between
    // changes as it does in the program.
    qint64 sent = 0;
    int round = 0;
    for (; round < 40000 && server_->ClientCount() == 2; ++round) {
        QMap<int, QString> names;
        for (int i = 0; i < 8; ++i)
            names.insert(i, QString(63, round % 2 ? QLatin1Char('a') : QLatin1Char('b')) + QString::number(i));
        model_->SetLabels(PortKind::Input, names);
        model_->SetLabels(PortKind::Output, names);
        sent += LabelsBlock(PortKind::Input, model_->CurrentLabels(PortKind::Input)).size()
            + LabelsBlock(PortKind::Output, model_->CurrentLabels(PortKind::Output)).size();
        QCoreApplication::processEvents();
    }
    ::close(slow);
    QCOMPARE(server_->ClientCount(), 1);
    qInfo() << "slow client dropped after" << round << "rounds," << sent << "bytes of updates";
    // What a slow reader is sent is bounded: the unread-output limit of
    // 1 MiB, and what the system's buffers took before it (the server's send
    // buffer grows to 4 MiB at most: tcp_wmem).
    QVERIFY2(sent <= 6 * 1024 * 1024, qPrintable(QStringLiteral("%1 bytes before the drop").arg(sent)));

    // The fast client got every update meanwhile, and is still served.
    QTRY_COMPARE_WITH_TIMEOUT(fast->received.size(), sent, 20000);
    fast->received.clear();
    fast->Send("PING:\n\n");
    QCOMPARE(fast->Sync(), QStringList{"ACK"});
}

void RemoteServerTest::pipelinedRequestsWaitForTheirAnswers()
{
    QMap<int, QString> names;
    for (int i = 0; i < 8; ++i)
        names.insert(i, QString(64, QLatin1Char('n')));
    model_->SetLabels(PortKind::Input, names);
    const QByteArray answer = AckBlock() + LabelsBlock(PortKind::Input, model_->CurrentLabels(PortKind::Input));

    // Far more answers than the system's socket buffers hold, asked for
    // before reading any.
    const int count = 20000;
    QTcpSocket client;
    client.setReadBufferSize(1024);
    client.connectToHost(QHostAddress::LocalHost, server_->Address().port);
    QVERIFY(client.waitForConnected(10000));
    QByteArray requests;
    for (int i = 0; i < count; ++i)
        requests += "INPUT LABELS:\n\n";
    client.write(requests);
    QTRY_COMPARE_WITH_TIMEOUT(client.bytesToWrite(), 0, 10000);
    QTest::qWait(500); // time for the server to take in what it will

    client.setReadBufferSize(0);
    QByteArray received;
    QObject::connect(&client, &QTcpSocket::readyRead, [&] { received += client.readAll(); });
    received += client.readAll();
    const qsizetype expected = received.indexOf("END PRELUDE:\n\n") + 14 + count * answer.size();
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), expected, 30000);
    QCOMPARE(client.state(), QAbstractSocket::ConnectedState);
    QVERIFY(received.endsWith(answer));
}

void RemoteServerTest::listenFailureSaysWhere()
{
    RouterServer second(*controller_);
    QVERIFY(!second.Listen(server_->Address()));
    QVERIFY2(
        second.ErrorString().startsWith(QStringLiteral("cannot listen on 127.0.0.1:%1: ").arg(server_->Address().port)),
        qPrintable(second.ErrorString()));
}

// "[::]" is every interface of both families: an IPv4 client gets through.
void RemoteServerTest::everyInterfaceIsIPv4AndIPv6()
{
    RouterServer every(*controller_);
    // Only this machine's clients, while it listens beyond it.
    every.SetAllowList(ParseAllowList(QStringLiteral("127.0.0.1,::1"), nullptr));
    QVERIFY(every.Listen({QHostAddress::AnyIPv6, 0}));
    QCOMPARE(every.Address().ToString(), QStringLiteral("[::]:%1").arg(every.Address().port));
    RemoteClient v4(every.Address().port);
    QTRY_VERIFY_WITH_TIMEOUT(v4.received.endsWith("END PRELUDE:\n\n"), 10000);
    QTcpSocket v6;
    QByteArray received6;
    QObject::connect(&v6, &QTcpSocket::readyRead, [&] { received6 += v6.readAll(); });
    v6.connectToHost(QHostAddress::LocalHostIPv6, every.Address().port);
    QTRY_VERIFY_WITH_TIMEOUT(received6.endsWith("END PRELUDE:\n\n"), 10000);
    QCOMPARE(every.ClientCount(), 2);
}

QTEST_GUILESS_MAIN(RemoteServerTest)
#include "test_remote_server.moc"
