#pragma once
#include "shared/Clock.h"

#include <atomic>
#include <deque>
#include <memory>
#include <functional>
#include <map>
#include <string>

namespace mis::sms {

class StoreWorker;

// What the service tells its administrator: warnings (the system event log and the warning
// table) and failures of its handlers (the event log and standard error, each failure once until
// the handler succeeds again, so that a database that stays away does not fill the log).
//
// Nothing here throws: a warning goes to the event log at once, and to the warning table when
// the table takes it. One the table does not take (the database is away) is kept, with its
// time, and written before the next one, so the table keeps the order of events. Nothing that
// happens to a message depends on a warning being written. Texts of warnings are GBK.
class ServiceLog {
  public:
    // Where a warning is stored besides the event log: (level, message, time); may throw.
    using WarningSink =
        std::function<void(const std::string& level, const std::string& message, const std::string& time)>;

    ServiceLog(Clock& clock, WarningSink sink) : m_clock(clock), m_sink(std::move(sink)) {}
    // The service's: warnings go to the table through the database's own thread, and the event
    // log is written at once as ever.
    ServiceLog(Clock& clock, StoreWorker& worker) : m_clock(clock), m_worker(&worker) {}

    // Writes message with level "一般" or "严重".
    void WriteWarning(const std::string& message, const std::string& level);
    // The same two, for the common case.
    void normal(const std::string& message);
    void severe(const std::string& message);
    // Only to the event log: for warnings stored with something else in one transaction.
    static void eventOnly(const std::string& message);

    // Writes the warnings kept back, when the last try is a while ago; never throws.
    void retryKept();
    size_t keptCount() const { return m_kept.size(); }

    // Runs a handler's body; a failure is reported, never thrown.
    void guard(const char* handler, const std::function<void()>& body);
    void reportFailure(const char* handler, const std::string& what);
    // The handler has run without failing: its next failure is reported again.
    void succeeded(const char* handler) { m_lastFailure.erase(handler); }
    // A failure that is reported every time (no repeat of it is expected).
    static void reportError(const std::string& text);

    // Local time, "yyyy-mm-dd hh:mm:ss".
    std::string nowText() const { return m_clock.localText(); }
    Clock& clock() const { return m_clock; }

  private:
    struct Kept {
        std::string level, message, time;
        quint64 sequence = 0;
    };
    // Writes what is kept, oldest first, until the table refuses one.
    void writeKept();
    void writeKeptThroughWorker();
    void keptRefused(const std::string& what);

    Clock& m_clock;
    WarningSink m_sink;
    StoreWorker* m_worker = nullptr;
    int m_inFlight = 0; // the worker's job not answered yet (one at most)
    std::deque<Kept> m_kept;
    quint64 m_sequence = 0;
    qint64 m_nextTryMs = 0;
    bool m_writing = false;
    std::map<std::string, std::string> m_lastFailure; // handler -> text of its last failure
};

} // namespace mis::sms
