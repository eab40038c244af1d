// The serial transport (Qt Serial Port) against pseudo-terminals: the line
// settings it leaves on the port, bytes both ways without blocking, the purge
// at open, the other end hanging up, why an open fails, the latency timer.
// (corvane itself on a --port path: test_command_line.)
//
// What a pty cannot show: the low-latency flag (TIOCSSERIAL fails there with
// ENOTTY), baud rate and framing on a wire (the settings are only stored), and
// the kernel's own unplug of a USB adapter (a hang-up stands in for it).

#include "drivers/serial_transport.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

using namespace corvane;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A pseudo-terminal whose master side the test plays.
class Pty {
public:
    // `raw`: as a unit's adapter would be; otherwise set up the opposite of
    // what the unit needs, so that the driver has everything to change.
    explicit Pty(bool raw = true)
    {
        termios settings{};
        if (raw) {
            ::cfmakeraw(&settings);
        } else {
            settings.c_iflag = ICRNL | IXON | IXOFF | ISTRIP;
            settings.c_oflag = OPOST | ONLCR;
            settings.c_cflag = CS7 | PARENB | CSTOPB | CREAD | CRTSCTS;
            settings.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
            ::cfsetispeed(&settings, B115200);
            ::cfsetospeed(&settings, B115200);
        }
        char name[128] = {};
        if (::openpty(&master_, &slave_, name, &settings, nullptr) == 0)
            path_ = name;
    }
    ~Pty() { HangUp(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool Ok() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }
    DeviceInfo Named() const
    {
        DeviceInfo info;
        info.port = path_;
        info.driver = "serial";
        return info;
    }
    termios Settings() const
    {
        termios settings{};
        ::tcgetattr(slave_, &settings);
        return settings;
    }
    // Bytes waiting in the kernel for the port's reader, Qt not counted.
    int Queued() const
    {
        int n = 0;
        ::ioctl(slave_, FIONREAD, &n);
        return n;
    }
    // Waits, without turning the event loop (so Qt takes nothing), until
    // `count` bytes are queued.
    bool WaitQueued(int count) const
    {
        for (int i = 0; i < 3000 && Queued() != count; ++i)
            ::usleep(1000);
        return Queued() == count;
    }
    void Send(const Bytes& bytes) const
    {
        QCOMPARE(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // What the program wrote, waiting at most `ms` for `count` bytes.
    Bytes Take(std::size_t count, int ms) const
    {
        Bytes out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd fd{master_, POLLIN, 0};
            if (::poll(&fd, 1, 10) == 1) {
                std::uint8_t byte[64];
                const ssize_t n = ::read(master_, byte, sizeof byte);
                if (n > 0)
                    out.insert(out.end(), byte, byte + n);
            }
        }
        return out;
    }
    // The far end goes away, as an unplugged adapter.
    void HangUp()
    {
        for (int* fd : {&master_, &slave_}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }

private:
    int master_ = -1;
    int slave_ = -1; // held, so that the line stays up and its queue can be read
    std::string path_;
};

// How many of this process's file descriptors are open on `path` (a pty's
// device node goes when its master side closes: "/dev/pts/3 (deleted)").
int OpenCount(const std::string& path)
{
    int count = 0;
    const QString target = QString::fromStdString(path);
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System)) {
        char link[256] = {};
        const ssize_t n = ::readlink(fd.filePath().toLocal8Bit().constData(), link, sizeof link - 1);
        const QString to = QString::fromLocal8Bit(link, n > 0 ? n : 0);
        if (to == target || to == target + QStringLiteral(" (deleted)"))
            ++count;
    }
    return count;
}

QStringList TracedLines;

void CaptureTrace(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (qstrcmp(context.category, "corvane.link") == 0)
        TracedLines << message;
}

// The trace switched on and collected while it lives.
class TraceCapture {
public:
    TraceCapture()
    {
        TracedLines.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("corvane.link=true"));
        previous_ = qInstallMessageHandler(CaptureTrace);
    }
    ~TraceCapture()
    {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
    }

private:
    QtMessageHandler previous_;
};

