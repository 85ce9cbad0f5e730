#include "platform/EventLog.h"

#include <mutex>
#include <syslog.h>

namespace mis::platform {
namespace {

class SyslogEventLog : public EventLog {
  public:
    void information(const std::string& source, const std::string& text) override {
        write(LOG_INFO, source, text);
    }
    void error(const std::string& source, const std::string& text) override { write(LOG_ERR, source, text); }

  private:
    void write(int priority, const std::string& source, const std::string& text) {
        std::lock_guard lock(m_mutex);
        // openlog keeps the pointer, so the identity must outlive the call.
        m_ident = source;
        openlog(m_ident.c_str(), LOG_PID, LOG_DAEMON);
        syslog(priority, "%s", text.c_str());
        closelog();
    }
    std::mutex m_mutex;
    std::string m_ident;
};

} // namespace

EventLog& systemEventLog() {
    static SyslogEventLog log;
    return log;
}

} // namespace mis::platform
