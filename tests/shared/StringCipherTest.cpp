#include "shared/cipher/StringCipher.h"
#include "shared/Base64.h"
#include "shared/cipher/SuitePassphrases.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <memory>
#include <set>

namespace {

// Known answers, computed once and kept: the stored values of existing installations must keep
// decrypting. Index 5 is cross-checked against OpenSSL below; index 4 rests on the RFC 2994
// vectors and the byte-order test of the block cipher, and shares the chaining code with index 5.
struct KnownAnswer {
    int index;
    const char* passphrase;
    const char* plain;
    const char* text;
};
constexpr KnownAnswer kKnownAnswers[] = {
    {0, "TideMark", "127.0.0.1", "AjXK9QlRwyPE"},
    {0, "KDRTBNV", "admin", "jPPFHRA="},
    {1, "TideMark", "127.0.0.1", "QenTAnyZhqOh"},
    {1, "KDRTBNV", "admin", "DspWibY="},
    {2, "TideMark", "127.0.0.1", "CzcEa7yibGIz"},
    {2, "KDRTBNV", "admin", "KvFDw8M="},
    {3, "TideMark", "127.0.0.1", "L6ACRrWXhoA2"},
    {3, "KDRTBNV", "admin", "mU3zdB4="},
    {4, "TideMark", "127.0.0.1", "EYOzPuo8DOH5"},
    {4, "KDRTBNV", "admin", "qIFixfs="},
    {5, "TideMark", "127.0.0.1", "x2R9mSIeAaz0"},
    {5, "KDRTBNV", "admin", "l9cFFI0="},
    {6, "TideMark", "127.0.0.1", "yQzIlFHjUHRk"},
    {6, "KDRTBNV", "admin", "2N1ThBk="},
    {5, "TideMark", "192.168.10.250", "x2/dhT75+OsfbON7Fio="},
    {5, "TideMark", "db-server01", "kuEaDGMVq6SYOPk="},
    {4, "KDRTBNV",
     "\xB9\xDC\xC0\xED\xD4\xB1"
     "123",
     "cHMyJ7lTGXhV"},
    {4, "KDRTBNV", "P@ss#~+$ 2026", "mcc2ibISDaSErBxg/A=="},
    {4, "KDRTBNV", "", ""},
};

TEST(StringCipher, GivesTheKnownAnswersForEveryIndex) {
    for (const auto& v : kKnownAnswers) {
        EXPECT_EQ(mis::JiaMi(v.index, v.passphrase, v.plain), v.text)
            << "index " << v.index << " plain \"" << v.plain << "\"";
        EXPECT_EQ(mis::JieMi(v.index, v.passphrase, v.text), v.plain)
            << "index " << v.index << " text \"" << v.text << "\"";
    }
}

// Standard AES-192 in CFB-8 (OpenSSL), key = SHA-1(passphrase) followed by four zero bytes,
// IV = AES-192 of sixteen 0xFF bytes under that key.
std::string opensslIndex5(const std::string& passphrase, const std::string& plain) {
    unsigned char key[24] = {};
    SHA1(reinterpret_cast<const unsigned char*>(passphrase.data()), passphrase.size(), key);

    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    unsigned char iv[16];
    unsigned char ones[16];
    std::fill(std::begin(ones), std::end(ones), 0xFF);
    int len = 0;
    EXPECT_EQ(EVP_EncryptInit_ex(ctx.get(), EVP_aes_192_ecb(), nullptr, key, nullptr), 1);
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    EXPECT_EQ(EVP_EncryptUpdate(ctx.get(), iv, &len, ones, 16), 1);

    std::string out(plain.size(), '\0');
    EXPECT_EQ(EVP_EncryptInit_ex(ctx.get(), EVP_aes_192_cfb8(), nullptr, key, iv), 1);
    EXPECT_EQ(EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                                reinterpret_cast<const unsigned char*>(plain.data()),
                                static_cast<int>(plain.size())),
              1);
    return out;
}

TEST(StringCipher, Index5IsStandardAes192InCfb8) {
    std::string allBytes;
    for (int i = 255; i >= 0; --i)
        allBytes.push_back(static_cast<char>(i));
    const struct {
        std::string passphrase;
        std::string plain;
    } cases[] = {
        {mis::kServerAddressPassphrase, "127.0.0.1"},
        {mis::kServerAddressPassphrase, "192.168.100.200"},
        {"", "x"},
        {"\xD6\xD0\xCE\xC4\xC3\xDC\xC2\xEB", allBytes}, // GBK passphrase, every byte value
        {std::string(200, 'p'), std::string(64, '\0')},
    };
    for (const auto& tc : cases) {
        const std::string text = mis::JiaMi(mis::kRijndael, tc.passphrase, tc.plain);
        EXPECT_EQ(mis::Base64Decode(text), opensslIndex5(tc.passphrase, tc.plain))
            << "plain of " << tc.plain.size() << " bytes";
    }
}

