/*
 * Prepares received bytes for GBK columns. ASCII bytes and valid lead-trail pairs are kept and any
 * other byte is masked. Bytes can be shown as hex, and a UCS-2 hex text is checked through a GBK
 * round trip.
 */
#include "sms/modem/GbkSafe.h"

#include "shared/Gbk.h"
#include "shared/GbkChars.h"
#include "sms/modem/GlobePas.h"

namespace mis::sms {

std::string GbkSafe(std::string_view bytes, bool* replaced) {
    std::string out;
    out.reserve(bytes.size());
    bool any = false;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            continue;
        }
        // A lead byte as the last byte cannot take a trail, so "A" followed by 0x81 becomes "A?".
        if (isGbkLeadByte(b) && i + 1 < bytes.size()) {
            const auto t = static_cast<unsigned char>(bytes[i + 1]);
            if (isGbkTrailByte(t)) {
                out.push_back(static_cast<char>(b));
                out.push_back(static_cast<char>(t));
                ++i;
                continue;
            }
        }
        out.push_back('?');
        any = true;
    }
    if (replaced)
        *replaced = any;
    return out;
}

std::string HexOf(std::string_view bytes) {
    static const char* const kDigits = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 0xF]);
    }
    return out;
}

bool Ucs2FitsGbk(std::string_view hex) {
    std::u16string units;
    // Only whole four-digit groups are read, and a zero unit ends the text. A non-hex group throws
    // from HexToByte.
    for (size_t i = 0; i + 4 <= hex.size(); i += 4) {
        const auto unit = static_cast<char16_t>(HexToByte(hex.substr(i, 4)));
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    // True only when converting to GBK and back returns the same units.
    return gbkToUtf16(utf16ToGbk(units)) == units;
}

} // namespace mis::sms
