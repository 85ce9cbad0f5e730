// Decoding of framed reports: text format with full headers (3GPP TS 27.005 3.4.1, +CSDH=1) and
// SMS-DELIVER PDUs (3GPP TS 23.040 9.2.2.1).
#include "sms/modem/ReceivedMessage.h"

#include "shared/Gbk.h"

#include <gtest/gtest.h>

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

TEST(DecodeReceived, TextFormatBodies) {
    const struct {
        std::string data;
        std::string text;
    } cases[] = {
        {"4F60597D", gbk("你好")},
        {"4f60597d", gbk("你好")},
        {"Hello there", "Hello there"}, // plain text fails the hex reading: kept as received
        {"00", "00"},                   // two digits left over fail too
        {"1234", "1234"},               // hex that decodes to a lone "?"
        {"12341234", "??"},             // only a single "?" is taken back
        {"004100420", "AB"},            // odd length: the last digit is ignored
        {"", ""},
        {gbk("中文短信"), gbk("中文短信")},
    };
    for (const auto& c : cases) {
        auto m = DecodeReceived({cmt("+8613912345678", "08/05/12,14:30:00+32"), c.data});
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
    EXPECT_EQ(*m, (ReceivedMessage{"13912345678", gbk("你好"), "2008-05-12 14:30:00:000"}));

    m = DecodeReceived({"+CMT: ,20", kDeliver.substr(0, kDeliver.size() - 2) + "00"});
    ASSERT_TRUE(m);
    EXPECT_EQ(m->text, "");

    m = DecodeReceived({"+CMT: ,24", kDeliver + "4F60597"}); // a last group of three digits
    ASSERT_TRUE(m);
    EXPECT_EQ(m->text, gbk("你") + mis::utf16ToGbk(u"\u5907"));
}

TEST(DecodeReceived, DropsPdusItCannotRead) {
    std::string sevenBit = kDeliver;
    sevenBit.replace(38, 4, "0000");
    std::string eightBit = kDeliver;
    eightBit.replace(38, 4, "0004");
    // clang-format off
    const std::string dropped[] = {
        sevenBit + "C8329BFD06",     // GSM 7-bit "Hello"
        eightBit + "48656C6C6F",     // 8-bit data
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
