// What the link does next, decided here alone. A job runs only while the link is idle (Ready or
// NotReady) or lost; a send is started by the caller, and only when ready(). The order:
//   1. the start-up dialogue again, for a modem that restarted (it forgot its settings, and new
//      messages go to its store until it has them back);
//   2. the whole store listed (after every start-up dialogue);
//   3. one message noticed by +CMTI;
//   -- the jobs above run as soon as the link is between jobs; those below when the timer says --
//   4. NotReady: the readiness check, every linkRetryMs;
//   5. the store listed again, every kStorePollMs, while the modem refuses AT+CNMI;
//   6. the signal, every statusMs (not while a send's answer is owed, nor with text pending);
//   7. the idle check, after modemIdleMs without an answer, or while text format is pending;
//   Lost: the next try to reopen the port, every linkRetryMs.
// With nothing due, the timer is set for the earliest of them.
#include "sms/link/LinkConstants.h"
#include "sms/link/ModemLink.h"

#include <algorithm>

namespace mis::sms {
using namespace linkdetail;

ModemLink::Job ModemLink::nextJob(bool timerFired) {
    if (m_state == State::Lost)
        return timerFired ? Job::Reconnect : Job::None;
    if (m_state != State::Ready && m_state != State::NotReady)
        return Job::None; // a job runs
    if (m_reinit)
        return Job::StartUpAgain;
    if (m_listStore)
        return Job::StoreList;
    if (!m_toRead.empty())
        return Job::StoreRead;
    if (!timerFired)
        return Job::None;
    if (m_state == State::NotReady)
        return Job::Readiness;
    const qint64 now = m_clock.nowMs();
    if (m_pollStore && now >= m_nextPollMs)
        return Job::StoreList;
    if (!m_textPending && !owed() && now >= m_nextSignalMs)
        return Job::SignalPoll;
    if (m_textPending || now - m_lastAnswerMs >= m_timings.modemIdleMs)
        return Job::IdleCheck;
    return Job::None;
}

void ModemLink::runNext(bool timerFired) {
    switch (nextJob(timerFired)) {
    case Job::StartUpAgain:
        startUpAgain();
        return;
    case Job::StoreList:
        m_listStore = true;
        startStoreRead();
        return;
    case Job::StoreRead:
        startStoreRead();
        return;
    case Job::Readiness:
        checkReadiness();
        return;
    case Job::SignalPoll:
        askSignal();
        return;
    case Job::IdleCheck:
        checkIdleModem();
        return;
    case Job::Reconnect:
        tryReconnect();
        return;
    case Job::None:
        break;
    }
    if (m_state == State::NotReady && !timerFired)
        m_timer->start(m_timings.linkRetryMs); // the next check
    else if (m_state == State::Ready)
        setIdleTimer();
}

void ModemLink::becomeReady() {
    m_state = m_holdSends ? State::NotReady : State::Ready;
    m_onAbort = {};
    runNext(false);
}

void ModemLink::setIdleTimer() {
    if (m_textPending) {
        m_timer->start(m_timings.linkRetryMs);
        return;
    }
    const qint64 now = m_clock.nowMs();
    qint64 due = m_lastAnswerMs + m_timings.modemIdleMs - now;
    if (m_pollStore)
        due = std::min(due, m_nextPollMs - now);
    if (owed())
        due = std::min(due, m_owed->untilMs - now); // then the signal is asked again
    else
        due = std::min(due, m_nextSignalMs - now);
    if (m_reader.waitsForQuiet()) // a report held for more lines ends when the modem is quiet
        due = std::min(due, m_lastBytesMs + kQuietMs - now);
    m_timer->start(std::max<qint64>(0, due));
}

} // namespace mis::sms
