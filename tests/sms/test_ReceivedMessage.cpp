// Decoding of framed reports: text format with full headers (3GPP TS 27.005 3.4.1, +CSDH=1) and
// SMS-DELIVER PDUs (3GPP TS 23.040 9.2.2.1).
#include "sms/modem/ReceivedMessage.h"

#include "shared/Gbk.h"

#include <gtest/gtest.h>
#include <optional>

using namespace mis::sms;

namespace {

std::string gbk(const char* utf8) {
    return mis::utf8ToGbk(utf8);
}

std::string cmt(const std::string& sender, const std::string& stamp, int length = 4) {
    return "+CMT: \"" + sender + "\",,\"" + stamp + "\",145,4,0,8,\"+8613800100500\",145," +
           std::to_string(length);
}

TEST(DecodeReceived, TextFormatSenders) {
    const struct {
        std::string mesg;
        const char* sender;
    } cases[] = {
        {cmt("+8613912345678", "08/05/12,14:30:00+32"), "13912345678"},
        {cmt("8613912345678", "08/05/12,14:30:00+32"), "13912345678"},
        {cmt("13912345678", "08/05/12,14:30:00+32"), "13912345678"},
        {cmt("10658007", "08/05/12,14:30:00+32"), "10658007"},
        {"+CMGR: \"REC UNREAD\",\"+8613912345678\",,\"08/05/12,14:30:00+32\",145,4,0,8,\"+86138\",145,4",
         "13912345678"},
        {"+CMGL: 3,\"REC UNREAD\",\"+8613912345678\",,\"08/05/12,14:30:00+32\",145,4,0,8,\"+86138\",145,4",
         "13912345678"},
        {"+cmt: \"+8613912345678\",,\"08/05/12,14:30:00+32\",145,4", "13912345678"},
        {"+CMT: \"+8613912345678\"", ""}, // no comma: nothing left
        {"garbage", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        auto m = DecodeReceived({c.mesg, "0041"});
        ASSERT_TRUE(m) << c.mesg;
        EXPECT_EQ(m->sender, c.sender) << c.mesg;
    }
}

TEST(DecodeReceived, TextFormatStamps) {
    const struct {
        const char* field;
        const char* stamp;
    } cases[] = {
        {"08/05/12,14:30:00+32", "2008-05-12 14:30:00:032"},
        {"08/05/12,14:30:00+8", "2008-05-12 14:30:00:008"},
        {"08/05/12,14:30:00+", "2008-05-12 14:30:00:000"},
        {"08/05/12,14:30:00+100", "2008-05-12 14:30:00:100"},
        {"08/05/12,14:30:00+1234", "2008-05-12 14:30:00:000"},
        {"08/05/12,14:30:00", "2008-05-12 14:30:00:000"},
        // A negative zone is shaped like a positive one, so the stored time carries no zone.
        {"08/05/12,14:30:00-16", "2008-05-12 14:30:00:016"},
        {"26/12/13,08:00:59-4", "2026-12-13 08:00:59:004"},
    };
    for (const auto& c : cases) {
        auto m = DecodeReceived({cmt("+8613912345678", c.field), "0041"});
        ASSERT_TRUE(m);
        EXPECT_EQ(m->stamp, c.stamp) << c.field;
        EXPECT_EQ(storedStamp(m->stamp).size(), 19u) << c.field;
    }
    EXPECT_EQ(storedStamp("2008-05-12 14:30:00:016"), "2008-05-12 14:30:00");
    EXPECT_EQ(storedStamp("abc"), "");
}

// Headers that give an alphanumeric field (a phone-book name, "" or nothing, 3GPP TS 27.005
// 3.4.1) and quoted fields holding commas: the fields are read as fields.
TEST(DecodeReceived, TextFormatHeadersWithAlphanumericFields) {
    const std::string tail = ",145,4,0,0,\"+8613800100500\",145,1";
    const struct {
        std::string mesg;
        const char* stamp;
    } cases[] = {
        {"+CMT: \"+8613912345678\",\"Zhang\",\"26/12/13,10:20:30+32\"" + tail, "2026-12-13 10:20:30:032"},
        {"+CMT: \"+8613912345678\",\"\",\"26/12/13,10:20:30+32\"" + tail, "2026-12-13 10:20:30:032"},
        {"+CMT: \"+8613912345678\",\"Zhang, San\",\"26/12/13,10:20:30-08\"" + tail,
         "2026-12-13 10:20:30:008"},
        {"+CMT: \"+8613912345678\",\"" + gbk("张三") + "\",\"26/12/13,10:20:30+32\"" + tail,
         "2026-12-13 10:20:30:032"},
        {"+CMT: \"8613912345678\", \"Zhang\", \"26/12/13,10:20:30+32\"" + tail, "2026-12-13 10:20:30:032"},
        {"+CMGR: \"REC READ\",\"+8613912345678\",\"Zhang\",\"26/12/13,10:20:30+32\"" + tail,
         "2026-12-13 10:20:30:032"},
        {"+CMGL: 7,\"REC UNREAD\",\"+8613912345678\",\"Zhang\",\"26/12/13,10:20:30+32\"" + tail,
         "2026-12-13 10:20:30:032"},
        // The short +CMGL set: <tooa> and <length> only.
        {"+CMGL: 7,\"REC UNREAD\",\"+8613912345678\",\"Zhang\",\"26/12/13,10:20:30+32\",145,1",
         "2026-12-13 10:20:30:032"},
    };
    for (const auto& c : cases) {
        auto m = DecodeReceived({c.mesg, "Y"});
        ASSERT_TRUE(m) << c.mesg;
        EXPECT_EQ(m->sender, "13912345678") << c.mesg;
        EXPECT_EQ(m->stamp, c.stamp) << c.mesg;
        EXPECT_EQ(storedStamp(m->stamp), "2026-12-13 10:20:30") << c.mesg;
        EXPECT_EQ(m->text, "Y") << c.mesg;
    }
}

// A header with the coding scheme (3GPP TS 23.038 4) decides how the body is read: UCS-2 as hex,
// the default alphabet and 8-bit data as received; reserved codings fall back to the guess.
TEST(DecodeReceived, TextFormatBodiesInTheHeadersCodingScheme) {
    const struct {
        int dcs;
        std::string data;
        std::string text;
    } cases[] = {
        {0x00, "Y", "Y"},
        {0x00, "8888", "8888"},
        {0x00, "4F60597D", "4F60597D"},
        {0x00, "", ""},
        {0x04, "8888", "8888"},
        {0xF0, "8888", "8888"}, // class 0, default alphabet
        {0xF4, "8888", "8888"}, // class 0, 8-bit
        {0xC0, "8888", "8888"}, // message waiting, default alphabet
        {0x08, "4F60597D", gbk("你好")},
        {0x18, "4F60597D", gbk("你好")}, // UCS-2 with a message class
        {0xE0, "4F60597D", gbk("你好")}, // message waiting, UCS-2
        {0x08, "1234", "?"},             // U+1234 is not in GBK
        {0x08, "Hello", "Hello"},        // not hex after all: as received
        {0x0C, "8888", gbk("袈")},       // reserved alphabet: guessed
    };
    for (const auto& c : cases) {
        const std::string mesg = "+CMT: \"+8613912345678\",,\"26/12/13,10:20:30+32\",145,4,0," +
                                 std::to_string(c.dcs) + ",\"+8613800100500\",145," +
                                 std::to_string(c.data.size());
        auto m = DecodeReceived({mesg, c.data});
        ASSERT_TRUE(m) << mesg;
        EXPECT_EQ(m->text, c.text) << mesg;
    }
}

// Without a coding scheme in the header, the body is guessed: UCS-2 hex if it reads as such.
TEST(DecodeReceived, TextFormatBodiesWithoutCodingScheme) {
    const struct {
        std::string data;
        std::string text;
    } cases[] = {
        {"4F60597D", gbk("你好")},
        {"4f60597d", gbk("你好")},
        {"Hello there", "Hello there"}, // plain text fails the hex reading: kept as received
        {"Y", "Y"},                     // one digit decodes to nothing: kept as received
        {"00", "00"},                   // two digits left over fail too
        {"1234", "1234"},               // hex that decodes to a lone "?"
        {"12341234", "??"},             // only a single "?" is taken back
        {"004100420", "AB"},            // odd length: the last digit is ignored
        {"", ""},
        {gbk("中文短信"), gbk("中文短信")},
    };
    for (const auto& c : cases) {
        auto m = DecodeReceived({"+CMT: \"+8613912345678\",,\"08/05/12,14:30:00+32\"", c.data});
        ASSERT_TRUE(m) << c.data;
        EXPECT_EQ(m->text, c.text) << c.data;
    }
}

// SMS-DELIVER: centre +8613800100500, first octet 04, sender +8613912345678 (13 digits,
// international), PID 00, DCS 08, time stamp 08-05-12 14:30:00 +8 quarter hours, 4 octets.
// clang-format off
const std::string kDeliver = "0891683108100005F0" "04" "0D91" "683119325476F8" "0008" "80502141030023" "04";
// clang-format on

TEST(DecodeReceived, PduReports) {
    auto m = DecodeReceived({"+CMT: ,24", kDeliver + "4F60597D"});
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, (ReceivedMessage{"13912345678", gbk("你好"), "2008-05-12 14:30:00:000", {}, {}}));

    m = DecodeReceived({"+CMT: ,20", kDeliver.substr(0, kDeliver.size() - 2) + "00"});
    ASSERT_TRUE(m);
    EXPECT_EQ(m->text, "");

    m = DecodeReceived({"+CMT: ,24", kDeliver + "4F60597"}); // a last group of three digits
    ASSERT_TRUE(m);
    EXPECT_EQ(m->text, gbk("你") + mis::utf16ToGbk(u"\u5907"));
}

// Every coding of 3GPP TS 23.038 is read, and a user data header (IE 00 or 08) is taken off the
// text and gives the message's place in a concatenated one.
TEST(DecodeReceived, PduCodingsAndUserDataHeaders) {
    auto deliver = [](const char* first, const char* dcs, const char* udl) {
        return std::string("0891683108100005F0") + first + "0D91683119325476F800" + dcs + "80502141030023" +
               udl;
    };
    const struct {
        std::string data;
        std::string text;
        std::optional<MessagePart> part;
    } cases[] = {
        {deliver("04", "00", "05") + "C8329BFD06", "Hello", std::nullopt}, // GSM 7-bit
        {deliver("04", "F0", "05") + "C8329BFD06", "Hello", std::nullopt}, // 7-bit, class 0
        {deliver("04", "04", "05") + "48656C6C6F", "Hello", std::nullopt}, // 8-bit data
        {deliver("04", "00", "0E") + "C8329BFD066D501BDEC6B74901", "Hello {[]}",
         std::nullopt}, // extension table
        {deliver("44", "08", "08") + "0500030A0201"
                                     "4F60",
         gbk("你"), MessagePart{10, 2, 1}},
        {deliver("44", "08", "09") + "06080412340302"
                                     "597D",
         gbk("好"), MessagePart{0x1234, 3, 2}},
        // Another element (here 0x70) in front of the concatenation element is skipped.
        {deliver("44", "08", "0B") + "087001FF0003FF0202"
                                     "4F60",
         gbk("你"), MessagePart{255, 2, 2}},
        // 7-bit after a header of 6 octets: one fill bit, text from septet 7 on.
        {deliver("44", "00", "0C") + "050003070202"
                                     "906536FB0D",
         "Hello", MessagePart{7, 2, 2}},
        // A header whose numbers make no sense is taken off, the message is whole.
        {deliver("44", "08", "08") + "050003070003"
                                     "4F60",
         gbk("你"), std::nullopt},
        {deliver("44", "08", "08") + "050003070203"
                                     "4F60",
         gbk("你"), std::nullopt},
    };
    for (const auto& c : cases) {
        auto m = DecodeReceived({"+CMT: ,24", c.data});
        ASSERT_TRUE(m) << c.data;
        EXPECT_EQ(m->sender, "13912345678") << c.data;
        EXPECT_EQ(m->text, c.text) << c.data;
        EXPECT_EQ(m->part, c.part) << c.data;
        EXPECT_EQ(m->stamp, "2008-05-12 14:30:00:000") << c.data;
    }
}

// A text-format report of a part: first octet with bit 6 (0x44 = 68), the header's hex in front
// of the UCS-2 body.
TEST(DecodeReceived, TextFormatPartsOfConcatenatedMessages) {
    const std::string mesg =
        "+CMT: \"+8613912345678\",,\"26/12/13,10:20:30+32\",145,68,0,8,\"+8613800100500\",145,10";
    auto m = DecodeReceived({mesg, "0500030A02014F60597D"});
    ASSERT_TRUE(m);
    EXPECT_EQ(m->text, gbk("你好"));
    EXPECT_EQ(m->part, (MessagePart{10, 2, 1}));
    // Without bit 6 the same body is text throughout.
    std::string plain = mesg;
    plain.replace(plain.find(",68,"), 4, ",4,");
    m = DecodeReceived({plain, "0500030A02014F60597D"});
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->part);
    EXPECT_EQ(m->text.size(), 7u); // three characters GBK lacks, then 你好
}

