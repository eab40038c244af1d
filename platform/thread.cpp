#include "thread.h"

namespace corvane {

Thread::Thread(QObject* guiContext)
    : handoff_(guiContext)
{
}

Thread::~Thread()
{
    // Stopper joined the body before the derived part was destroyed; this only
    // covers a thread that was never launched.
    if (thread_.joinable())
        Stop();
}

void Thread::Stopper::operator()(Thread* thread) const
{
    thread->Stop();
    delete thread;
}

void Thread::Launch()
{
    thread_ = std::thread([this] {
        Execute();
        finished_ = true;
    });
}

void Thread::Terminate()
{
    {
        std::lock_guard lock(pauseMutex_);
        terminated_ = true;
    }
    pauseEnd_.notify_all();
    WakeUp();
}

void Thread::Pause(std::chrono::milliseconds duration)
{
    std::unique_lock lock(pauseMutex_);
    pauseEnd_.wait_for(lock, duration, [this] { return terminated_.load(); });
}

void Thread::Stop()
{
    Terminate();
    handoff_.Close();
    if (thread_.joinable())
        thread_.join();
}

} // namespace corvane
