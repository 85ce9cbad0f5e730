#pragma once
#include <optional>
#include <string>
#include <string_view>

// What the modem says about its message store (3GPP TS 27.005 3.4.1, 3.4.2, 3.4.3), read by pure
// functions. Tags in any letter case.
namespace mis::sms {

// "+CMTI: <mem>,<index>": a new message waits in the store.
struct StoredNotice {
    std::string memory; // without its quotes, such as SM
    int index = 0;
    bool operator==(const StoredNotice&) const = default;
};
std::optional<StoredNotice> ParseCmti(std::string_view line);

// The header of a message read from the store: "+CMGR: <stat>,..." or "+CMGL: <index>,<stat>,...".
struct StoredHeader {
    std::optional<int> index; // listed (+CMGL) only: +CMGR names no index
    bool received = false;    // a message the modem received, not one stored for sending
    bool operator==(const StoredHeader&) const = default;
};
// nullopt when the header is neither, or a listing whose index is not a number.
std::optional<StoredHeader> ParseStoredHeader(std::string_view header);

// Whether a <stat> field is one of a received message: 0 and 1 in PDU format, "REC UNREAD" and
// "REC READ" (with their quotes) in text format.
bool ReceivedStatus(std::string_view field);

} // namespace mis::sms
