#include "sms/ServiceLog.h"

#include "platform/EventLog.h"
#include "shared/Gbk.h"

#include <QDateTime>
#include <cstdio>

namespace mis::sms {
namespace {

// Event-log sources: the service's own entries, and failures reported on its behalf.
constexpr const char* kLogSource = "SMS";
constexpr const char* kFailureSource = "TorvanixSMS";

} // namespace

void ServiceLog::WriteWarning(const std::string& message, const std::string& level) {
    eventOnly(message);
    m_sink(level, message, nowText());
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
    platform::systemEventLog().information(kLogSource, gbkToUtf8(message));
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
    platform::systemEventLog().error(kFailureSource, text);
    std::fprintf(stderr, "%s: %s\n", kFailureSource, text.c_str());
}

std::string ServiceLog::nowText() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

} // namespace mis::sms
