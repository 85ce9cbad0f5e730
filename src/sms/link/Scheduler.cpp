// What an idle link does next, decided here alone. A job runs only while the link is idle (Ready
// or NotReady); a send is started by the caller, and only when the link is ready. The order:
//   1. the start-up dialogue again, for a modem that restarted (it forgot its settings, and new
//      messages go to its store until it has them back);
//   2. the whole store listed (after every start-up dialogue);
//   3. one message noticed by +CMTI;
//   -- the jobs above run as soon as the link is between jobs; those below when the timer says --
//   4. NotReady: the readiness check, every linkRetryMs;
//   5. the store listed again, every kStorePollMs, while the modem refuses AT+CNMI;
//   6. the signal, every statusMs (not while a send's answer is owed, nor with text pending);
//   7. the idle check, after modemIdleMs without an answer, or while text format is pending.
// With nothing due, the link sets its timer for the earliest of them (idleTimerMs). A lost link
// has its own timer: the next try to reopen the port.
#include "sms/link/Scheduler.h"

#include "sms/link/Dialogue.h"
#include "sms/link/IdleCheckJob.h"
#include "sms/link/SendJob.h"
#include "sms/link/SignalPollJob.h"
#include "sms/link/StartUpJob.h"
#include "sms/link/StoreReadJob.h"

#include <algorithm>

namespace mis::sms {

Scheduler::Scheduler(Jobs jobs, const Dialogue& dialogue, Clock& clock, const ServiceTimings& timings)
    : m_jobs(jobs), m_dialogue(dialogue), m_clock(clock), m_timings(timings) {
    StartUpJob& startUp = m_jobs.startUp;
    StoreReadJob& store = m_jobs.store;
    SignalPollJob& signal = m_jobs.signal;
    SendJob& send = m_jobs.send;
    IdleCheckJob& idle = m_jobs.idleCheck;
    m_order = {
        {false, [&startUp](qint64, bool) { return startUp.restartPending(); }, [&startUp] { startUp.runAgain(); }},
        {false, [&store](qint64, bool) { return store.listPending(); }, [&store] { store.runList(); }},
        {false, [&store](qint64, bool) { return store.noticePending(); }, [&store] { store.runRead(); }},
        {true, [](qint64, bool notReady) { return notReady; }, [&startUp] { startUp.checkReadiness(); }},
        {true, [&store](qint64 now, bool) { return store.polled() && now >= store.nextPollMs(); },
         [&store] { store.runList(); }},
        {true,
         [&send, &signal](qint64 now, bool) { return !send.textPending() && !send.owed() && now >= signal.nextMs(); },
         [&signal] { signal.run(); }},
        {true,
         [this, &send](qint64 now, bool) {
             return send.textPending() || now - m_dialogue.lastAnswerMs() >= m_timings.modemIdleMs;
         },
         [&idle] { idle.run(); }},
    };
}

bool Scheduler::runNext(bool notReady, bool timerFired) {
    const qint64 now = m_clock.nowMs();
    for (const Row& row : m_order) {
        if (row.onTimer && !timerFired)
            return false;
        if (row.due(now, notReady)) {
            row.run();
            return true;
        }
    }
    return false;
}

qint64 Scheduler::idleTimerMs(std::optional<qint64> quietEndMs) const {
    if (m_jobs.send.textPending())
        return m_timings.linkRetryMs;
    const qint64 now = m_clock.nowMs();
    qint64 due = m_dialogue.lastAnswerMs() + m_timings.modemIdleMs - now;
    if (m_jobs.store.polled())
        due = std::min(due, m_jobs.store.nextPollMs() - now);
    if (m_jobs.send.owes())
        due = std::min(due, m_jobs.send.owedUntilMs() - now); // then the signal is asked again
    else
        due = std::min(due, m_jobs.signal.nextMs() - now);
    if (quietEndMs) // a report held for more lines ends when the modem is quiet
        due = std::min(due, *quietEndMs - now);
    return std::max<qint64>(0, due);
}

} // namespace mis::sms
