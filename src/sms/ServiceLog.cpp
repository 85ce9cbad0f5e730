#include "sms/ServiceLog.h"

#include "platform/EventLog.h"
#include "shared/Gbk.h"
#include "sms/database/StoreWorker.h"

#include <cstdio>

namespace mis::sms {
namespace {

// Event-log sources: the service's own entries, and failures reported on its behalf.
constexpr const char* kLogSource = "SMS";
constexpr const char* kFailureSource = "TorvanixSMS";
// Warnings kept while the table is away: every one is in the event log already, so past this
// many the oldest are let go rather than the memory.
constexpr size_t kMaxKept = 10000;
// A table that refused a warning is tried again after this long, not on every warning.
constexpr qint64 kRetryMs = 5000;

} // namespace

void ServiceLog::WriteWarning(const std::string& message, const std::string& level) {
    eventOnly(message);
    if (m_kept.size() >= kMaxKept) {
        m_kept.pop_front();
        reportFailure("WriteWarning",
                      "warning table away: the oldest kept warnings are in the event log only");
    }
    m_kept.push_back({level, message, nowText(), ++m_sequence});
    // Before the retry time only when nothing older waits: the order of the table is kept.
    if (m_kept.size() == 1 || m_clock.nowMs() >= m_nextTryMs)
        writeKept();
}

void ServiceLog::retryKept() {
    if (!m_kept.empty() && m_clock.nowMs() >= m_nextTryMs)
        writeKept();
}

void ServiceLog::writeKept() {
    // A warning written while one is being written (the connection says it is back) waits its
    // turn in the queue.
    if (m_writing)
        return;
    if (m_worker) {
        writeKeptThroughWorker();
        return;
    }
    m_writing = true;
    while (!m_kept.empty()) {
        const Kept k = m_kept.front();
        try {
            m_sink(k.level, k.message, k.time);
        } catch (const std::exception& e) {
            m_writing = false;
            keptRefused(e.what());
            return;
        }
        m_kept.pop_front();
    }
    m_writing = false;
    succeeded("WriteWarning");
}

void ServiceLog::keptRefused(const std::string& what) {
    reportFailure("WriteWarning", what);
    m_nextTryMs = m_clock.nowMs() + kRetryMs;
}

void ServiceLog::writeKeptThroughWorker() {
    if (m_refused) {
        // A refusal stops the writes behind it; once every job is back, all that is kept goes
        // again, oldest first.
        if (m_inFlight > 0)
            return;
        m_refused = false;
        m_postedUpTo = 0;
        m_broken = std::make_shared<std::atomic<bool>>(false);
    }
    // What came since the last job goes in a job of its own; jobs run in their order, and one
    // behind a refused one writes nothing, so the table keeps the order of events.
    std::vector<Kept> batch;
    for (const Kept& k : m_kept)
        if (k.sequence > m_postedUpTo)
            batch.push_back(k);
    if (batch.empty())
        return;
    m_postedUpTo = batch.back().sequence;
    ++m_inFlight;
    struct Written {
        quint64 upTo = 0; // sequence of the last warning the table took
        std::string error;
    };
    m_worker->run(
        [batch = std::move(batch), broken = m_broken](SmsStore& store) {
            Written w;
            if (*broken) {
                w.error = "an earlier warning was not taken";
                return w;
            }
            for (const Kept& k : batch) {
                try {
                    store.insertWarning(k.level, k.message, k.time);
                } catch (const std::exception& e) {
                    *broken = true;
                    if (w.upTo == 0)
                        throw; // nothing went: the worker learns whether the database is away
                    w.error = e.what();
                    break;
                }
                w.upTo = k.sequence;
            }
            return w;
        },
        [this](const StoreResult<Written>& r) {
            --m_inFlight;
            while (!m_kept.empty() && r.value && m_kept.front().sequence <= r.value->upTo)
                m_kept.pop_front();
            const std::string error = r.value ? r.value->error : r.error;
            if (!error.empty()) {
                if (!m_refused)
                    keptRefused(error);
                m_refused = true;
                return;
            }
            if (!m_refused && m_inFlight == 0)
                succeeded("WriteWarning");
        });
}

void ServiceLog::normal(const std::string& message) {
    static const std::string level = utf8ToGbk("一般");
    WriteWarning(message, level);
}

void ServiceLog::severe(const std::string& message) {
    static const std::string level = utf8ToGbk("严重");
    WriteWarning(message, level);
}

void ServiceLog::eventOnly(const std::string& message) {
    try {
        platform::systemEventLog().information(kLogSource, gbkToUtf8(message));
    } catch (const std::exception&) {
        // The event log is the last resort; nothing is left to tell.
    }
}

void ServiceLog::guard(const char* handler, const std::function<void()>& body) {
    try {
        body();
        succeeded(handler);
    } catch (const std::exception& e) {
        reportFailure(handler, e.what());
    }
}

void ServiceLog::reportFailure(const char* handler, const std::string& what) {
    std::string& last = m_lastFailure[handler];
    if (last == what)
        return;
    last = what;
    reportError(std::string(handler) + ": " + gbkToUtf8(what));
}

void ServiceLog::reportError(const std::string& text) {
    try {
        platform::systemEventLog().error(kFailureSource, text);
    } catch (const std::exception&) {
    }
    std::fprintf(stderr, "%s: %s\n", kFailureSource, text.c_str());
}

} // namespace mis::sms
