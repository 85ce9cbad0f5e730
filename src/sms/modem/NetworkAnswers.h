#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The modem's information lines about its SIM and the network (3GPP TS 27.007), read by pure
// functions: a line in, a value or nullopt out. Each takes the whole line with its prefix, in any
// letter case, as AtAnswer::infoLine gives it; nullopt when the line is not that answer or its
// field is not a number.
namespace mis::sms {

// The fields after the prefix ("+CSQ: 17,99" -> "17", "99"): split at commas, blanks and control
// bytes around each trimmed, the double quotes around a field removed. Empty when line does not
// begin with prefix.
std::vector<std::string> InfoFields(std::string_view line, std::string_view prefix);

// "+CPIN: <code>" (27.007 8.3): the code, such as "READY" or "SIM PIN".
std::optional<std::string> ParseCpin(std::string_view line);
// Whether the SIM takes commands that need it: only READY does.
bool SimReady(std::string_view code);

// "+CREG: [<n>,]<stat>[,<lac>,<ci>[,<AcT>]]" (27.007 7.2): <stat>. The answer to AT+CREG? always
// carries <n> first; the unsolicited report has <stat> alone, so one field is <stat>.
std::optional<int> ParseCreg(std::string_view line);
// <stat> 1 (home) and 5 (roaming) are registered.
constexpr bool Registered(int stat) {
    return stat == 1 || stat == 5;
}

// "+CSQ: <rssi>,<ber>" (27.007 8.5): <rssi> 0 .. 31; 99 (not known) and anything else nullopt.
std::optional<int> ParseCsq(std::string_view line);

// "+COPS: <mode>[,<format>,<oper>[,<AcT>]]" (27.007 7.3): <oper> as the modem gives it (long or
// short name, or the numeric code, by <format>). nullopt when not registered (no <oper>).
std::optional<std::string> ParseCops(std::string_view line);

// "+CMGF: <mode>" (27.005 3.2.3): 0 PDU, 1 text.
std::optional<int> ParseCmgf(std::string_view line);

} // namespace mis::sms
