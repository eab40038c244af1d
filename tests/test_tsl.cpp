// TSL UMD: the encoders against the formats' public examples, and the
// sender with receivers of every format on loopback: routes and renames
// reaching the right display, the unit away and back, a receiver that
// starts late, a TCP receiver that closes or is not there yet.

#include "fake_unit_link.h"
#include "remote/ascii_text.h"
#include "remote/router_server.h"
#include "remote/tsl_codec.h"
#include "remote/tsl_sender.h"
#include "remote_client.h"
#include "routing/routing_controller.h"
#include "routing/routing_model.h"

#include <QMap>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include <memory>

using namespace corvane::remote;
using corvane::routing::PortKind;
using corvane::routing::RoutingController;
using corvane::routing::RoutingModel;

namespace {

// Spaced upper-case hex lets the expected packets below be written as plain literals, and a
// mismatch prints readably.
QByteArray Hex(const tsl::Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))
        .toHex(' ')
        .toUpper();
}

// The displays' texts as a receiver reads them, by address. `wrapped`: the
// stream carries DLE STX before each v5.0 packet.
class Displays {
public:
    // `wrapped` matters just for v5.0; TakeV31() never looks at it.
    Displays(bool v5, bool wrapped)
        : v5_(v5)
        , wrapped_(wrapped)
    {
    }
    // Takes one datagram, or what came on the stream.
    void Take(const QByteArray& bytes)
    {
        buffer_ += bytes;
        // One read from a TCP stream may hold several messages or part of one. Whole messages are
        // taken until the parser returns false; the rest stays in buffer_ for the next call.
        while (v5_ ? TakeV5() : TakeV31()) { }
    }
    QMap<int, QString> texts;
    // Counts display entries, not packets: a v5.0 packet carrying two displays adds 2.
    int messages = 0;

private:
    // A v3.1 message has a fixed 18 bytes: the address plus 0x80, a control byte and 16 characters
    // padded with spaces. There is no start marker to search for, so the buffer must begin on a
    // message boundary.
    bool TakeV31()
    {
        if (buffer_.size() < 18)
            return false;
        // A first byte of 8D gives address 13. Trimming takes the padding off, so an output
        // without a source reads as an empty string.
        texts[static_cast<quint8>(buffer_[0]) - 0x80] = QString::fromLatin1(buffer_.mid(2, 16)).trimmed();
        buffer_.remove(0, 18);
        ++messages;
        return true;
    }
    // Takes one packet, with or without the stream wrapping, and stores the text of every display
    // in it. The 16-bit count at the front leaves out its own two bytes, hence the `2 +`
    // throughout.
    bool TakeV5()
    {
        QByteArray packet;
        if (wrapped_) {
            // Two bytes of DLE STX and at least two for the count. A stream that starts with
            // anything else is never consumed, so the test waiting for its texts times out.
            if (buffer_.size() < 4 || !buffer_.startsWith("\xFE\x02"))
                return false;
            // Undo the doubling up to the end of the packet its count gives.
            QByteArray plain;
            // `i` walks the raw bytes while `plain` collects the undoubled ones. The count refers
            // to the undoubled packet, so the end is known only once two plain bytes are there;
            // the size test comes first to keep U16() inside the array.
            qsizetype i = 2;
            while (i < buffer_.size() && (plain.size() < 2 || plain.size() < 2 + U16(plain, 0))) {
                plain += buffer_[i];
                // An FE in the data is sent twice: one is kept and both are stepped over. Index
                // 254 arrives as FE FE 00 and becomes FE 00.
                i += buffer_[i] == '\xFE' ? 2 : 1;
            }
            // Still incomplete: buffer_ has not been touched, so the next call decodes again from
            // DLE STX.
            if (plain.size() < 2 || plain.size() < 2 + U16(plain, 0))
                return false;
            // Removes raw bytes, which are more than plain.size(). For the index 254 example the
            // count 0F gives 17 plain bytes, and 20 raw ones go: those 17, DLE STX and one doubled
            // FE.
            buffer_.remove(0, i);
            packet = plain;
        } else {
            if (buffer_.size() < 2 || buffer_.size() < 2 + U16(buffer_, 0))
                return false;
            packet = buffer_.left(2 + U16(buffer_, 0));
            buffer_.remove(0, packet.size());
        }
        // Bit 0 of the flags byte applies to the whole packet, so its displays are all UTF-16LE or
        // all single-byte text.
        const bool utf16 = packet[3] & 1;
        // Displays follow the 6-byte header, each with index, control and length of two bytes,
        // then the text. In the 19-byte packet for "A" and "", the first starts at 6 and the
        // second at 13; the latter has length 0 and ends at 19, which stops the loop.
        for (qsizetype at = 6; at + 6 <= packet.size();) {
            const int length = U16(packet, at + 4);
            const QByteArray text = packet.mid(at + 6, length);
            // The length is in bytes, so UTF-16 text has half as many code units. The cast reads
            // them in the host's byte order and so relies on a little-endian machine.
            texts[U16(packet, at)] = utf16
                ? QString::fromUtf16(reinterpret_cast<const char16_t*>(text.constData()), length / 2)
                : QString::fromLatin1(text);
            at += 6 + length;
            ++messages;
        }
        return true;
    }
    // Low byte first. The casts to quint8 matter where char is signed: FE would otherwise come out
    // negative. The caller makes sure that two bytes are there.
    static int U16(const QByteArray& b, qsizetype at)
    {
        return static_cast<quint8>(b[at]) | static_cast<quint8>(b[at + 1]) << 8;
    }

