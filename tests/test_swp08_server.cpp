// The SW-P-08 server over real TCP sockets on loopback: each command with
// its bytes in and out, crosspoint connected to every client, locks held by
// text clients, names on the wire, framing across reads, the unit away and
// the program ending, and who may connect.
//
// The route-request handler stands in for the application: it records the
// request and sets the model's routing at once, as an acknowledged route
// would.

#include "fake_unit_link.h"
#include "remote/router_server.h"
#include "remote/swp08_server.h"
#include "remote_client.h"
#include "routing/routing_controller.h"
#include "routing/routing_model.h"
#include "swp08_client.h"

#include <QTest>

#include <memory>

using namespace corvane::remote;
using corvane::routing::RoutingController;

namespace {

// Destination 0 from source 2, 1 from none, 4 from 7, 7 from 1.
const RoutingModel::Routing kStartRouting{2, -1, 0, 0, 7, -1, -1, 1};

QString Ascii(const std::vector<std::uint8_t>& bytes)
{
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
}

// A names message's data as hex: the header, then each name padded to `length`.
QString NamesData(const char* header, const QStringList& names, int length)
{
    QByteArray out = QByteArray::fromHex(header);
    for (const QString& name : names)
        out += name.toLatin1().leftJustified(length, ' ', true);
    return QString::fromLatin1(out.toHex(' '));
}

} // namespace

class Swp08ServerTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void commands_data();
    void commands();
    void answerBytesOnTheWire();
    void connectedReachesEveryClient();
    void onlyWhatTheUnitConfirms();
    void lockedOutputsRefuseConnects();
    void names();
    void framingAcrossReads();
    void unitAwayAndEnding();
    void whoMayConnect();

private:
    std::unique_ptr<Swp08Client> Connect(const QHostAddress& from = {});

    std::unique_ptr<RoutingModel> model_;
    std::unique_ptr<corvane::testing::FakeUnitLink> unit_;
    std::unique_ptr<RoutingController> controller_;
    std::unique_ptr<Swp08Server> server_;
    QStringList& requested_() { return unit_->sent; } // "output:input" as the unit got them
};

void Swp08ServerTest::init()
{
    model_ = std::make_unique<RoutingModel>();
    unit_ = std::make_unique<corvane::testing::FakeUnitLink>(QStringLiteral("FT4Q2X9A"));
    controller_ = std::make_unique<RoutingController>(*unit_, *model_);
    server_ = std::make_unique<Swp08Server>(*controller_);
    unit_->Status(kStartRouting);
    model_->SetLabel(PortKind::Input, 0, QStringLiteral("Camera 1"));
    QVERIFY(server_->Listen({QHostAddress::LocalHost, 0}));
}

void Swp08ServerTest::cleanup()
{
    server_.reset();
    controller_.reset();
    unit_.reset();
    model_.reset();
}

std::unique_ptr<Swp08Client> Swp08ServerTest::Connect(const QHostAddress& from)
{
    auto client = std::make_unique<Swp08Client>(server_->Address().port, from);
    if (!QTest::qWaitFor([&] { return client->socket.state() == QAbstractSocket::ConnectedState; }, 10000))
        QTest::qFail("the client did not connect", __FILE__, __LINE__);
    return client;
}

