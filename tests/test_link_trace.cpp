// The protocol trace (category corvane.link): off unless switched on, and
// when on, one time-stamped line for each frame sent, reply received, resend,
// open and close, with the bytes in hex.

#include "link/link_trace.h"
#include "link/unit_session.h"
#include "sim/simulated_transport.h"
#include "sim/simulated_unit.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTest>

#include <memory>

using namespace corvane;

namespace {

QStringList Captured;

// Keeps the link's lines, without their time stamp (checked here).
void Capture(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtDebugMsg || qstrcmp(context.category, "corvane.link") != 0)
        return;
    static const QRegularExpression stamped(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d (.+)$"));
    const auto match = stamped.match(message);
    Captured << (match.hasMatch() ? match.captured(1) : QStringLiteral("UNSTAMPED ") + message);
}

// The index after `line` in Captured, searching from `from`; -1 if absent.
qsizetype After(const QString& line, qsizetype from)
{
    if (from < 0)
        return -1;
    const qsizetype at = Captured.indexOf(line, from);
    return at < 0 ? -1 : at + 1;
}

} // namespace

class LinkTraceTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void hexBytes_data();
    void hexBytes();
    void offUnlessSwitchedOn();
    void tracesTheExchange();
    void reconnectedOnlyOnceTheUnitAnswers();
    void describesTheUnitByHowItIsReached_data();
    void describesTheUnitByHowItIsReached();

private:
    void SendStatusRequest() { link_->requestStatus(); }

    std::unique_ptr<SimulatedUnit> sim_;
    std::unique_ptr<SimulatedUnitFinder> finder_;
    std::unique_ptr<UnitSession> link_;
    int statuses_ = 0;
    QtMessageHandler previous_ = nullptr;
};

void LinkTraceTest::init()
{
    Captured.clear();
    sim_ = std::make_unique<SimulatedUnit>();
    sim_->SetRouting({2, 8, 8, 8, 8, 8, 8, 0});
    statuses_ = 0;
    finder_ = std::make_unique<SimulatedUnitFinder>(*sim_);
    link_ = std::make_unique<UnitSession>(*finder_);
    connect(link_.get(), &UnitSession::statusReceived, this, [this] { ++statuses_; });
    previous_ = qInstallMessageHandler(Capture);
}

void LinkTraceTest::cleanup()
{
    link_.reset();
    finder_.reset();
    qInstallMessageHandler(previous_);
    QLoggingCategory::setFilterRules(QString());
    sim_.reset();
}

void LinkTraceTest::hexBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("hex");
    QTest::newRow("none") << QByteArray() << QString();
    QTest::newRow("one") << QByteArray("\x0a", 1) << QStringLiteral("0A");
    QTest::newRow("extremes") << QByteArray("\x00\xff\x10", 3) << QStringLiteral("00 FF 10");
    QTest::newRow("status") << QByteArray("\x53\x00\x00\x02\x08\x04\x04\x08\x06\x73", 10)
                            << QStringLiteral("53 00 00 02 08 04 04 08 06 73");
}

void LinkTraceTest::hexBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, hex);
    QCOMPARE(HexBytes(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())),
        hex);
}

