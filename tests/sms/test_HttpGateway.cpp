// The form post to the HTTP gateway, against a real HTTP server on 127.0.0.1.
#include "shared/Gbk.h"
#include "sms/HttpGateway.h"
#include "sms/peers/HttpPeer.h"

#include <gtest/gtest.h>

#include <chrono>

using mis::sms::HttpGateway;
using mis::tools::GatewaySim;

namespace {

TEST(HttpGatewayForm, EncodesEveryByteButLettersDigitsAndBlank) {
    struct Case {
        std::string value, encoded;
    };
    const Case cases[] = {
        {"", ""},
        {"AZaz09", "AZaz09"},
        {"a b", "a+b"},
        {"p&w=1", "p%26w%3D1"},
        {"-_.~*'()\\\"%+", "%2D%5F%2E%7E%2A%27%28%29%5C%22%25%2B"},
        {mis::utf8ToGbk("你好"), "%C4%E3%BA%C3"},
        {"\xD5\x5C\x81\x27", "%D5%5C%81%27"}, // GBK trail bytes equal to backslash and quote
        {std::string("\0\r\n\xFF", 4), "%00%0D%0A%FF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HttpGateway::encodeValue(c.value), c.encoded) << c.encoded;
}

TEST(HttpGatewayForm, BodyHasTheFourFieldsInOrderEachEndedByAmpersand) {
    EXPECT_EQ(HttpGateway::formBody("user", "p&w", "13800138000", mis::utf8ToGbk("短信 1")),
              "LOGINNAME=user&LOGINPASS=p%26w&TO_MOBILE=13800138000&MSG=%B6%CC%D0%C5+1&");
    EXPECT_EQ(HttpGateway::formBody("", "", "", ""), "LOGINNAME=&LOGINPASS=&TO_MOBILE=&MSG=&");
}

TEST(HttpGatewayForm, OnlyALeadingZeroIsAccepted) {
    EXPECT_TRUE(HttpGateway::accepted("0"));
    EXPECT_TRUE(HttpGateway::accepted("0:20261213001"));
    EXPECT_FALSE(HttpGateway::accepted(""));
    EXPECT_FALSE(HttpGateway::accepted("1"));
    EXPECT_FALSE(HttpGateway::accepted(" 0"));
    EXPECT_FALSE(HttpGateway::accepted(HttpGateway::transportFailureAnswer()));
}

class HttpGatewayPost : public ::testing::Test {
  protected:
    mis::test::HttpPeer peer;
    HttpGateway gateway{2000, 1000};
};

TEST_F(HttpGatewayPost, SendsAnHttp10FormPostAndReturnsTheBody) {
    peer.sim().setDefaultReply({200, "0:id=42"});
    const std::string body = HttpGateway::formBody("u", "p", "13800138000", mis::utf8ToGbk("测试"));
    EXPECT_EQ(gateway.post(peer.url("/sms/send.asp"), body), "0:id=42");
    const auto requests = peer.sim().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/sms/send.asp");
    EXPECT_EQ(requests[0].version, "HTTP/1.0");
    EXPECT_EQ(requests[0].header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].body, body);
}

TEST_F(HttpGatewayPost, FailuresGiveTheTransportFailureAnswer) {
    const std::string failed = HttpGateway::transportFailureAnswer();
    struct Case {
        const char* what;
        GatewaySim::Reply reply;
        std::string url;
    };
    const std::string closedPort = "http://127.0.0.1:1/"; // nothing listens on port 1
    const Case cases[] = {
        {"error status", {500, "0"}, peer.url()},
        {"not found", {404, "0"}, peer.url()},
        {"silent gateway", {200, "0", true}, peer.url()},
        {"empty url", {}, ""},
        {"malformed url", {}, "http//127.0.0.1 not a url"},
        {"other scheme", {}, "file:///etc/hostname"},
        {"nothing listening", {}, closedPort},
    };
    for (const Case& c : cases) {
        peer.sim().setDefaultReply(c.reply);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(gateway.post(c.url, "MSG=x&"), failed) << c.what;
        // The total time-out bounds every attempt (generous margin for a loaded machine).
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.what;
    }
}

TEST_F(HttpGatewayPost, AnswerIsReadAsTextWhateverFollowsTheLeadingCharacter) {
    peer.sim().setDefaultReply({200, "1:余额不足"});
    EXPECT_EQ(gateway.post(peer.url(), "MSG=&"), "1:余额不足");
    peer.sim().setDefaultReply({200, ""});
    EXPECT_EQ(gateway.post(peer.url(), "MSG=&"), "");
}

} // namespace
