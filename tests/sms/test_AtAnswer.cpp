// Reading the modem's answers out of the receive buffer: each command gets its own answer,
// incoming reports stay for the framer whatever stands around them, leftovers can be dropped.
#include "sms/modem/AtAnswer.h"
#include "sms/modem/RecvBuffer.h"

#include <gtest/gtest.h>

using namespace mis::sms;

namespace {

// Wraps the bytes in a fresh receive buffer so each case starts from exactly what it lists.
RecvBuffer buffer(const std::string& text) {
    RecvBuffer b;
    b.append(text);
    return b;
}

// A reader that does not know a report spans two lines would take its text line for the final
// result of a command.
const std::string kReport =
    "+CMT: \"+8613700000001\",,\"26/12/13,09:01:02+32\",145,4,0,0,\"+8613800100500\",145,2"
    "\r\nOK\r\n"; // a plain message whose text is "OK"

// Only the answer's own lines are taken. The CRLFs that stood around them stay, as do any reports.
// For example, "\r\n+CMGS: 12\r\n\r\nOK\r\n" leaves "\r\n\r\n".
TEST(AtAnswer, TakesTheFirstAnswerWithItsInformationAndLeavesReports) {
    struct Case {
        const char* what;
        std::string received;
        AtAnswer::Final final;
        std::string finalLine;
        std::vector<std::string> info;
        std::string left; // what stays in the buffer
    };
    const std::vector<Case> cases = {
        {"plain OK", "\r\nOK\r\n", AtAnswer::Final::Ok, "OK", {}, "\r\n"},
        {"send result", "\r\n+CMGS: 12\r\n\r\nOK\r\n", AtAnswer::Final::Ok, "OK", {"+CMGS: 12"}, "\r\n\r\n"},
        {"refused by the network",
         "\r\n+CMS ERROR: 500\r\n",
         AtAnswer::Final::CmsError,
         "+CMS ERROR: 500",
         {},
         "\r\n"},
        {"echo before the answer", "ATE0V1\r\r\nERROR\r\n", AtAnswer::Final::Error, "ERROR", {}, ""},
        {"report before the answer, its text looking like one",
         "\r\n" + kReport + "\r\n+CMGS: 3\r\n\r\nOK\r\n",
         AtAnswer::Final::Ok,
         "OK",
         {"+CMGS: 3"},
         "\r\n" + kReport + "\r\n\r\n"},
        {"report between information and result",
         "\r\n+CMGS: 4\r\n" + kReport + "\r\nOK\r\n",
         AtAnswer::Final::Ok,
         "OK",
         {"+CMGS: 4"},
         "\r\n" + kReport + "\r\n"},
        {"two answers: only the first",
         "\r\nOK\r\n\r\nERROR\r\n",
         AtAnswer::Final::Ok,
         "OK",
         {},
         "\r\n\r\nERROR\r\n"},
        {"lower case", "\r\n+cme error: 10\r\n", AtAnswer::Final::CmeError, "+cme error: 10", {}, "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecvBuffer b = buffer(c.received);
        // The result is empty when no whole answer is there; each case here has one, so the
        // assertion guards the dereferences below.
        const auto answer = at_answer::take(b);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->final, c.final);
        EXPECT_EQ(answer->finalLine, c.finalLine);
        EXPECT_EQ(answer->info, c.info);
        EXPECT_EQ(b.text(), c.left);
    }
}

// A final line without its CRLF, a lone report (even one whose text reads OK) and a bare prompt
// are no answers. The buffer must stay byte for byte as received.
TEST(AtAnswer, NothingIsTakenBeforeTheFinalResultIsComplete) {
    for (const std::string received :
         {"", "\r\n+CMGS: 12\r\n\r\nO", "\r\nOK", "\r\n+CMT: \"+86137\",,x,2\r\nOK",
          "\r\n+CMT: \"+86137\",,x,2\r\nOK\r\n", "\r\n> "}) {
        SCOPED_TRACE(received);
        RecvBuffer b = buffer(received);
        EXPECT_FALSE(at_answer::take(b));
        EXPECT_EQ(b.text(), received);
    }
}

// "> " counts only when its blank has arrived and it does not stand as a report's text line. A
// prompt taken before a report leaves the report whole.
TEST(AtAnswer, PromptOnlyAtTheStartOfALineOutsideReports) {
    struct Case {
        std::string received;
        bool prompt;
        std::string left;
    };
    const std::vector<Case> cases = {
        {"\r\n> ", true, "\r\n"},
        {"> ", true, ""},
        {"\r\n> \r\n" + kReport, true, "\r\n" + kReport},
        {"\r\n+CMT: \"+86137\",,x,5\r\n> abc", false,
         "\r\n+CMT: \"+86137\",,x,5\r\n> abc"}, // text of a report
        {"\r\nOK\r\n", false, "\r\nOK\r\n"},
        {"\r\n>", false, "\r\n>"}, // the blank has not come yet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.received);
        RecvBuffer b = buffer(c.received);
        EXPECT_EQ(at_answer::takePrompt(b), c.prompt);
        EXPECT_EQ(b.text(), c.left);
    }
}

// Answers, information, echo, the prompt and the error are dropped. Reports, the RING line, the
// unfinished "O" and the surrounding CRLFs survive.
TEST(AtAnswer, DrainDropsLeftoversAndKeepsReportsAndPartialLines) {
    RecvBuffer b = buffer("\r\nOK\r\nAT+CMGF=1\r\r\n+CMGS: 7\r\n\r\nOK\r\n\r\n> \r\n" + kReport +
                          "\r\n+CMS ERROR: 304\r\n\r\nRING\r\n\r\nO");
    at_answer::drain(b);
    EXPECT_EQ(b.text(), "\r\n\r\n\r\n" + kReport + "\r\n\r\nRING\r\n\r\nO");
    // What drain keeps holds no complete final result, so nothing remains to be taken.
    EXPECT_FALSE(at_answer::take(b));
}

} // namespace
