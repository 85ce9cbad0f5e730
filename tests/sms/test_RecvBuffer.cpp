// The receive buffer: reply markers and the framer that cuts reports out of the modem's stream.
#include "sms/modem/RecvBuffer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace mis::sms;
using testing::HasSubstr;

namespace {

const std::string kHeader =
    "+CMT: \"+8613912345678\",,\"08/05/12,14:30:00+32\",145,4,0,8,\"+8613800100500\",145,4";
const std::string kHeader2 =
    "+CMT: \"+8613700000000\",,\"08/05/12,14:31:00+32\",145,4,0,8,\"+8613800100500\",145,2";

TEST(RecvBuffer, MarkersAreFoundWithoutRegardToCase) {
    RecvBuffer b;
    b.append("\r\nok\r\n");
    EXPECT_TRUE(b.contains("OK"));
    EXPECT_TRUE(b.takeOk());
    EXPECT_EQ(b.text(), "\r\n\r\n");
    EXPECT_FALSE(b.takeOk());
    b.tidy();
    EXPECT_TRUE(b.empty());

    b.append("\r\n+CM"); // the start of a report survives tidying
    b.tidy();
    EXPECT_EQ(b.text(), "\r\n+CM");
}

TEST(RecvBuffer, SendResultNeedsOkAfterCmgs) {
    const struct {
        const char* text;
        bool holds;
        const char* rest;
    } cases[] = {
        {"\r\n+CMGS: 5\r\n\r\nOK\r\n", true, "\r\n 5\r\n\r\n"},
        {"\r\n+cmgs: 5\r\n\r\nok\r\n", true, "\r\n 5\r\n\r\n"},
        {"\r\nOK\r\n\r\n+CMGS: 5\r\n\r\nOK\r\n", false, nullptr}, // an earlier OK keeps it waiting
        {"\r\n+CMGS: 5\r\n", false, nullptr},
        {"\r\n+CMGS: 5\r\n\r\nOK", false, nullptr},
        {"\r\nERROR\r\n", false, nullptr},
    };
    for (const auto& c : cases) {
        RecvBuffer b;
        b.append(c.text);
        EXPECT_EQ(b.holdsCmgsResult(), c.holds) << c.text;
        EXPECT_EQ(b.takeCmgsResult(), c.holds) << c.text;
        EXPECT_EQ(b.text(), c.rest ? c.rest : c.text);
    }
}

TEST(Framer, WaitsForAnIncompleteReport) {
    RecvBuffer b;
    for (const std::string& part :
         {std::string("\r\n+CMT: \"+86139"), std::string("\r\n") + kHeader.substr(0, 20)}) {
        b.clear();
        b.append(part);
        EXPECT_FALSE(b.frameReport().item);
        EXPECT_EQ(b.text(), part);
    }
    b.clear();
    const std::string head = "\r\n" + kHeader + "\r\n4F60";
    b.append(head);
    auto r = b.frameReport();
    EXPECT_FALSE(r.item);
    EXPECT_TRUE(r.warning.empty());
    EXPECT_EQ(b.text(), head);

    b.append("597D\r\n");
    r = b.frameReport();
    ASSERT_TRUE(r.item);
    EXPECT_EQ(r.item->mesg, kHeader);
    EXPECT_EQ(r.item->data, "4F60597D");
    EXPECT_TRUE(b.empty());
}

TEST(Framer, RemovesNoiseTogetherWithTheReport) {
    RecvBuffer b;
    b.append("\r\nOK\r\nATE0\r\n\r\n" + kHeader + "\r\n4F60597D\r\n");
    auto r = b.frameReport();
    ASSERT_TRUE(r.item);
    EXPECT_EQ(r.item->data, "4F60597D");
    EXPECT_TRUE(b.empty());
}

TEST(Framer, FramesOneReportPerTick) {
    RecvBuffer b;
    b.append("\r\n" + kHeader + "\r\n4F60597D\r\n\r\n" + kHeader2 + "\r\n0041\r\n\r\nOK\r\n");
    auto first = b.frameReport();
    ASSERT_TRUE(first.item);
    EXPECT_EQ(first.item->mesg, kHeader);
    auto second = b.frameReport();
    ASSERT_TRUE(second.item);
    EXPECT_EQ(second.item->mesg, kHeader2);
    EXPECT_EQ(second.item->data, "0041");
    EXPECT_TRUE(b.empty()); // the OK after it had no '+'
    EXPECT_FALSE(b.frameReport().item);
}

TEST(Framer, KeepsWhatFollowsTheReport) {
    RecvBuffer b;
    b.append(kHeader + "\r\n4F60597D\r\n\r\n+CMGS: 7\r\n");
    ASSERT_TRUE(b.frameReport().item);
    EXPECT_EQ(b.text(), "\r\n+CMGS: 7\r\n");
}

TEST(Framer, DropsAHeaderWithoutALengthAndGoesOn) {
    for (const std::string bad : {
             "+CMT: \"+8613912345678\",,\"08/05/12,14:30:00+32\",145,4,0,8,\"+8613800100500\",145,x",
             "+CMT: \"+8613912345678\",,\"08/05/12,14:30:00+32\",145,4,0,8,\"+8613800100500\",145,",
             "+CMT: \"+8613912345678\"",
             "+CMT: \"+86139\",99999999999999999999",
         }) {
        RecvBuffer b;
        b.append("\r\n" + bad + "\r\nbody\r\n\r\n" + kHeader2 + "\r\n0041\r\n");
        auto r = b.frameReport();
        EXPECT_FALSE(r.item) << bad;
        EXPECT_THAT(r.warning, HasSubstr(bad));
        r = b.frameReport();
        ASSERT_TRUE(r.item) << bad;
        EXPECT_EQ(r.item->mesg, kHeader2);
        EXPECT_TRUE(r.warning.empty());
        EXPECT_TRUE(b.empty());
    }
}

TEST(Framer, PlainBodyWithLineBreaksIsTakenWhole) {
    RecvBuffer b;
    const std::string header =
        "+CMT: \"+8613912345678\",,\"08/05/12,14:30:00+32\",145,4,0,0,\"+8613800100500\",145,";
    b.append(header + "12\r\nHello\r\nWorld\r\n");
    auto r = b.frameReport();
    ASSERT_TRUE(r.item);
    EXPECT_EQ(r.item->data, "Hello\r\nWorld");
    EXPECT_TRUE(b.empty());

    // The second line has not arrived yet.
    b.append(header + "12\r\nHello\r\nWor");
    EXPECT_FALSE(b.frameReport().item);
    b.append("ld\r\n");
    r = b.frameReport();
    ASSERT_TRUE(r.item);
    EXPECT_EQ(r.item->data, "Hello\r\nWorld");
}

TEST(Framer, WrongLengthDoesNotSwallowTheNextReport) {
    RecvBuffer b;
    b.append(kHeader.substr(0, kHeader.size() - 1) + "90\r\nHi\r\n\r\n" + kHeader2 + "\r\n0041\r\n");
    auto r = b.frameReport();
    ASSERT_TRUE(r.item);
    EXPECT_EQ(r.item->data, "Hi");
    r = b.frameReport();
    ASSERT_TRUE(r.item);
    EXPECT_EQ(r.item->mesg, kHeader2);

    // Lines that overshoot the length are not part of the body.
    b.clear();
    b.append(kHeader.substr(0, kHeader.size() - 1) + "5\r\nHi\r\nthere\r\n");
    r = b.frameReport();
    ASSERT_TRUE(r.item);
    EXPECT_EQ(r.item->data, "Hi");
    EXPECT_TRUE(b.empty());
}

TEST(Framer, ReadsPduAndListedReports) {
    const struct {
        std::string text;
        std::string mesg;
        std::string data;
    } cases[] = {
        {"\r\n+CMT: ,24\r\n0891683108100005F0040D91683119325476F8000880502141030023044F60597D\r\n",
         "+CMT: ,24", "0891683108100005F0040D91683119325476F8000880502141030023044F60597D"},
        {"+cmt: \"+8613912345678\",,\"08/05/12,14:30:00+32\",145,4,0,8,\"+86138\",145,2\r\n0041\r\n",
         "+cmt: \"+8613912345678\",,\"08/05/12,14:30:00+32\",145,4,0,8,\"+86138\",145,2", "0041"},
        {"+CMGR: \"REC "
         "UNREAD\",\"+8613912345678\",,\"08/05/12,14:30:00+32\",145,4,0,8,\"+86138\",145,2\r\n0041\r\nOK\r\n",
         "+CMGR: \"REC UNREAD\",\"+8613912345678\",,\"08/05/12,14:30:00+32\",145,4,0,8,\"+86138\",145,2",
         "0041"},
        {"+CMGL: 1,\"REC "
         "READ\",\"+8613912345678\",,\"08/05/12,14:30:00+32\",145,4,0,8,\"+86138\",145,2\r\n0041\r\n",
         "+CMGL: 1,\"REC READ\",\"+8613912345678\",,\"08/05/12,14:30:00+32\",145,4,0,8,\"+86138\",145,2",
         "0041"},
    };
    for (const auto& c : cases) {
        RecvBuffer b;
        b.append(c.text);
        auto r = b.frameReport();
        ASSERT_TRUE(r.item) << c.text;
        EXPECT_EQ(r.item->mesg, c.mesg);
        EXPECT_EQ(r.item->data, c.data);
        EXPECT_TRUE(b.empty()) << b.text();
    }
}

TEST(Framer, IgnoresBuffersWithoutReports) {
    for (const char* text : {"", "\r\nOK\r\n", "+CMGS: 3\r\n", "\r\n+CMTI: \"SM\",3\r\n", "\r\nRING\r\n"}) {
        RecvBuffer b;
        b.append(text);
        auto r = b.frameReport();
        EXPECT_FALSE(r.item) << text;
        EXPECT_TRUE(r.warning.empty());
        EXPECT_EQ(b.text(), text);
    }
}

} // namespace
