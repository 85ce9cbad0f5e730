#include "sms/ServiceLog.h"

#include "platform/EventLog.h"
#include "shared/Gbk.h"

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
    m_kept.push_back({level, message, nowText()});
    // Before the retry time only when nothing older waits: the order of the table is kept.
    if (m_kept.size() == 1 || m_clock.nowMs() >= m_nextTryMs)
        writeKept();
}

void ServiceLog::retryKept() {
    if (!m_kept.empty() && m_clock.nowMs() >= m_nextTryMs)
        writeKept();
}

bool ServiceLog::writeKept() {
    // A warning written while one is being written (the connection says it is back) waits its
    // turn in the queue.
    if (m_writing)
        return false;
    m_writing = true;
    while (!m_kept.empty()) {
        const Kept k = m_kept.front();
        try {
            m_sink(k.level, k.message, k.time);
        } catch (const std::exception& e) {
            m_writing = false;
            reportFailure("WriteWarning", e.what());
            m_nextTryMs = m_clock.nowMs() + kRetryMs;
            return false;
        }
        m_kept.pop_front();
    }
    m_writing = false;
    succeeded("WriteWarning");
    return true;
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