    bool v5_;
    bool wrapped_;
    QByteArray buffer_;
};

// A receiver on 127.0.0.1 of one format, on UDP or as a TCP server.
class Receiver : public QObject {
public:
    // Port 0 lets the system pick a free port; Open() then stores the real one in target_, ready
    // for the sender's settings.
    Receiver(TslFormat format, quint16 port = 0)
    {
        target_.format = format;
        target_.host = QStringLiteral("127.0.0.1");
        Open(port);
    }
    // Also called by tests to start listening again on a port used before. The texts start out
    // empty each time, so what is found afterwards arrived after this call.
    void Open(quint16 port)
    {
        displays = std::make_unique<Displays>(target_.V5(), target_.Tcp());
        if (target_.Tcp()) {
            server_ = std::make_unique<QTcpServer>();
            QVERIFY(server_->listen(QHostAddress::LocalHost, port));
            target_.port = server_->serverPort();
            connect(server_.get(), &QTcpServer::newConnection, this, [this] {
                ++connections;
                // The lambda reads through the members, so `displays` may be replaced by a test
                // while the connection stays open.
                connection_ = server_->nextPendingConnection();
                connect(connection_, &QTcpSocket::readyRead, this, [this] { displays->Take(connection_->readAll()); });
            });
        } else {
            udp_ = std::make_unique<QUdpSocket>();
            QVERIFY(udp_->bind(QHostAddress::LocalHost, port));
            target_.port = udp_->localPort();
            connect(udp_.get(), &QUdpSocket::readyRead, this, [this] {
                // Takes every datagram waiting: Qt does not signal readyRead again for later ones
                // while one is left unread.
                while (udp_->hasPendingDatagrams())
                    displays->Take(udp_->receiveDatagram().data());
            });
        }
    }
    // Closes the connection it has (TCP).
    void Hang() { connection_->abort(); }
    // Frees the port, but target_ still remembers it, so Open(Target().port) can listen there
    // again.
    void CloseAll()
    {
        server_.reset();
        udp_.reset();
    }
    TslTarget Target() const { return target_; }
    QString Text(int address) const { return displays->texts.value(address, QStringLiteral("<none>")); }

    std::unique_ptr<Displays> displays;
    int connections = 0;

private:
    TslTarget target_;
    std::unique_ptr<QTcpServer> server_;
    // Owned by server_, its QObject parent, and gone with it. Holds the latest connection
    // accepted.
    QTcpSocket* connection_ = nullptr;
    std::unique_ptr<QUdpSocket> udp_;
};

