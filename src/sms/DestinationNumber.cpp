/*
 * Reads a contact-list number into a DestinationNumber. parse drops separators one whole GBK
 * character at a time, strips a "+" or "00" prefix, requires the rest to be ASCII digits, then
 * either builds an international number or passes mainland digits to national. national tells 106
 * service numbers from mobiles and checks their lengths. Every refusal goes through refused, which
 * converts the UTF-8 reason to GBK and appends a detail that is already GBK.
 */
#include "sms/DestinationNumber.h"

#include "shared/Gbk.h"
#include "shared/GbkChars.h"

namespace mis::sms {
namespace {

constexpr size_t kMobileDigits = 11;
constexpr size_t kMinServiceDigits = 8;
constexpr size_t kMaxServiceDigits = 18;
constexpr size_t kMinInternationalDigits = 7;
constexpr size_t kMaxInternationalDigits = 15;

bool separator(std::string_view c) {
    return c == " " || c == "\t" || c == "\r" || c == "\n" || c == "-" || c == "\xA1\xA1" /* 　 */ ||
           c == "\xA3\xAD" /* － */;
}

} // namespace

DestinationNumber DestinationNumber::refused(const char* utf8Reason, const std::string& detail) {
    DestinationNumber n;
    n.m_problem = utf8ToGbk(utf8Reason) + detail;
    return n;
}

DestinationNumber DestinationNumber::national(const std::string& d) {
    const std::string count = std::to_string(d.size());
    DestinationNumber n;
    // The prefix is tested before the length, so any "106" number of 8 to 18 digits is a service
    // number, even one of 11 digits.
    if (d.starts_with("106")) {
        if (d.size() < kMinServiceDigits || d.size() > kMaxServiceDigits)
            return refused("106服务号码应为8至18位，实为", count + utf8ToGbk("位"));
        n.m_kind = Kind::Service;
    } else if (d.size() != kMobileDigits) {
        return refused("手机号码应为11位，实为", count + utf8ToGbk("位"));
    } else if (d[0] != '1' || d[1] < '3') {
        return refused("不是手机号码（手机号码以13至19开头）");
    } else {
        n.m_kind = Kind::Mobile;
    }
    n.m_number = d;
    return n;
}

DestinationNumber DestinationNumber::parse(std::string_view raw) {
    std::string s;
    for (size_t i = 0; i < raw.size();) {
        const size_t length = gbkCharLength(raw, i);
        const std::string_view c = raw.substr(i, length);
        if (!separator(c))
            s += c;
        i += length;
    }
    if (s.empty())
        return refused("号码为空");

    bool international = false;
    if (s.starts_with('+')) {
        s.erase(0, 1);
        international = true;
    } else if (s.starts_with("00")) {
        s.erase(0, 2);
        international = true;
    }
    // Stepping by character length lets a double-byte character be quoted whole in the reason.
    for (size_t i = 0; i < s.size(); i += gbkCharLength(s, i))
        if (s[i] < '0' || s[i] > '9')
            return refused("含有非数字字符：", std::string(s.substr(i, gbkCharLength(s, i))));
    // Reached for a bare "+" or "00".
    if (s.empty())
        return refused("号码不完整");

    if (international) {
        // "+8613912345678" becomes national("13912345678").
        if (s.starts_with("86"))
            return national(s.substr(2));
        if (s.starts_with('0'))
            return refused("国家代码不能以0开头");
        if (s.size() < kMinInternationalDigits || s.size() > kMaxInternationalDigits)
            return refused("国际号码应为7至15位（含国家代码），实为",
                           std::to_string(s.size()) + utf8ToGbk("位"));
        DestinationNumber n;
        n.m_kind = Kind::International;
        n.m_number = "+" + s;
        return n;
    }
    // "8613912345678" loses its 86; an 11-digit number starting 86 stays whole and is then refused
    // as a mobile.
    if (s.size() > kMobileDigits && s.starts_with("86"))
        return national(s.substr(2));
    // A leading 0 without an international prefix, as in a landline such as "0101234567".
    if (s.starts_with('0'))
        return refused("不是手机号码、106服务号码或国际号码（国际号码以+或00开头）");
    return national(s);
}

} // namespace mis::sms