void Swp08ServerTest::commands_data()
{
    QTest::addColumn<QByteArray>("sent"); // on the wire, hex
    QTest::addColumn<QStringList>("answers"); // ACK, NAK, or each message's data
    QTest::addColumn<QStringList>("requested");
    const QStringList none;
    const QStringList ack{"ACK"};

    QTest::newRow("interrogate") << QByteArray("10 02 01 00 00 00 04 fb 10 03") << QStringList{"ACK", "03 00 00 00 02"}
                                 << none;
    QTest::newRow("interrogate, no source")
        << QByteArray("10 02 01 00 00 01 04 fa 10 03") << QStringList{"ACK", "03 00 00 01 08"} << none;
    QTest::newRow("extended interrogate")
        << QByteArray("10 02 81 00 00 00 04 05 76 10 03") << QStringList{"ACK", "83 00 00 00 04 00 07"} << none;
    QTest::newRow("interrogate, level 2") << QByteArray("10 02 01 01 00 00 04 fa 10 03") << ack << none;
    // Matrix 2: the 0x10 in the data comes doubled.
    QTest::newRow("interrogate, matrix 2") << QByteArray("10 02 01 10 10 00 00 04 eb 10 03") << ack << none;
    QTest::newRow("interrogate, destination 9") << QByteArray("10 02 01 00 00 08 04 f3 10 03") << ack << none;
    QTest::newRow("tally dump") << QByteArray("10 02 15 00 02 e9 10 03")
                                << QStringList{"ACK", "16 00 08 00 02 08 00 00 07 08 08 01"} << none;
    QTest::newRow("extended tally dump") << QByteArray("10 02 95 00 00 03 68 10 03")
                                         << QStringList{"ACK",
                                                "97 00 00 08 00 00 00 02 00 08 00 00 00 00 00 07 00 08 00 08 00 01"}
                                         << none;
    QTest::newRow("connect") << QByteArray("10 02 02 00 00 05 03 05 f1 10 03") << QStringList{"ACK", "04 00 00 05 03"}
                             << QStringList{"5:3"};
    QTest::newRow("connect no source: disconnect") << QByteArray("10 02 02 00 00 00 08 05 f1 10 03")
                                                   << QStringList{"ACK", "04 00 00 00 08"} << QStringList{"0:-1"};
    QTest::newRow("connect what it has") << QByteArray("10 02 02 00 00 00 02 05 f7 10 03")
                                         << QStringList{"ACK", "04 00 00 00 02"} << QStringList{"0:2"};
    QTest::newRow("extended connect") << QByteArray("10 02 82 00 00 00 06 00 05 07 6c 10 03")
                                      << QStringList{"ACK", "04 00 00 06 05"} << QStringList{"6:5"};
    QTest::newRow("connect source 10") << QByteArray("10 02 02 00 00 00 09 05 f0 10 03") << ack << none;
    QTest::newRow("connect source 17, doubled DLE") << QByteArray("10 02 02 00 00 00 10 10 05 e9 10 03") << ack << none;
    QTest::newRow("connect source 137") << QByteArray("10 02 02 00 01 00 08 05 f0 10 03") << ack << none;
    QTest::newRow("connect destination 9") << QByteArray("10 02 02 00 00 08 01 05 f0 10 03") << ack << none;
    QTest::newRow("connect, level 2") << QByteArray("10 02 02 01 00 00 03 05 f5 10 03") << ack << none;
    QTest::newRow("connect, wrong length") << QByteArray("10 02 02 00 00 05 04 f5 10 03") << QStringList{"NAK"} << none;
    QTest::newRow("connect, wrong checksum")
        << QByteArray("10 02 02 00 00 05 03 05 f2 10 03") << QStringList{"NAK"} << none;
    QTest::newRow("connect, wrong count")
        << QByteArray("10 02 02 00 00 05 03 04 f2 10 03") << QStringList{"NAK"} << none;
    QTest::newRow("connect cut by the next message") << QByteArray("10 02 02 00 00 05 10 02 01 00 00 00 04 fb 10 03")
                                                     << QStringList{"NAK", "ACK", "03 00 00 00 02"} << none;
    QTest::newRow("garbage around a message") << QByteArray("ff 03 10 03 00 10 02 15 00 02 e9 10 03 41")
                                              << QStringList{"ACK", "16 00 08 00 02 08 00 00 07 08 08 01"} << none;
    QTest::newRow("unsupported command") << QByteArray("10 02 0a 00 00 03 04 ef 10 03") << ack << none;
    QTest::newRow("source names, 4 characters")
        << QByteArray("10 02 64 00 00 03 99 10 03")
        << QStringList{"ACK",
               NamesData(
                   "6a 00 00 00 00 09", {"Came", "Inpu", "Inpu", "Inpu", "Inpu", "Inpu", "Inpu", "Inpu", "None"}, 4)}
        << none;
    QTest::newRow("destination names, 8 characters")
        << QByteArray("10 02 66 00 01 03 96 10 03")
        << QStringList{"ACK",
               NamesData("6b 00 01 00 00 08",
                   {"Output 1", "Output 2", "Output 3", "Output 4", "Output 5", "Output 6", "Output 7", "Output 8"}, 8)}
        << none;
    QTest::newRow("source names, level 2") << QByteArray("10 02 64 01 00 03 98 10 03") << ack << none;
}

void Swp08ServerTest::commands()
{
    QFETCH(QByteArray, sent);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, requested);
    auto client = Connect();
    client->SendWire(sent);
    QCOMPARE(client->Next(static_cast<int>(answers.size()), 10000), answers);
    // Nothing more: a tally dump is answered next, with the routing as it is now.
    RoutingModel::Routing expected = kStartRouting;
    for (const QString& r : requested)
        expected[r.section(':', 0, 0).toUInt()] = r.section(':', 1).toInt();
    QCOMPARE(client->Sync(), QStringList());
    QCOMPARE(requested_(), requested);
    QCOMPARE(model_->CurrentRouting(), expected);
    for (int& source : expected)
        source = source < 0 ? Swp08Server::kNoSource : source;
    QCOMPARE(client->dumped, expected);
}