// A receiver of `format` on a port nobody receives on yet (Open() starts it).
std::unique_ptr<Receiver> NotYetOpen(TslFormat format)
{
    // Opening first is what yields a port number that was free; closing then leaves nobody on it.
    auto receiver = std::make_unique<Receiver>(format);
    receiver->CloseAll();
    return receiver;
}

// Output 0 from input 2, 1 from none, 4 from 7.
const RoutingModel::Routing kStartRouting{2, -1, 0, 0, 7, -1, -1, 1};
// An upper bound in milliseconds, not a fixed delay: the QTRY macros go on as soon as the value
// matches.
constexpr int kTimeout = 10000;

} // namespace

// Each test gets a new model, fake unit and controller from init(), already holding kStartRouting.
// It then calls Sender() with its own targets, since the receivers' ports are not known earlier.
class TslTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void v31Messages();
    void v5Packets_data();
    void v5Packets();
    void v5SplitAtTheLimit();

    void routesAndNamesReachEveryFormat();
    void lateReceiverGetsTheRefresh();
    void tcpReceiverReconnected();

private:
    TslSender& Sender(TslSettings settings);

    std::unique_ptr<RoutingModel> model_;
    std::unique_ptr<corvane::testing::FakeUnitLink> unit_;
    std::unique_ptr<RoutingController> controller_;
    std::unique_ptr<TslSender> sender_;
    // The lines the sender has reported since init(), in order.
    QStringList problems_;
};

void TslTest::init()
{
    model_ = std::make_unique<RoutingModel>();
    unit_ = std::make_unique<corvane::testing::FakeUnitLink>(QStringLiteral("FT4Q2X9A"));
    controller_ = std::make_unique<RoutingController>(*unit_, *model_);
    unit_->Status(kStartRouting);
    problems_.clear();
}

void TslTest::cleanup()
{
    // Reverse order of construction: the sender was built on the controller's model, and the
    // controller on the unit and the model, so each goes before what it refers to.
    sender_.reset();
    controller_.reset();
    unit_.reset();
    model_.reset();
}

TslSender& TslTest::Sender(TslSettings settings)
{
    sender_ = std::make_unique<TslSender>(controller_->Model(), std::move(settings));
    // Connected before Start(), because a problem can be reported during that call:
    // tcpReceiverReconnected() expects one as soon as this method returns.
    connect(sender_.get(), &TslSender::problem, this, [this](const QString& line) { problems_ << line; });
    sender_->Start();
    return *sender_;
}

void TslTest::v31Messages()
{
    // Address 13 plus 0x80 is 8D, the control byte passes through as given, and five letters are
    // padded with eleven spaces to 16.
    QCOMPARE(Hex(tsl::V31Message(13, QStringLiteral("hello"), 0x19)),
        QByteArray("8D 19 68 65 6C 6C 6F 20 20 20 20 20 20 20 20 20 20 20"));
    // Made ASCII as SW-P-08's names are, then cut at 16; tallies off, full brightness.
    const tsl::Bytes long_ = tsl::V31Message(126, QStringLiteral("Kamera Süd 東京 und mehr"));
    QCOMPARE(long_.size(), std::size_t{18});
    // 126 is the highest v3.1 address the tests use and gives FE; 30 is the control byte when none
    // is passed.
    QCOMPARE(Hex({long_.begin(), long_.begin() + 2}), QByteArray("FE 30"));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(long_.data()) + 2, 16), QByteArray("Kamera Sud ?? un"));
    QCOMPARE(AsciiText(QStringLiteral("Studio 🎥\t")), AsciiText(QStringLiteral("Studio ??")));
}

