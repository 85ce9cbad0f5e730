#pragma once
#include <functional>
#include <map>
#include <string>

namespace mis::sms {

// What the service tells its administrator: warnings (the system event log and the warning
// table) and failures of its handlers (the event log and standard error, each failure once until
// the handler succeeds again, so that a database that stays away does not fill the log).
// Texts of warnings are GBK.
class ServiceLog {
  public:
    // Where a warning is stored besides the event log: (level, message, time). Failures are
    // thrown to the caller of WriteWarning.
    using WarningSink =
        std::function<void(const std::string& level, const std::string& message, const std::string& time)>;

    explicit ServiceLog(WarningSink sink) : m_sink(std::move(sink)) {}

    // Writes message with level "一般" or "严重".
    void WriteWarning(const std::string& message, const std::string& level);
    // The same two, for the common case.
    void normal(const std::string& message);
    void severe(const std::string& message);
    // Only to the event log: for warnings stored with something else in one transaction.
    static void eventOnly(const std::string& message);

    // Runs a handler's body; a failure is reported, never thrown.
    void guard(const char* handler, const std::function<void()>& body);
    void reportFailure(const char* handler, const std::string& what);
    // The handler has run without failing: its next failure is reported again.
    void succeeded(const char* handler) { m_lastFailure.erase(handler); }
    // A failure that is reported every time (no repeat of it is expected).
    static void reportError(const std::string& text);

    static std::string nowText(); // local time, "yyyy-mm-dd hh:mm:ss"

  private:
    WarningSink m_sink;
    std::map<std::string, std::string> m_lastFailure; // handler -> text of its last failure
};

} // namespace mis::sms
