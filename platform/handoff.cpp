#include "handoff.h"

#include <QLoggingCategory>
#include <QMetaObject>

#include <exception>

namespace corvane {

Q_LOGGING_CATEGORY(lcHandoff, "corvane.handoff")

// Lives in the GUI thread and runs the work a worker has left in the state.
class Handoff::Runner : public QObject {
    Q_OBJECT
public:
    explicit Runner(std::shared_ptr<State> state)
        : state_(std::move(state))
    {
    }

    Q_INVOKABLE void RunPending()
    {
        std::function<void()> work;
        long long ticket = 0;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->closed || !state_->pending)
                return; // abandoned: the worker has been let go already
            work = std::move(state_->pending);
            state_->pending = nullptr;
            ticket = state_->posted;
        }
        // Runs outside the lock: the work may take its time, and Close() can
        // only come from this same thread. Whatever the work does, the worker
        // is released: an exception is reported and goes no further.
        try {
            work();
        } catch (const std::exception& e) {
            qCWarning(lcHandoff, "hand-off work failed: %s", e.what());
        } catch (...) {
            qCWarning(lcHandoff, "hand-off work failed with an unknown exception");
        }
        {
            std::lock_guard lock(state_->mutex);
            state_->finished = ticket;
        }
        state_->done.notify_all();
    }

private:
    std::shared_ptr<State> state_;
};

Handoff::Handoff(QObject* context)
    : state_(std::make_shared<State>())
    , runner_(std::make_unique<Runner>(state_))
{
    if (context)
        runner_->moveToThread(context->thread());
}

Handoff::~Handoff() { Close(); }

bool Handoff::Run(std::function<void()> work)
{
    long long ticket = 0;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closed)
            return false;
        state_->pending = std::move(work);
        ticket = ++state_->posted;
        ++state_->waiting;
    }
    QMetaObject::invokeMethod(runner_.get(), "RunPending", Qt::QueuedConnection);

    std::unique_lock lock(state_->mutex);
    state_->done.wait(lock, [&] { return state_->finished == ticket || state_->closed; });
    --state_->waiting;
    return state_->finished == ticket;
}

void Handoff::Close()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
        state_->pending = nullptr;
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
    return state_->finished;
}

} // namespace corvane

#include "handoff.moc"
