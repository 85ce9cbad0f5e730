#include "sms/ServiceOptions.h"

#include "platform/SystemInfo.h"
#include "shared/InstallFolder.h"

#include <charconv>

namespace mis::sms {

ServiceOptions ServiceOptions::fromEnvironment() {
    ServiceOptions o;
    if (!platform::environmentValue("MIS_SMS_SPOOL", o.spoolPath) || o.spoolPath.empty())
        o.spoolPath = installFolder() + "RecvSMS.spool";
    std::string text;
    if (platform::environmentValue("MIS_SMS_MAX_PARTS", text)) {
        int value = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec == std::errc() && end == text.data() + text.size() && value >= 1 && value <= 255)
            o.maxParts = value;
    }
    return o;
}

} // namespace mis::sms
