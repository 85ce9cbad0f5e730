#pragma once
#include "shared/Gbk.h"
#include "sms/link/ModemLink.h"

#include <string>
#include <string_view>

// What the files of the modem link share: its waits, and the GBK of its warnings.
namespace mis::sms::linkdetail {

inline std::string G(const char* utf8) {
    return utf8ToGbk(utf8);
}

// Waits of the dialogue, in milliseconds, as shipped (the engine scales the limits by the
// timings' modemWaitScale, the pauses by modemScale). A modem answers a command within a second
// or two; the network's answer to a message may take longer.
inline constexpr qint64 kAnswerLimitMs = 3000;
inline constexpr qint64 kEscapeLimitMs = 1000; // ESC is answered only when the modem was taking a PDU
inline constexpr qint64 kPromptLimitMs = 4000;
// "+CMGS:" and the final result after the PDU: 3GPP TS 27.005 3.5.1 leaves the time to the
// network, and modems allow it up to 120 s before they give their own verdict; a little more, so
// that the modem's verdict is what decides.
inline constexpr qint64 kResultLimitMs = ModemLink::kResultLimitMs;
// After a send was given up, its answer may still come; no other message is sent meanwhile, so
// that the answer can be taken for no other send.
inline constexpr qint64 kLateAnswerGraceMs = ModemLink::kResultLimitMs;
// Prescribed pauses.
inline constexpr qint64 kCommandPauseMs = 100;
inline constexpr qint64 kAfterCmgsMs = 1100;
inline constexpr int kSwitchAttempts = 3;
// "AT+CMGF?" tries before the modem counts as silent. Some modems keep an ESC that came outside
// PDU entry in their command line and miss the command after it: the second try is answered.
inline constexpr int kResyncAttempts = 2;
inline constexpr char kEscape = '\x1B';
// Quiet time after which the reader lets a report go with what it has.
inline constexpr qint64 kQuietMs = 1000;
// A modem that refused AT+CNMI keeps new messages in its store: it is read this often.
inline constexpr qint64 kStorePollMs = 30000;
// Listing a full store takes a while at 9600 baud.
inline constexpr qint64 kListLimitMs = 20000;

// A line or field as it is compared: without control bytes and blanks around it.
inline std::string trimmedLine(std::string_view line) {
    while (!line.empty() && static_cast<unsigned char>(line.front()) <= 0x20)
        line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || static_cast<unsigned char>(line.back()) < 0x20))
        line.remove_suffix(1);
    return std::string(line);
}

} // namespace mis::sms::linkdetail