void TslTest::v5Packets_data()
{
    QTest::addColumn<QList<int>>("indices");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("control");
    QTest::addColumn<bool>("utf16");
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<bool>("onePerPacket");
    QTest::addColumn<QByteArrayList>("packets");

    // The count 14 is 20: 4 header bytes after the count, 6 for the display's fields and 10
    // characters.
    QTest::newRow("udp, the format's example")
        << QList<int>{1} << QStringList{"Test Tally"} << 0xC1 << false << false << false
        << QByteArrayList{"14 00 00 00 00 00 01 00 C1 00 0A 00 54 65 73 74 20 54 61 6C 6C 79"};
    QTest::newRow("tcp: DLE STX first")
        << QList<int>{1} << QStringList{"Test Tally"} << 0xC1 << false << true << false
        << QByteArrayList{"FE 02 14 00 00 00 00 00 01 00 C1 00 0A 00 54 65 73 74 20 54 61 6C 6C 79"};
    // The count stays 0F, for 4 + 6 + 5 bytes: doubling the FE does not change it.
    QTest::newRow("tcp: index 254 with its FE doubled")
        << QList<int>{254} << QStringList{"CAM 1"} << 0xF6 << false << true << false
        << QByteArrayList{"FE 02 0F 00 00 00 00 00 FE FE 00 F6 00 05 00 43 41 4D 20 31"};
    // The empty text still gets an entry, with length 0; without it the display would keep its old
    // text.
    QTest::newRow("two displays in one packet")
        << QList<int>{1, 2} << QStringList{"A", ""} << 0xC0 << false << false << false
        << QByteArrayList{"11 00 00 00 00 00 01 00 C0 00 01 00 41 02 00 C0 00 00 00"};
    QTest::newRow("one display a packet")
        << QList<int>{1, 2} << QStringList{"A", ""} << 0xC0 << false << false << true
        << QByteArrayList{"0B 00 00 00 00 00 01 00 C0 00 01 00 41", "0A 00 00 00 00 00 02 00 C0 00 00 00"};
    // Length 8 for three characters: two bytes each for S and ü, and four for the surrogate pair
    // D83C DFA5.
    QTest::newRow("UTF-16LE, flag bit 0, a pair for a character past 16 bits")
        << QList<int>{3} << QStringList{"Sü🎥"} << 0xC0 << true << false << false
        << QByteArrayList{"12 00 00 01 00 00 03 00 C0 00 08 00 53 00 FC 00 3C D8 A5 DF"};
    QTest::newRow("ASCII: accents off, others ?")
        << QList<int>{0} << QStringList{"Süd 東"} << 0xC0 << false << false << false
        << QByteArrayList{"0F 00 00 00 00 00 00 00 C0 00 05 00 53 75 64 20 3F"};
}

void TslTest::v5Packets()
{
    QFETCH(QList<int>, indices);
    QFETCH(QStringList, texts);
    QFETCH(int, control);
    QFETCH(bool, utf16);
    QFETCH(bool, tcp);
    QFETCH(bool, onePerPacket);
    QFETCH(QByteArrayList, packets);
    std::vector<tsl::Display> displays;
    for (qsizetype i = 0; i < indices.size(); ++i)
        displays.push_back({indices[i], texts[i], static_cast<std::uint16_t>(control)});
    QByteArrayList got;
    // Wrapping is a separate step on a finished packet, so V5Packets() itself gives the same bytes
    // for UDP and TCP.
    for (const tsl::Bytes& packet : tsl::V5Packets(displays, {0, utf16, onePerPacket}))
        got << Hex(tcp ? tsl::DleWrapped(packet) : packet);
    QCOMPARE(got, packets);
}

