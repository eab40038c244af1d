// The drivers' own parts: the list of candidate chips (from a made-up sysfs
// tree), the libftdi1 driver against the real library with no
// unit attached, and its receive queue (the part the reader thread and the
// GUI thread share); and which driver opens which chip.

#include "drivers/ftdi_device.h"
#include "drivers/unit_drivers.h"
#include "drivers/usb_chips.h"
#include "drivers/usb_hotplug.h"
#include "platform/event.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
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

Bytes TakeAll(ReceiveQueue& queue, DeviceStatus* status = nullptr)
{
    Bytes out(64);
    std::uint32_t got = 99;
    const DeviceStatus s = queue.Take(out.data(), static_cast<std::uint32_t>(out.size()), &got);
    if (status)
        *status = s;
    out.resize(got);
    return out;
}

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
    void invalidHandlesAreRejected_data();
    void invalidHandlesAreRejected();

    void queueHandsOutBytesBeforeReportingFailure();
    void queueSetsEventWhenThereIsSomethingToCollect_data();
    void queueSetsEventWhenThereIsSomethingToCollect();
    void queueDeliversEverythingAcrossThreads();
    void unregisteredEventIsNeverSetAgain();

    void driverPerChip_data();
    void driverPerChip();
    void callsGoToTheDriverThatOpened();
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

// --- FtdiDevice with the real libftdi1 -------------------------------------

void DriversTest::openWithoutUnitFailsCleanlyAndFast()
{
    FtdiDevice device;
    // Twice: the first failure must leave nothing behind that trips the next.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int sentinel = 0;
        FtHandle handle = &sentinel;
        QElapsedTimer timer;
        timer.start();
        const DeviceStatus status = device.Open(NowhereChip(), &handle);
        const qint64 elapsed = timer.elapsed();
        if (status == dsOk) {
            device.Close(handle);
            QSKIP("An FTDI device is attached to this machine");
        }
        QVERIFY2(elapsed < 3000, qPrintable(QStringLiteral("Open took %1 ms").arg(elapsed)));
        QVERIFY(handle == nullptr);
        QVERIFY2(!device.LastError().empty(), "a failed Open should say why");
        qInfo(
            "Open without a unit: status %u after %lld ms: %s", unsigned(status), elapsed, device.LastError().c_str());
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
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.link=true"));
    TracedLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(CaptureTrace);
    FtdiDevice device;
    FtHandle handle = nullptr;
    const DeviceStatus status = device.Open(NowhereChip(), &handle);
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    if (status == dsOk) {
        device.Close(handle);
        QSKIP("An FTDI device is attached to this machine");
    }
    QCOMPARE(TracedLines.size(), 1);
    QVERIFY2(TracedLines[0].endsWith(QStringLiteral(" driver: ") + QString::fromStdString(device.LastError())),
        qPrintable(TracedLines[0]));
}

void DriversTest::openRejectsBadArguments()
{
    FtdiDevice device;
    QCOMPARE(device.Open(NowhereChip(), nullptr), dsInvalidParameter);

    int sentinel = 0;
    FtHandle handle = &sentinel;
    DeviceInfo nowhere = NowhereChip();
    nowhere.busPath = "usb1";
    QCOMPARE(device.Open(nowhere, &handle), dsInvalidParameter);
    QVERIFY(handle == nullptr);
}

void DriversTest::invalidHandlesAreRejected_data()
{
    QTest::addColumn<bool>("foreign");
    QTest::newRow("null") << false;
    // Never returned by Open; the driver must not dereference it.
    QTest::newRow("foreign pointer") << true;
}

