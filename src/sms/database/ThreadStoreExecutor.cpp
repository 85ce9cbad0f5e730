#include "sms/database/ThreadStoreExecutor.h"

#include <QMetaObject>

namespace mis::sms {

ThreadStoreExecutor::ThreadStoreExecutor(SmsStore& store)
    : m_shared(std::make_shared<Shared>()), m_context(std::make_unique<QObject>()) {
    m_thread = std::thread([shared = m_shared, &store, context = m_context.get()] {
        Shared& s = *shared;
        for (;;) {
            std::pair<Job, Done> next;
            {
                std::unique_lock lock(s.mutex);
                s.wake.wait(lock, [&] { return s.stop || !s.jobs.empty(); });
                if (s.jobs.empty()) // stopping, and nothing left
                    return;
                next = std::move(s.jobs.front());
                s.jobs.pop_front();
                s.running = true;
            }
            next.first(store);
            {
                std::lock_guard lock(s.mutex);
                s.running = false;
                // Queued to the owner's thread. The context lives until this thread has ended or
                // has been abandoned, and an abandoned thread posts nothing.
                if (!s.abandoned)
                    QMetaObject::invokeMethod(context, std::move(next.second), Qt::QueuedConnection);
                if (s.jobs.empty())
                    s.drained.notify_all();
            }
        }
    });
}

ThreadStoreExecutor::~ThreadStoreExecutor() {
    bool hung = false;
    {
        // Nobody is left to take the results of what waits.
        std::lock_guard lock(m_shared->mutex);
        m_shared->stop = true;
        m_shared->jobs.clear();
        hung = m_shared->abandoned && m_shared->running;
    }
    m_shared->wake.notify_all();
    if (hung)
        m_thread.detach(); // ends when the server answers or the connection's time-out strikes
    else
        m_thread.join();
    // Dones still queued for the context are dropped with it.
    m_context.reset();
}

void ThreadStoreExecutor::post(Job job, Done done) {
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->abandoned)
            return;
        ++m_undelivered;
        m_shared->jobs.emplace_back(std::move(job), [this, d = std::move(done)] {
            if (m_gaveUp)
                return;
            --m_undelivered;
            d();
        });
    }
    m_shared->wake.notify_one();
}

void ThreadStoreExecutor::abandon() {
    m_gaveUp = true;
    std::lock_guard lock(m_shared->mutex);
    m_shared->abandoned = true;
    m_shared->jobs.clear();
    m_undelivered = 0;
}

bool ThreadStoreExecutor::abandoned() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->abandoned;
}

bool ThreadStoreExecutor::waitForJobs(int ms) {
    std::unique_lock lock(m_shared->mutex);
    return m_shared->drained.wait_for(lock, std::chrono::milliseconds(ms),
                                      [&] { return m_shared->jobs.empty() && !m_shared->running; });
}

} // namespace mis::sms
