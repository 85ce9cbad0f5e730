// SMS-SUBMIT PDUs as the service gives them to the modem (3GPP TS 23.040 9.2.2.2, TS 27.005 3.1).
#include "sms/modem/SubmitPdu.h"

#include "shared/Gbk.h"
#include "sms/modem/GlobePas.h"
#include "sms/modem/AtCommands.h"

#include <gtest/gtest.h>

using namespace mis::sms;

namespace {

TEST(SubmitPdu, AssemblesFieldsInOrder) {
    // clang-format off
    const struct {
        const char* destination;
        const char* centre;
        std::string text;
        const char* pdu;
    } cases[] = {
        {"13912345678", "13800100500", "abc",
         "0891683108100005F0" "11000D91" "683119325476F8" "000800" "06" "006100620063"},
        {"13912345678", "13800100500", mis::utf8ToGbk("你好"),
         "0891683108100005F0" "11000D91" "683119325476F8" "000800" "04" "4F60597D"},
        // A service number "106" + ten digits: 15 digits of unknown type, 16 characters.
        {"1065800700001", "13800100500", "",
         "0891683108100005F0" "11000F81" "68015608700000F1" "000800" "00"},
        // An empty centre leaves "0891" + "68" alone.
        {"13912345678", "", "a", "089168" "11000D91" "683119325476F8" "000800" "02" "0061"},
        // The digit count follows the number: a shorter service number, one whose swapped digits
        // begin "010", a number abroad of international type (3GPP TS 23.040 9.1.2.5).
        {"10658007", "13800100500", "",
         "0891683108100005F0" "11000A81" "6801560870" "000800" "00"},
        {"10601234", "13800100500", "",
         "0891683108100005F0" "11000A81" "6801062143" "000800" "00"},
        {"+447911123456", "13800100500", "",
         "0891683108100005F0" "11000C91" "449711214365" "000800" "00"},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(BuildSubmitPdu(c.destination, c.centre, c.text), c.pdu) << c.pdu;
}

// A destination that is not a number of a form the PDU can carry gives no PDU at all, never one
// whose address field disagrees with its length (which shifts every field after it).
TEST(SubmitPdu, RefusesADestinationItCannotCarry) {
    for (const char* destination :
         {"", "1391234567", "139123456789", "13912345678901", "139 1234 5678", "+86 13912345678",
          "139l2345678", "1061234567890123456", "+", "+1234567890123456", "+44-7911", "10658007F"}) {
        SCOPED_TRACE(destination);
        EXPECT_EQ(BuildSubmitPdu(destination, "13800100500", "x"), "");
        EXPECT_TRUE(BuildSubmitPdus(destination, "13800100500", std::string(200, 'x'), 1, 4).empty());
    }
}

TEST(SubmitPdu, CutsUserDataToSeventyCharacters) {
    const std::string prefix = "0891683108100005F0"
                               "11000D91"
                               "683119325476F8"
                               "000800";
    std::string seventy(70, 'x');
    std::string pdu = BuildSubmitPdu("13912345678", "13800100500", seventy);
    EXPECT_EQ(pdu.substr(prefix.size(), 2), "8C");
    EXPECT_EQ(pdu.size(), prefix.size() + 2 + 280);

    std::string cut = BuildSubmitPdu("13912345678", "13800100500", seventy + "y");
    EXPECT_EQ(cut, pdu);

    std::string chinese;
    for (int i = 0; i < 71; ++i)
        chinese += mis::utf8ToGbk("中");
    pdu = BuildSubmitPdu("13912345678", "13800100500", chinese);
    EXPECT_EQ(pdu.substr(prefix.size(), 2), "8C");
    EXPECT_EQ(pdu.substr(pdu.size() - 4), "4E2D");
    EXPECT_EQ(pdu.size(), prefix.size() + 2 + 280);
}

TEST(SubmitPdu, CountIsTheOctetsAfterTheCentre) {
    std::string pdu = BuildSubmitPdu("13912345678", "13800100500", "abc");
    EXPECT_EQ(CmgsCount(pdu), 21); // 4 + 7 + 3 + 1 + 6 octets
    EXPECT_EQ(CmgsCommand(pdu), "AT+CMGS=21\n");
    EXPECT_EQ(CmgsCount(BuildSubmitPdu("1065800700001", "13800100500", "")), 16);
    EXPECT_EQ(CmgsCount("0891"), 0);
}

// The format switch gives the start-up commands again, with the format asked for and the
// routing of new messages the modem took.
TEST(AtCommands, FormatSwitchReplacesOnlyTheFormatCommand) {
    auto pdu = at::formatCommands("0");
    EXPECT_EQ(pdu[0], "ATE0V1");
    EXPECT_EQ(pdu[1], "AT+CSDH=1");
    EXPECT_EQ(pdu[2], "AT+CMGF=0");
    EXPECT_EQ(pdu[3], "AT+CNMI=3,1,0,0,1");
    EXPECT_EQ(at::formatCommands("1", at::kLineRouting)[3], "AT+CNMI=3,2,0,0,1");
    EXPECT_EQ(at::formatCommands("1")[2], "AT+CMGF=1");
    EXPECT_EQ(at::centreCommand("13800100500"), "AT+CSCA=\"+8613800100500\"");
}

// Messages over 70 characters leave as the parts of a concatenated message (3GPP TS 23.040
// 9.2.3.24.1): 67 characters a part, each with the header 05 00 03 <reference> <count> <number>,
// at most maxParts parts.
TEST(SubmitPdu, LongMessagesAreSplitIntoParts) {
    const struct {
        size_t length;
        int maxParts;
        std::vector<size_t> partLengths; // empty: the single PDU of BuildSubmitPdu
        size_t sent;
    } cases[] = {
        {70, 5, {}, 70},
        {71, 5, {67, 4}, 71},
        {134, 5, {67, 67}, 134},
        {135, 5, {67, 67, 1}, 135},
        {400, 5, {67, 67, 67, 67, 67}, 335},
        {400, 1, {}, 70},
        {200, 2, {67, 67}, 134},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " characters, at most " + std::to_string(c.maxParts));
        std::string text;
        for (size_t i = 0; i < c.length; ++i)
            text += static_cast<char>('a' + i % 26);
        size_t sent = 0;
        const auto pdus = BuildSubmitPdus("13912345678", "13800100500", text, 0x2A, c.maxParts, &sent);
        EXPECT_EQ(sent, c.sent);
        if (c.partLengths.empty()) {
            ASSERT_EQ(pdus.size(), 1u);
            EXPECT_EQ(pdus[0], BuildSubmitPdu("13912345678", "13800100500", text));
            continue;
        }
        ASSERT_EQ(pdus.size(), c.partLengths.size());
        size_t at = 0;
        for (size_t i = 0; i < pdus.size(); ++i) {
            const size_t n = c.partLengths[i];
            char header[32];
            std::snprintf(header, sizeof header, "%02X050003%02X%02X%02X", static_cast<unsigned>(6 + 2 * n),
                          0x2A, static_cast<unsigned>(pdus.size()), static_cast<unsigned>(i + 1));
            EXPECT_EQ(pdus[i], std::string("0891683108100005F0"
                                           "51000D91"
                                           "683119325476F8"
                                           "000800") +
                                   header + TextToUCS2Hex(text.substr(at, n)));
            EXPECT_EQ(CmgsCount(pdus[i]), static_cast<int>(15 + 6 + 2 * n)); // TPDU fields, header, text
            at += n;
        }
    }
}

TEST(SubmitPdu, PartsOfChineseTextToAServiceNumber) {
    const std::string text = std::string(66, 'x') + mis::utf8ToGbk("中文") + std::string(10, 'y');
    const auto pdus = BuildSubmitPdus("1065800700001", "13800100500", text, 7, 5);
    ASSERT_EQ(pdus.size(), 2u);
    EXPECT_EQ(pdus[0].substr(18, 8), "51000F81");
    EXPECT_TRUE(pdus[0].ends_with("050003070201" + TextToUCS2Hex(std::string(66, 'x')) + "4E2D")) << pdus[0];
    EXPECT_TRUE(pdus[1].ends_with("050003070202"
                                  "6587" +
                                  TextToUCS2Hex(std::string(10, 'y'))))
        << pdus[1];
}

} // namespace
