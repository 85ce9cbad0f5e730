#include "sms/modem/StoreListing.h"

#include "sms/modem/AsciiCase.h"

#include <charconv>
#include <vector>

namespace mis::sms {
namespace {

// The first count fields after the tag, split at commas (none inside quotes in the first two),
// blanks before each dropped, quotes kept: a text-format <stat> is told by them.
std::vector<std::string_view> leadingFields(std::string_view header, size_t count) {
    std::vector<std::string_view> out;
    const size_t colon = header.find(':');
    if (colon == std::string_view::npos)
        return out;
    header.remove_prefix(colon + 1);
    while (out.size() < count) {
        while (!header.empty() && header.front() == ' ')
            header.remove_prefix(1);
        const size_t comma = header.find(',');
        out.push_back(header.substr(0, comma));
        if (comma == std::string_view::npos)
            break;
        header.remove_prefix(comma + 1);
    }
    return out;
}

std::optional<int> leadingNumber(std::string_view field) {
    int value = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (ec != std::errc())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<StoredNotice> ParseCmti(std::string_view line) {
    if (!startsNoCase(line, "+CMTI:"))
        return std::nullopt;
    const std::vector<std::string_view> f = leadingFields(line, 2);
    if (f.size() < 2)
        return std::nullopt;
    StoredNotice n;
    n.memory = std::string(f[0]);
    std::erase(n.memory, '"');
    const std::optional<int> index = leadingNumber(f[1]);
    if (!index || *index < 0)
        return std::nullopt;
    n.index = *index;
    return n;
}

bool ReceivedStatus(std::string_view field) {
    return field == "0" || field == "1" || startsNoCase(field, "\"REC ");
}

std::optional<StoredHeader> ParseStoredHeader(std::string_view header) {
    const bool listed = startsNoCase(header, "+CMGL:");
    if (!listed && !startsNoCase(header, "+CMGR:"))
        return std::nullopt;
    const std::vector<std::string_view> f = leadingFields(header, 2);
    if (f.size() < (listed ? 2u : 1u))
        return std::nullopt;
    StoredHeader h;
    if (listed) {
        h.index = leadingNumber(f[0]);
        if (!h.index)
            return std::nullopt;
    }
    h.received = ReceivedStatus(listed ? f[1] : f[0]);
    return h;
}

} // namespace mis::sms
