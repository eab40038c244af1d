// The transports' own parts: the list of candidate chips (from a made-up
// sysfs tree), the libftdi1 transport against the real library with no unit
// attached and against a scripted chip (its reader thread and the queued
// hand-over to the GUI thread); and which transport opens which chip.

#include "drivers/ftdi_transport.h"
#include "drivers/serial_transport.h"
#include "drivers/usb_chips.h"
#include "drivers/usb_hotplug.h"
#include "drivers/usb_unit_finder.h"
#include "link/unit_session.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

using namespace corvane;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A chip at a place where none is plugged in.
DeviceInfo NowhereChip()
{
    DeviceInfo chip;
    chip.vendorId = kFtdiVendorId;
    chip.productId = 0x6001;
    chip.busPath = "9-9.9";
    return chip;
}

// A chip whose reads follow a script: chunks of bytes, then (if `fails`) a
// failed read; idle status packets once the script is done. Calls are
// counted; it may be read from the reader thread while the test looks.
class ScriptedChip final : public FtdiChip {
public:
    struct Log {
        std::mutex mutex;
        std::deque<Bytes> chunks;
        bool fails = false;
        int latencyMs = 0;
        int purges = 0;
        int failLatency = 0; // result of SetLatencyTimer
        Bytes written;
        bool closed = false;
    };
    explicit ScriptedChip(Log& log)
        : log_(log)
    {
    }
    ~ScriptedChip() override
    {
        std::lock_guard lock(log_.mutex);
        log_.closed = true;
    }
    int ReadData(unsigned char* buffer, int size) override
    {
        {
            std::lock_guard lock(log_.mutex);
            if (!log_.chunks.empty()) {
                Bytes chunk = std::move(log_.chunks.front());
                log_.chunks.pop_front();
                const int n = std::min<int>(size, static_cast<int>(chunk.size()));
                std::copy_n(chunk.begin(), n, buffer);
                return n;
            }
            if (log_.fails)
                return -4;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    }
    int WriteData(const unsigned char* buffer, int size) override
    {
        std::lock_guard lock(log_.mutex);
        log_.written.insert(log_.written.end(), buffer, buffer + size);
        return size;
    }
    int Purge() override
    {
        std::lock_guard lock(log_.mutex);
        ++log_.purges;
        return 0;
    }
    int SetLatencyTimer(unsigned char milliseconds) override
    {
        std::lock_guard lock(log_.mutex);
        log_.latencyMs = milliseconds;
        return log_.failLatency;
    }
    std::string ErrorString() override { return "scripted"; }

private:
    Log& log_;
};

class ScriptedUsb final : public FtdiUsb {
public:
    ScriptedChip::Log log;
    std::vector<DeviceInfo> List() override { return {}; }
    std::unique_ptr<FtdiChip> Open(const DeviceInfo&, std::string*) override
    {
        return std::make_unique<ScriptedChip>(log);
    }
};

} // namespace

class DriversTest : public QObject {
    Q_OBJECT

private slots:
    void listsEveryFtdiChipByBusPath();
    void busPaths_data();
    void busPaths();

    void openWithoutUnitFailsCleanlyAndFast();
    void failedOpenTracesItsReason();
    void openRejectsBadArguments();
    void readResults_data();
    void readResults();

    void openSetsTheChipUp();
    void setupFailureClosesTheChip();
    void readerDeliversEverythingInOrderThenFails();
    void nothingComesAfterClose();

    void driverPerChip_data();
    void driverPerChip();
};

// --- Candidate chips ---------------------------------------------------------

