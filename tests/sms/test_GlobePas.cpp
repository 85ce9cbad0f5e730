// Known answers for the modem codecs. Address and time-stamp layouts: 3GPP TS 23.040 9.1.2.3
// (swapped semi-octets, filler F) and 9.2.3.11 (service-centre time stamp).
#include "sms/modem/GlobePas.h"

#include "shared/Gbk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace mis::sms;
using testing::HasSubstr;

namespace {

struct HexCase {
    const char* text;
    std::uint32_t value;
};

TEST(HexToByte, ReadsEitherCase) {
    const HexCase cases[] = {{"00", 0},  {"7f", 0x7F},   {"FF", 0xFF},
                             {"A", 0xA}, {"0041", 0x41}, {"ffffffff", 0xFFFFFFFFu}};
    for (const auto& c : cases)
        EXPECT_EQ(HexToByte(c.text), c.value) << c.text;
}

TEST(HexToByte, RejectsNonHexWithTheTextInTheMessage) {
    for (const char* bad : {"", "G1", "0x", " 1", "1 ", "-1", "123456789", "\xD6\xD0"}) {
        try {
            HexToByte(bad);
            ADD_FAILURE() << "accepted '" << bad << "'";
        } catch (const ConversionError& e) {
            EXPECT_THAT(e.what(), HasSubstr(std::string("'") + bad + "'"));
        }
    }
}

TEST(TextToUCS2Hex, EncodesBigEndianUpperCase) {
    const struct {
        std::string gbk;
        std::string hex;
    } cases[] = {
        {"abc", "006100620063"},
        {"", ""},
        {mis::utf8ToGbk("中文"), "4E2D6587"},
        {mis::utf8ToGbk("你好，世界"), "4F60597DFF0C4E16754C"},
        {"a\0b", "0061"}, // a zero unit ends the text
        {"\xA1", "003F"}, // a truncated GBK byte becomes '?'
        {"\x80", "20AC"}, // Windows' GBK maps 0x80 to the euro sign
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextToUCS2Hex(c.gbk), c.hex) << c.hex;
}

TEST(TextToUCS2Hex, KeepsOnly499Units) {
    std::string text(600, 'x');
    std::string hex = TextToUCS2Hex(text);
    EXPECT_EQ(hex.size(), 499u * 4);
    std::string chinese;
    for (int i = 0; i < 300; ++i)
        chinese += mis::utf8ToGbk("中");
    EXPECT_EQ(TextToUCS2Hex(chinese).size(), 300u * 4);
    EXPECT_EQ(TextToUCS2Hex(chinese + chinese).size(), 499u * 4);
}

TEST(UCS2HexToText, DecodesGroupsOfFourDigits) {
    const struct {
        std::string hex;
        std::string gbk;
    } cases[] = {
        {"0041", "A"},
        {"00410000", "A"},     // the zero unit ends the text
        {"004100000042", "A"}, // also when more follows
        {"4E2D", "\xD6\xD0"},  // 中
        {"4e2d", "\xD6\xD0"},  // lower-case digits
        {"", ""},
        {"0", ""},       // one digit alone is never read
        {"00410", "A"},  // one digit left over is ignored
        {"004", "\x04"}, // three digits: "00" high, "4" low
        {"0041004", "A\x04"},
        {"0000", ""},
        {"AC00", "?"},        // Hangul: not in GBK
        {"D800", "?"},        // a lone surrogate
        {"FF0C", "\xA3\xAC"}, // full-width comma
        {"4F60597D", mis::utf8ToGbk("你好")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UCS2HexToText(c.hex), c.gbk) << c.hex;
}

TEST(UCS2HexToText, FailsOnTwoDigitsLeftOrNonHex) {
    for (const char* bad : {"00", "004100", "Hello", "00G1", "12 4", "hi there", "0041zz41"}) {
        try {
            UCS2HexToText(bad);
            ADD_FAILURE() << "accepted '" << bad << "'";
        } catch (const ConversionError& e) {
            EXPECT_THAT(e.what(), HasSubstr(bad));
        }
    }
}

TEST(UCS2Hex, RoundTripsGbkText) {
    for (const char* utf8 : {"短信猫", "发送成功 OK 123", "12日14:30致13912345678已经送达"}) {
        std::string gbk = mis::utf8ToGbk(utf8);
        EXPECT_EQ(UCS2HexToText(TextToUCS2Hex(gbk)), gbk) << utf8;
    }
}

struct PhoneCase {
    const char* number;
    const char* encoded;
};

TEST(EncodePhone, SwapsPairsAddsFillerAndCountryCode) {
    const PhoneCase cases[] = {
        {"13912345678", "683119325476F8"},
        {"8613912345678", "683119325476F8"}, // already carries 86
        {"10086", "680180F6"},
        {"1000", "0100"},                      // swapped form begins "010": no country code
        {"1065800700001", "68015608700000F1"}, // "106" + ten digits: 16 characters
        {"13800100500", "683108100005F0"},
        {"", "68"},
        {"7", "68F7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EncodePhone(c.number), c.encoded) << c.number;
}

TEST(DecodePhone, UnswapsAndNormalises) {
    const PhoneCase cases[] = {
        {"13912345678", "683119325476F8"},
        {"10086F", "680180F6"}, // a short number keeps its filler
        {"106580070000", "015608700000"},
        {"1065800700001F", "68015608700000F1"}, // "106..." keeps all digits and the filler
        {"13912345678", "3119325476F8"},        // without country code
        {"3119325476", "13912345678"},          // a last single character is dropped
        {"", ""},
        {"", "6"},
        {"", "68"},
        {"12345678901", "21436587092143"}, // longer than 11: cut
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodePhone(c.encoded), c.number) << c.encoded;
}

TEST(DecodeSCTS, GivesDateAndTimeIgnoringZone) {
    const struct {
        const char* scts;
        const char* text;
    } cases[] = {
        {"80502141030023", "2008-05-12 14:30:00:000"},
        {"80502141030063", "2008-05-12 14:30:00:000"}, // negative zone (sign bit in the zone octet)
        {"62211290551100", "2026-12-21 09:55:11:000"},
        {"6221129055110", "2026-12-21 09:55:11:000"}, // a last single digit is dropped
        {"622112", "2026-12-21 :000"},                // short input: no failure
        {"", "20 :000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeSCTS(c.scts), c.text) << c.scts;
}

} // namespace
