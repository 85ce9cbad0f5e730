#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace mis::sms {

// What a delivery receipt from the network's receipt service reports, read from its text
// "<day>日<hh:nn>致<11-digit number><4-character status>...". Texts are GBK.
struct Receipt {
    std::string number; // the 11 bytes after "致"
    std::string when;   // yearMonth + "-" + the text before "致" with its "日" as a blank + ":00"
    std::string status; // the 8 bytes after the number

    bool operator==(const Receipt&) const = default;
};

// Reads a receipt text; yearMonth is the current "yyyy-mm". nullopt when the text holds no
// "致" or a part comes out empty: the text is then stored as an ordinary message. Characters
// are found whole, never across a GBK character boundary. Does not throw.
std::optional<Receipt> ParseReceipt(const std::string& gbkText, std::string_view yearMonth);

} // namespace mis::sms
