#include "shared/Base64.h"

#include <array>
#include <cstdint>

namespace mis {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The stored values were written by a decoder that knows only the first 63 symbols: '/' and
// everything outside the alphabet read as 63. Keeping that rule keeps old values readable.
constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
    std::array<std::uint8_t, 256> table{};
    for (auto& v : table)
        v = 63;
    for (int i = 0; i < 63; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    return table;
}

constexpr std::array<std::uint8_t, 256> kDecode = makeDecodeTable();

inline std::uint32_t sextet(char c) {
    return kDecode[static_cast<unsigned char>(c)];
}

} // namespace

std::string Base64Encode(const std::string& bytes) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    std::string out((n + 2) / 3 * 4, '=');
    size_t o = 0;
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
        out[o++] = kAlphabet[v >> 18];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = kAlphabet[(v >> 6) & 63];
        out[o++] = kAlphabet[v & 63];
    }
    if (n - i == 1) {
        const std::uint32_t v = std::uint32_t(in[i]) << 16;
        out[o++] = kAlphabet[v >> 18];
        out[o++] = kAlphabet[(v >> 12) & 63];
    } else if (n - i == 2) {
        const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8);
        out[o++] = kAlphabet[v >> 18];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = kAlphabet[(v >> 6) & 63];
    }
    return out;
}

std::string Base64Decode(const std::string& text) {
    const size_t n = text.size();
    if (n % 4 != 0)
        throw Base64Error();
    if (n == 0)
        return {};

    const size_t groups = n / 4;
    // The padding of the last group alone decides its length; '=' elsewhere is just a 63.
    size_t lastBytes = 3;
    if (text[n - 2] == '=')
        lastBytes = 1;
    else if (text[n - 1] == '=')
        lastBytes = 2;

    std::string out((groups - 1) * 3 + lastBytes, '\0');
    size_t o = 0;
    for (size_t g = 0; g < groups; ++g) {
        const char* s = text.data() + g * 4;
        const std::uint32_t v =
            (sextet(s[0]) << 18) | (sextet(s[1]) << 12) | (sextet(s[2]) << 6) | sextet(s[3]);
        const size_t take = g + 1 < groups ? 3 : lastBytes;
        out[o++] = static_cast<char>(v >> 16);
        if (take > 1)
            out[o++] = static_cast<char>(v >> 8);
        if (take > 2)
            out[o++] = static_cast<char>(v);
    }
    return out;
}

} // namespace mis