void TslTest::v5SplitAtTheLimit()
{
    // 6 bytes of header, 29 displays of 6 + 64, one of 6 + 6: 2048 exactly.
    std::vector<tsl::Display> displays;
    for (int i = 0; i < 29; ++i)
        displays.push_back({i, QString(64, QLatin1Char('x'))});
    displays.push_back({29, QStringLiteral("last 1")});
    auto packets = tsl::V5Packets(displays, {});
    QCOMPARE(packets.size(), std::size_t{1});
    QCOMPARE(packets[0].size(), tsl::kMaxV5Packet);
    QCOMPARE(Hex({packets[0].begin(), packets[0].begin() + 2}), QByteArray("FE 07")); // 2046 after the count

    // One byte more: the last display goes in a packet of its own.
    displays.back().text = QStringLiteral("last 10");
    // Now 2049 bytes would be needed. The display moves whole to the second packet, and its text
    // is not cut.
    packets = tsl::V5Packets(displays, {});
    QCOMPARE(packets.size(), std::size_t{2});
    QCOMPARE(packets[0].size(), std::size_t{6 + 29 * 70});
    // 6 + 29 * 70 is 2036 bytes, less the two of the count: 2034, or 07F2.
    QCOMPARE(Hex({packets[0].begin(), packets[0].begin() + 2}), QByteArray("F2 07"));
    QCOMPARE(Hex(packets[1]), QByteArray("11 00 00 00 00 00 1D 00 C0 00 07 00 6C 61 73 74 20 31 30"));
}

void TslTest::routesAndNamesReachEveryFormat()
{
    std::vector<std::unique_ptr<Receiver>> receivers;
    TslSettings settings;
    // Output n is shown at address 10 + n, so the eight outputs have addresses 10 to 17.
    settings.first = 10;
    // The order is relied on below: targets[2] is the v5.0 UDP receiver.
    for (const TslFormat format : {TslFormat::V31, TslFormat::V31Tcp, TslFormat::V5, TslFormat::V5Tcp}) {
        receivers.push_back(std::make_unique<Receiver>(format));
        settings.targets.push_back(receivers.back()->Target());
    }
    settings.targets[2].host = QStringLiteral("localhost"); // a name, looked up
    Sender(settings);
    // Everything when reached: output 1 (address 10) from input 3, output 2 from none.
    for (const auto& r : receivers) {
        QTRY_COMPARE_WITH_TIMEOUT(r->displays->texts.size(), 8, kTimeout);
        // Names count from 1 and the routing from 0: output 0 has input 2, called "Input 3".
        QCOMPARE(r->Text(10), QStringLiteral("Input 3"));
        QCOMPARE(r->Text(11), QString());
        QCOMPARE(r->Text(17), QStringLiteral("Input 2"));
        // Drops the eight first messages from the count, so that the changes below can be counted
        // alone.
        r->displays->messages = 0;
    }

    // A route from the panel, one from a text-protocol client, one the unit
    // reports, a rename.
    RouterServer server(*controller_);
    QVERIFY(server.Listen({QHostAddress::LocalHost, 0}));
    RemoteClient client(server.Address().port);
    client.Sync();
    client.socket.write("VIDEO OUTPUT ROUTING:\n7 -1\n\n");
    QCOMPARE(client.Next(), QStringLiteral("ACK"));
    QVERIFY(controller_->Route(1, 5, corvane::routing::Origin(corvane::routing::OriginKind::Panel)));
    // Starts from the current table: one built from kStartRouting would report the two routes just
    // made as undone.
    RoutingModel::Routing routing = model_->CurrentRouting();
    routing[3] = 6;
    unit_->Status(routing);
    // Input 5 has just been routed to output 1, so the rename must reach address 11.
    QVERIFY(controller_->SetName(PortKind::Input, 5, QStringLiteral("Kamera Süd")));
    QVERIFY(controller_->SetName(PortKind::Output, 0, QStringLiteral("Not a source"))); // nothing to send
    for (const auto& r : receivers) {
        QTRY_COMPARE_WITH_TIMEOUT(r->Text(11), QStringLiteral("Kamera Sud"), kTimeout);
        QCOMPARE(r->Text(17), QString());
        QCOMPARE(r->Text(13), QStringLiteral("Input 7"));
        QCOMPARE(r->Text(10), QStringLiteral("Input 3"));
        // Addresses 17, 11 and 13 for the routes, then 11 again for the rename. Sending all eight
        // outputs at any change would exceed 4.
        QCOMPARE(r->displays->messages, 4); // each output once, the renamed source's once more
    }

    // The unit away: nothing changes on the displays; back: everything as read.
    unit_->SetUp(false);
    QVERIFY(controller_->SetName(PortKind::Input, 2, QStringLiteral("Away")));
    routing[0] = 4;
    unit_->Status(routing);
    // That nothing arrives cannot be waited for, so a fixed time is given in which a wrong message
    // would show up.
    QTest::qWait(100);
    for (const auto& r : receivers)
        QCOMPARE(r->Text(10), QStringLiteral("Input 3"));
    unit_->SetUp(true);
    for (const auto& r : receivers) {
        // Input 4 was reported while the link was down; it appears only now. Output 1 must keep
        // its renamed source.
        QTRY_COMPARE_WITH_TIMEOUT(r->Text(10), QStringLiteral("Input 5"), kTimeout);
        QCOMPARE(r->Text(11), QStringLiteral("Kamera Sud"));
    }
    QVERIFY2(problems_.isEmpty(), qPrintable(problems_.join('\n')));
}

