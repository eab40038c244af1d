// Finding chips and hearing of them: the listing through libudev beside the
// listing of a made-up sysfs tree, and hot-plug news from udev's monitor (the
// real one for what it costs while idle, a socket pair standing in for the
// events themselves).

#include "drivers/usb_chips.h"
#include "drivers/usb_hotplug.h"
#include "process_stats.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <memory>

using namespace corvane;

namespace {

// A made-up device event source: one line a write ("add usb usb_device"),
// read from the other end of a socket pair. The test keeps `writer`.
class PairEvents final : public DeviceEventSource {
public:
    explicit PairEvents(int reader, int* takes)
        : reader_(reader)
        , takes_(takes)
    {
    }
    ~PairEvents() override { ::close(reader_); }
    PairEvents(const PairEvents&) = delete;
    PairEvents& operator=(const PairEvents&) = delete;

    int Descriptor() const override { return reader_; }

    std::vector<DeviceEvent> Take() override
    {
        ++*takes_;
        std::vector<DeviceEvent> events;
        char message[256];
        for (;;) {
            const ssize_t got = ::recv(reader_, message, sizeof message, MSG_DONTWAIT);
            if (got <= 0)
                break;
            const QList<QByteArray> fields = QByteArray(message, got).split(' ');
            events.push_back(
                {fields.value(0).toStdString(), fields.value(1).toStdString(), fields.value(2).toStdString()});
        }
        return events;
    }

private:
    int reader_;
    int* takes_;
};

struct Pair {
    int writer = -1;
    int reader = -1;
    bool open = false; // whether the watcher holds the reading end now
    int opens = 0;
    int takes = 0;

    Pair()
    {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) == 0) {
            writer = ends[0];
            reader = ends[1];
        }
    }
    ~Pair()
    {
        if (writer >= 0)
            ::close(writer);
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;

    UsbHotplugWatcher::SourceOpener Opener()
    {
        return [this]() -> std::unique_ptr<DeviceEventSource> {
            ++opens;
            // The reading end is handed over once; a second open would be a fault.
            const int fd = std::exchange(reader, -1);
            return fd < 0 ? nullptr : std::make_unique<PairEvents>(fd, &takes);
        };
    }
    void Send(const char* event) const { QVERIFY(::send(writer, event, std::strlen(event), 0) > 0); }
    // Whether the watcher still holds the reading end (a send to a closed end fails).
    bool ReaderOpen() const { return ::send(writer, "x", 1, MSG_NOSIGNAL) > 0; }
};

// Runs the event loop for `ms` and counts how often it went to sleep.
int SleepsWhileIdle(int ms)
{
    int sleeps = 0;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    const auto counting
        = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&sleeps] { ++sleeps; });
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(counting);
    return sleeps;
}

void MakeUsbDevice(const QString& root, const QString& name, const QByteArray& vendor, const QByteArray& serial,
    const QString& interface = {}, const QString& tty = {})
{
    const QString folder = root + QStringLiteral("/bus/usb/devices/") + name;
    QVERIFY(QDir().mkpath(folder));
    for (const auto& [file, text] :
        {std::pair{"idVendor", vendor}, std::pair{"idProduct", QByteArray("6001")}, std::pair{"serial", serial}}) {
        QFile f(folder + QLatin1Char('/') + QLatin1String(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text + '\n');
    }
    if (!interface.isEmpty())
        QVERIFY(QDir().mkpath(root + QStringLiteral("/bus/usb/devices/") + interface + QLatin1Char('/') + tty));
}

} // namespace

class UsbListingTest : public QObject {
    Q_OBJECT

private slots:
    void portOfTheFirstInterfaceOnly();
    void udevAndTreeAgreeOnThisMachine();

    void arrivals_data();
    void arrivals();
    void handlerRunsOncePerWakeForArrivalsOnly();
    void nullHandlerStopsAndFrees();
    void handlerMayStopTheWatching();
    void udevMonitorCostsNothingWhileIdle();
};