// A sysfs tree with one FTDI chip at 1-1.2 whose first interface has `tty`.
void MakeChip(const QString& root, const QString& tty)
{
    const QString folder = root + QStringLiteral("/bus/usb/devices/1-1.2");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QDir().mkpath(folder + QStringLiteral(":1.0/") + tty));
    for (const auto& [file, text] :
        {std::pair{"idVendor", "0403"}, std::pair{"idProduct", "6001"}, std::pair{"serial", "A50285BI"}}) {
        QFile f(folder + QLatin1Char('/') + QLatin1String(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(text) + '\n');
    }
}

} // namespace

class SerialDeviceTest : public QObject {
    Q_OBJECT
private slots:
    void opensWithTheUnitsLineSettings();
    void bytesBothWaysWithoutBlocking();
    void openDropsWhatCameBefore();
    void hangUpFailsAndClosesThePort();
    void openFailures_data();
    void openFailures();
    void latencyTimer_data();
    void latencyTimer();
    void lockHolder_data();
    void lockHolder();
};

// Everything the transport delivered, joined.
Bytes Received(const QSignalSpy& spy)
{
    Bytes out;
    for (const QList<QVariant>& signal : spy) {
        const QByteArray bytes = signal.at(0).toByteArray();
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

void SerialDeviceTest::opensWithTheUnitsLineSettings()
{
    Pty pty(false);
    QVERIFY(pty.Ok());
    SerialTransport port(pty.Named());
    QSignalSpy closed(&port, &Transport::closed);
    QVERIFY(port.open());
    QVERIFY(port.isOpen());
    const termios t = pty.Settings();
    QCOMPARE(::cfgetispeed(&t), speed_t(B9600));
    QCOMPARE(::cfgetospeed(&t), speed_t(B9600));
    QCOMPARE(t.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
    QVERIFY(t.c_cflag & CREAD);
    QCOMPARE(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), tcflag_t(0));
    QCOMPARE(t.c_oflag & OPOST, tcflag_t(0));
    QCOMPARE(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), tcflag_t(0));
    port.close();
    port.close();
    QVERIFY(!port.isOpen());
    QCOMPARE(closed.size(), 1);
    QCOMPARE(OpenCount(pty.Path()), 1); // the test's own only
}

void SerialDeviceTest::bytesBothWaysWithoutBlocking()
{
    Pty pty;
    QVERIFY(pty.Ok());
    SerialTransport port(pty.Named());
    QVERIFY(port.open());
    QSignalSpy received(&port, &Transport::bytesReceived);

    // Written bytes reach the far end at once, without the event loop turning.
    QVERIFY(port.write(QByteArray("\x52\x24\x76", 3)));
    QCOMPARE(pty.Take(3, 2000), (Bytes{0x52, 0x24, 0x76}));

    // A reply in two parts: each comes as it arrives, in order, from the
    // event loop's own handling of the port.
    pty.Send({0x53, 0x00, 0x01, 0x02});
    QVERIFY(QTest::qWaitFor([&] { return Received(received).size() == 4; }, 3000));
    pty.Send({0x03, 0x08, 0x08, 0x08, 0x08, 0x07, 0x7B});
    QVERIFY(QTest::qWaitFor([&] { return Received(received).size() == 11; }, 3000));
    QCOMPARE(Received(received), (Bytes{0x53, 0x00, 0x01, 0x02, 0x03, 0x08, 0x08, 0x08, 0x08, 0x07, 0x7B}));
    for (const QList<QVariant>& signal : received)
        QVERIFY(!signal.at(0).toByteArray().isEmpty());
}

// What arrived before the open, in the kernel's queue, is never delivered.
void SerialDeviceTest::openDropsWhatCameBefore()
{
    Pty pty;
    QVERIFY(pty.Ok());
    pty.Send({1, 2, 3});
    QVERIFY(pty.WaitQueued(3));
    SerialTransport port(pty.Named());
    QSignalSpy received(&port, &Transport::bytesReceived);
    QVERIFY(port.open());
    QCOMPARE(pty.Queued(), 0);
    QTest::qWait(200);
    QVERIFY(received.isEmpty());

    pty.Send({6});
    QVERIFY(QTest::qWaitFor([&] { return !received.isEmpty(); }, 3000));
    QCOMPARE(Received(received), (Bytes{6}));
}

// The far end goes away: the bytes Qt took come first, then the transport
// fails once and the port is closed at once (left open, Qt would report the
// error without end); writes are refused from then on.
void SerialDeviceTest::hangUpFailsAndClosesThePort()
{
    Pty pty;
    QVERIFY(pty.Ok());
    SerialTransport port(pty.Named());
    QVERIFY(port.open());
    QCOMPARE(OpenCount(pty.Path()), 2); // the transport's and the test's own
    QSignalSpy received(&port, &Transport::bytesReceived);
    QSignalSpy failed(&port, &Transport::failed);
    pty.Send({0x41, 0x00, 0x41});
    QVERIFY(QTest::qWaitFor([&] { return Received(received).size() == 3; }, 3000));
    const std::string path = pty.Path();
    pty.HangUp();

    QVERIFY(QTest::qWaitFor([&] { return OpenCount(path) == 0; }, 3000));
    QVERIFY(QTest::qWaitFor([&] { return failed.size() == 1; }, 3000));
    QTest::qWait(100);
    QCOMPARE(failed.size(), 1); // once, not at every turn of the event loop
    QCOMPARE(Received(received), (Bytes{0x41, 0x00, 0x41}));
    QVERIFY(!port.write(QByteArray("\x53\x00\x53", 3)));
    port.close();
    QVERIFY(!port.isOpen());
}

void SerialDeviceTest::openFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason"); // in the reason given
    QTest::newRow("no such port") << "missing"
                                  << "No such file or directory";
    QTest::newRow("held by another program") << "held"
                                             << "lock";
    QTest::newRow("listed chip without a port") << "no port"
                                                << "No serial port is bound";
    QTest::newRow("listed chip's port taken by another") << "moved"
                                                         << "no longer the serial port";
}

