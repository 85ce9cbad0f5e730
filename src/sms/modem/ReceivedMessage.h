#pragma once
#include "sms/modem/RecvItem.h"

#include <optional>
#include <string>

namespace mis::sms {

// A decoded incoming message. stamp is "yyyy-mm-dd hh:mm:ss" followed by four characters
// (":" and three digits) that the store cuts off, see storedStamp.
struct ReceivedMessage {
    std::string sender;
    std::string text;
    std::string stamp;

    bool operator==(const ReceivedMessage&) const = default;
};

// Decodes a framed report (text format of any of "+CMT:", "+CMGR:", "+CMGL:", or a PDU report
// whose data begins "0891"). nullopt when the report is dropped: a PDU whose coding is not
// UCS-2, a PDU too short to hold its fields, or one whose body is not UCS-2 hex. Does not throw.
std::optional<ReceivedMessage> DecodeReceived(const RecvItem& item);

// The stamp as stored: its last four characters removed.
std::string storedStamp(const std::string& stamp);

} // namespace mis::sms
