// The modem's answers about its SIM, the network and its message store, as the link reads them
// (3GPP TS 27.007 7.2, 7.3, 8.3, 8.5; 27.005 3.2.3, 3.4.1 to 3.4.3). Each table holds the forms
// real modems give, and the near misses that must not be read as a value.
#include "sms/modem/NetworkAnswers.h"
#include "sms/modem/StoreListing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace mis::sms;

namespace {

TEST(ModemAnswers, SimStateIsTheCodeAndOnlyReadyIsReady) {
    struct Case {
        const char* line;
        std::optional<std::string> code;
        bool ready;
    };
    const std::vector<Case> cases = {
        {"+CPIN: READY", "READY", true},
        {"+cpin: ready", "ready", true},
        {"+CPIN:READY", "READY", true},
        {"+CPIN: \"READY\"", "READY", true}, // quoted by some modems
        {"+CPIN: SIM PIN", "SIM PIN", false},
        {"+CPIN: SIM PUK ", "SIM PUK", false},
        {"+CPIN: PH-SIM PIN", "PH-SIM PIN", false},
        {"+CPIN: ", "", false},
        {"+CREG: 0,1", std::nullopt, false},
        {"READY", std::nullopt, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseCpin(c.line), c.code) << c.line;
        if (c.code) {
            EXPECT_EQ(SimReady(*c.code), c.ready) << c.line;
        }
    }
}

// One reading of +CREG for the readiness check and the signal shown to the operator: the answer
// to AT+CREG? (n first), with or without location, and the unsolicited form (stat alone).
TEST(ModemAnswers, RegistrationIsTheStatFieldInEveryForm) {
    struct Case {
        const char* line;
        std::optional<int> stat;
        bool registered;
    };
    const std::vector<Case> cases = {
        {"+CREG: 0,1", 1, true},
        {"+CREG: 0,5", 5, true},
        {"+CREG: 1,0", 0, false},
        {"+CREG: 0,2", 2, false},
        {"+CREG: 0,3", 3, false},
        {"+CREG: 0,4", 4, false},
        {"+CREG: 2,5,\"1A2B\",\"0C3D\"", 5, true},
        {"+CREG: 2,1,\"1A2B\",\"0C3D\",7", 1, true},
        {"+CREG: 0, 1", 1, true},
        {"+creg: 0,1\r", 1, true},
        {"+CREG: 1", 1, true}, // unsolicited: <stat> alone
        {"+CREG: 0,x", std::nullopt, false},
        {"+CREG: 0,1x", std::nullopt, false},
        {"+CREG: 0,", std::nullopt, false},
        {"+CREG:", std::nullopt, false},
        {"+CGREG: 0,1", std::nullopt, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseCreg(c.line), c.stat) << c.line;
        if (c.stat) {
            EXPECT_EQ(Registered(*c.stat), c.registered) << c.line;
        }
    }
}

TEST(ModemAnswers, SignalStrengthIsKnownOnlyWithinItsRange) {
    const std::vector<std::pair<const char*, std::optional<int>>> cases = {
        {"+CSQ: 17,99", 17}, {"+CSQ: 0,0", 0},   {"+CSQ: 31,7", 31},           {"+CSQ:20,0", 20},
        {"+csq: 5,99", 5},   {"+CSQ: 99,99", {}}, {"+CSQ: 32,0", {}},           {"+CSQ: -1,0", {}},
        {"+CSQ: ,0", {}},    {"+CSQ: 1a,0", {}},  {"+CSQ: (0-31,99),(0-7,99)", {}}, {"+COPS: 17", {}},
    };
    for (const auto& [line, rssi] : cases)
        EXPECT_EQ(ParseCsq(line), rssi) << line;
}

TEST(ModemAnswers, OperatorIsTheThirdFieldWithoutQuotes) {
    const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
        {"+COPS: 0,0,\"CHINA MOBILE\"", "CHINA MOBILE"},
        {"+COPS: 0,2,\"46001\"", "46001"},
        {"+COPS: 1,1,\"CMCC\",7", "CMCC"},
        {"+COPS: 0,0,\"\"", ""},
        {"+COPS: 0", std::nullopt}, // not registered
        {"+COPS: 0,0", std::nullopt},
        {"+CSQ: 0,0,\"X\"", std::nullopt},
    };
    for (const auto& [line, name] : cases)
        EXPECT_EQ(ParseCops(line), name) << line;
}

TEST(ModemAnswers, MessageFormatIsZeroOrOne) {
    const std::vector<std::pair<const char*, std::optional<int>>> cases = {
        {"+CMGF: 0", 0}, {"+CMGF: 1", 1}, {"+cmgf:1", 1}, {"+CMGF: 2", {}}, {"+CMGF: (0,1)", {}}, {"+CMGF:", {}},
    };
    for (const auto& [line, mode] : cases)
        EXPECT_EQ(ParseCmgf(line), mode) << line;
}

TEST(ModemAnswers, NewMessageNoticeNamesStoreAndIndex) {
    const std::vector<std::pair<const char*, std::optional<StoredNotice>>> cases = {
        {"+CMTI: \"SM\",3", StoredNotice{"SM", 3}},
        {"+CMTI: \"ME\",0", StoredNotice{"ME", 0}},
        {"+cmti: \"MT\",12", StoredNotice{"MT", 12}},
        {"+CMTI:\"SM\", 7", StoredNotice{"SM", 7}},
        {"+CMTI: SM,4", StoredNotice{"SM", 4}},
        {"+CMTI: \"SM\"", std::nullopt},
        {"+CMTI: \"SM\",", std::nullopt},
        {"+CMTI: \"SM\",-1", std::nullopt},
        {"+CMTI: \"SM\",x", std::nullopt},
        {"+CMT: \"SM\",3", std::nullopt},
    };
    for (const auto& [line, notice] : cases)
        EXPECT_EQ(ParseCmti(line), notice) << line;
}

// A message read from the store is taken (and later deleted) only when the modem received it: a
// message stored for sending stays where it is.
TEST(ModemAnswers, StoredHeadersSayIndexAndWhetherReceived) {
    using H = StoredHeader;
    const std::vector<std::pair<const char*, std::optional<H>>> cases = {
        {"+CMGR: \"REC UNREAD\",\"+8613912345678\",,\"08/05/12,14:30:00+32\"", H{std::nullopt, true}},
        {"+CMGR: \"REC READ\",\"13912345678\",,\"08/05/12,14:30:00+32\"", H{std::nullopt, true}},
        {"+CMGR: \"STO UNSENT\",\"13912345678\",", H{std::nullopt, false}},
        {"+CMGR: 0,,24", H{std::nullopt, true}},
        {"+CMGR: 1,,24", H{std::nullopt, true}},
        {"+CMGR: 2,,24", H{std::nullopt, false}},
        {"+CMGL: 3,\"REC UNREAD\",\"13912345678\",,\"08/05/12,14:30:00+32\"", H{3, true}},
        {"+cmgl: 12,\"rec read\",\"13912345678\"", H{12, true}},
        {"+CMGL: 4,\"STO SENT\",\"13912345678\"", H{4, false}},
        {"+CMGL: 5,1,,24", H{5, true}},
        {"+CMGL: 6,3,,24", H{6, false}},
        {"+CMGL: x,1,,24", std::nullopt},
        {"+CMGL: 5", std::nullopt},
        {"+CMT: \"13912345678\",,\"08/05/12,14:30:00+32\"", std::nullopt},
    };
    for (const auto& [line, header] : cases)
        EXPECT_EQ(ParseStoredHeader(line), header) << line;
}

} // namespace