TEST(StringCipher, RoundTripsEveryByteValueUnderTheStoredIndices) {
    std::string gbk = "\xB7\xFE\xCE\xF1\xC6\xF7"; // a GBK text
    for (int i = 0; i < 256; ++i)
        gbk.push_back(static_cast<char>(i ^ 0x80));
    for (int index : {mis::kUserPasswordIndex, mis::kServerAddressIndex}) {
        for (size_t n : {size_t(1), size_t(2), size_t(3), size_t(17), gbk.size()}) {
            const std::string plain = gbk.substr(0, n);
            const std::string text = mis::JiaMi(index, "\xC3\xDC\xC2\xEB", plain);
            EXPECT_EQ(mis::JieMi(index, "\xC3\xDC\xC2\xEB", text), plain) << "index " << index << " n " << n;
        }
    }
}

TEST(StringCipher, AllIndicesRoundTripAndDifferFromEachOther) {
    const std::string plain = "\xB2\xE2\xCA\xD4 user password 123";
    std::set<std::string> texts;
    for (int index = 0; index < 7; ++index) {
        const std::string text = mis::JiaMi(index, "KDRTBNV", plain);
        EXPECT_EQ(mis::JieMi(index, "KDRTBNV", text), plain) << "index " << index;
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), 7u);
}

TEST(StringCipher, TextLengthFollowsThePlaintextLength) {
    const struct {
        size_t bytes;
        size_t chars;
        const char* tail;
    } cases[] = {{0, 0, ""}, {1, 4, "=="}, {9, 12, ""}, {10, 16, "=="}, {11, 16, "="}, {12, 16, ""}};
    for (int index : {mis::kUserPasswordIndex, mis::kServerAddressIndex}) {
        for (const auto& tc : cases) {
            const std::string text = mis::JiaMi(index, "TideMark", std::string(tc.bytes, '7'));
            ASSERT_EQ(text.size(), tc.chars) << tc.bytes << " bytes";
            const size_t pad = text.size() - text.find_last_not_of('=') - 1;
            EXPECT_EQ(pad, std::string(tc.tail).size()) << tc.bytes << " bytes: " << text;
        }
    }
    EXPECT_EQ(mis::JieMi(mis::kRijndael, "TideMark", ""), "");
}

// CFB-8 is a stream: equal beginnings give equal beginnings, and the result is deterministic.
TEST(StringCipher, PlaintextsThatBeginAlikeGiveCipherTextsThatBeginAlike) {
    for (int index = 0; index < 7; ++index) {
        const std::string a = mis::Base64Decode(mis::JiaMi(index, "TideMark", "10.0.0.1"));
        const std::string b = mis::Base64Decode(mis::JiaMi(index, "TideMark", "10.0.0.2"));
        EXPECT_EQ(a.substr(0, 7), b.substr(0, 7)) << "index " << index;
        EXPECT_NE(a[7], b[7]) << "index " << index;
        EXPECT_EQ(mis::JiaMi(index, "TideMark", "10.0.0.1"), mis::JiaMi(index, "TideMark", "10.0.0.1"));
    }
}

TEST(StringCipher, DecryptingATextOfWrongLengthFails) {
    const std::string stored = mis::JiaMi(mis::kRijndael, "TideMark", "192.168.1.100");
    ASSERT_EQ(stored.size(), 20u);
    try {
        mis::JieMi(mis::kRijndael, "TideMark", stored.substr(0, 15));
        FAIL() << "a 15-character text was accepted";
    } catch (const mis::Base64Error& e) {
        EXPECT_STREQ(e.what(), "Base64: Incorrect string format");
    }
    // Characters outside the alphabet are read, not refused.
    EXPECT_EQ(mis::JieMi(mis::kRijndael, "TideMark", "!!!!~~~~....,,,,").size(), 12u);
}

TEST(StringCipher, AWrongPassphraseGoesUnnoticedButGivesOtherBytes) {
    const std::string text = mis::JiaMi(mis::kMisty1, "KDRTBNV", "secret12");
    const std::string wrong = mis::JieMi(mis::kMisty1, "KDRTBNW", text);
    EXPECT_EQ(wrong.size(), 8u);
    EXPECT_NE(wrong, "secret12");
}

TEST(StringCipher, RejectsAnIndexOutside0To6) {
    for (int index : {-1, 7, 100}) {
        try {
            mis::JiaMi(index, "TideMark", "127.0.0.1");
            ADD_FAILURE() << "JiaMi accepted index " << index;
        } catch (const mis::CipherIndexError& e) {
            EXPECT_NE(std::string(e.what()).find(std::to_string(index)), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("0..6"), std::string::npos) << e.what();
        }
        EXPECT_THROW(mis::JieMi(index, "TideMark", "AAAA"), mis::CipherIndexError);
    }
}

} // namespace
