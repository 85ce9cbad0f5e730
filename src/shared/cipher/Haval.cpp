#include "shared/cipher/Haval.h"

#include "shared/cipher/SecureWipe.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace mis {

namespace {

using u32 = std::uint32_t;

constexpr u32 rotr(u32 x, int n) {
    return (x >> n) | (x << (32 - n));
}

// The Boolean functions F1..F5 of the HAVAL paper, arguments x6 .. x0.
inline u32 f1(u32 x6, u32 x5, u32 x4, u32 x3, u32 x2, u32 x1, u32 x0) {
    return (x1 & (x0 ^ x4)) ^ (x2 & x5) ^ (x3 & x6) ^ x0;
}
inline u32 f2(u32 x6, u32 x5, u32 x4, u32 x3, u32 x2, u32 x1, u32 x0) {
    return (x2 & ((x1 & ~x3) ^ (x4 & x5) ^ x6 ^ x0)) ^ (x4 & (x1 ^ x5)) ^ (x3 & x5) ^ x0;
}
inline u32 f3(u32 x6, u32 x5, u32 x4, u32 x3, u32 x2, u32 x1, u32 x0) {
    return (x3 & ((x1 & x2) ^ x6 ^ x0)) ^ (x1 & x4) ^ (x2 & x5) ^ x0;
}
inline u32 f4(u32 x6, u32 x5, u32 x4, u32 x3, u32 x2, u32 x1, u32 x0) {
    return (x4 & ((x5 & ~x2) ^ (x3 & ~x6) ^ x1 ^ x6 ^ x0)) ^ (x3 & ((x1 & x2) ^ x5 ^ x6)) ^ (x2 & x6) ^ x0;
}
inline u32 f5(u32 x6, u32 x5, u32 x4, u32 x3, u32 x2, u32 x1, u32 x0) {
    return (x0 & ((x1 & x2 & x3) ^ ~x5)) ^ (x1 & x4) ^ (x2 & x5) ^ (x3 & x6);
}

// F_p composed with the input permutation phi_{5,p} of the five-pass variant (the HAVAL paper's
// table: phi_{5,1} = 3 4 1 0 5 2 6, ...); x[k] is x_k.
template <int Pass> inline u32 phi(u32 x0, u32 x1, u32 x2, u32 x3, u32 x4, u32 x5, u32 x6) {
    if constexpr (Pass == 0)
        return f1(x3, x4, x1, x0, x5, x2, x6);
    else if constexpr (Pass == 1)
        return f2(x6, x2, x1, x0, x3, x4, x5);
    else if constexpr (Pass == 2)
        return f3(x2, x6, x0, x4, x3, x1, x5);
    else if constexpr (Pass == 3)
        return f4(x1, x5, x3, x2, x0, x4, x6);
    else
        return f5(x2, x5, x0, x6, x4, x3, x1);
}

// Message word order of each pass.
// clang-format off
constexpr std::uint8_t kOrder[5][32] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
     16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31},
    {5, 14, 26, 18, 11, 28, 7, 16, 0, 23, 20, 22, 1, 10, 4, 8,
     30, 3, 21, 9, 17, 24, 29, 6, 19, 12, 15, 13, 2, 25, 31, 27},
    {19, 9, 4, 20, 28, 17, 8, 22, 29, 14, 25, 12, 24, 30, 16, 26,
     31, 15, 7, 3, 1, 0, 18, 27, 13, 6, 21, 10, 23, 11, 5, 2},
    {24, 4, 0, 14, 2, 7, 28, 23, 26, 6, 30, 20, 18, 25, 19, 3,
     22, 11, 31, 21, 8, 27, 12, 9, 1, 29, 5, 15, 17, 10, 16, 13},
    {27, 3, 21, 26, 17, 11, 20, 29, 19, 0, 12, 7, 13, 8, 31, 10,
     5, 9, 14, 30, 18, 6, 28, 24, 2, 23, 16, 22, 4, 1, 25, 15},
};

