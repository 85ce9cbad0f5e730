#pragma once
#include "shared/Clock.h"
#include "sms/ServiceTimings.h"

#include <functional>
#include <optional>
#include <vector>

namespace mis::sms {

class Dialogue;
class IdleCheckJob;
class SendJob;
class SignalPollJob;
class StartUpJob;
class StoreReadJob;

// What an idle link runs next, decided here alone, by asking the jobs in one stated order.
class Scheduler {
  public:
    struct Jobs {
        StartUpJob& startUp;
        StoreReadJob& store;
        SignalPollJob& signal;
        SendJob& send;
        IdleCheckJob& idleCheck;
    };
    Scheduler(Jobs jobs, const Dialogue& dialogue, Clock& clock, const ServiceTimings& timings);

    // Runs the first job due on an idle link (notReady: the modem cannot send) and returns
    // true; false when none is. timerFired: the link's timer came, not the end of a job or a
    // notice.
    bool runNext(bool notReady, bool timerFired);
    // How long until the timer of an idle, ready link should come: the earliest job due, or
    // quietEndMs, the end of a report waiting for the modem to fall quiet.
    qint64 idleTimerMs(std::optional<qint64> quietEndMs) const;

  private:
    struct Row {
        bool onTimer; // only when the timer came
        std::function<bool(qint64 now, bool notReady)> due;
        std::function<void()> run;
    };
    Jobs m_jobs;
    const Dialogue& m_dialogue;
    Clock& m_clock;
    const ServiceTimings& m_timings;
    std::vector<Row> m_order;
};

} // namespace mis::sms
