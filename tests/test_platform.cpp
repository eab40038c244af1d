// The platform layer: the hand-off, the thread, the event.

#include "platform/event.h"
#include "platform/handoff.h"
#include "platform/thread.h"

#include <QTest>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace corvane;

class PlatformTest : public QObject {
    Q_OBJECT
private slots:
    void handoffRunsOnGuiThreadAndWaits();
    void handoffCloseReleasesWaitingWorker();
    void handoffWorkThatThrowsStillReleasesTheWorker();
    void threadEndsBeforeItsObjectIsDestroyed();
    void eventWaitTimesOutAndResets();
};

void PlatformTest::handoffRunsOnGuiThreadAndWaits()
{
    QObject context;
    Handoff handoff(&context);
    std::atomic<bool> ranOnGui{false};
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        const bool ran = handoff.Run([&] { ranOnGui = QThread::currentThread() == context.thread(); });
        returned = ran;
    });
    QVERIFY(QTest::qWaitFor([&] { return returned.load(); }, 3000));
    worker.join();
    QVERIFY(ranOnGui);
    QCOMPARE(handoff.Count(), 1LL);
}

void PlatformTest::handoffCloseReleasesWaitingWorker()
{
    QObject context;
    Handoff handoff(&context);
    std::atomic<int> result{-1};
    bool ran = false;
    std::thread worker([&] { result = handoff.Run([&] { ran = true; }) ? 1 : 0; });
    while (!handoff.Waiting())
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // no event processing
    handoff.Close();
    worker.join(); // would hang if Close did not let it go
    QCOMPARE(result.load(), 0);
    QCoreApplication::processEvents(); // the posted work is dropped
    QVERIFY(!ran);
    QVERIFY(!handoff.Run([] {})); // closed for good
}

void PlatformTest::handoffWorkThatThrowsStillReleasesTheWorker()
{
    QObject context;
    Handoff handoff(&context);
    QTest::ignoreMessage(QtWarningMsg, "hand-off work failed: the work broke");
    std::atomic<int> result{-1};
    std::thread worker([&] { result = handoff.Run([] { throw std::runtime_error("the work broke"); }) ? 1 : 0; });
    QVERIFY(QTest::qWaitFor([&] { return result.load() >= 0; }, 3000)); // released, not blocked
    worker.join();
    QCOMPARE(result.load(), 1);
    // The hand-off goes on working.
    bool ran = false;
    std::thread next([&] { handoff.Run([&] { ran = true; }); });
    QVERIFY(QTest::qWaitFor([&] { return ran; }, 3000));
    next.join();
    QCOMPARE(handoff.Count(), 2LL);
}

namespace {

// A body that uses its own object's members until told to stop; its
// destructor notes whether the body had ended by then.
class Busy final : public Thread {
public:
    Busy(QObject* context, std::atomic<bool>& endedFirst)
        : Thread(context)
        , endedFirst_(endedFirst)
    {
    }

private:
    ~Busy() override { endedFirst_ = Finished(); }
    void Execute() override
    {
        while (!Terminated()) {
            samples_.push_back(samples_.size()); // touches the derived part
            if (samples_.size() > 1000)
                samples_.clear();
            Pause(std::chrono::milliseconds(1));
        }
    }

    std::atomic<bool>& endedFirst_;
    std::vector<std::size_t> samples_;
};

} // namespace

void PlatformTest::threadEndsBeforeItsObjectIsDestroyed()
{
    // Only Thread::Ptr can end a thread, and it joins first.
    static_assert(!std::is_destructible_v<Busy>);
    QObject context;
    for (int round = 0; round < 20; ++round) {
        std::atomic<bool> endedFirst{false};
        auto thread = Thread::Start<Busy>(&context, endedFirst);
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 4));
        thread.reset();
        QVERIFY(endedFirst);
    }
}

void PlatformTest::eventWaitTimesOutAndResets()
{
    Event event;
    QVERIFY(!event.WaitFor(20));
    event.Set();
    QVERIFY(event.WaitFor(0));
    QVERIFY(event.WaitFor(0)); // manual reset: stays set
    event.Reset();
    QVERIFY(!event.WaitFor(10));
    std::thread setter([&] { event.Set(); });
    QVERIFY(event.WaitFor(3000));
    setter.join();
}

QTEST_GUILESS_MAIN(PlatformTest)
#include "test_platform.moc"