namespace {

// A sysfs tree with the files ListUsbChips reads.
void MakeUsbDevice(const QString& root, const QString& name, const QByteArray& vendor, const QByteArray& product,
    const QByteArray& description, const QByteArray& serial, const QString& tty = {})
{
    const QString folder = root + QStringLiteral("/bus/usb/devices/") + name;
    QVERIFY(QDir().mkpath(folder));
    auto write = [&](const char* file, const QByteArray& text) {
        if (text.isNull())
            return;
        QFile f(folder + QLatin1Char('/') + QLatin1String(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text + '\n');
    };
    write("idVendor", vendor);
    write("idProduct", product);
    write("product", description);
    write("serial", serial);
    // The first interface, with the tty the kernel's serial driver made for it.
    const QString interface = root + QStringLiteral("/bus/usb/devices/") + name + QStringLiteral(":1.0");
    QVERIFY(QDir().mkpath(interface));
    if (!tty.isEmpty())
        QVERIFY(QDir().mkpath(interface + QLatin1Char('/') + tty));
}

} // namespace

void DriversTest::listsEveryFtdiChipByBusPath()
{
    QTemporaryDir sysfs;
    QVERIFY(sysfs.isValid());
    const QString root = sysfs.path();
    MakeUsbDevice(root, "usb1", "1d6b", "0002", "xHCI Host Controller", "0000:00:14.0"); // root hub
    MakeUsbDevice(root, "1-1.10", "0403", "6001", "FT232R USB UART", "A50285BI", "ttyUSB1"); // serial driver bound
    MakeUsbDevice(root, "1-1.2", "0403", "ca7e", "Patch bay", "PB000042"); // own product id, no driver
    MakeUsbDevice(root, "1-1.3", "046d", "c52b", "Receiver", {}); // not FTDI
    MakeUsbDevice(root, "2-1", "0403", "6010", "Dual RS232-HS", {}, "ttyUSB0"); // no serial number
    const std::vector<DeviceInfo> chips = ListUsbChips(root.toStdString());

    QCOMPARE(chips.size(), std::size_t{3});
    struct Want {
        const char* busPath;
        std::uint16_t product;
        const char* description;
        const char* serial;
        const char* port;
        const char* driver;
    };
    const Want want[] = {{"1-1.2", 0xca7e, "Patch bay", "PB000042", "", "ftdi"},
        {"1-1.10", 0x6001, "FT232R USB UART", "A50285BI", "/dev/ttyUSB1", "serial"},
        {"2-1", 0x6010, "Dual RS232-HS", "", "/dev/ttyUSB0", "serial"}};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(chips[i].index, i);
        QCOMPARE(chips[i].vendorId, kFtdiVendorId);
        QCOMPARE(chips[i].busPath, std::string(want[i].busPath));
        QCOMPARE(chips[i].productId, want[i].product);
        QCOMPARE(chips[i].description, std::string(want[i].description));
        QCOMPARE(chips[i].serialNumber, std::string(want[i].serial));
        QCOMPARE(chips[i].port, std::string(want[i].port));
        QCOMPARE(chips[i].driver, std::string(want[i].driver));
    }
    QVERIFY(ListUsbChips((root + QStringLiteral("/nothing-here")).toStdString()).empty());
}

void DriversTest::busPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("next"); // a path that sorts after it
    QTest::newRow("port 2 before port 10") << "1-1.2" << true << "1-1.10";
    QTest::newRow("bus before ports") << "1-4" << true << "2-1";
    QTest::newRow("parent before child") << "3-1" << true << "3-1.1";
    QTest::newRow("root hub") << "usb1" << false << "zz";
    QTest::newRow("empty port") << "1-1." << false << "1-2x";
    QTest::newRow("interface") << "1-1:1.0" << false << "2";
}

void DriversTest::busPaths()
{
    QFETCH(QString, path);
    QFETCH(bool, valid);
    QFETCH(QString, next);
    QCOMPARE(ParseBusPath(path.toStdString()).has_value(), valid);
    QVERIFY(BusPathLess(path.toStdString(), next.toStdString()));
    QVERIFY(!BusPathLess(next.toStdString(), path.toStdString()));
    if (valid)
        QVERIFY(BusPathLess(path.toStdString(), "usb1")); // a well-formed path before anything else
}

// --- FtdiTransport with the real libftdi1 -----------------------------------

void DriversTest::openWithoutUnitFailsCleanlyAndFast()
{
    const std::unique_ptr<FtdiUsb> usb = LibFtdiUsb();
    FtdiTransport transport(*usb, NowhereChip());
    // Twice: the first failure must leave nothing behind that trips the next.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QElapsedTimer timer;
        timer.start();
        const bool opened = transport.open();
        const qint64 elapsed = timer.elapsed();
        if (opened) {
            transport.close();
            QSKIP("An FTDI device is attached to this machine");
        }
        QVERIFY2(elapsed < 3000, qPrintable(QStringLiteral("open took %1 ms").arg(elapsed)));
        QVERIFY(!transport.isOpen());
        QVERIFY2(!transport.errorString().isEmpty(), "a failed open should say why");
        qInfo("open without a unit: after %lld ms: %s", elapsed, qPrintable(transport.errorString()));
    }
}

namespace {

QStringList TracedLines;

void CaptureTrace(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (qstrcmp(context.category, "corvane.link") == 0)
        TracedLines << message;
}

} // namespace

