#include "thread.h"

namespace corvane {

Thread::Thread(QObject* guiContext)
    : handoff_(guiContext)
{
}

Thread::~Thread()
{
    Stop();
}

void Thread::Start()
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
    WaitFor();
}

void Thread::WaitFor()
{
    if (thread_.joinable())
        thread_.join();
}

} // namespace corvane
