#pragma once
#include <string>

namespace mis::sms {

// One framed report from the modem: its header line and the data line after it.
struct RecvItem {
    std::string mesg;
    std::string data;

    bool operator==(const RecvItem&) const = default;
};

} // namespace mis::sms