void LinkTraceTest::offUnlessSwitchedOn()
{
    if (qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        QSKIP("QT_LOGGING_RULES is set in this environment");
    QVERIFY(!lcLink().isDebugEnabled());
    QVERIFY(link_->Open());
    SendStatusRequest();
    QVERIFY(QTest::qWaitFor([&] { return statuses_ == 1; }, 3000));
    link_->Shutdown();
    QCOMPARE(Captured, QStringList());
}

void LinkTraceTest::tracesTheExchange()
{
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.*=true"));

    sim_->Unplug();
    QVERIFY(!link_->Open());
    sim_->Plug();
    link_->SearchNow(); // found at the first look, and asked for its routing
    QCOMPARE(link_->State(), lsUp);
    QVERIFY(QTest::qWaitFor([&] { return statuses_ == 1 && !link_->CommandInFlight(); }, 5000));
    sim_->SetSilent(true);
    SendStatusRequest();
    // Unanswered: resent after a second; answered once the unit speaks again.
    QVERIFY(QTest::qWaitFor([] { return Captured.contains(QStringLiteral("resend 53 00 53")); }, 5000));
    sim_->SetSilent(false);
    QVERIFY(QTest::qWaitFor([&] { return statuses_ == 2; }, 5000));

    // The unit fails: closed, opened again, and asked for the routing.
    sim_->FailNextRead();
    QVERIFY(QTest::qWaitFor([&] { return statuses_ == 3; }, 5000));
    // Unplugged for good: lost, and looked for until it is back.
    sim_->Unplug();
    QVERIFY(QTest::qWaitFor([&] { return link_->State() == lsLost; }, 5000));
    sim_->Plug();
    link_->SearchNow();
    QVERIFY(QTest::qWaitFor([&] { return statuses_ == 4; }, 5000));
    link_->Shutdown();
    link_->Shutdown(); // nothing left to close: no second line

    qsizetype at = 0;
    const char* const unit = "sim sim-1 (0403:6001, Corvane simulated unit, serial SIM00001)";
    const QString opened = QStringLiteral("device opened: ") + QLatin1String(unit);
    const QString lost = QStringLiteral("unit lost: read failed (status 4), reopening");
    const QString waiting = QStringLiteral("port open, the unit has not answered yet: ") + QLatin1String(unit);
    const QString reconnected = QStringLiteral("reconnected: ") + QLatin1String(unit);
    for (const QString& line :
        {QStringLiteral("device open failed: not found: the first FTDI chip"),
            QStringLiteral("searching for the first FTDI chip every 2000 ms"), opened, waiting,
            QStringLiteral("sent 53 00 53"), QStringLiteral("received 53 02 08 08 08 08 08 08 00 85"), reconnected,
            QStringLiteral("sent 41 00 41"), QStringLiteral("sent 53 00 53"), QStringLiteral("resend 53 00 53"),
            QStringLiteral("received 53 02 08 08 08 08 08 08 00 85"), QStringLiteral("sent 41 00 41"), lost,
            QStringLiteral("device closed (reopen)"), opened, QStringLiteral("sent 53 00 53"),
            QStringLiteral("received 53 02 08 08 08 08 08 08 00 85"), QStringLiteral("sent 41 00 41"), lost,
            QStringLiteral("device closed (reopen)"), QStringLiteral("searching for the first FTDI chip every 2000 ms"),
            opened, waiting, QStringLiteral("sent 53 00 53"), QStringLiteral("received 53 02 08 08 08 08 08 08 00 85"),
            reconnected, QStringLiteral("device closed (shutdown)")}) {
        at = After(line, at);
        QVERIFY2(at >= 0,
            qPrintable(QStringLiteral("missing in order: %1\ntrace:\n%2").arg(line, Captured.join(QLatin1Char('\n')))));
    }
    QCOMPARE(Captured.count(QStringLiteral("device closed (shutdown)")), 1);
    QCOMPARE(Captured.count(reconnected), 2); // found twice; the reopen in between is no reconnection
    for (const QString& line : Captured)
        QVERIFY2(!line.startsWith(QStringLiteral("UNSTAMPED")), qPrintable(line));
}

// A port that opens with a unit behind it that does not answer (switched off,
// another device on the cable) is not a reconnection: the trace says so, and
// "reconnected" (with unitAnswered) comes with the unit's first reply.
void LinkTraceTest::reconnectedOnlyOnceTheUnitAnswers()
{
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.*=true"));
    int answered = 0;
    connect(link_.get(), &UnitSession::unitAnswered, this, [&] { ++answered; });
    sim_->Unplug();
    QVERIFY(!link_->Open());
    sim_->SetSilent(true);
    sim_->Plug();
    link_->SearchNow();
    QCOMPARE(link_->State(), lsUp); // the port is open: the request may go out
    QVERIFY(QTest::qWaitFor([] { return Captured.contains(QStringLiteral("resend 53 00 53")); }, 5000));
    const char* const unit = "sim sim-1 (0403:6001, Corvane simulated unit, serial SIM00001)";
    QVERIFY(Captured.contains(QStringLiteral("port open, the unit has not answered yet: ") + QLatin1String(unit)));
    QVERIFY2(!Captured.join(QLatin1Char('\n')).contains(QStringLiteral("reconnected")),
        qPrintable(Captured.join(QLatin1Char('\n'))));
    QCOMPARE(answered, 0);

    sim_->SetSilent(false);
    QVERIFY(QTest::qWaitFor([&] { return answered == 1; }, 5000));
    const qsizetype at = Captured.indexOf(QStringLiteral("reconnected: ") + QLatin1String(unit));
    QVERIFY(at > Captured.lastIndexOf(QStringLiteral("resend 53 00 53")));
    QVERIFY(Captured.value(at - 1).startsWith(QStringLiteral("received 53 ")));
    // Later replies are no new reconnection.
    SendStatusRequest();
    QVERIFY(QTest::qWaitFor([&] { return statuses_ == 2; }, 5000));
    QCOMPARE(answered, 1);
}

void LinkTraceTest::describesTheUnitByHowItIsReached_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("busPath");
    QTest::addColumn<QString>("described");
    QTest::newRow("serial driver: its port") << "serial"
                                             << "/dev/ttyUSB0"
                                             << "1-1.2"
                                             << "serial /dev/ttyUSB0 (0403:6001, FT232R USB UART, serial A50285BI)";
    QTest::newRow("libftdi1 on a chip with a port: its bus path")
        << "ftdi"
        << "/dev/ttyUSB0"
        << "1-1.2"
        << "ftdi 1-1.2 (0403:6001, FT232R USB UART, serial A50285BI)";
    QTest::newRow("libftdi1 on a chip without one") << "ftdi"
                                                    << ""
                                                    << "1-1.4"
                                                    << "ftdi 1-1.4 (0403:6001, FT232R USB UART, serial A50285BI)";
}

// The trace says which driver opened the unit, and where it reached it.
void LinkTraceTest::describesTheUnitByHowItIsReached()
{
    QFETCH(QString, driver);
    QFETCH(QString, port);
    QFETCH(QString, busPath);
    QFETCH(QString, described);
    DeviceInfo unit;
    unit.vendorId = 0x0403;
    unit.productId = 0x6001;
    unit.description = "FT232R USB UART";
    unit.serialNumber = "A50285BI";
    unit.driver = driver.toStdString();
    unit.port = port.toStdString();
    unit.busPath = busPath.toStdString();
    QCOMPARE(DescribeUnit(unit), described);
    // A port named outright: nothing but the port is known.
    const auto named = ChooseDevice({}, DeviceChoice::ByPort("/dev/serial/by-id/usb-FTDI"));
    QVERIFY(named);
    QCOMPARE(DescribeUnit(*named), QStringLiteral("serial /dev/serial/by-id/usb-FTDI"));
}

QTEST_GUILESS_MAIN(LinkTraceTest)
#include "test_link_trace.moc"
