#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace mis::sms {

// The modem's answer to one command (3GPP TS 27.005 and V.250): the information lines it gave
// ("+CMGS: 12") and the final result code that ended it. ModemReader reads it.
struct AtAnswer {
    enum class Final { Ok, Error, CmsError, CmeError };
    Final final = Final::Ok;
    std::string finalLine;         // as received, such as "+CMS ERROR: 500"
    std::vector<std::string> info; // information lines before the final result, in order
    bool echoed = false;           // the modem echoed the command

    bool ok() const { return final == Final::Ok; }
    // The first information line that begins with prefix (case-insensitively); empty if none.
    std::string infoLine(std::string_view prefix) const;
};

} // namespace mis::sms