// The fraction of pi, 32-bit words: the first 8 start the chaining state, the next 128 are the
// step constants of passes 2..5 (pass 1 adds none).
constexpr u32 kInitial[8] = {0x243F6A88, 0x85A308D3, 0x13198A2E, 0x03707344,
                             0xA4093822, 0x299F31D0, 0x082EFA98, 0xEC4E6C89};
constexpr u32 kConstants[4][32] = {
    {0x452821E6, 0x38D01377, 0xBE5466CF, 0x34E90C6C, 0xC0AC29B7, 0xC97C50DD, 0x3F84D5B5, 0xB5470917,
     0x9216D5D9, 0x8979FB1B, 0xD1310BA6, 0x98DFB5AC, 0x2FFD72DB, 0xD01ADFB7, 0xB8E1AFED, 0x6A267E96,
     0xBA7C9045, 0xF12C7F99, 0x24A19947, 0xB3916CF7, 0x0801F2E2, 0x858EFC16, 0x636920D8, 0x71574E69,
     0xA458FEA3, 0xF4933D7E, 0x0D95748F, 0x728EB658, 0x718BCD58, 0x82154AEE, 0x7B54A41D, 0xC25A59B5},
    {0x9C30D539, 0x2AF26013, 0xC5D1B023, 0x286085F0, 0xCA417918, 0xB8DB38EF, 0x8E79DCB0, 0x603A180E,
     0x6C9E0E8B, 0xB01E8A3E, 0xD71577C1, 0xBD314B27, 0x78AF2FDA, 0x55605C60, 0xE65525F3, 0xAA55AB94,
     0x57489862, 0x63E81440, 0x55CA396A, 0x2AAB10B6, 0xB4CC5C34, 0x1141E8CE, 0xA15486AF, 0x7C72E993,
     0xB3EE1411, 0x636FBC2A, 0x2BA9C55D, 0x741831F6, 0xCE5C3E16, 0x9B87931E, 0xAFD6BA33, 0x6C24CF5C},
    {0x7A325381, 0x28958677, 0x3B8F4898, 0x6B4BB9AF, 0xC4BFE81B, 0x66282193, 0x61D809CC, 0xFB21A991,
     0x487CAC60, 0x5DEC8032, 0xEF845D5D, 0xE98575B1, 0xDC262302, 0xEB651B88, 0x23893E81, 0xD396ACC5,
     0x0F6D6FF3, 0x83F44239, 0x2E0B4482, 0xA4842004, 0x69C8F04A, 0x9E1F9B5E, 0x21C66842, 0xF6E96C9A,
     0x670C9C61, 0xABD388F0, 0x6A51A0D2, 0xD8542F68, 0x960FA728, 0xAB5133A3, 0x6EEF0B6C, 0x137A3BE4},
    {0xBA3BF050, 0x7EFB2A98, 0xA1F1651D, 0x39AF0176, 0x66CA593E, 0x82430E88, 0x8CEE8619, 0x456F9FB4,
     0x7D84A5C3, 0x3B8B5EBE, 0xE06F75D8, 0x85C12073, 0x401A449F, 0x56C16AA6, 0x4ED3AA62, 0x363F7706,
     0x1BFEDF72, 0x429B023D, 0x37D0D724, 0xD00A1248, 0xDB0FEAD3, 0x49F1C09B, 0x075372C9, 0x80991B7B,
     0x25D479D8, 0xF6E8DEF7, 0xE3FE501A, 0xB6794C3B, 0x976CE0BD, 0x04C006BA, 0xC1A94FB6, 0x409F60C4},
};
// clang-format on

