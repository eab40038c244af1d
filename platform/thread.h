#pragma once

#include "handoff.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace corvane {

// A worker thread in the style the link's receiver is written in: the body is
// Execute(), which polls Terminated(); Synchronize() runs work on the GUI thread
// and waits for it.
//
// The derived class calls Start() at the end of its constructor. The owner
// stops a thread with Stop() (on the GUI thread), which sets the flag,
// abandons a hand-off in progress and joins; the destructor does the same, so a
// thread object is never destroyed while it runs.
class Thread {
public:
    // `guiContext` is an object of the GUI thread, where Synchronize() runs work.
    explicit Thread(QObject* guiContext);
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Asks the body to end at its next check; does not wait.
    void Terminate();
    bool Terminated() const { return terminated_; }
    bool Finished() const { return finished_; }

    // Terminate, let go of a waiting hand-off, wake the body, join. GUI thread only;
    // not from inside this thread's own hand-off.
    void Stop();
    // Joins a thread that has ended (or is about to). GUI thread only.
    void WaitFor();

    // Hand-offs this thread has completed.
    long long HandoffCount() const { return handoff_.Count(); }
    bool HandoffWaiting() const { return handoff_.Waiting(); }

protected:
    void Start();
    virtual void Execute() = 0;
    // Wakes a body blocked in a wait of its own so that it sees Terminated().
    virtual void WakeUp() {}
    bool Synchronize(std::function<void()> work) { return handoff_.Run(std::move(work)); }
    // Sleeps for `duration`, or less when the thread is told to terminate.
    void Pause(std::chrono::milliseconds duration);

private:
    Handoff handoff_;
    std::atomic<bool> terminated_{false};
    std::mutex pauseMutex_;
    std::condition_variable pauseEnd_;
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

} // namespace corvane
