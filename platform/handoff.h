#pragma once

#include <QObject>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace corvane {

// Hands a piece of work from a worker thread to the GUI thread and blocks the
// worker until it has run there (a synchronous hand-off).
//
// Unlike a blocking queued call, a hand-off can always be abandoned: Close(),
// called on the GUI thread when it stops serving hand-offs (at exit, before it
// joins the worker), releases a worker that is waiting and makes every later
// Run() return at once. Work that was posted but had not started by then is
// never run.
class Handoff {
public:
    // `context` lives in the GUI thread; work runs in its thread's event loop.
    explicit Handoff(QObject* context);
    ~Handoff();
    Handoff(const Handoff&) = delete;
    Handoff& operator=(const Handoff&) = delete;

    // Worker side: runs `work` on the GUI thread and waits for it. Returns true
    // when it ran, false when the hand-off was closed first. Work that throws
    // has run: the exception is logged (category corvane.handoff) and the
    // worker released as usual.
    bool Run(std::function<void()> work);

    // GUI side.
    void Close();
    bool Closed() const;
    // True while a worker is blocked in Run().
    bool Waiting() const;
    // Hand-offs that have run so far.
    long long Count() const;

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable done;
        std::function<void()> pending; // the work of the waiting worker
        long long posted = 0; // hand-offs asked for
        long long finished = 0; // hand-offs whose work has run
        bool closed = false;
        int waiting = 0;
    };
    class Runner;

    // The work itself passes through `state_` under its mutex; the GUI thread
    // is only told by name that there is some. So every byte the two threads
    // share is guarded by a lock that the sanitizers and the reader can see.
    std::shared_ptr<State> state_;
    std::unique_ptr<QObject> runner_;
};

} // namespace corvane
