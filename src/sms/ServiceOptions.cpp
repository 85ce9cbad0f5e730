/*
 * Builds ServiceOptions from environment variables and keeps each default when a variable is
 * absent or does not parse. An empty spool or journal path falls back to a file in the
 * installation folder. Numbers must be decimal over the whole text and within their range. The
 * host list is only trimmed at its ends, and the port list is converted from UTF-8 to GBK, split
 * on commas and trimmed.
 */
#include "sms/ServiceOptions.h"

#include "platform/Environment.h"
#include "shared/Gbk.h"
#include "shared/InstallFolder.h"

#include <charconv>

namespace mis::sms {

ServiceOptions ServiceOptions::fromEnvironment() {
    ServiceOptions o;
    o.spoolPath = platform::environment("MIS_SMS_SPOOL").value_or(std::string());
    if (o.spoolPath.empty())
        o.spoolPath = installFolder() + "RecvSMS.spool";
    o.journalPath = platform::environment("MIS_SMS_JOURNAL").value_or(std::string());
    if (o.journalPath.empty())
        o.journalPath = installFolder() + "SendSMS.journal";
    if (const auto parts = platform::environment("MIS_SMS_MAX_PARTS")) {
        const std::string& text = *parts;
        int value = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // Trailing text or a value outside 1..255 is ignored: "7x" and "0" both keep 5.
        if (ec == std::errc() && end == text.data() + text.size() && value >= 1 && value <= 255)
            o.maxParts = value;
    }
    if (const auto host = platform::environment("MIS_SMS_DB_HOST")) {
        const size_t first = host->find_first_not_of(" \t");
        // Only blanks at the ends are removed; a value of blanks alone keeps "localhost".
        if (first != std::string::npos)
            o.databaseHost = host->substr(first, host->find_last_not_of(" \t") - first + 1);
    }
    if (const auto wait = platform::environment("MIS_SMS_DB_WAIT")) {
        unsigned value = 0;
        auto [end, ec] = std::from_chars(wait->data(), wait->data() + wait->size(), value);
        // The same whole-text check applies; a value outside 1..600 keeps 10.
        if (ec == std::errc() && end == wait->data() + wait->size() && value >= 1 && value <= 600)
            o.databaseWaitSeconds = value;
    }
    if (const auto ports = platform::environment("MIS_SMS_PORTS")) {
        const std::string list = utf8ToGbk(*ports);
        size_t start = 0;
        // The bound includes list.size() so that the piece after the last comma is read. Blank
        // pieces are skipped: " COM1,,COM2 ," gives COM1 and COM2.
        while (start <= list.size()) {
            size_t end = list.find(',', start);
            if (end == std::string::npos)
                end = list.size();
            std::string name = list.substr(start, end - start);
            const size_t first = name.find_first_not_of(" \t");
            if (first != std::string::npos)
                o.ports.push_back(name.substr(first, name.find_last_not_of(" \t") - first + 1));
            start = end + 1;
        }
    }
    return o;
}

} // namespace mis::sms
