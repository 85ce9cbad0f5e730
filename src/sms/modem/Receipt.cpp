#include "sms/modem/Receipt.h"

namespace mis::sms {
namespace {

constexpr std::string_view kZhi = "\xD6\xC2"; // 致 in GBK
constexpr std::string_view kRi = "\xC8\xD5";  // 日 in GBK

// Byte offset of the first whole character c (two GBK bytes) in text, stepping character by
// character: a lead byte 0x81-0xFE takes the byte after it along.
size_t findGbkChar(std::string_view text, std::string_view c) {
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, c.size(), c) == 0)
            return i;
        unsigned char b = static_cast<unsigned char>(text[i]);
        i += (b >= 0x81 && b <= 0xFE && i + 1 < text.size()) ? 2 : 1;
    }
    return std::string_view::npos;
}

std::string copyFrom(std::string_view s, size_t index, size_t count) {
    return index >= s.size() ? std::string() : std::string(s.substr(index, count));
}

} // namespace

std::optional<Receipt> ParseReceipt(const std::string& gbkText, std::string_view yearMonth) {
    size_t zhi = findGbkChar(gbkText, kZhi);
    if (zhi == std::string_view::npos)
        return std::nullopt;
    std::string day = gbkText.substr(0, zhi);
    size_t ri = findGbkChar(day, kRi);
    if (ri != std::string_view::npos)
        day.replace(ri, kRi.size(), " ");

    Receipt r;
    r.when = std::string(yearMonth) + "-" + day + ":00";
    r.number = copyFrom(gbkText, zhi + 2, 11);
    r.status = copyFrom(gbkText, zhi + 13, 8);
    if (r.number.empty() || r.status.empty() || r.when.empty())
        return std::nullopt;
    return r;
}

} // namespace mis::sms
