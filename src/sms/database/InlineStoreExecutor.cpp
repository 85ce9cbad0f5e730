/*
 * Runs store jobs and their dones on the caller's thread. A post with nothing queued and no done
 * running executes at once. Any other post queues for a zero-delay clock timer, so a chain of jobs
 * posted from dones unrolls as timer rounds rather than recursion.
 */
#include "sms/database/InlineStoreExecutor.h"

namespace mis::sms {

InlineStoreExecutor::InlineStoreExecutor(SmsStore& store, Clock& clock)
    : m_store(store), m_timer(clock.createTimer([this] { deliver(); })) {}

void InlineStoreExecutor::post(Job job, Done done) {
    if (m_abandoned)
        return;
    if (!m_inDone && m_jobs.empty()) {
        job(m_store);
        m_inDone = true;
        done();
        m_inDone = false;
        return;
    }
    m_jobs.emplace_back(std::move(job), std::move(done));
    if (!m_timer->isActive())
        m_timer->start(0);
}

void InlineStoreExecutor::deliver() {
    // Jobs posted by these dones wait for the next round, as they would behind a thread.
    std::deque<std::pair<Job, Done>> ready;
    ready.swap(m_jobs);
    // Checked before every job, so a done that calls abandon() stops the rest of this batch too.
    while (!ready.empty() && !m_abandoned) {
        auto [job, done] = std::move(ready.front());
        ready.pop_front();
        job(m_store);
        m_inDone = true;
        done();
        m_inDone = false;
    }
}

void InlineStoreExecutor::abandon() {
    m_abandoned = true;
    m_jobs.clear();
    m_timer->stop();
}

} // namespace mis::sms
