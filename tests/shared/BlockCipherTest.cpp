#include "shared/cipher/BlockCipherList.h"
#include "shared/cipher/Misty1.h"
#include "shared/cipher/Misty1Cipher.h"
#include "shared/cipher/StringCipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes hex(const char* text) {
    Bytes out;
    for (const char* p = text; p[0] && p[1]; p += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
    return out;
}

Bytes encrypt(mis::BlockCipher& c, const Bytes& in) {
    Bytes out(in.size());
    c.encryptBlock(in.data(), out.data());
    return out;
}

Bytes decrypt(mis::BlockCipher& c, const Bytes& in) {
    Bytes out(in.size());
    c.decryptBlock(in.data(), out.data());
    return out;
}

// RFC 2994, appendix "Test Data": key 00112233445566778899aabbccddeeff.
struct MistyVector {
    const char* plain;
    const char* cipher;
};
constexpr MistyVector kRfc2994[] = {
    {"0123456789abcdef", "8b1da5f56ab3d07c"},
    {"fedcba9876543210", "04b68240b13be95d"},
};

std::uint32_t be32(const Bytes& b, size_t at) {
    return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) |
           b[at + 3];
}

TEST(Misty1, MatchesTheRfc2994TestData) {
    mis::Misty1 m;
    m.setKey(hex("00112233445566778899aabbccddeeff").data());
    for (const auto& v : kRfc2994) {
        const Bytes p = hex(v.plain);
        const Bytes c = hex(v.cipher);
        std::uint32_t d0 = be32(p, 0), d1 = be32(p, 4);
        m.encrypt(d0, d1);
        EXPECT_EQ(d0, be32(c, 0)) << v.plain;
        EXPECT_EQ(d1, be32(c, 4)) << v.plain;
        m.decrypt(d0, d1);
        EXPECT_EQ(d0, be32(p, 0)) << v.plain;
        EXPECT_EQ(d1, be32(p, 4)) << v.plain;
    }
}

TEST(Misty1, ExpandsTheKeyAsTheRfc2994TestData) {
    mis::Misty1 m;
    m.setKey(hex("00112233445566778899aabbccddeeff").data());
    const std::uint16_t expected[8] = {0xcf51, 0x8e7f, 0x5e29, 0x673a, 0xcdbc, 0x07d6, 0xbf35, 0x5e11};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(m.expandedKey()[8 + i], expected[i]) << "EK[" << 8 + i << "]";
}

// The stored passwords read each 4-byte half least significant byte first: the RFC cipher with
// the bytes inside each half reversed on the way in and on the way out.
TEST(Misty1Cipher, ReversesTheBytesInsideEachHalf) {
    mis::Misty1Cipher c;
    const Bytes key = hex("00112233445566778899aabbccddeeff");
    c.setKey(key.data(), key.size());
    EXPECT_EQ(encrypt(c, hex("67452301efcdab89")), hex("f5a51d8b7cd0b36a"));
    EXPECT_EQ(encrypt(c, hex("98badcfe10325476")), hex("4082b6045de93bb1"));
    EXPECT_EQ(decrypt(c, hex("f5a51d8b7cd0b36a")), hex("67452301efcdab89"));
}

struct CipherInfo {
    int index;
    const char* name;
    size_t blockSize;
    size_t maxKeySize;
};
constexpr CipherInfo kCiphers[] = {
    {0, "Blowfish", 8, 56}, {1, "Cast128", 8, 16},   {2, "Gost", 8, 32},     {3, "IDEA", 8, 16},
    {4, "Misty1", 8, 16},   {5, "Rijndael", 16, 32}, {6, "Twofish", 16, 32},
};

TEST(BlockCipherList, ListsTheCiphersInSelectorOrderWithTheirSizes) {
    for (const auto& info : kCiphers) {
        auto c = mis::createBlockCipher(info.index);
        EXPECT_EQ(c->name(), info.name);
        EXPECT_EQ(mis::blockCipherName(info.index), info.name);
        EXPECT_EQ(c->blockSize(), info.blockSize) << info.name;
        EXPECT_EQ(c->maxKeySize(), info.maxKeySize) << info.name;
        EXPECT_FALSE(c->isKeyed()) << info.name;
    }
    EXPECT_THROW(mis::createBlockCipher(7), mis::CipherIndexError);
    EXPECT_THROW(mis::createBlockCipher(-1), mis::CipherIndexError);
    EXPECT_THROW(mis::blockCipherName(7), mis::CipherIndexError);
}

