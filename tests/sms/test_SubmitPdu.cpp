// SMS-SUBMIT PDUs as the service gives them to the modem (3GPP TS 23.040 9.2.2.2, TS 27.005 3.1).
#include "sms/modem/SubmitPdu.h"

#include "shared/Gbk.h"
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
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(BuildSubmitPdu(c.destination, c.centre, c.text), c.pdu) << c.pdu;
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

TEST(AtCommands, FormatSwitchReplacesOnlyTheFormatCommand) {
    auto pdu = at::formatCommands("0");
    EXPECT_EQ(pdu[0], "ATE0V1");
    EXPECT_EQ(pdu[1], "AT+CSDH=1");
    EXPECT_EQ(pdu[2], "AT+CMGF=0");
    EXPECT_EQ(pdu[3], "AT+CNMI=3,2,0,0,1");
    EXPECT_EQ(at::formatCommands("1")[2], "AT+CMGF=1");
    EXPECT_EQ(at::centreCommand("13800100500"), "AT+CSCA=\"+8613800100500\"");
}

} // namespace
