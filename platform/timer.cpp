/*
 * Wraps a QTimer whose period restarts only on a real change of a setting; both setters end in
 * Update().
 */
#include "timer.h"

namespace corvane {

Timer::Timer(QObject* parent)
    : QObject(parent)
{
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (OnTimer)
            OnTimer();
    });
}

void Timer::SetEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    Update();
}

void Timer::SetInterval(int milliseconds)
{
    if (milliseconds == interval_)
        return;
    interval_ = milliseconds;
    Update();
}

void Timer::Update()
{
    // An interval of 0 leaves enabled_ true, so a later SetInterval(500) starts the timer by
    // itself.
    if (enabled_ && interval_ > 0)
        timer_.start(interval_); // (re)starts a full period
    else
        timer_.stop();
}

} // namespace corvane
