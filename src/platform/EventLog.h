#pragma once
#include <string>

namespace mis::platform {

// The system's event log: syslog on POSIX, ReportEvent on Windows. Texts are UTF-8.
class EventLog {
  public:
    virtual ~EventLog() = default;
    virtual void information(const std::string& source, const std::string& text) = 0;
    virtual void error(const std::string& source, const std::string& text) = 0;
};

// The process-wide system event log.
EventLog& systemEventLog();

} // namespace mis::platform