// --- Listing -----------------------------------------------------------------

void UsbListingTest::portOfTheFirstInterfaceOnly()
{
    QTemporaryDir sysfs;
    QVERIFY(sysfs.isValid());
    const QString root = sysfs.path();
    MakeUsbDevice(root, "1-1", "0403", "FIRST", "1-1:1.0", "ttyUSB4");
    MakeUsbDevice(root, "1-2", "0403", "SECOND", "1-2:1.1", "ttyUSB5"); // second interface
    MakeUsbDevice(root, "1-3", "0403", "ACM", "1-3:1.0", "ttyACM0"); // not the USB serial driver's
    const std::vector<DeviceInfo> chips = ListUsbChips(root.toStdString());
    QCOMPARE(chips.size(), std::size_t{3});
    QCOMPARE(chips[0].port, std::string("/dev/ttyUSB4"));
    QCOMPARE(chips[1].port, std::string());
    QCOMPARE(chips[1].driver, std::string("ftdi"));
    QCOMPARE(chips[2].port, std::string());

    QCOMPARE(KernelPortOf("1-1", root.toStdString()), std::string("/dev/ttyUSB4"));
    QCOMPARE(KernelPortOf("1-2", root.toStdString()), std::string());
    QCOMPARE(KernelPortOf("1-1:1.0", root.toStdString()), std::string()); // an interface, not a chip
    QCOMPARE(KernelPortOf("9-9", root.toStdString()), std::string());
}

void UsbListingTest::udevAndTreeAgreeOnThisMachine()
{
    // The same facts whichever way this machine's /sys is read (with no chip
    // plugged in, both lists are empty).
    const std::vector<DeviceInfo> udev = ListUsbChipsThroughUdev();
    const std::vector<DeviceInfo> tree = ListUsbChipsInTree(kLiveSysfs);
    QCOMPARE(udev.size(), tree.size());
    for (std::size_t i = 0; i < udev.size(); ++i) {
        QCOMPARE(udev[i].index, tree[i].index);
        QCOMPARE(udev[i].busPath, tree[i].busPath);
        QCOMPARE(udev[i].productId, tree[i].productId);
        QCOMPARE(udev[i].description, tree[i].description);
        QCOMPARE(udev[i].serialNumber, tree[i].serialNumber);
        QCOMPARE(udev[i].port, tree[i].port);
        QCOMPARE(KernelPortOf(udev[i].busPath), udev[i].port);
    }
    QCOMPARE(ListUsbChips().size(), udev.size());
}

// --- Hot-plug news -----------------------------------------------------------

void UsbListingTest::arrivals_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("subsystem");
    QTest::addColumn<QString>("devtype");
    QTest::addColumn<bool>("arrival");
    QTest::newRow("USB device added") << "add"
                                      << "usb"
                                      << "usb_device" << true;
    QTest::newRow("USB device bound") << "bind"
                                      << "usb"
                                      << "usb_device" << true;
    QTest::newRow("tty added") << "add"
                               << "tty"
                               << "" << true;
    QTest::newRow("interface added") << "add"
                                     << "usb"
                                     << "usb_interface" << false;
    QTest::newRow("USB device removed") << "remove"
                                        << "usb"
                                        << "usb_device" << false;
    QTest::newRow("tty changed") << "change"
                                 << "tty"
                                 << "" << false;
    QTest::newRow("disk added") << "add"
                                << "block"
                                << "disk" << false;
    QTest::newRow("usb_device type on another subsystem") << "add"
                                                          << "block"
                                                          << "usb_device" << false;
}

void UsbListingTest::arrivals()
{
    QFETCH(QString, action);
    QFETCH(QString, subsystem);
    QFETCH(QString, devtype);
    QFETCH(bool, arrival);
    QCOMPARE(AnnouncesArrival(action.toStdString(), subsystem.toStdString(), devtype.toStdString()), arrival);
}

