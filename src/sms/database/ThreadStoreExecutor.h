#pragma once
#include "sms/database/StoreExecutor.h"

#include <QObject>

#include <chrono>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace mis::sms {

// Runs the jobs on a thread of its own, so that a database that is slow or hangs holds up no
// modem, no spool write and no journal write; each done is posted to the event loop of the
// thread that created the executor. The store is used from the worker thread only.
class ThreadStoreExecutor : public StoreExecutor {
  public:
    explicit ThreadStoreExecutor(SmsStore& store);
    // Waits for the job in hand unless the executor was abandoned; an abandoned job hanging on
    // the server is left to its thread, which ends with it.
    ~ThreadStoreExecutor() override;
    ThreadStoreExecutor(const ThreadStoreExecutor&) = delete;
    ThreadStoreExecutor& operator=(const ThreadStoreExecutor&) = delete;

    void post(Job job, Done done) override;
    bool idle() const override { return m_undelivered == 0; }
    void abandon() override;
    bool abandoned() const override;

    // Blocks until no job waits or runs on the worker (their dones may still wait in the event
    // loop), or ms have passed; true when none does. For tests that release a store they hold.
    bool waitForJobs(int ms);

  private:
    // Shared with the thread, which may outlive an abandoned executor.
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable drained;
        std::deque<std::pair<Job, Done>> jobs;
        bool running = false; // a job is in hand
        bool stop = false;
        bool abandoned = false;
    };
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<QObject> m_context; // lives on the owner's thread; dones are delivered to it
    int m_undelivered = 0;              // posted and not delivered yet (owner's thread only)
    bool m_gaveUp = false;              // abandon() was called (owner's thread only)
    std::thread m_thread;
};

} // namespace mis::sms
