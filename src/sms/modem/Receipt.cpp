#include "sms/modem/Receipt.h"

#include "shared/GbkChars.h"

namespace mis::sms {
namespace {

constexpr std::string_view kZhi = "\xD6\xC2"; // 致 in GBK
constexpr std::string_view kRi = "\xC8\xD5";  // 日 in GBK

std::string copyFrom(std::string_view s, size_t index, size_t count) {
    return index >= s.size() ? std::string() : std::string(s.substr(index, count));
}

} // namespace

std::optional<Receipt> ParseReceipt(const std::string& gbkText, std::string_view yearMonth) {
    size_t zhi = findGbk(gbkText, kZhi);
    if (zhi == std::string_view::npos)
        return std::nullopt;
    std::string day = gbkText.substr(0, zhi);
    size_t ri = findGbk(day, kRi);
    if (ri != std::string_view::npos)
        day = day.substr(0, ri) + ' ' + day.substr(ri + kRi.size());

    Receipt r;
    r.when = std::string(yearMonth) + "-" + day + ":00";
    r.number = copyFrom(gbkText, zhi + 2, 11);
    r.status = copyFrom(gbkText, zhi + 13, 8);
    if (r.number.empty() || r.status.empty() || r.when.empty())
        return std::nullopt;
    return r;
}

} // namespace mis::sms
