#include "sms/ServiceTimings.h"

#include "platform/Environment.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace mis::sms {
namespace {

bool number(const char* name, double& out) {
    const std::string text = platform::environment(name).value_or(std::string());
    if (text.empty())
        return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !std::isfinite(v) || v < 0)
        return false;
    out = v;
    return true;
}

} // namespace

ServiceTimings ServiceTimings::fromEnvironment() {
    ServiceTimings t;
    double scale = 1.0;
    if (number("MIS_SMS_TIMER_SCALE", scale) && scale > 0) {
        auto scaled = [scale](int ms) { return std::max(1, static_cast<int>(std::lround(ms * scale))); };
        t.configLoadMs = scaled(t.configLoadMs);
        t.firstPassMs = scaled(t.firstPassMs);
        t.passMs = scaled(t.passMs);
        t.dealMs = scaled(t.dealMs);
        t.rowPauseMs = scaled(t.rowPauseMs);
    }
    double v = 0;
    if (number("MIS_SMS_CONFIG_MS", v) && v >= 1)
        t.configLoadMs = static_cast<int>(v);
    if (number("MIS_SMS_FIRST_PASS_MS", v) && v >= 1)
        t.firstPassMs = static_cast<int>(v);
    if (number("MIS_SMS_ROW_PAUSE_MS", v))
        t.rowPauseMs = static_cast<int>(v);
    if (number("MIS_SMS_HTTP_CONNECT_MS", v) && v >= 1)
        t.httpConnectMs = static_cast<int>(v);
    if (number("MIS_SMS_HTTP_TIMEOUT_MS", v) && v >= 1)
        t.httpTotalMs = static_cast<int>(v);
    if (number("MIS_SMS_MODEM_SCALE", v) && v <= 1)
        t.modemScale = v;
    if (number("MIS_SMS_MODEM_WAIT_SCALE", v) && v > 0 && v <= 1)
        t.modemWaitScale = v;
    if (number("MIS_SMS_LINK_RETRY_MS", v) && v >= 1)
        t.linkRetryMs = static_cast<int>(v);
    if (number("MIS_SMS_MODEM_IDLE_MS", v) && v >= 1)
        t.modemIdleMs = static_cast<int>(v);
    if (number("MIS_SMS_STATUS_MS", v) && v >= 1)
        t.statusMs = static_cast<int>(v);
    return t;
}

} // namespace mis::sms
