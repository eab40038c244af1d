#pragma once

#include "platform/handoff.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace corvane {

// A worker thread in the style the link's receiver is written in: the body is
// Execute(), which polls Terminated(); Synchronize() runs work on the GUI thread
// and waits for it.
//
// A thread is made with Thread::Start<T>(...), which constructs the derived
// object completely before its body starts, and is ended only through the
// Thread::Ptr it returns: letting go of that pointer terminates the body, lets
// go of a hand-off in progress, joins, and only then destroys the object. A
// derived class must keep its destructor out of public reach (Start checks),
// so nothing else can destroy it while its Execute still runs.
class Thread {
public:
    struct Stopper {
        void operator()(Thread* thread) const;
    };
    template <class T> using Ptr = std::unique_ptr<T, Stopper>;

    template <class T, class... Args> static Ptr<T> Start(Args&&... args)
    {
        static_assert(std::is_base_of_v<Thread, T>, "T must derive from Thread");
        static_assert(!std::is_destructible_v<T>,
            "a thread's destructor must be protected or private: only Thread::Ptr ends it, after joining");
        Ptr<T> thread(new T(std::forward<Args>(args)...));
        thread->Launch();
        return thread;
    }

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Asks the body to end at its next check; does not wait.
    void Terminate();
    bool Terminated() const { return terminated_; }
    bool Finished() const { return finished_; }

    // Hand-offs this thread has completed.
    long long HandoffCount() const { return handoff_.Count(); }
    bool HandoffWaiting() const { return handoff_.Waiting(); }

protected:
    // `guiContext` is an object of the GUI thread, where Synchronize() runs work.
    explicit Thread(QObject* guiContext);
    virtual ~Thread();

    virtual void Execute() = 0;
    // Wakes a body blocked in a wait of its own so that it sees Terminated().
    virtual void WakeUp() { }
    bool Synchronize(std::function<void()> work) { return handoff_.Run(std::move(work)); }
    // Sleeps for `duration`, or less when the thread is told to terminate.
    void Pause(std::chrono::milliseconds duration);

private:
    void Launch();
    // Terminate, let go of a waiting hand-off, wake the body, join. GUI thread
    // only; not from inside this thread's own hand-off.
    void Stop();

    Handoff handoff_;
    std::atomic<bool> terminated_{false};
    std::mutex pauseMutex_;
    std::condition_variable pauseEnd_;
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

} // namespace corvane