// The bytes themselves, as a client reads them: DLE ACK, then the message.
void Swp08ServerTest::answerBytesOnTheWire()
{
    auto client = Connect();
    client->SendData("01000000");
    QVERIFY(QTest::qWaitFor([&] { return client->raw.size() >= 13; }, 10000));
    QCOMPARE(client->raw.toHex(' '), QByteArray("10 06 10 02 03 00 00 00 02 05 f6 10 03"));
}

// Every client hears of every change, whoever made it: an SW-P-08 client,
// a text client, the unit itself.
void Swp08ServerTest::connectedReachesEveryClient()
{
    RouterServer text(*controller_);
    QVERIFY(text.Listen({QHostAddress::LocalHost, 0}));
    auto a = Connect();
    auto b = Connect();
    a->SendData("0200000305");
    QCOMPARE(a->Next(2, 10000), (QStringList{"ACK", "04 00 00 03 05"}));
    QCOMPARE(b->Next(), QStringLiteral("04 00 00 03 05"));

    RemoteClient textClient(text.Address().port);
    textClient.Sync();
    textClient.Send("VIDEO OUTPUT ROUTING:\n1 4\n2 -1\n\n");
    for (Swp08Client* c : {a.get(), b.get()})
        QCOMPARE(c->Next(2, 10000), (QStringList{"04 00 00 01 04", "04 00 00 02 08"}));

    unit_->Status({0, 1, 2, 3, 4, 5, 6, 7});
    for (Swp08Client* c : {a.get(), b.get()}) {
        QCOMPARE(c->Sync().size(), 8); // one message a destination: all eight changed
        QCOMPARE(c->routing, (std::array<int, 8>{0, 1, 2, 3, 4, 5, 6, 7}));
    }
}

// Nobody is told of a route the unit has not taken: not while it is sent,
// not when the unit refuses it (its status then says what it has).
void Swp08ServerTest::onlyWhatTheUnitConfirms()
{
    auto a = Connect();
    auto b = Connect();
    unit_->accept = false;
    a->SendData("0200000305");
    QCOMPARE(a->Next(), QStringLiteral("ACK"));
    QTRY_COMPARE_WITH_TIMEOUT(requested_(), QStringList{"3:5"}, 10000);
    a->SendData("01000003");
    QCOMPARE(a->Next(2, 10000), (QStringList{"ACK", "03 00 00 03 00"})); // what the unit has
    unit_->Status(kStartRouting);
    a->SendData("1500");
    QCOMPARE(a->Next(2, 10000).size(), 2); // the dump, and nothing before it
    QCOMPARE(b->Sync(), QStringList());
}

// An output a text client holds: an SW-P-08 connect to it is answered with
// the tally of what it has, and changes nothing.
void Swp08ServerTest::lockedOutputsRefuseConnects()
{
    RouterServer text(*controller_);
    QVERIFY(text.Listen({QHostAddress::LocalHost, 0}));
    RemoteClient holder(text.Address().port);
    holder.Sync();
    holder.Send("VIDEO OUTPUT LOCKS:\n4 O\n\n");
    QVERIFY(QTest::qWaitFor([&] { return model_->LockedOutputs()[4]; }, 10000));

    auto client = Connect();
    client->SendData("0200000401");
    QCOMPARE(client->Next(2, 10000), (QStringList{"ACK", "03 00 00 04 07"}));
    client->SendData("82000000040001");
    QCOMPARE(client->Next(2, 10000), (QStringList{"ACK", "83 00 00 00 04 00 07"}));
    // Another output is free to route.
    client->SendData("0200000501");
    QCOMPARE(client->Next(2, 10000), (QStringList{"ACK", "04 00 00 05 01"}));
    QCOMPARE(requested_(), QStringList{"5:1"});

    holder.Send("VIDEO OUTPUT LOCKS:\n4 U\n\n");
    QVERIFY(QTest::qWaitFor([&] { return !model_->LockedOutputs()[4]; }, 10000));
    client->SendData("0200000401");
    QCOMPARE(client->Next(2, 10000), (QStringList{"ACK", "04 00 00 04 01"}));
}

