#include "shared/Error.h"
#include "shared/cipher/HashList.h"
#include "shared/cipher/Haval.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

std::string hex(const std::string& bytes) {
    std::string out;
    char b[3];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02X", c);
        out += b;
    }
    return out;
}

std::string havalOf(std::uint8_t padByte, const std::string& message) {
    mis::Haval h(padByte);
    h.update(message);
    return hex(h.digest());
}

struct Vector {
    std::string message;
    const char* digest;
};

// Published HAVAL-256/5 (padding byte 0x01): the reference implementation's test strings.
const Vector kPublishedHaval[] = {
    {"", "BE417BB4DD5CFB76C7126F4F8EEB1553A449039307B1A3CD451DBFDC0FBBE330"},
    {"a", "DE8FD5EE72A5E4265AF0A756F4E1A1F65C9B2B2F47CF17ECF0D1B88679A3E22F"},
    {"abc", "976CD6254C337969E5913B158392A2921AF16FCA51F5601D486E0A9DE01156E7"},
    {"HAVAL", "153D2C81CD3C24249AB7CD476934287AF845AF37F53F51F5C7E2BE99BA28443F"},
    {"0123456789", "357E2032774ABBF5F04D5F1DEC665112EA03B23E6E00425D0DF75EA155813126"},
    {"abcdefghijklmnopqrstuvwxyz", "C9C7D8AFA159FD9E965CB83FF5EE6F58AEDA352C0EFF005548153A61551C38EE"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "B45CB6E62F2B1320E4F8F1B0B273D45ADD47C321FD23999DCF403AC37636D963"},
    {std::string(1000000, 'a'), "3F2BE6DD53DC7944290E8939192BCCCC8077C99B622E0C20355942DD6A4EC009"},
};

TEST(Haval, PublishedPaddingGivesThePublishedDigests) {
    for (const auto& v : kPublishedHaval)
        EXPECT_EQ(havalOf(mis::Haval::kPublishedPadding, v.message), v.digest)
            << "message of " << v.message.size() << " bytes";
}

// The workbench's variant pads with 0x80. Computed with the compression checked above, around
// the lengths where the padding needs a second block (117 bytes fit, 118 do not).
const Vector kWorkbenchHaval[] = {
    {"", "5981D3F8CCE7F5674752595F4AD24C184BA1C738C986D4D2EDDF2BD86C3F8679"},
    {"abc", "4ABAEF95A29102E6CA3C47F0EBACD3FB7AFC6CA2D14305D7A08A470CCDE62185"},
    {"HAVAL", "217BFDF84F5C775596C2F13CEEA7417CD4E198D53CA24902F9717585EC5789AC"},
    {std::string(117, 'x'), "00F4CE9EE9BE3C12344B582EA088A2ECFB28D5B7F47E3B002AAEFEF4011B64BF"},
    {std::string(118, 'x'), "AC44160FC4092EEC1DAF7634BACCF7B618ABA8C4014504D69BFE8B67EDC7482E"},
    {std::string(128, 'x'), "62A57C55E4AE1E2474A4508215509EEED7D67B8815D9419D077E7301A5328AFC"},
    {std::string(1000000, 'a'), "6D0EFCB27421A2C45C14DD66F5DE5E289893360CA2089C26EF491C01BD94B21A"},
};

TEST(Haval, WorkbenchPaddingGivesItsOwnDigests) {
    for (const auto& v : kWorkbenchHaval)
        EXPECT_EQ(havalOf(mis::Haval::kWorkbenchPadding, v.message), v.digest)
            << "message of " << v.message.size() << " bytes";
    // The selector's Haval is this variant.
    auto h = mis::createHash(mis::kHaval);
    h->update(std::string("abc"));
    EXPECT_EQ(hex(h->digest()), "4ABAEF95A29102E6CA3C47F0EBACD3FB7AFC6CA2D14305D7A08A470CCDE62185");
}

TEST(Haval, PiecesGiveTheSameDigestAsOneUpdateAndTheInstanceStartsOver) {
    std::string message;
    for (int i = 0; i < 300; ++i)
        message.push_back(static_cast<char>(i * 31));
    const std::string whole = havalOf(mis::Haval::kWorkbenchPadding, message);
    mis::Haval h;
    for (size_t split :
         {size_t(0), size_t(1), size_t(117), size_t(127), size_t(128), size_t(129), size_t(299)}) {
        h.update(reinterpret_cast<const std::uint8_t*>(message.data()), split);
        h.update(reinterpret_cast<const std::uint8_t*>(message.data()) + split, message.size() - split);
        EXPECT_EQ(hex(h.digest()), whole) << "split at " << split;
    }
}

// FIPS 180 and the RIPEMD-160 authors' test strings.
struct LibraryVector {
    int index;
    std::string message;
    const char* digest;
};
const LibraryVector kLibraryHashes[] = {
    {mis::kSha1, "", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
    {mis::kSha1, "abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
    {mis::kSha1, std::string(1000000, 'a'), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
    {mis::kRipemd160, "", "9C1185A5C5E9FC54612808977EE8F548B2258D31"},
    {mis::kRipemd160, "abc", "8EB208F7E05D987A9B044A8E98C6B087F15A0BFC"},
    {mis::kRipemd160, std::string(1000000, 'a'), "52783243C1697BDBE16D37F97F68F08325DC1528"},
};

TEST(HashList, ListsTheHashesInSelectorOrderAndGivesTheStandardDigests) {
    EXPECT_EQ(mis::hashName(0), "Haval");
    EXPECT_EQ(mis::hashName(1), "RipeMD-160");
    EXPECT_EQ(mis::hashName(2), "SHA1");
    EXPECT_THROW(mis::createHash(3), mis::Error);
    for (const auto& v : kLibraryHashes) {
        auto h = mis::createHash(v.index);
        EXPECT_EQ(h->name(), mis::hashName(v.index));
        EXPECT_EQ(h->digestSize(), 20u);
        // Fed in uneven pieces, as a file is.
        for (size_t at = 0; at < v.message.size(); at += 8191)
            h->update(v.message.substr(at, 8191));
        EXPECT_EQ(hex(h->digest()), v.digest) << h->name() << " of " << v.message.size() << " bytes";
    }
}

} // namespace
