#include "platform/EventLog.h"

#include "platform/win32/WinApi.h"

#include <mutex>

namespace mis::platform {
namespace {

// ReportEvent with the text as the event's only insertion string. Without a message file
// registered for the source, the event viewer shows the text after a note that the
// description is missing; the text itself is kept whole.
class WindowsEventLog : public EventLog {
  public:
    void information(const std::string& source, const std::string& text) override {
        write(EVENTLOG_INFORMATION_TYPE, source, text);
    }
    void error(const std::string& source, const std::string& text) override {
        write(EVENTLOG_ERROR_TYPE, source, text);
    }

  private:
    void write(WORD type, const std::string& source, const std::string& text) {
        std::lock_guard lock(m_mutex);
        HANDLE log = ::RegisterEventSourceW(nullptr, win32::wide(source).c_str());
        if (!log)
            return;
        const std::wstring w = win32::wide(text);
        LPCWSTR strings[] = {w.c_str()};
        ::ReportEventW(log, type, 0, 0, nullptr, 1, 0, strings, nullptr);
        ::DeregisterEventSource(log);
    }
    std::mutex m_mutex;
};

} // namespace

EventLog& systemEventLog() {
    static WindowsEventLog log;
    return log;
}

} // namespace mis::platform