// Step i of a pass updates t[7 - i mod 8] from the other seven; the indices are compile-time
// constants so that the eight chaining words stay in registers.
template <int Pass, int I> inline void step(u32* t, const u32* w) {
    u32& x7 = t[(7 - I) & 7];
    const u32 f = phi<Pass>(t[(0 - I) & 7], t[(1 - I) & 7], t[(2 - I) & 7], t[(3 - I) & 7], t[(4 - I) & 7],
                            t[(5 - I) & 7], t[(6 - I) & 7]);
    x7 = rotr(f, 7) + rotr(x7, 11) + w[kOrder[Pass][I]] +
         (Pass == 0 ? 0 : kConstants[Pass == 0 ? 0 : Pass - 1][I]);
}

template <int Pass, int... I> inline void runPass(u32* t, const u32* w, std::integer_sequence<int, I...>) {
    (step<Pass, I>(t, w), ...);
}

using Steps = std::make_integer_sequence<int, 32>;

constexpr int kPasses = 5;
constexpr int kOutputBits = 256;
constexpr int kVersion = 1;

} // namespace

Haval::Haval(std::uint8_t padByte) : m_padByte(padByte) {
    restart();
}

Haval::~Haval() {
    secureWipe(m_state.data(), sizeof m_state);
    secureWipe(m_buffer.data(), sizeof m_buffer);
}

void Haval::restart() {
    std::memcpy(m_state.data(), kInitial, sizeof kInitial);
    m_buffered = 0;
    m_length = 0;
}

// Message words are little-endian.
void Haval::compress(const std::uint8_t* block) {
    u32 w[32];
    for (int i = 0; i < 32; ++i)
        w[i] = u32(block[4 * i]) | (u32(block[4 * i + 1]) << 8) | (u32(block[4 * i + 2]) << 16) |
               (u32(block[4 * i + 3]) << 24);
    u32 t[8];
    std::memcpy(t, m_state.data(), sizeof t);
    runPass<0>(t, w, Steps{});
    runPass<1>(t, w, Steps{});
    runPass<2>(t, w, Steps{});
    runPass<3>(t, w, Steps{});
    runPass<4>(t, w, Steps{});
    for (int j = 0; j < 8; ++j)
        m_state[j] += t[j];
}

void Haval::update(const std::uint8_t* data, std::size_t size) {
    m_length += size;
    if (m_buffered > 0) {
        const std::size_t take = std::min(size, m_buffer.size() - m_buffered);
        std::memcpy(m_buffer.data() + m_buffered, data, take);
        m_buffered += take;
        data += take;
        size -= take;
        if (m_buffered < m_buffer.size())
            return;
        compress(m_buffer.data());
        m_buffered = 0;
    }
    for (; size >= 128; data += 128, size -= 128)
        compress(data);
    std::memcpy(m_buffer.data(), data, size);
    m_buffered = size;
}

// Padding: the pad byte, zeros up to 118 mod 128, then the trailer: version (3 bits), passes
// (3 bits) and output length (10 bits) in two bytes, and the message length in bits (64 bits).
std::string Haval::digest() {
    std::uint8_t trailer[10];
    trailer[0] =
        static_cast<std::uint8_t>(((kOutputBits & 0x3) << 6) | ((kPasses & 0x7) << 3) | (kVersion & 0x7));
    trailer[1] = static_cast<std::uint8_t>((kOutputBits >> 2) & 0xFF);
    const std::uint64_t bits = m_length * 8;
    for (int i = 0; i < 8; ++i)
        trailer[2 + i] = static_cast<std::uint8_t>(bits >> (8 * i));

    std::uint8_t pad[128] = {};
    pad[0] = m_padByte;
    const std::size_t used = static_cast<std::size_t>(m_length % 128);
    update(pad, used < 118 ? 118 - used : 246 - used);
    update(trailer, sizeof trailer);

    std::string out(32, '\0');
    for (int j = 0; j < 8; ++j)
        for (int b = 0; b < 4; ++b)
            out[4 * j + b] = static_cast<char>(m_state[j] >> (8 * b));
    restart();
    return out;
}

} // namespace mis