void DriversTest::invalidHandlesAreRejected()
{
    QFETCH(bool, foreign);
    static int notAPort = 0;
    const FtHandle handle = foreign ? &notAPort : nullptr;

    FtdiDevice device;
    std::uint8_t buffer[4] = {1, 2, 3, 4};
    std::uint32_t got = 99, rx = 99, tx = 99, events = 99;
    Event event;

    QCOMPARE(device.Read(handle, buffer, 4, &got), dsInvalidHandle);
    QCOMPARE(got, 0u);
    got = 99;
    QCOMPARE(device.Write(handle, buffer, 4, &got), dsInvalidHandle);
    QCOMPARE(got, 0u);
    QCOMPARE(device.GetQueueStatus(handle, &rx), dsInvalidHandle);
    QCOMPARE(rx, 0u);
    rx = 99;
    QCOMPARE(device.GetStatus(handle, &rx, &tx, &events), dsInvalidHandle);
    QCOMPARE(rx, 0u);
    QCOMPARE(tx, 0u);
    QCOMPARE(events, 0u);
    QCOMPARE(device.Purge(handle, kPurgeRx | kPurgeTx), dsInvalidHandle);
    QCOMPARE(device.SetLatencyTimer(handle, 1), dsInvalidHandle);
    QCOMPARE(device.SetEventNotification(handle, kEventRxChar, &event), dsInvalidHandle);
    QVERIFY(!event.IsSet());
    QCOMPARE(device.Close(handle), dsInvalidHandle);
    QCOMPARE(device.Close(handle), dsInvalidHandle);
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

// --- ReceiveQueue ---------------------------------------------------------

void DriversTest::queueHandsOutBytesBeforeReportingFailure()
{
    ReceiveQueue queue;
    const std::uint8_t first[] = {'a', 'b', 'c'};
    const std::uint8_t second[] = {'d', 'e'};
    queue.Append(first, 3);
    queue.Append(second, 2);

    std::uint8_t two[2] = {};
    std::uint32_t got = 99;
    QCOMPARE(queue.Take(two, 2, &got), dsOk);
    QCOMPARE(got, 2u);
    QCOMPARE(Bytes(two, two + 2), (Bytes{'a', 'b'}));

    // Failure with bytes still queued: they come out first, without error.
    queue.MarkFailed();
    std::uint32_t count = 99;
    QCOMPARE(queue.Count(&count), dsOk);
    QCOMPARE(count, 3u);
    DeviceStatus status = dsOtherError;
    QCOMPARE(TakeAll(queue, &status), (Bytes{'c', 'd', 'e'}));
    QCOMPARE(status, dsOk);

    // Then, and from then on, the error.
    QCOMPARE(TakeAll(queue, &status), Bytes{});
    QCOMPARE(status, dsIoError);
    QCOMPARE(queue.Count(&count), dsIoError);
    QCOMPARE(count, 0u);
    QCOMPARE(TakeAll(queue, &status), Bytes{});
    QCOMPARE(status, dsIoError);
}

void DriversTest::queueSetsEventWhenThereIsSomethingToCollect_data()
{
    QTest::addColumn<bool>("bytesBefore");
    QTest::addColumn<bool>("failedBefore");
    QTest::addColumn<bool>("setOnRegister");

    QTest::newRow("empty") << false << false << false;
    QTest::newRow("bytes already queued") << true << false << true;
    QTest::newRow("already failed") << false << true << true;
}

void DriversTest::queueSetsEventWhenThereIsSomethingToCollect()
{
    QFETCH(bool, bytesBefore);
    QFETCH(bool, failedBefore);
    QFETCH(bool, setOnRegister);

    ReceiveQueue queue;
    const std::uint8_t byte = 0x42;
    if (bytesBefore)
        queue.Append(&byte, 1);
    if (failedBefore)
        queue.MarkFailed();

    Event event;
    queue.SetEvent(&event);
    QCOMPARE(event.IsSet(), setOnRegister);

    event.Reset();
    queue.Append(&byte, 1);
    QVERIFY2(event.IsSet(), "arriving bytes set the event");

    event.Reset();
    queue.MarkFailed();
    QVERIFY2(event.IsSet(), "a failure sets the event");
}

void DriversTest::queueDeliversEverythingAcrossThreads()
{
    // The reader thread appends uneven chunks and then fails; the consumer
    // follows the program's pattern: wait, reset, drain until empty.
    constexpr int kTotal = 200000;
    ReceiveQueue queue;
    Event event;
    queue.SetEvent(&event);

    std::thread producer([&queue] {
        std::uint8_t chunk[13];
        int next = 0;
        while (next < kTotal) {
            const int n = std::min<int>(1 + next % 13, kTotal - next);
            for (int i = 0; i < n; ++i)
                chunk[i] = static_cast<std::uint8_t>(next + i);
            queue.Append(chunk, static_cast<std::size_t>(n));
            next += n;
        }
        queue.MarkFailed();
    });

    Bytes received;
    received.reserve(kTotal);
    bool failed = false;
    while (!failed) {
        if (!event.WaitFor(5000))
            break; // a missed wakeup; reported below
        event.Reset();
        for (;;) {
            DeviceStatus status = dsOk;
            const Bytes part = TakeAll(queue, &status);
            if (status == dsIoError) {
                failed = true;
                break;
            }
            QCOMPARE(status, dsOk);
            if (part.empty())
                break;
            received.insert(received.end(), part.begin(), part.end());
        }
    }
    producer.join();

    QVERIFY2(failed, "the consumer stopped being woken before the failure");
    QCOMPARE(int(received.size()), kTotal);
    for (int i = 0; i < kTotal; ++i) {
        if (received[i] != static_cast<std::uint8_t>(i))
            QFAIL(qPrintable(QStringLiteral("byte %1 out of order").arg(i)));
    }
}

void DriversTest::unregisteredEventIsNeverSetAgain()
{
    ReceiveQueue queue;
    Event event;
    queue.SetEvent(&event);

    std::atomic<bool> stop{false};
    std::thread producer([&] {
        const std::uint8_t byte = 0;
        while (!stop.load())
            queue.Append(&byte, 1);
        queue.MarkFailed();
    });

    QVERIFY(event.WaitFor(5000));
    queue.SetEvent(nullptr);
    event.Reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    producer.join();
    QVERIFY2(!event.IsSet(), "set after SetEvent(nullptr) returned");
}

// --- Which driver opens which chip ------------------------------------------

namespace {

// A driver that records what it was asked to open and opens anything with a
// port or a bus path, handing out handles of its own.
class RecordingDriver : public DeviceDriver {
public:
    std::vector<DeviceInfo> ListDevices() override
    {
        ++lists;
        return {};
    }
    DeviceStatus Open(const DeviceInfo& device, FtHandle* handle) override
    {
        opened.push_back(device);
        *handle = &handles[opened.size() % 4];
        return dsOk;
    }
    DeviceStatus Close(FtHandle) override { return dsOk; }
    DeviceStatus Read(FtHandle, std::uint8_t*, std::uint32_t, std::uint32_t* got) override
    {
        ++reads;
        *got = 0;
        return dsOk;
    }
    DeviceStatus Write(FtHandle, const std::uint8_t*, std::uint32_t n, std::uint32_t* written) override
    {
        *written = n;
        return dsOk;
    }
    DeviceStatus Purge(FtHandle, std::uint32_t) override { return dsOk; }
    DeviceStatus GetQueueStatus(FtHandle, std::uint32_t* rx) override
    {
        *rx = 0;
        return dsOk;
    }
    DeviceStatus GetStatus(FtHandle, std::uint32_t*, std::uint32_t*, std::uint32_t*) override { return dsOk; }
    DeviceStatus SetEventNotification(FtHandle, std::uint32_t, Event*) override { return dsOk; }
    DeviceStatus SetLatencyTimer(FtHandle, std::uint8_t) override { return dsOk; }

    std::vector<DeviceInfo> opened;
    int lists = 0;
    int reads = 0;
    char handles[4] = {};
};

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
void DriversTest::driverPerChip()
{
    QFETCH(QString, forced);
    QFETCH(QStringList, drivers);
    RecordingDriver serial, ftdi;
    int listed = 0;
    UnitDrivers unit(serial, ftdi, forced.toStdString(), [&] {
        ++listed;
        return TwoChips();
    });
    const std::vector<DeviceInfo> chips = unit.ListDevices();
    QCOMPARE(listed, 1);
    QCOMPARE(chips.size(), std::size_t{2});
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(chips[i].index, i);
        QCOMPARE(QString::fromStdString(chips[i].driver), drivers[i]);
        FtHandle handle = nullptr;
        QCOMPARE(unit.Open(chips[i], &handle), dsOk);
        RecordingDriver& expected = drivers[i] == QLatin1String("serial") ? serial : ftdi;
        QCOMPARE(expected.opened.back().busPath, chips[i].busPath);
    }
    QCOMPARE(int(serial.opened.size() + ftdi.opened.size()), 2);
    QCOMPARE(serial.lists + ftdi.lists, 0); // listed once, by the composite

    const auto named = ChooseDevice(chips, DeviceChoice::ByPort("/dev/ttyACM3"));
    QVERIFY(named);
    FtHandle handle = nullptr;
    const std::size_t before = serial.opened.size();
    QCOMPARE(unit.Open(*named, &handle), dsOk);
    QCOMPARE(serial.opened.size(), before + 1);
    QCOMPARE(serial.opened.back().port, std::string("/dev/ttyACM3"));
}

void DriversTest::callsGoToTheDriverThatOpened()
{
    RecordingDriver serial, ftdi;
    UnitDrivers unit(serial, ftdi, {}, TwoChips);
    const std::vector<DeviceInfo> chips = unit.ListDevices();
    FtHandle bySerial = nullptr, byFtdi = nullptr;
    QCOMPARE(unit.Open(chips[0], &bySerial), dsOk);
    QCOMPARE(unit.Open(chips[1], &byFtdi), dsOk);
    std::uint8_t buffer[4];
    std::uint32_t got = 0;
    QCOMPARE(unit.Read(byFtdi, buffer, 4, &got), dsOk);
    QCOMPARE(unit.Read(byFtdi, buffer, 4, &got), dsOk);
    QCOMPARE(unit.Read(bySerial, buffer, 4, &got), dsOk);
    QCOMPARE(ftdi.reads, 2);
    QCOMPARE(serial.reads, 1);

    QCOMPARE(unit.Close(byFtdi), dsOk);
    got = 99;
    QCOMPARE(unit.Read(byFtdi, buffer, 4, &got), dsInvalidHandle); // forgotten once closed
    QCOMPARE(got, 0u);
    QCOMPARE(unit.Close(byFtdi), dsInvalidHandle);
    QCOMPARE(ftdi.reads, 2);
    DeviceInfo unknown = chips[0];
    unknown.driver = "sim";
    FtHandle none = nullptr;
    QCOMPARE(unit.Open(unknown, &none), dsInvalidParameter);
}

QTEST_GUILESS_MAIN(DriversTest)
#include "test_drivers.moc"