// One published answer per library cipher, to catch a wrong algorithm wired to an index.
struct KnownAnswer {
    int index;
    const char* key;
    const char* plain;
    const char* cipher;
    const char* source;
};
constexpr KnownAnswer kKnownAnswers[] = {
    {0, "0000000000000000", "0000000000000000", "4ef997456198dd78", "Blowfish, Schneier's test set"},
    {1, "0123456712345678234567893456789a", "0123456789abcdef", "238b4fe5847e44b2", "RFC 2144, B.1"},
    {3, "00010002000300040005000600070008", "0000000100020003", "11fbed2b01986de5", "IDEA, Lai's thesis"},
    {5, "000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191", "FIPS 197, C.2"},
    {6, "00000000000000000000000000000000", "00000000000000000000000000000000",
     "9f589f5cf6122c32b6bfec2f2ae8c35a", "Twofish paper, 128-bit key"},
};

TEST(BlockCipherList, LibraryCiphersGiveThePublishedAnswers) {
    for (const auto& v : kKnownAnswers) {
        auto c = mis::createBlockCipher(v.index);
        const Bytes key = hex(v.key);
        c->setKey(key.data(), key.size());
        EXPECT_EQ(encrypt(*c, hex(v.plain)), hex(v.cipher)) << v.source;
        EXPECT_EQ(decrypt(*c, hex(v.cipher)), hex(v.plain)) << v.source;
    }
}

// A 20-byte digest key runs Rijndael as AES-192, Twofish with a 192-bit key and GOST with a
// 256-bit key, all zero-filled: the same blocks as the explicitly padded key.
TEST(BlockCipherList, ShortKeysAreZeroFilledToTheNextSize) {
    const Bytes key20 = hex("0102030405060708090a0b0c0d0e0f1011121314");
    const struct {
        int index;
        size_t padded;
    } cases[] = {{mis::kRijndael, 24}, {mis::kTwofish, 24}, {mis::kGost, 32}};
    for (const auto& tc : cases) {
        Bytes padded = key20;
        padded.resize(tc.padded, 0);
        auto a = mis::createBlockCipher(tc.index);
        auto b = mis::createBlockCipher(tc.index);
        a->setKey(key20.data(), key20.size());
        b->setKey(padded.data(), padded.size());
        const Bytes block(a->blockSize(), 0x5A);
        EXPECT_EQ(encrypt(*a, block), encrypt(*b, block)) << a->name();

        // ... and differs from the key cut short, so the padding is not a truncation.
        auto c = mis::createBlockCipher(tc.index);
        c->setKey(key20.data(), 16);
        EXPECT_NE(encrypt(*a, block), encrypt(*c, block)) << a->name();
    }
}

// The CBC calls (a library fast path for some ciphers) must equal CBC spelled out on blocks.
TEST(BlockCipherList, CbcMatchesChainingOfSingleBlocksAndInverts) {
    for (const auto& info : kCiphers) {
        auto c = mis::createBlockCipher(info.index);
        Bytes key(32);
        for (size_t i = 0; i < key.size(); ++i)
            key[i] = static_cast<std::uint8_t>(i * 7 + 1);
        c->setKey(key.data(), std::min(key.size(), c->maxKeySize()));
        const size_t bs = c->blockSize();
        const size_t blocks = 37;
        Bytes plain(bs * blocks);
        for (size_t i = 0; i < plain.size(); ++i)
            plain[i] = static_cast<std::uint8_t>(i * 13 + 5);
        const Bytes iv(bs, 0xA5);

        Bytes expected = plain;
        Bytes cv = iv;
        for (size_t b = 0; b < blocks; ++b) {
            for (size_t i = 0; i < bs; ++i)
                expected[b * bs + i] ^= cv[i];
            c->encryptBlock(&expected[b * bs], &expected[b * bs]);
            std::memcpy(cv.data(), &expected[b * bs], bs);
        }

        Bytes data = plain;
        Bytes chain = iv;
        c->cbcEncrypt(data.data(), 20, chain.data()); // in two calls: the chaining runs on
        c->cbcEncrypt(data.data() + 20 * bs, blocks - 20, chain.data());
        EXPECT_EQ(data, expected) << info.name;
        EXPECT_EQ(chain, cv) << info.name;

        chain = iv;
        c->cbcDecrypt(data.data(), 11, chain.data());
        c->cbcDecrypt(data.data() + 11 * bs, blocks - 11, chain.data());
        EXPECT_EQ(data, plain) << info.name;
        EXPECT_EQ(chain, cv) << info.name;
    }
}

TEST(BlockCipherList, WipeUnkeysTheInstance) {
    for (const auto& info : kCiphers) {
        auto c = mis::createBlockCipher(info.index);
        const Bytes key(16, 0x11);
        c->setKey(key.data(), key.size());
        EXPECT_TRUE(c->isKeyed()) << info.name;
        c->wipe();
        EXPECT_FALSE(c->isKeyed()) << info.name;
    }
}

} // namespace
