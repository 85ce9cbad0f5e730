#include "platform/EventLog.h"

#include <cstdio>
#include <mutex>
#include <syslog.h>
#include <unistd.h>

namespace mis::platform {
namespace {

// Where syslog(3) sends its entries; a system logger listens there.
constexpr const char* kSystemLogSocket = "/dev/log";

class SyslogEventLog : public EventLog {
  public:
    void information(const std::string& source, const std::string& text) override {
        // Without a system log (a container, a bare chroot) syslog drops the entry silently:
        // standard error keeps it. Errors need no such help: their callers print them as well.
        if (::access(kSystemLogSocket, F_OK) != 0) {
            std::lock_guard lock(m_mutex);
            std::fprintf(stderr, "%s[%ld]: %s\n", source.c_str(), static_cast<long>(::getpid()),
                         text.c_str());
            std::fflush(stderr);
            return;
        }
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
