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