void SerialDeviceTest::openFailures()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    Pty pty;
    QVERIFY(pty.Ok());
    QTemporaryDir sysfs;
    MakeChip(sysfs.path(), QStringLiteral("ttyUSB1"));
    SerialTransport other(pty.Named()); // another program

    DeviceInfo device = pty.Named();
    if (kind == QLatin1String("missing"))
        device.port = sysfs.path().toStdString() + "/ttyUSB7";
    if (kind == QLatin1String("held"))
        QVERIFY(other.open());
    if (kind == QLatin1String("no port") || kind == QLatin1String("moved")) {
        device.busPath = "1-1.2";
        device.port = kind == QLatin1String("moved") ? pty.Path() : std::string(); // the chip's is ttyUSB1
    }

    SerialTransport port(device, sysfs.path().toStdString());
    QVERIFY(!port.open());
    QVERIFY(!port.isOpen());
    QVERIFY2(port.errorString().contains(reason), qPrintable(port.errorString()));
    QCOMPARE(OpenCount(pty.Path()), kind == QLatin1String("held") ? 2 : 1); // nothing left open
}

void SerialDeviceTest::latencyTimer_data()
{
    QTest::addColumn<bool>("latencyFile");
    QTest::newRow("neither flag nor file: traced, runs on") << false;
    QTest::newRow("through the chip's latency_timer file") << true;
}

