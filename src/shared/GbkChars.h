#pragma once
#include <cstddef>
#include <string_view>

namespace mis {

// Walking GBK text character by character. A byte 81-FE leads a two-byte character, whose
// second byte may be 40-7E or 80-FE; so a trail byte can equal an ASCII letter, '[', ']', the
// quote or the backslash, and a search must step over whole characters, never byte by byte.

constexpr bool isGbkLeadByte(unsigned char b) {
    return b >= 0x81 && b <= 0xFE;
}
constexpr bool isGbkTrailByte(unsigned char b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE);
}

// Byte length of the character at i (i < text.size()): two for a lead byte with a byte after
// it, whatever that byte is (that is how the server and the code page read it), else one.
constexpr size_t gbkCharLength(std::string_view text, size_t i) {
    return isGbkLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
}

// First occurrence of what at or after from that starts on a character boundary; npos when
// there is none. An empty what is found at from.
constexpr size_t findGbk(std::string_view text, std::string_view what, size_t from = 0) {
    if (what.empty())
        return from <= text.size() ? from : std::string_view::npos;
    for (size_t i = from; i < text.size(); i += gbkCharLength(text, i))
        if (text.compare(i, what.size(), what) == 0)
            return i;
    return std::string_view::npos;
}

} // namespace mis
