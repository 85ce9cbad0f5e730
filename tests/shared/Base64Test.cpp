#include "shared/Base64.h"

#include <gtest/gtest.h>

namespace {

struct Vector {
    const char* bytes;
    const char* text;
};

// RFC 4648, section 10.
constexpr Vector kRfc4648[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(Base64, EncodesTheRfc4648Vectors) {
    for (const auto& v : kRfc4648)
        EXPECT_EQ(mis::Base64Encode(v.bytes), v.text) << "input \"" << v.bytes << "\"";
}

TEST(Base64, DecodesTheRfc4648Vectors) {
    for (const auto& v : kRfc4648)
        EXPECT_EQ(mis::Base64Decode(v.text), v.bytes) << "text \"" << v.text << "\"";
}

TEST(Base64, RoundTripsEveryByteValueAndEveryTailLength) {
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    for (size_t n = 0; n <= all.size(); ++n) {
        // Ends in 0xFF bytes, so '/' appears: it is outside the decoder's table but reads as 63.
        const std::string bytes = all.substr(all.size() - n);
        const std::string text = mis::Base64Encode(bytes);
        ASSERT_EQ(text.size(), (n + 2) / 3 * 4);
        ASSERT_EQ(mis::Base64Decode(text), bytes) << "length " << n;
    }
}

TEST(Base64, RejectsOnlyTextsWhoseLengthIsNotAMultipleOfFour) {
    for (const char* bad : {"A", "AB", "ABC", "ABCDE", "Zm9vYmFy=", "123456789012345"}) {
        try {
            mis::Base64Decode(bad);
            ADD_FAILURE() << "accepted \"" << bad << "\"";
        } catch (const mis::Base64Error& e) {
            EXPECT_STREQ(e.what(), "Base64: Incorrect string format");
        }
    }
}

// The stored values came from a decoder that maps every character outside 'A'..'Z', 'a'..'z',
// '0'..'9', '+' to 63 and never rejects one.
TEST(Base64, ReadsEveryCharacterOutsideTheAlphabetAs63) {
    EXPECT_EQ(mis::Base64Decode("////"), "\xFF\xFF\xFF");
    EXPECT_EQ(mis::Base64Decode("!*~\x80"), "\xFF\xFF\xFF");
    EXPECT_EQ(mis::Base64Decode("=AAA"), std::string("\xFC\0\0", 3)); // '=' outside the padding
    EXPECT_EQ(mis::Base64Decode("A=AAAAAA"), std::string("\x03\xF0\0\0\0\0", 6));
    EXPECT_EQ(mis::Base64Decode("????????????????").size(), 12u);
}

TEST(Base64, ThePaddingOfTheLastGroupDecidesItsLength) {
    EXPECT_EQ(mis::Base64Decode("Zg=="), "f");
    EXPECT_EQ(mis::Base64Decode("Zg=x"), "f"); // third '=' wins whatever the fourth is
    EXPECT_EQ(mis::Base64Decode("Zm8="), "fo");
    EXPECT_EQ(mis::Base64Decode("Zm9v"), "foo");
    // Only the last group is looked at: padding in an earlier one is just the value 63.
    EXPECT_EQ(mis::Base64Decode("Zg==Zm9v").size(), 6u);
}

TEST(Base64, IgnoresTheUnusedLowBitsBeforeThePadding) {
    // 'g' = 32 and 'h' = 33 differ only in bits that a one-byte group does not use.
    EXPECT_EQ(mis::Base64Decode("Zh=="), mis::Base64Decode("Zg=="));
    EXPECT_EQ(mis::Base64Decode("Zm9="), mis::Base64Decode("Zm8="));
}

} // namespace
