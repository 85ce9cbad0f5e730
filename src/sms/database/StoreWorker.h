#pragma once
#include "shared/Clock.h"
#include "sms/SmsStore.h"
#include "sms/database/StoreExecutor.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

namespace mis::sms {

// What a statement gave: its value, or the failure's text and whether the database had gone
// away (worth waiting for) rather than refusing the statement.
template <typename T> struct StoreResult {
    std::optional<T> value;
    std::string error;
    bool down = false;
    bool ok() const { return value.has_value(); }
};

// The service's side of its database: statements run on the executor (a thread of their own in
// the service), results come back on the service's thread. It also keeps the back-off of a
// database that went away: after a failure for that reason, callers that poll (the send pass)
// wait a while that doubles up to kMaxBackoffMs before they try again; any success ends it.
class StoreWorker {
  public:
    static constexpr qint64 kFirstBackoffMs = 1000;
    static constexpr qint64 kMaxBackoffMs = 15000;

    StoreWorker(std::unique_ptr<StoreExecutor> executor, Clock& clock)
        : m_executor(std::move(executor)), m_clock(clock) {}

    // Runs job(SmsStore&) on the executor, then done(StoreResult<R>) on this thread. A job that
    // returns nothing gives StoreResult<std::monostate>.
    template <typename Job, typename Done> void run(Job job, Done done) {
        using R = std::invoke_result_t<Job&, SmsStore&>;
        using V = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
        auto result = std::make_shared<StoreResult<V>>();
        m_executor->post(
            [result, job = std::move(job)](SmsStore& store) mutable {
                try {
                    if constexpr (std::is_void_v<R>) {
                        job(store);
                        result->value.emplace();
                    } else {
                        result->value.emplace(job(store));
                    }
                } catch (const std::exception& e) {
                    result->error = e.what();
                    result->down = store.isDown();
                }
            },
            [this, result, done = std::move(done)]() mutable {
                noteResult(result->ok(), result->down);
                done(*result);
            });
    }

    // The database went away and its back-off has not run out: a poll should not try it yet.
    bool waitingOut() const { return m_retryAtMs && m_clock.nowMs() < *m_retryAtMs; }
    bool idle() const { return m_executor->idle(); }
    void abandon() { m_executor->abandon(); }
    bool abandoned() const { return m_executor->abandoned(); }
    StoreExecutor& executor() { return *m_executor; }

  private:
    void noteResult(bool ok, bool down);

    std::unique_ptr<StoreExecutor> m_executor;
    Clock& m_clock;
    qint64 m_backoffMs = 0;
    std::optional<qint64> m_retryAtMs;
};

} // namespace mis::sms
