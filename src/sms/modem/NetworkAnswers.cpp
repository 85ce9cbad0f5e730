/*
 * Reads SIM and network answer lines. InfoFields trims the line, checks its prefix in any letter
 * case and splits the rest at commas into trimmed, unquoted fields. Each Parse function takes one
 * field from that list and checks it or converts it with number(); no state is kept between calls.
 */
#include "sms/modem/NetworkAnswers.h"

#include "sms/modem/AsciiCase.h"

#include <charconv>

namespace mis::sms {
namespace {

std::string_view trimmed(std::string_view s) {
    // Every byte up to 0x20 counts as a blank, so CR, LF, NUL and ESC go along with spaces.
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20)
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20)
        s.remove_suffix(1);
    return s;
}

std::string unquoted(std::string_view s) {
    // Only a field with a quote at both ends loses them; a lone '"' stays.
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        s = s.substr(1, s.size() - 2);
    return std::string(s);
}

// A whole field as a number: "17" but not "17a" or "".
std::optional<int> number(std::string_view field) {
    int value = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    // A value too large for int makes from_chars report out of range, which also gives nullopt.
    if (field.empty() || ec != std::errc() || end != field.data() + field.size())
        return std::nullopt;
    return value;
}

} // namespace

std::vector<std::string> InfoFields(std::string_view line, std::string_view prefix) {
    std::vector<std::string> out;
    line = trimmed(line);
    if (!startsNoCase(line, prefix))
        return out;
    std::string_view rest = line.substr(prefix.size());
    // Each comma adds one field and empty fields are kept: "+CSQ: 17,," gives "17", "", "".
    while (true) {
        const size_t comma = rest.find(',');
        out.push_back(unquoted(trimmed(rest.substr(0, comma))));
        if (comma == std::string_view::npos)
            return out;
        rest.remove_prefix(comma + 1);
    }
}

std::optional<std::string> ParseCpin(std::string_view line) {
    line = trimmed(line);
    if (!startsNoCase(line, "+CPIN:"))
        return std::nullopt;
    return unquoted(trimmed(line.substr(6)));
}

bool SimReady(std::string_view code) {
    return equalsNoCase(code, "READY");
}

std::optional<int> ParseCreg(std::string_view line) {
    const std::vector<std::string> f = InfoFields(line, "+CREG:");
    if (f.empty())
        return std::nullopt;
    // "+CREG: 0,1" takes "1", the second field; the unsolicited "+CREG: 5" has one field and takes
    // "5".
    return number(f.size() >= 2 ? f[1] : f[0]);
}

std::optional<int> ParseCsq(std::string_view line) {
    const std::vector<std::string> f = InfoFields(line, "+CSQ:");
    if (f.empty())
        return std::nullopt;
    const std::optional<int> rssi = number(f[0]);
    if (!rssi || *rssi < 0 || *rssi > 31)
        return std::nullopt;
    return rssi;
}

std::optional<std::string> ParseCops(std::string_view line) {
    const std::vector<std::string> f = InfoFields(line, "+COPS:");
    if (f.size() < 3)
        return std::nullopt;
    // "+COPS: 0" has one field, fewer than three, so it gives nullopt.
    return f[2];
}

std::optional<int> ParseCmgf(std::string_view line) {
    const std::vector<std::string> f = InfoFields(line, "+CMGF:");
    if (f.empty())
        return std::nullopt;
    const std::optional<int> mode = number(f[0]);
    if (!mode || (*mode != 0 && *mode != 1))
        return std::nullopt;
    return mode;
}

} // namespace mis::sms