void Swp08ServerTest::names()
{
    // What a name becomes on the wire.
    QCOMPARE(Ascii(Swp08Server::WireName(QStringLiteral("Kamera Süd"))), QStringLiteral("Kamera Sud"));
    QCOMPARE(Ascii(Swp08Server::WireName(QStringLiteral("Ångström é"))), QStringLiteral("Angstrom e"));
    QCOMPARE(Ascii(Swp08Server::WireName(QStringLiteral("Studio 東京 🎥"))), QStringLiteral("Studio ?? ?"));
    QCOMPARE(Ascii(Swp08Server::WireName(QStringLiteral("Tab\there\x7F"))), QStringLiteral("Tab?here?"));

    // 32 characters: seven names a message, so nine take two.
    model_->SetLabel(PortKind::Input, 1, QStringLiteral("A name of more than thirty-two characters"));
    auto client = Connect();
    client->SendData("640004");
    const QStringList inputs{"Camera 1", "A name of more than thirty-two characters", "Input 3", "Input 4", "Input 5",
        "Input 6", "Input 7", "Input 8", "None"};
    QCOMPARE(client->Next(3, 10000),
        (QStringList{"ACK", NamesData("6a 00 04 00 00 07", inputs.mid(0, 7), 32),
            NamesData("6a 00 04 00 07 02", inputs.mid(7), 32)}));

    // A changed name reaches the client that asked, in the length it asked for.
    auto other = Connect();
    client->SendData("660002");
    QCOMPARE(client->Next(2, 10000).first(), QStringLiteral("ACK"));
    model_->SetLabel(PortKind::Output, 2, QStringLiteral("Monitör"));
    QCOMPARE(client->Next(),
        NamesData("6b 00 02 00 00 08",
            {"Output 1", "Output 2", "Monitor", "Output 4", "Output 5", "Output 6", "Output 7", "Output 8"}, 12));
    QCOMPARE(client->Sync(), QStringList());
    QCOMPARE(other->Sync(), QStringList()); // it never asked
}

// A message in single bytes, and one cut by the end of the stream.
void Swp08ServerTest::framingAcrossReads()
{
    auto client = Connect();
    const QByteArray wire = QByteArray::fromHex("10 02 02 00 00 05 03 05 f1 10 03");
    for (const char byte : wire) {
        client->socket.write(&byte, 1);
        QVERIFY(client->socket.waitForBytesWritten(10000));
        QTest::qWait(1);
    }
    QCOMPARE(client->Next(2, 10000), (QStringList{"ACK", "04 00 00 05 03"}));

    client->SendWire("10 02 02 00 00 06 03");
    client->socket.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(server_->ClientCount(), 0, 10000);
    QCOMPARE(requested_(), QStringList{"5:3"});
    QCOMPARE(client->events.size(), std::size_t{0});
}

// While the unit is away and once the program is ending, connects get NAK;
// what is asked of the routing is still answered.
void Swp08ServerTest::unitAwayAndEnding()
{
    auto client = Connect();
    model_->SetDevicePresent(false);
    client->SendData("0200000501");
    QCOMPARE(client->Next(), QStringLiteral("NAK"));
    client->SendData("01000000");
    QCOMPARE(client->Next(2, 10000), (QStringList{"ACK", "03 00 00 00 02"}));

    // Back: every client hears of every destination.
    model_->SetDevicePresent(true, QStringLiteral("FT4Q2X9A"));
    QCOMPARE(client->Next(8, 10000).first(), QStringLiteral("04 00 00 00 02"));
    QCOMPARE(client->routing, (std::array<int, 8>{2, 8, 0, 0, 7, 8, 8, 1}));

    server_->RefuseChanges();
    client->SendData("0200000501");
    QCOMPARE(client->Next(), QStringLiteral("NAK"));
    client->SendData("1500");
    QCOMPARE(client->Next(2, 10000).first(), QStringLiteral("ACK"));
    QCOMPARE(requested_(), QStringList());
    // No newcomer is taken.
    Swp08Client late(server_->Address().port);
    QVERIFY(late.WaitClosed());
}

// The allow list and the limit per address, as the text server's.
void Swp08ServerTest::whoMayConnect()
{
    const QHostAddress other(QStringLiteral("127.0.0.2"));
    std::vector<std::unique_ptr<Swp08Client>> clients;
    for (int i = 0; i < Swp08Server::kMaxClientsPerAddress; ++i)
        clients.push_back(Connect(other));
    QTRY_COMPARE_WITH_TIMEOUT(server_->ClientCount(), Swp08Server::kMaxClientsPerAddress, 10000);
    Swp08Client fifth(server_->Address().port, other);
    QVERIFY(fifth.WaitClosed());
    QCOMPARE(fifth.raw, QByteArray());

    QString problem;
    server_->SetAllowList(ParseAllowList(QStringLiteral("127.0.0.1"), &problem));
    Swp08Client refused(server_->Address().port, other);
    QVERIFY(refused.WaitClosed());
    auto allowed = Connect();
    allowed->SendData("01000000");
    QCOMPARE(allowed->Next(2, 10000), (QStringList{"ACK", "03 00 00 00 02"}));
}

QTEST_GUILESS_MAIN(Swp08ServerTest)
#include "test_swp08_server.moc"