// With the trace on, the reason a unit could not be opened is in it: that is
// how a user tells "no unit" from "no permission" from "held by another program".
void DriversTest::failedOpenTracesItsReason()
{
    UsbUnitFinder finder(kFtdiDriver, [] { return std::vector<DeviceInfo>{NowhereChip()}; });
    UnitSession session(finder);
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.link=true"));
    TracedLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(CaptureTrace);
    const bool opened = session.Open();
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    if (opened)
        QSKIP("An FTDI device is attached to this machine");
    const QString why = QString::fromStdString(session.OpenFailure());
    QVERIFY2(TracedLines.size() >= 2, qPrintable(TracedLines.join(QLatin1Char('\n'))));
    QVERIFY2(TracedLines[0].contains(QStringLiteral(" driver: ")), qPrintable(TracedLines[0]));
    const QString reason = TracedLines[0].mid(TracedLines[0].indexOf(QStringLiteral(" driver: ")) + 9);
    QVERIFY(!reason.isEmpty());
    QVERIFY2(why.endsWith(QStringLiteral(": ") + reason), qPrintable(why));
    QVERIFY2(TracedLines[1].contains(QStringLiteral("device open failed: ftdi 9-9.9")), qPrintable(TracedLines[1]));
}

void DriversTest::openRejectsBadArguments()
{
    const std::unique_ptr<FtdiUsb> usb = LibFtdiUsb();
    DeviceInfo nowhere = NowhereChip();
    nowhere.busPath = "usb1";
    FtdiTransport transport(*usb, nowhere);
    QVERIFY(!transport.open());
    QVERIFY2(
        transport.errorString().contains(QStringLiteral("Not a USB bus path")), qPrintable(transport.errorString()));
}

// What the reader makes of each ftdi_read_data result. A time-out taken for
// an unplug would close and reopen a healthy unit on every slow poll.
void DriversTest::readResults_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("outcome");
    QTest::newRow("bytes") << 5 << int(ReadOutcome::Bytes);
    QTest::newRow("status packet only") << 0 << int(ReadOutcome::Idle);
    QTest::newRow("libusb time-out") << -7 << int(ReadOutcome::Idle);
    QTest::newRow("no device (unplugged)") << -4 << int(ReadOutcome::Failed);
    QTest::newRow("I/O error") << -1 << int(ReadOutcome::Failed);
    QTest::newRow("libftdi: no handle") << -666 << int(ReadOutcome::Failed);
}

void DriversTest::readResults()
{
    QFETCH(int, result);
    QFETCH(int, outcome);
    QCOMPARE(int(ClassifyRead(result)), outcome);
}

// --- FtdiTransport over a scripted chip -------------------------------------

void DriversTest::openSetsTheChipUp()
{
    ScriptedUsb usb;
    FtdiTransport transport(usb, NowhereChip());
    QVERIFY(transport.open());
    {
        std::lock_guard lock(usb.log.mutex);
        QCOMPARE(usb.log.latencyMs, 1);
        QCOMPARE(usb.log.purges, 1);
    }
    QVERIFY(transport.write(QByteArray("\x52\x24\x76", 3)));
    {
        std::lock_guard lock(usb.log.mutex);
        QCOMPARE(usb.log.written, (Bytes{0x52, 0x24, 0x76}));
    }
    QSignalSpy closed(&transport, &Transport::closed);
    transport.close();
    transport.close();
    QCOMPARE(closed.size(), 1);
    std::lock_guard lock(usb.log.mutex);
    QVERIFY(usb.log.closed);
}

void DriversTest::setupFailureClosesTheChip()
{
    ScriptedUsb usb;
    usb.log.failLatency = -3;
    FtdiTransport transport(usb, NowhereChip());
    QVERIFY(!transport.open());
    QVERIFY(!transport.isOpen());
    QVERIFY2(transport.errorString().contains(QStringLiteral("latency")), qPrintable(transport.errorString()));
    std::lock_guard lock(usb.log.mutex);
    QVERIFY(usb.log.closed); // never left half-open
}

