// Walking GBK text by whole characters: trail bytes that equal ASCII letters or brackets are
// never taken for the start of a match, and a lead byte at the very end stands alone.
#include "shared/GbkChars.h"

#include <gtest/gtest.h>

using namespace std::string_view_literals;

TEST(GbkChars, FindStartsOnlyOnCharacterBoundaries) {
    struct Case {
        std::string_view text, what;
        size_t from, expected;
    } cases[] = {
        {"\xD6\xC2\xC8\xD5"sv, "\xC8\xD5"sv, 0, 2},                      // 致日: the second character
        {"\xD6\xC2\xC8\xD5"sv, "\xC2\xC8"sv, 0, std::string_view::npos}, // straddles two
        {"\x81[x["sv, "["sv, 0, 3},                                      // 81 5B is one character
        {"\x81\x41"
         "A"sv,
         "A"sv, 0, 2}, // trail byte 41 is not the letter
        {"ab"sv, ""sv, 1, 1},
        {"ab"sv, ""sv, 3, std::string_view::npos},
        {"a\x81"sv, "\x81"sv, 0, 1}, // a lead byte at the end is one byte
        {"[a[b"sv, "["sv, 1, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mis::findGbk(c.text, c.what, c.from), c.expected) << c.text << " / " << c.what;
}

TEST(GbkChars, ByteClassesAndCharacterLength) {
    EXPECT_FALSE(mis::isGbkLeadByte(0x80));
    EXPECT_TRUE(mis::isGbkLeadByte(0x81));
    EXPECT_TRUE(mis::isGbkLeadByte(0xFE));
    EXPECT_FALSE(mis::isGbkLeadByte(0xFF));
    EXPECT_TRUE(mis::isGbkTrailByte(0x40));
    EXPECT_FALSE(mis::isGbkTrailByte(0x7F));
    EXPECT_TRUE(mis::isGbkTrailByte(0x80));
    EXPECT_FALSE(mis::isGbkTrailByte(0xFF));
    EXPECT_EQ(mis::gbkCharLength("\xD6\xC2", 0), 2u);
    EXPECT_EQ(mis::gbkCharLength("a\xD6", 1), 1u);
    EXPECT_EQ(mis::gbkCharLength("\xFF"
                                 "a",
                                 0),
              1u);
}
