#include "sms/modem/GlobePas.h"

#include "shared/Gbk.h"
#include "sms/modem/HexDigit.h"

namespace mis::sms {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Substring with the clamping of a 1-based copy: positions past the end give less or nothing.
std::string_view copyFrom(std::string_view s, size_t index, size_t count) {
    if (index >= s.size())
        return {};
    return s.substr(index, count);
}

// Swaps each pair of characters; a last single character is left to the caller.
std::string swapPairs(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        out.push_back(s[i + 1]);
        out.push_back(s[i]);
    }
    return out;
}

} // namespace

std::uint32_t HexToByte(std::string_view hex) {
    if (hex.empty() || hex.size() > 8)
        throw ConversionError("'" + std::string(hex) + "' is not a valid hexadecimal number");
    std::uint32_t value = 0;
    for (char c : hex) {
        int d = hexDigitValue(c);
        if (d < 0)
            throw ConversionError("'" + std::string(hex) + "' is not a valid hexadecimal number");
        value = value << 4 | static_cast<std::uint32_t>(d);
    }
    return value;
}

std::string TextToUCS2Hex(const std::string& gbk) {
    // The conversion buffer holds 500 units, one of them the terminating zero.
    constexpr size_t kMaxUnits = 499;
    std::u16string units = gbkToUtf16(gbk);
    if (units.size() > kMaxUnits)
        units.resize(kMaxUnits);
    std::string out;
    out.reserve(units.size() * 4);
    for (char16_t u : units) {
        if (u == 0)
            break;
        out.push_back(kHexDigits[(u >> 12) & 0xF]);
        out.push_back(kHexDigits[(u >> 8) & 0xF]);
        out.push_back(kHexDigits[(u >> 4) & 0xF]);
        out.push_back(kHexDigits[u & 0xF]);
    }
    return out;
}

std::string UCS2HexToText(std::string_view hex) {
    std::u16string units;
    units.reserve(hex.size() / 4 + 1);
    // Each group is read as its low byte (digits 3-4) and high byte (digits 1-2). A group cut
    // short by the end of the text reads what is there, so two digits left over fail on the
    // empty low byte, and a single digit left over is never read.
    try {
        for (size_t i = 0; i + 1 < hex.size(); i += 4) {
            std::uint32_t low = HexToByte(copyFrom(hex, i + 2, 2)) & 0xFF;
            std::uint32_t high = HexToByte(copyFrom(hex, i, 2)) & 0xFF;
            units.push_back(static_cast<char16_t>(high << 8 | low));
        }
    } catch (const ConversionError& e) {
        throw ConversionError("'" + std::string(hex) + "' is not UCS-2 hex: " + e.what());
    }
    size_t end = units.find(u'\0');
    if (end != std::u16string::npos)
        units.resize(end);
    if (units.empty())
        return {};
    return utf16ToGbk(units);
}

std::string EncodePhone(std::string_view number) {
    std::string out = swapPairs(number);
    if (number.size() % 2 == 1) {
        out.push_back('F');
        out.push_back(number.back());
    }
    if (out.starts_with("68") || out.starts_with("010"))
        return out;
    return "68" + out;
}

std::string DecodePhone(std::string_view digits) {
    std::string out = swapPairs(digits);
    if (out.starts_with("86"))
        out.erase(0, 2);
    if (out.size() > 11 && !out.starts_with("106"))
        out.resize(11);
    return out;
}

std::string DecodeSCTS(std::string_view scts) {
    // yy-mm-dd-hh-nn-ss-zz-
    std::string dashed;
    for (size_t i = 0; i + 1 < scts.size(); i += 2) {
        dashed.push_back(scts[i + 1]);
        dashed.push_back(scts[i]);
        dashed.push_back('-');
    }
    std::string time(copyFrom(dashed, 9, 8));
    for (char& c : time)
        if (c == '-')
            c = ':';
    time += ":000";
    return "20" + std::string(copyFrom(dashed, 0, 8)) + " " + time;
}

} // namespace mis::sms
