#pragma once
#include "sms/modem/RecvItem.h"

#include <optional>
#include <string>

namespace mis::sms {

// Where a message belongs in a concatenated one: the user data header's information element
// 00 (8-bit reference) or 08 (16-bit reference), 3GPP TS 23.040 9.2.3.24.1 and 9.2.3.24.8.
struct MessagePart {
    int reference = 0;
    int count = 0;  // parts of the whole message, 1 .. 255
    int number = 0; // this part's place, 1 .. count

    bool operator==(const MessagePart&) const = default;
};

// A decoded incoming message. stamp is "yyyy-mm-dd hh:mm:ss" followed by four characters
// (":" and three digits) that the store cuts off, see storedStamp.
struct ReceivedMessage {
    std::string sender;
    std::string text; // as a gbk column holds it (see GbkSafe)
    std::string stamp;
    // The body as it came, in hex, when characters of it had to be replaced by '?' on the way to
    // GBK; empty when the text holds it whole.
    std::string lostHex;
    // Set for one part of a concatenated message; the text is then that part's alone, without
    // the user data header.
    std::optional<MessagePart> part;

    bool operator==(const ReceivedMessage&) const = default;
};

// Decodes a framed report (text format of any of "+CMT:", "+CMGR:", "+CMGL:", or a PDU report
// whose data begins "0891"). nullopt when the report is dropped: a PDU whose coding is not
// UCS-2, a PDU too short to hold its fields, or one whose body is not UCS-2 hex. Does not throw.
std::optional<ReceivedMessage> DecodeReceived(const RecvItem& item);

// The stamp as stored: its last four characters removed.
std::string storedStamp(const std::string& stamp);

} // namespace mis::sms
