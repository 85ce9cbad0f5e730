#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mis::sms {

class RecvBuffer;

// The modem's answer to one command (3GPP TS 27.005 and V.250): the information lines it gave
// ("+CMGS: 12") and the final result code that ended it.
struct AtAnswer {
    enum class Final { Ok, Error, CmsError, CmeError };
    Final final = Final::Ok;
    std::string finalLine;         // as received, such as "+CMS ERROR: 500"
    std::vector<std::string> info; // information lines before the final result, in order

    bool ok() const { return final == Final::Ok; }
    // The first information line that begins with prefix (case-insensitively); empty if none.
    std::string infoLine(std::string_view prefix) const;
};

// Reads the modem's answers out of the receive buffer line by line, leaving incoming reports
// (a "+CMT:", "+CMGR:", "+CMGL:" or "+CBM:" header with its data line) and lines it does not
// know where they are, for the framer. Command echoes are passed over. Only complete lines
// (ending CR LF) count, except the "> " prompt, which no line end follows.
namespace at_answer {

// Removes the first complete answer (its information lines and final result) from the buffer
// and returns it; nullopt, and nothing removed, while no final result has arrived.
std::optional<AtAnswer> take(RecvBuffer& buffer);

// Removes the "> " prompt of AT+CMGS (3GPP TS 27.005 3.5.1) and returns true when the buffer
// holds one at the start of a line outside any report.
bool takePrompt(RecvBuffer& buffer);

// Removes every complete answer line, echo and prompt: what is left of answers that nobody
// waits for any more, so that it cannot be read as the answer to a later command.
void drain(RecvBuffer& buffer);

} // namespace at_answer
} // namespace mis::sms