void TslTest::lateReceiverGetsTheRefresh()
{
    auto receiver = NotYetOpen(TslFormat::V5);
    TslSettings settings;
    settings.targets = {receiver->Target()};
    settings.refresh = std::chrono::milliseconds(100);
    // Keeps the ü, which the ASCII form would turn into u.
    settings.utf16 = true;
    QVERIFY(controller_->SetName(PortKind::Input, 0, QStringLiteral("Kamera Süd")));
    Sender(settings);
    // Lets the first sending go to the closed port. UDP does not tell the sender that it was lost,
    // so the texts must come from the 100 ms refresh.
    QTest::qWait(50);
    receiver->Open(receiver->Target().port);
    QTRY_COMPARE_WITH_TIMEOUT(receiver->displays->texts.size(), 8, kTimeout);
    QCOMPARE(receiver->Text(2), QStringLiteral("Kamera Süd"));
    QCOMPARE(receiver->Text(1), QString());
}

void TslTest::tcpReceiverReconnected()
{
    // Nobody listening at first: said once, however often it is tried.
    auto receiver = NotYetOpen(TslFormat::V31Tcp);
    TslSettings settings;
    settings.targets = {receiver->Target()};
    settings.refresh = {};
    settings.first = 120; // output 8 at 127, past v3.1's addresses
    Sender(settings);
    QCOMPARE(problems_.size(), 1); // the address said once
    QVERIFY(problems_[0].contains(QStringLiteral("127")));
    QTRY_COMPARE_WITH_TIMEOUT(problems_.size(), 2, kTimeout);
    QTest::qWait(1700); // a try at 0.5 s and one at 1.5 s
    QCOMPARE(problems_.size(), 2);
    // The argument is the target's place in settings.targets.
    QVERIFY(!sender_->Reached(0));

    receiver->Open(receiver->Target().port);
    // Seven and not eight: outputs 0 to 6 have addresses 120 to 126, and the one at 127 is left
    // out.
    QTRY_COMPARE_WITH_TIMEOUT(receiver->displays->texts.size(), 7, kTimeout);
    QCOMPARE(receiver->Text(120), QStringLiteral("Input 3"));
    QCOMPARE(receiver->Text(127), QStringLiteral("<none>"));
    QTRY_COMPARE_WITH_TIMEOUT(problems_.size(), 3, kTimeout); // reached again

    // The receiver hangs up: connected again, and everything sent again.
    receiver->displays = std::make_unique<Displays>(false, false);
    // The texts were emptied just before, so the seven awaited below show that everything was sent
    // again.
    receiver->Hang();
    QTRY_COMPARE_WITH_TIMEOUT(receiver->connections, 2, kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(receiver->displays->texts.size(), 7, kTimeout);
    // A single change after the reconnection shows that the new connection carries updates too,
    // not just the first full set.
    QVERIFY(controller_->Route(6, 0, corvane::routing::Origin(corvane::routing::OriginKind::Panel)));
    QTRY_COMPARE_WITH_TIMEOUT(receiver->Text(126), QStringLiteral("Input 1"), kTimeout);
}

// The sockets and timers need an event loop but no display, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TslTest)
#include "test_tsl.moc"
