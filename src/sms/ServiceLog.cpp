#include "sms/ServiceLog.h"

#include "platform/EventLog.h"
#include "shared/Gbk.h"
#include "sms/database/StoreWorker.h"

#include <algorithm>
#include <cstddef>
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
// Warnings written in one statement at most.
constexpr size_t kWarningsPerWrite = 100;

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
    // One job at a time: what comes meanwhile waits for its answer and goes with the next one,
    // so that warnings that pile up behind a slow database are written together.
    if (m_inFlight > 0)
        return;
    std::vector<WarningRow> rows;
    std::vector<quint64> sequences;
    for (const Kept& k : m_kept) {
        rows.push_back({k.level, k.message, k.time});
        sequences.push_back(k.sequence);
    }
    if (rows.empty())
        return;
    ++m_inFlight;
    struct Written {
        size_t taken = 0; // the first so many the table took
        std::string error;
    };
    m_worker->run(
        [rows = std::move(rows)](SmsStore& store) {
            Written w;
            // In parts of a bounded size: a long backlog is no one huge statement.
            for (size_t from = 0; from < rows.size(); from += kWarningsPerWrite) {
                const std::vector<WarningRow> part(
                    rows.begin() + static_cast<std::ptrdiff_t>(from),
                    rows.begin() + static_cast<std::ptrdiff_t>(std::min(rows.size(), from + kWarningsPerWrite)));
                size_t taken = 0;
                try {
                    store.insertWarnings(part, taken);
                } catch (const std::exception& e) {
                    w.taken += taken;
                    if (w.taken == 0)
                        throw; // nothing went: the worker learns whether the database is away
                    w.error = e.what();
                    break;
                }
                w.taken += taken;
            }
            return w;
        },
        [this, sequences = std::move(sequences)](const StoreResult<Written>& r) {
            --m_inFlight;
            const size_t taken = r.value ? r.value->taken : 0;
            // By sequence: the oldest kept may have been let go meanwhile.
            while (taken > 0 && !m_kept.empty() && m_kept.front().sequence <= sequences[taken - 1])
                m_kept.pop_front();
            const std::string error = r.value ? r.value->error : r.error;
            if (!error.empty()) {
                // The rest is tried again after the retry time, oldest first.
                keptRefused(error);
                return;
            }
            succeeded("WriteWarning");
            if (!m_kept.empty() && m_kept.back().sequence > sequences.back())
                writeKeptThroughWorker();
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