// The reader reads uneven chunks and then fails: every byte comes, in order,
// on the GUI thread, before the failure, which comes once.
void DriversTest::readerDeliversEverythingInOrderThenFails()
{
    constexpr int kTotal = 20000;
    ScriptedUsb usb;
    for (int next = 0; next < kTotal;) {
        const int n = std::min<int>(1 + next % 13, kTotal - next);
        Bytes chunk;
        for (int i = 0; i < n; ++i)
            chunk.push_back(static_cast<std::uint8_t>(next + i));
        usb.log.chunks.push_back(chunk);
        next += n;
    }
    usb.log.fails = true;
    FtdiTransport transport(usb, NowhereChip());
    Bytes received;
    bool failedAfterAll = false;
    int failures = 0;
    connect(&transport, &Transport::bytesReceived, this, [&](const QByteArray& bytes) {
        QVERIFY(QThread::currentThread() == thread());
        QVERIFY(!bytes.isEmpty());
        received.insert(received.end(), bytes.begin(), bytes.end());
    });
    connect(&transport, &Transport::failed, this, [&] {
        ++failures;
        failedAfterAll = static_cast<int>(received.size()) == kTotal;
    });
    QVERIFY(transport.open());
    QVERIFY(QTest::qWaitFor([&] { return failures > 0; }, 10000));
    QTest::qWait(50);
    QCOMPARE(failures, 1);
    QVERIFY(failedAfterAll);
    QCOMPARE(int(received.size()), kTotal);
    for (int i = 0; i < kTotal; ++i) {
        if (received[i] != static_cast<std::uint8_t>(i))
            QFAIL(qPrintable(QStringLiteral("byte %1 out of order").arg(i)));
    }
    QVERIFY(!transport.write(QByteArray("\x53\x00\x53", 3))); // refused once failed
}

// What the reader queued before close() is never delivered after it.
void DriversTest::nothingComesAfterClose()
{
    ScriptedUsb usb;
    for (int i = 0; i < 50; ++i)
        usb.log.chunks.push_back(Bytes{0x41, 0x00, 0x41});
    usb.log.fails = true;
    FtdiTransport transport(usb, NowhereChip());
    QSignalSpy received(&transport, &Transport::bytesReceived);
    QSignalSpy failed(&transport, &Transport::failed);
    QVERIFY(transport.open());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) { // without turning the event loop: the reader's deliveries wait in it
        {
            std::lock_guard lock(usb.log.mutex);
            if (usb.log.chunks.empty())
                break;
        }
        QVERIFY(std::chrono::steady_clock::now() < deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    transport.close();
    QTest::qWait(50);
    QVERIFY(received.isEmpty());
    QVERIFY(failed.isEmpty());
}

// --- Which transport opens which chip -----------------------------------------

namespace {

std::vector<DeviceInfo> TwoChips()
{
    DeviceInfo withPort;
    withPort.index = 0;
    withPort.vendorId = kFtdiVendorId;
    withPort.busPath = "1-1";
    withPort.port = "/dev/ttyUSB0";
    DeviceInfo bare = withPort;
    bare.index = 1;
    bare.busPath = "1-2";
    bare.port.clear();
    return {withPort, bare};
}

} // namespace

void DriversTest::driverPerChip_data()
{
    QTest::addColumn<QString>("forced");
    QTest::addColumn<QStringList>("drivers"); // of the chip with a port, and of the one without
    QTest::newRow("per chip") << QString() << QStringList{"serial", "ftdi"};
    QTest::newRow("--driver serial") << "serial" << QStringList{"serial", "serial"};
    QTest::newRow("--driver ftdi") << "ftdi" << QStringList{"ftdi", "ftdi"};
}

// Each chip is listed with the driver that would open it, the same index
// whatever the driver, and is opened by that driver alone; a port named
// outright goes to the serial driver.
// Each chip is listed with the transport that would open it, the same index
// whatever the transport, and gets that transport; a port named outright
// goes to the serial transport.
void DriversTest::driverPerChip()
{
    QFETCH(QString, forced);
    QFETCH(QStringList, drivers);
    int listed = 0;
    UsbUnitFinder finder(forced.toStdString(), [&] {
        ++listed;
        return TwoChips();
    });
    const std::vector<DeviceInfo> chips = finder.list();
    QCOMPARE(listed, 1);
    QCOMPARE(chips.size(), std::size_t{2});
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(chips[i].index, i);
        QCOMPARE(QString::fromStdString(chips[i].driver), drivers[i]);
        const std::unique_ptr<Transport> transport = finder.transportFor(chips[i]);
        QVERIFY(transport);
        if (drivers[i] == QLatin1String("serial"))
            QVERIFY(qobject_cast<SerialTransport*>(transport.get()));
        else
            QVERIFY(qobject_cast<FtdiTransport*>(transport.get()));
    }

    const auto named = ChooseDevice(chips, DeviceChoice::ByPort("/dev/ttyACM3"));
    QVERIFY(named);
    QVERIFY(qobject_cast<SerialTransport*>(finder.transportFor(*named).get()));
    DeviceInfo unknown = chips[0];
    unknown.driver = "sim";
    QVERIFY(!finder.transportFor(unknown));
}

QTEST_GUILESS_MAIN(DriversTest)
#include "test_drivers.moc"