// Texts the gbk columns could not take are made safe, and the body as it came is kept in hex.
TEST(DecodeReceived, TextsGbkCannotHoldKeepTheirBytesInHex) {
    const std::string coded = "+CMT: \"+8613912345678\",,\"26/12/13,10:20:30+32\",145,4,0,";
    const struct {
        std::string mesg;
        std::string data;
        std::string text;
        std::string lostHex;
    } cases[] = {
        {coded + "4,\"+86138\",145,4",
         "a\x80"
         "b\xFF",
         "a?b?", "618062FF"},
        {coded + "4,\"+86138\",145,3", "x\xB0", "x?", "78B0"},        // lead byte at the end
        {coded + "4,\"+86138\",145,3", "\xB0\x20y", "? y", "B02079"}, // lead byte, no trail byte
        {coded + "8,\"+86138\",145,6", "4F60D83DDE00", gbk("你") + "?", "4F60D83DDE00"}, // an emoji
        {coded + "8,\"+86138\",145,4", "20AC0041", "?A", "20AC0041"}, // the euro sign is 80 in CP936
        {coded + "4,\"+86138\",145,4", gbk("中文"), gbk("中文"), ""},
        {coded + "8,\"+86138\",145,4", "4F60597D", gbk("你好"), ""},
    };
    for (const auto& c : cases) {
        auto m = DecodeReceived({c.mesg, c.data});
        ASSERT_TRUE(m) << c.data;
        EXPECT_EQ(m->text, c.text) << c.data;
        EXPECT_EQ(m->lostHex, c.lostHex) << c.data;
    }
}

TEST(DecodeReceived, DropsPdusItCannotRead) {
    // clang-format off
    const std::string dropped[] = {
        kDeliver + "4F60597D4F",     // two digits left over
        kDeliver + "Hi there",       // not hex
        kDeliver.substr(0, 57),      // cut inside the time stamp
        "0891",
        "0891683108100005F0040D91683119325476F8",
    };
    // clang-format on
    for (const auto& data : dropped)
        EXPECT_FALSE(DecodeReceived({"+CMT: ,24", data})) << data;
}

TEST(DecodeReceived, PduFormNeedsAHeaderWithoutQuotes) {
    // With a quoted header the same data is a text-format body, read as UCS-2 hex.
    auto m = DecodeReceived({cmt("+8613912345678", "08/05/12,14:30:00+32"), "08910041"});
    ASSERT_TRUE(m);
    EXPECT_EQ(m->sender, "13912345678");
    EXPECT_EQ(m->text, "?A"); // U+0891 is not in GBK
}

} // namespace