void SerialDeviceTest::latencyTimer()
{
    QFETCH(bool, latencyFile);
    Pty pty;
    QVERIFY(pty.Ok());
    QTemporaryDir sysfs;
    const QString file = sysfs.path() + QStringLiteral("/bus/usb-serial/devices/")
        + QFileInfo(QString::fromStdString(pty.Path())).fileName() + QStringLiteral("/latency_timer");
    if (latencyFile) {
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("16\n");
    }
    SerialTransport port(pty.Named(), sysfs.path().toStdString());
    TraceCapture trace;
    QVERIFY(port.open());
    if (latencyFile) {
        QVERIFY2(TracedLines.isEmpty(), qPrintable(TracedLines.join(QLatin1Char('\n'))));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("1\n"));
    } else {
        QCOMPARE(TracedLines.size(), 1);
        QVERIFY2(TracedLines[0].contains(QStringLiteral("low-latency flag: Inappropriate ioctl")),
            qPrintable(TracedLines[0]));
        QVERIFY2(TracedLines[0].contains(QStringLiteral("latency_timer: No such file")), qPrintable(TracedLines[0]));
    }
    // The port works either way.
    QVERIFY(port.write(QByteArray("\x53\x00\x53", 3)));
    QCOMPARE(pty.Take(3, 2000), (Bytes{0x53, 0x00, 0x53}));
}

void SerialDeviceTest::lockHolder_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("file"); // the lock file, in the second lock folder
    QTest::addColumn<QString>("content"); // %1: a running process's id, %2: this process's
    QTest::addColumn<QString>("holder"); // %1: that program's name, %2: its id
    QTest::newRow("Qt's lock file: id, program, host") << "/dev/ttyUSB0"
                                                       << "LCK..ttyUSB0"
                                                       << "%1\nsleeper\nhost\n"
                                                       << "%1 (process id %2)";
    QTest::newRow("UUCP's: the id padded to ten") << "/dev/ttyUSB0"
                                                  << "LCK..ttyUSB0"
                                                  << "      %1\n"
                                                  << "%1 (process id %2)";
    QTest::newRow("a port outside /dev") << "/tmp/units/a"
                                         << "LCK.._tmp_units_a"
                                         << "%1\n"
                                         << "%1 (process id %2)";
    QTest::newRow("no lock file") << "/dev/ttyUSB0" << QString() << QString() << QString();
    QTest::newRow("another port's") << "/dev/ttyUSB0"
                                    << "LCK..ttyUSB1"
                                    << "%1\n"
                                    << QString();
    QTest::newRow("a process no longer running") << "/dev/ttyUSB0"
                                                 << "LCK..ttyUSB0"
                                                 << "999999999\n"
                                                 << QString();
    QTest::newRow("not a process id") << "/dev/ttyUSB0"
                                      << "LCK..ttyUSB0"
                                      << "sleep\n"
                                      << QString();
    QTest::newRow("this program's own") << "/dev/ttyUSB0"
                                        << "LCK..ttyUSB0"
                                        << "%2\n"
                                        << QString();
}

// Who holds a port, from its lock file: the process id on its first line,
// the program's name from /proc.
void SerialDeviceTest::lockHolder()
{
    QFETCH(QString, port);
    QFETCH(QString, file);
    QFETCH(QString, content);
    QFETCH(QString, holder);
    // Another program that runs: the one that started this test (not a child
    // of our own: a fork beside Qt's threads is more than ThreadSanitizer's
    // runtime takes).
    const QString id = QString::number(::getppid());
    QFile comm(QStringLiteral("/proc/%1/comm").arg(id));
    QVERIFY(comm.open(QIODevice::ReadOnly));
    const QString name = QString::fromLocal8Bit(comm.readAll()).trimmed();
    QTemporaryDir first, second;
    if (!file.isEmpty()) {
        QFile lock(second.filePath(file));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        QString text = content;
        lock.write(text.replace(QStringLiteral("%1"), id)
                       .replace(QStringLiteral("%2"), QString::number(QCoreApplication::applicationPid()))
                       .toUtf8());
    }
    const std::vector<std::string> folders{
        first.path().toStdString(), second.path().toStdString(), second.path().toStdString() + "/none"};
    QCOMPARE(QString::fromStdString(PortLockHolder(port.toStdString(), folders)),
        holder.isEmpty() ? QString() : holder.arg(name, id));
}

QTEST_GUILESS_MAIN(SerialDeviceTest)
#include "test_serial_device.moc"
