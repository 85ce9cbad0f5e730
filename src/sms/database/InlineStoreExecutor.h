#pragma once
#include "shared/Clock.h"
#include "sms/database/StoreExecutor.h"

#include <deque>
#include <memory>

namespace mis::sms {

// Runs each job and then its done on the caller's thread, for a store that never waits (the
// in-memory one of the tests), so that a run at virtual time stays the same from one run to the
// next: at once inside post(), as the statements always ran before the database had a thread of
// its own; but a job posted by a done, or behind one still waiting, runs from a timer of the
// clock at the same moment, so that a chain of jobs is a loop of events, never a recursion.
class InlineStoreExecutor : public StoreExecutor {
  public:
    InlineStoreExecutor(SmsStore& store, Clock& clock);

    void post(Job job, Done done) override;
    bool idle() const override { return m_jobs.empty(); }
    void abandon() override;
    bool abandoned() const override { return m_abandoned; }

  private:
    void deliver();

    SmsStore& m_store;
    std::unique_ptr<ClockTimer> m_timer;
    std::deque<std::pair<Job, Done>> m_jobs;
    bool m_abandoned = false;
    bool m_inDone = false;
};

} // namespace mis::sms
