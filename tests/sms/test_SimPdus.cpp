// The simulator's PDUs against the service's: what the service builds the simulator reads back,
// and what the simulator delivers the service decodes (3GPP TS 23.040 9.2.2.1, 9.2.2.2).
#include "ReportBuilder.h"
#include "SubmitDecoder.h"
#include "shared/Error.h"
#include "shared/Gbk.h"
#include "sms/modem/ReceivedMessage.h"
#include "sms/modem/SubmitPdu.h"

#include <gtest/gtest.h>

using namespace mis;

namespace {

TEST(SimPdus, SubmitRoundTrip) {
    const struct {
        const char* destination;
        const char* utf8;
        const char* text; // what arrives: at most 70 characters
    } cases[] = {
        {"13912345678", "你好", "你好"},
        {"1065800700001", "查询 OK", "查询 OK"},
        {"13912345678", "", ""},
        {"13912345678", "0123456789012345678901234567890123456789012345678901234567890123456789XYZ",
         "0123456789012345678901234567890123456789012345678901234567890123456789"},
    };
    for (const auto& c : cases) {
        std::string pdu = sms::BuildSubmitPdu(c.destination, "13800100500", utf8ToGbk(c.utf8));
        auto m = modemsim::decodeSubmit(pdu, sms::CmgsCount(pdu));
        EXPECT_EQ(m.number, c.destination);
        EXPECT_EQ(m.text, c.text);
        EXPECT_EQ(m.dcs, 8);
    }
}

TEST(SimPdus, SubmitRejections) {
    std::string good = sms::BuildSubmitPdu("13912345678", "13800100500", "abc");
    // clang-format off
    const struct {
        std::string pdu;
        int count;
    } cases[] = {
        {good, sms::CmgsCount(good) + 1},
        {good + "00", sms::CmgsCount(good) + 1},                              // more than the user data
        {good.substr(0, good.size() - 2), sms::CmgsCount(good) - 1},          // less than the user data
        {sms::BuildSubmitPdu("13912345678", "", "abc"), sms::CmgsCount(sms::BuildSubmitPdu("13912345678", "", "abc"))},
        {good + "0", sms::CmgsCount(good)},
        {"0891683108100005F0" "0100" "0D91" "6831193254D6F8" "0008" "00", 14}, // 'D' is no digit
        {"ZZ", 0},
        {"", 0},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_THROW(modemsim::decodeSubmit(c.pdu, c.count), mis::Error) << c.pdu;
}

// The parts of a long message: the simulator reads each part's place and text back.
TEST(SimPdus, ConcatenatedSubmitRoundTrip) {
    std::string utf8;
    for (int i = 0; i < 150; ++i)
        utf8 += i % 2 ? "长" : "x";
    const auto pdus = sms::BuildSubmitPdus("13912345678", "13800100500", utf8ToGbk(utf8), 200, 5);
    ASSERT_EQ(pdus.size(), 3u);
    std::string joined;
    for (size_t i = 0; i < pdus.size(); ++i) {
        auto m = modemsim::decodeSubmit(pdus[i], sms::CmgsCount(pdus[i]));
        EXPECT_EQ(m.number, "13912345678");
        EXPECT_EQ(m.reference, 200);
        EXPECT_EQ(m.parts, 3);
        EXPECT_EQ(m.part, static_cast<int>(i + 1));
        joined += m.text;
    }
    EXPECT_EQ(joined, utf8);
    // A whole message has no part.
    const std::string one = sms::BuildSubmitPdu("13912345678", "13800100500", "x");
    auto whole = modemsim::decodeSubmit(one, sms::CmgsCount(one));
    EXPECT_EQ(whole.parts, 0);
}

TEST(SimPdus, DeliverDecodesInTheService) {
    std::string pdu =
        modemsim::deliverPdu("13912345678", "库存 12", "08/05/12,14:30:00+32", "13800100500", 8);
    EXPECT_EQ(pdu.substr(0, 42), "0891683108100005F0040D91683119325476F80008");
    auto m = sms::DecodeReceived({"+CMT: ,30", pdu});
    ASSERT_TRUE(m);
    EXPECT_EQ(m->sender, "13912345678");
    EXPECT_EQ(m->text, utf8ToGbk("库存 12"));
    EXPECT_EQ(m->stamp, "2008-05-12 14:30:00:000");
    EXPECT_EQ(modemsim::pduReport(pdu).substr(0, 13), "\r\n+CMT: ,30\r\n");

    // Negative zone: the sign bit sits in the zone octet, which the service ignores.
    pdu = modemsim::deliverPdu("+8613912345678", "x", "08/05/12,14:30:00-16", "13800100500", 8);
    EXPECT_EQ(pdu.substr(42, 14), "80502141030069");

    m = sms::DecodeReceived({"+CMT: ,24", modemsim::deliverPdu("13912345678", "Hello", "08/05/12,14:30:00+32",
                                                               "13800100500", 0)});
    ASSERT_TRUE(m);
    EXPECT_EQ(m->text, "Hello");

    // Parts of concatenated messages, in every form the simulator sends them.
    for (int dcs : {0, 8}) {
        for (bool wide : {false, true}) {
            SCOPED_TRACE(std::to_string(dcs) + (wide ? " wide" : ""));
            m = sms::DecodeReceived(
                {"+CMT: ,40", modemsim::deliverPdu("13912345678", "part two", "08/05/12,14:30:00+32",
                                                   "13800100500", dcs, modemsim::Concat{300, 3, 2, wide})});
            ASSERT_TRUE(m);
            EXPECT_EQ(m->text, "part two");
            EXPECT_EQ(m->part, (sms::MessagePart{wide ? 300 : 300 % 256, 3, 2}));
        }
    }
    const std::string text = modemsim::textReport("+8613912345678", "第二段", "08/05/12,14:30:00+32",
                                                  "13800100500", true, {}, modemsim::Concat{9, 2, 2});
    const size_t headerEnd = text.find("\r\n", 2);
    m = sms::DecodeReceived(
        {text.substr(2, headerEnd - 2), text.substr(headerEnd + 2, text.size() - headerEnd - 4)});
    ASSERT_TRUE(m);
    EXPECT_EQ(m->text, utf8ToGbk("第二段"));
    EXPECT_EQ(m->part, (sms::MessagePart{9, 2, 2}));
    EXPECT_EQ(modemsim::unpack7bit(modemsim::pack7bit("Hello world"), 11), "Hello world");
    EXPECT_EQ(modemsim::pack7bit("Hello"), "\xC8\x32\x9B\xFD\x06"); // 3GPP TS 23.038 example
}

} // namespace
