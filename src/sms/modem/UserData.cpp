/*
 * Decodes the parts of an SMS user data: hex digits to octets, the user data header's information
 * elements to a place in a concatenated message, packed 7-bit septets to one septet per char, and
 * GSM default-alphabet septets to UTF-16. The functions share no state. OctetsOfHex yields the
 * octets that ConcatenationOf and UnpackSeptets read, and UnpackSeptets yields the septets
 * GsmToUtf16 reads.
 */
#include "sms/modem/UserData.h"

#include "sms/modem/HexDigit.h"

namespace mis::sms {

std::optional<MessagePart> ConcatenationOf(std::string_view h) {
    std::optional<MessagePart> found;
    // Each element is an id octet, a length octet, then that many octets; a truncated last element
    // stops the walk, and when several concatenation elements appear the last one counts.
    for (size_t i = 0; i + 2 <= h.size();) {
        const auto id = static_cast<unsigned char>(h[i]);
        const auto length = static_cast<unsigned char>(h[i + 1]);
        if (i + 2 + length > h.size())
            break;
        std::string_view ie = h.substr(i + 2, length);
        auto octet = [&](size_t k) { return static_cast<int>(static_cast<unsigned char>(ie[k])); };
        if (id == 0x00 && length == 3)
            found = MessagePart{octet(0), octet(1), octet(2)};
        else if (id == 0x08 && length == 4)
            found = MessagePart{octet(0) * 256 + octet(1), octet(2), octet(3)};
        i += 2 + length;
    }
    // Checked once after the walk, so a bad last element discards the whole result even if an
    // earlier one was sound.
    if (found && (found->count < 1 || found->number < 1 || found->number > found->count))
        return std::nullopt;
    return found;
}

std::u16string GsmToUtf16(std::string_view septets) {
    // clang-format off
    static const char16_t kBasic[128] = {
        u'@',    u'\u00A3', u'$',    u'\u00A5', u'\u00E8', u'\u00E9', u'\u00F9', u'\u00EC',
        u'\u00F2', u'\u00C7', u'\n',   u'\u00D8', u'\u00F8', u'\r',     u'\u00C5', u'\u00E5',
        u'\u0394', u'_',    u'\u03A6', u'\u0393', u'\u039B', u'\u03A9', u'\u03A0', u'\u03A8',
        u'\u03A3', u'\u0398', u'\u039E', u'\u00A0', u'\u00C6', u'\u00E6', u'\u00DF', u'\u00C9',
        u' ',    u'!',      u'"',    u'#',      u'\u00A4', u'%',      u'&',      u'\'',
        u'(',    u')',      u'*',    u'+',      u',',      u'-',      u'.',      u'/',
        u'0',    u'1',      u'2',    u'3',      u'4',      u'5',      u'6',      u'7',
        u'8',    u'9',      u':',    u';',      u'<',      u'=',      u'>',      u'?',
        u'\u00A1', u'A',    u'B',    u'C',      u'D',      u'E',      u'F',      u'G',
        u'H',    u'I',      u'J',    u'K',      u'L',      u'M',      u'N',      u'O',
        u'P',    u'Q',      u'R',    u'S',      u'T',      u'U',      u'V',      u'W',
        u'X',    u'Y',      u'Z',    u'\u00C4', u'\u00D6', u'\u00D1', u'\u00DC', u'\u00A7',
        u'\u00BF', u'a',    u'b',    u'c',      u'd',      u'e',      u'f',      u'g',
        u'h',    u'i',      u'j',    u'k',      u'l',      u'm',      u'n',      u'o',
        u'p',    u'q',      u'r',    u's',      u't',      u'u',      u'v',      u'w',
        u'x',    u'y',      u'z',    u'\u00E4', u'\u00F6', u'\u00F1', u'\u00FC', u'\u00E0',
    };
    // clang-format on
    std::u16string out;
    for (size_t i = 0; i < septets.size(); ++i) {
        // Masking to seven bits keeps any byte inside the 128-entry table.
        const auto c = static_cast<unsigned char>(septets[i]) & 0x7F;
        if (c != 0x1B) {
            out.push_back(kBasic[c]);
            continue;
        }
        // The escape to the extension table; an unknown extension reads as a blank.
        if (++i == septets.size())
            break;
        switch (static_cast<unsigned char>(septets[i]) & 0x7F) {
        case 0x0A:
            out.push_back(u'\f');
            break;
        case 0x14:
            out.push_back(u'^');
            break;
        case 0x28:
            out.push_back(u'{');
            break;
        case 0x29:
            out.push_back(u'}');
            break;
        case 0x2F:
            out.push_back(u'\\');
            break;
        case 0x3C:
            out.push_back(u'[');
            break;
        case 0x3D:
            out.push_back(u'~');
            break;
        case 0x3E:
            out.push_back(u']');
            break;
        case 0x40:
            out.push_back(u'|');
            break;
        case 0x65:
            out.push_back(u'\u20AC');
            break;
        default:
            out.push_back(u' ');
            break;
        }
    }
    return out;
}

std::string UnpackSeptets(std::string_view octets, size_t count, size_t startBit) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        // Septet i starts at bit startBit + 7i; with startBit 0, septet 1 starts at bit 7, so byte
        // 0 and shift 7 leave one bit from octet 0 and take the other six from octet 1 shifted
        // left by 1.
        const size_t bit = startBit + i * 7, byte = bit / 8, shift = bit % 8;
        if (byte >= octets.size())
            break;
        unsigned v = static_cast<unsigned char>(octets[byte]) >> shift;
        // With shift 0 or 1 the current octet alone holds all seven bits; past the last octet the
        // septet keeps only the bits it has.
        if (shift > 1 && byte + 1 < octets.size())
            v |= static_cast<unsigned>(static_cast<unsigned char>(octets[byte + 1])) << (8 - shift);
        out.push_back(static_cast<char>(v & 0x7F));
    }
    return out;
}

std::optional<std::string> OctetsOfHex(std::string_view hex) {
    auto digit = [](char c) { return hexDigitValue(c); };
    if (hex.size() % 2 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        // A negative digit value marks a non-hex character; "4A" gives 4*16+10 = 74.
        int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

} // namespace mis::sms