void UsbListingTest::handlerRunsOncePerWakeForArrivalsOnly()
{
    Pair pair;
    QVERIFY(pair.writer >= 0);
    UsbHotplugWatcher watcher(pair.Opener());
    int calls = 0;
    watcher.SetHandler([&calls] { ++calls; });
    QVERIFY(watcher.Watching());

    pair.Send("remove usb usb_device");
    pair.Send("add usb usb_interface");
    QVERIFY(QTest::qWaitFor([&] { return pair.takes >= 1; }, 5000));
    QCOMPARE(calls, 0);

    // A burst read in one wake: one call.
    pair.Send("add usb usb_device");
    pair.Send("bind usb usb_device");
    pair.Send("add tty");
    QVERIFY(QTest::qWaitFor([&] { return calls > 0; }, 5000));
    SleepsWhileIdle(50);
    QCOMPARE(calls, 1);

    // A second handler replaces the first and keeps the same source.
    int seconds = 0;
    watcher.SetHandler([&seconds] { ++seconds; });
    pair.Send("add tty");
    QVERIFY(QTest::qWaitFor([&] { return seconds == 1; }, 5000));
    QCOMPARE(calls, 1);
    QCOMPARE(pair.opens, 1);
}

void UsbListingTest::nullHandlerStopsAndFrees()
{
    Pair pair;
    QVERIFY(pair.writer >= 0);
    int calls = 0;
    {
        UsbHotplugWatcher watcher(pair.Opener());
        watcher.SetHandler([&calls] { ++calls; });
        QVERIFY(pair.ReaderOpen());
        watcher.SetHandler(nullptr);
        QVERIFY(!watcher.Watching());
        QVERIFY(!pair.ReaderOpen()); // the source is closed, not just ignored
        SleepsWhileIdle(20);
        QCOMPARE(calls, 0);
    }
    // No source: not watching, and nothing to call.
    UsbHotplugWatcher none([] { return std::unique_ptr<DeviceEventSource>(); });
    none.SetHandler([&calls] { ++calls; });
    QVERIFY(!none.Watching());
}

void UsbListingTest::handlerMayStopTheWatching()
{
    Pair pair;
    QVERIFY(pair.writer >= 0);
    UsbHotplugWatcher watcher(pair.Opener());
    int calls = 0;
    watcher.SetHandler([&] {
        ++calls;
        watcher.SetHandler(nullptr);
    });
    pair.Send("add usb usb_device");
    QVERIFY(QTest::qWaitFor([&] { return calls == 1; }, 5000));
    QVERIFY(!watcher.Watching());
    SleepsWhileIdle(20);
    QCOMPARE(calls, 1);
}

void UsbListingTest::udevMonitorCostsNothingWhileIdle()
{
    // The real monitor, as the drivers use it (in a sandbox without udev it
    // opens and never reports).
    const qsizetype threadsBefore = corvane::testing::ThreadCount();
    UsbHotplugWatcher watcher;
    int calls = 0;
    watcher.SetHandler([&calls] { ++calls; });
    if (!watcher.Watching())
        QSKIP("libudev's monitor cannot be opened here");
    QCOMPARE(corvane::testing::ThreadCount(), threadsBefore); // no thread of ours, nor of libudev's

    // A second idle: the event loop goes to sleep once, and wakes for the
    // wait's own timer; a source that never went quiet, or a timer of the
    // monitor's, would wake it far more often.
    const int sleeps = SleepsWhileIdle(1000);
    QVERIFY2(sleeps <= 5, qPrintable(QStringLiteral("%1 wake-ups").arg(sleeps)));
    watcher.SetHandler(nullptr);
    QVERIFY(!watcher.Watching());
}

QTEST_GUILESS_MAIN(UsbListingTest)
#include "test_usb_listing.moc"
