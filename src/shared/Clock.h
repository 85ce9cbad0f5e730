#pragma once
#include <QDateTime>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <string>

namespace mis {

// A single-shot timer of a Clock. Its callback runs from the event loop of the thread that
// created it, never from inside start() or stop().
class ClockTimer {
  public:
    virtual ~ClockTimer() = default;
    // Arms the timer to fire once, ms from now; a timer already armed is re-armed.
    virtual void start(qint64 ms) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// Where the service reads the time and waits. The programs use the system's clock and Qt
// timers; tests move a clock of their own, so that a wait of minutes takes no time at all.
class Clock {
  public:
    virtual ~Clock() = default;
    // Milliseconds on a steady scale: deadlines, pauses, quiet times.
    virtual qint64 nowMs() const = 0;
    // Local date and time: what is stored (send times, warnings) and compared with the queue.
    virtual QDateTime localNow() const = 0;
    // localNow() as "yyyy-mm-dd hh:mm:ss", the form the tables take.
    std::string localText() const;

    virtual std::unique_ptr<ClockTimer> createTimer(std::function<void()> onTimeout) = 0;

    // The system's clock (one for the process).
    static Clock& system();
};

// "yyyy-mm-dd hh:mm:ss".
std::string dateTimeText(const QDateTime& t);

} // namespace mis
