#include "handoff.h"

#include <QMetaObject>

namespace corvane {

Handoff::Handoff(QObject* context)
    : context_(context)
    , state_(std::make_shared<State>())
{
}

Handoff::~Handoff()
{
    Close();
}

bool Handoff::Run(std::function<void()> work)
{
    auto state = state_;
    auto finished = std::make_shared<bool>(false);
    {
        std::lock_guard lock(state->mutex);
        if (state->closed || !context_)
            return false;
        ++state->waiting;
    }
    QMetaObject::invokeMethod(
        context_.data(),
        [state, finished, work = std::move(work)] {
            {
                std::lock_guard lock(state->mutex);
                if (state->closed)
                    return; // abandoned: the worker has been let go already
            }
            // Runs outside the lock: the work may take its time, and Close()
            // can only come from this same thread.
            work();
            {
                std::lock_guard lock(state->mutex);
                *finished = true;
                ++state->count;
            }
            state->done.notify_all();
        },
        Qt::QueuedConnection);

    std::unique_lock lock(state->mutex);
    state->done.wait(lock, [&] { return *finished || state->closed; });
    --state->waiting;
    return *finished;
}

void Handoff::Close()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
    }
    state_->done.notify_all();
}

bool Handoff::Closed() const
{
    std::lock_guard lock(state_->mutex);
    return state_->closed;
}

bool Handoff::Waiting() const
{
    std::lock_guard lock(state_->mutex);
    return state_->waiting > 0;
}

long long Handoff::Count() const
{
    std::lock_guard lock(state_->mutex);
    return state_->count;
}

} // namespace corvane
