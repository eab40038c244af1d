#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

namespace corvane {

// A repeating timer with the restart rules the panel and the link rely on:
// - setting Enabled or Interval to the value it already has changes nothing,
//   and a running period goes on;
// - a different value, or disabling and enabling again, starts a fresh full
//   period;
// - an Interval of 0 keeps the timer from running.
// The handler runs on the thread that owns the timer (the GUI thread), from
// whichever event loop is running there. Periods are precise (QTimer's coarse
// timers allow 5 % slack). Unlike the component it stands in for, a new Timer
// starts disabled, with an Interval of 1000 ms.
class Timer : public QObject {
    Q_OBJECT
public:
    explicit Timer(QObject* parent = nullptr);

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    int Interval() const { return interval_; }
    void SetInterval(int milliseconds);

    // Called on each tick. May change the timer's own settings.
    std::function<void()> OnTimer;

    // True while a period is running (enabled with a non-zero interval).
    bool Running() const { return timer_.isActive(); }
    // What is left of the running period, in ms; -1 when not running.
    int RemainingMs() const { return timer_.remainingTime(); }

private:
    void Update();

    QTimer timer_;
    bool enabled_ = false;
    int interval_ = 1000;
};

} // namespace corvane
