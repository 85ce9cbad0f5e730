#pragma once
#include "shared/Clock.h"

#include <functional>
#include <vector>

namespace mis::test {

// A clock that stands still until the test moves it. Moving it fires the timers that fall due
// on the way, in the order of their times, and lets the Qt event loop deliver what is queued
// (data a simulated port received) before and after each of them: the service then sees, in
// milliseconds of real time, what it would see in minutes.
class VirtualClock : public Clock {
  public:
    // Local time starts at start (default: a fixed weekday morning).
    explicit VirtualClock(QDateTime start = QDateTime(QDate(2026, 12, 14), QTime(9, 0, 0)));
    ~VirtualClock() override;

    qint64 nowMs() const override { return m_now; }
    QDateTime localNow() const override { return m_start.addMSecs(m_now); }
    std::unique_ptr<ClockTimer> createTimer(std::function<void()> onTimeout) override;

    // Moves time forward by ms.
    void advance(qint64 ms);
    // Moves time forward until cond holds (looked at after every timer and delivery) or
    // limitMs have passed; returns cond().
    bool advanceUntil(const std::function<bool()>& cond, qint64 limitMs);
    // Delivers what the event loop holds, without moving time.
    static void settle();

  private:
    class Timer;
    friend class Timer;
    // The armed timer that falls due first at or before limit, nullptr if none.
    Timer* nextDue(qint64 limit) const;

    QDateTime m_start;
    qint64 m_now = 0;
    quint64 m_sequence = 0; // timers due at the same time fire in the order they were armed
    std::vector<Timer*> m_timers;
};

} // namespace mis::test
