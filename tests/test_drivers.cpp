// The libftdi1 driver against the real library with no unit attached, and its
// receive queue (the part the reader thread and the GUI thread share).

#include "link/ftdi_device.h"
#include "platform/event.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace corvane;
using Bytes = std::vector<std::uint8_t>;

namespace {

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

class TestFtdiDevice : public QObject {
    Q_OBJECT

private slots:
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
};

// --- FtdiDevice with the real libftdi1 -------------------------------------

void TestFtdiDevice::openWithoutUnitFailsCleanlyAndFast()
{
    FtdiDevice device;
    // Twice: the first failure must leave nothing behind that trips the next.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int sentinel = 0;
        FtHandle handle = &sentinel;
        QElapsedTimer timer;
        timer.start();
        const DeviceStatus status = device.Open(0, &handle);
        const qint64 elapsed = timer.elapsed();
        if (status == dsOk) {
            device.Close(handle);
            QSKIP("An FTDI device is attached to this machine");
        }
        QVERIFY2(elapsed < 3000, qPrintable(QStringLiteral("Open took %1 ms").arg(elapsed)));
        QVERIFY(handle == nullptr);
        QVERIFY2(!device.LastError().empty(), "a failed Open should say why");
        qInfo("Open(0) without a unit: status %u after %lld ms: %s", unsigned(status), elapsed,
              device.LastError().c_str());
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
void TestFtdiDevice::failedOpenTracesItsReason()
{
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.link=true"));
    TracedLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(CaptureTrace);
    FtdiDevice device;
    FtHandle handle = nullptr;
    const DeviceStatus status = device.Open(0, &handle);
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

void TestFtdiDevice::openRejectsBadArguments()
{
    FtdiDevice device;
    QCOMPARE(device.Open(0, nullptr), dsInvalidParameter);

    int sentinel = 0;
    FtHandle handle = &sentinel;
    QCOMPARE(device.Open(-1, &handle), dsInvalidParameter);
    QVERIFY(handle == nullptr);
}

void TestFtdiDevice::invalidHandlesAreRejected_data()
{
    QTest::addColumn<bool>("foreign");
    QTest::newRow("null") << false;
    // Never returned by Open; the driver must not dereference it.
    QTest::newRow("foreign pointer") << true;
}

void TestFtdiDevice::invalidHandlesAreRejected()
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
void TestFtdiDevice::readResults_data()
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

void TestFtdiDevice::readResults()
{
    QFETCH(int, result);
    QFETCH(int, outcome);
    QCOMPARE(int(ClassifyRead(result)), outcome);
}

// --- ReceiveQueue ---------------------------------------------------------

void TestFtdiDevice::queueHandsOutBytesBeforeReportingFailure()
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

void TestFtdiDevice::queueSetsEventWhenThereIsSomethingToCollect_data()
{
    QTest::addColumn<bool>("bytesBefore");
    QTest::addColumn<bool>("failedBefore");
    QTest::addColumn<bool>("setOnRegister");

    QTest::newRow("empty") << false << false << false;
    QTest::newRow("bytes already queued") << true << false << true;
    QTest::newRow("already failed") << false << true << true;
}

void TestFtdiDevice::queueSetsEventWhenThereIsSomethingToCollect()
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

void TestFtdiDevice::queueDeliversEverythingAcrossThreads()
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

void TestFtdiDevice::unregisteredEventIsNeverSetAgain()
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

QTEST_GUILESS_MAIN(TestFtdiDevice)
#include "test_ftdi_device.moc"
