#include "support/VirtualClock.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <algorithm>

namespace mis::test {

class VirtualClock::Timer : public ClockTimer {
  public:
    Timer(VirtualClock& clock, std::function<void()> onTimeout)
        : m_clock(&clock), m_onTimeout(std::move(onTimeout)) {
        m_clock->m_timers.push_back(this);
    }
    ~Timer() override {
        if (m_clock)
            std::erase(m_clock->m_timers, this);
    }
    void start(qint64 ms) override {
        m_due = m_clock->m_now + std::max<qint64>(ms, 0);
        m_order = ++m_clock->m_sequence;
        m_active = true;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }

    VirtualClock* m_clock;
    std::function<void()> m_onTimeout;
    qint64 m_due = 0;
    quint64 m_order = 0;
    bool m_active = false;
};

VirtualClock::VirtualClock(QDateTime start) : m_start(std::move(start)) {}

VirtualClock::~VirtualClock() {
    // Timers may outlive the clock in a test's tear-down order; they then never fire.
    for (Timer* t : m_timers)
        t->m_clock = nullptr;
}

std::unique_ptr<ClockTimer> VirtualClock::createTimer(std::function<void()> onTimeout) {
    return std::make_unique<Timer>(*this, std::move(onTimeout));
}

VirtualClock::Timer* VirtualClock::nextDue(qint64 limit) const {
    Timer* next = nullptr;
    for (Timer* t : m_timers) {
        if (!t->m_active || t->m_due > limit)
            continue;
        if (!next || t->m_due < next->m_due || (t->m_due == next->m_due && t->m_order < next->m_order))
            next = t;
    }
    return next;
}

void VirtualClock::settle() {
    // Deliveries may queue further deliveries (a reply that answers a write); stop as soon as
    // a round delivers nothing. Each round is a system call (under wine a round trip to its
    // server), and an hour of service time fires tens of thousands of timers.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return; // no event loop in this thread: nothing can be queued
    for (int i = 0; i < 8; ++i)
        if (!dispatcher->processEvents(QEventLoop::AllEvents))
            return;
}

void VirtualClock::advance(qint64 ms) {
    advanceUntil([] { return false; }, ms);
}

bool VirtualClock::advanceUntil(const std::function<bool()>& cond, qint64 limitMs) {
    const qint64 end = m_now + limitMs;
    settle();
    if (cond())
        return true;
    while (Timer* t = nextDue(end)) {
        m_now = std::max(m_now, t->m_due);
        t->m_active = false;
        // The callback may delete the timer; take what is needed first.
        std::function<void()> fire = t->m_onTimeout;
        fire();
        settle();
        if (cond())
            return true;
    }
    m_now = end;
    settle();
    return cond();
}

} // namespace mis::test
