// The code page conversions give the same bytes on every system: GBK (Windows code page 936,
// with the euro sign at 0x80), one '?' per character GBK lacks, strict forms that refuse.
#include "platform/CodePage.h"

#include <gtest/gtest.h>

using namespace mis::platform;

namespace {

struct Pair {
    const char* name;
    std::string gbk;
    std::u16string utf16;
};

// Both directions agree on these.
const Pair kPairs[] = {
    {"Ascii", "ServerIP=127.0.0.1", u"ServerIP=127.0.0.1"},
    {"Chinese", "\xD6\xD0\xCE\xC4\xB6\xCC\xD0\xC5", u"\u4E2D\u6587\u77ED\u4FE1"},
    {"EuroAt0x80", "\x80", u"\u20AC"},
    {"FullWidthAndPinyin", "\xA3\xA1\xA8\xA6", u"\uFF01\u00E9"},
    {"Empty", "", u""},
};

TEST(CodePage, KnownPairsConvertBothWays) {
    for (const auto& p : kPairs) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(gbkToUtf16(p.gbk), p.utf16);
        EXPECT_EQ(utf16ToGbk(p.utf16), p.gbk);
    }
}

TEST(CodePage, WhatGbkCannotHoldBecomesOneQuestionMarkPerCharacter) {
    struct Case {
        const char* name;
        std::u16string utf16;
        std::string gbk;
    } cases[] = {
        {"LatinWithoutGbkSign", u"a\u00E4b", "a?b"}, // no look-alike "a" for "ä"
        {"SurrogatePair", u"x\U0001F600y", "x?y"},
        {"LoneSurrogate", std::u16string(u"x") + char16_t(0xD800) + u"y", "x?y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf16ToGbk(c.utf16), c.gbk);
    }
}

TEST(CodePage, InvalidGbkBytesBecomeQuestionMarks) {
    // A lead byte at the end, and a lead byte followed by a byte that cannot trail.
    EXPECT_EQ(gbkToUtf16("A\x81"), u"A?");
    EXPECT_EQ(gbkToUtf16("\x81\x20Z"), u"? Z");
}

TEST(CodePage, StrictFormsRefuseWhatTheyCannotConvert) {
    std::string out;
    EXPECT_TRUE(utf8ToGbkStrict("\xE4\xB8\xAD\xE6\x96\x87", out));
    EXPECT_EQ(out, "\xD6\xD0\xCE\xC4");
    EXPECT_FALSE(utf8ToGbkStrict("a\xC3\xA4", out)) << "ä has no GBK form";
    EXPECT_FALSE(utf8ToGbkStrict("\xC3", out)) << "truncated UTF-8";
    EXPECT_FALSE(utf8ToGbkStrict("\xF0\x9F\x98\x80", out)) << "outside the BMP";

    EXPECT_TRUE(gbkToUtf8Strict("\xD6\xD0", out));
    EXPECT_EQ(out, "\xE4\xB8\xAD");
    EXPECT_FALSE(gbkToUtf8Strict("\xD6", out)) << "lead byte without its trail";
    EXPECT_TRUE(gbkToUtf8Strict("", out));
    EXPECT_EQ(out, "");
}

} // namespace
