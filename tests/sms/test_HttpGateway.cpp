// The form post to the HTTP gateway, and the transport that posts each message once, against
// a real HTTP server on 127.0.0.1.
#include "shared/Gbk.h"
#include "sms/HttpGateway.h"
#include "sms/HttpTransport.h"
#include "sms/peers/HttpPeer.h"
#include "support/CoreApp.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

using mis::sms::HttpGateway;
using mis::sms::HttpTransport;
using mis::sms::Transport;
using mis::tools::GatewaySim;
using Kind = HttpGateway::Result::Kind;

namespace mis::sms {
// Outcomes by name in the failures' text.
void PrintTo(Transport::Outcome o, std::ostream* out) {
    // The names are indexed by the enum's integer value, so they must follow the declaration order
    // of Transport::Outcome and cover every value.
    static const char* const names[] = {"Sent", "Failed", "NotSent", "Unknown"};
    *out << names[static_cast<int>(o)];
}
} // namespace mis::sms

namespace {

// Every byte except ASCII letters, digits and blank becomes upper-case %XX, even "-_.~". Blank
// becomes "+". GBK trail bytes 0x5C and 0x27 are escaped byte by byte like any other byte.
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
    // The values go through the same encoding, so "p&w" becomes "p%26w" and the blank in the
    // message becomes "+". The last field is ended by "&" too.
    EXPECT_EQ(HttpGateway::formBody("user", "p&w", "13800138000", mis::utf8ToGbk("短信 1")),
              "LOGINNAME=user&LOGINPASS=p%26w&TO_MOBILE=13800138000&MSG=%B6%CC%D0%C5+1&");
    // Empty values still give all four names in the same order.
    EXPECT_EQ(HttpGateway::formBody("", "", "", ""), "LOGINNAME=&LOGINPASS=&TO_MOBILE=&MSG=&");
}

// Only the first character decides. "0:..." is accepted, while an empty answer, "1", a leading
// blank or a negative code is refused.
TEST(HttpGatewayForm, OnlyALeadingZeroIsAccepted) {
    EXPECT_TRUE(HttpGateway::accepted("0"));
    EXPECT_TRUE(HttpGateway::accepted("0:20261213001"));
    EXPECT_FALSE(HttpGateway::accepted(""));
    EXPECT_FALSE(HttpGateway::accepted("1"));
    EXPECT_FALSE(HttpGateway::accepted(" 0"));
    EXPECT_FALSE(HttpGateway::accepted(mis::utf8ToGbk("-1:服务器暂时不可用")));
}

class HttpGatewayPost : public ::testing::Test {
  protected:
    mis::test::HttpPeer peer;
    HttpGateway gateway{2000, 1000};
};

TEST_F(HttpGatewayPost, SendsAnHttp10FormPostAndReturnsTheBody) {
    peer.sim().setDefaultReply({200, "0:id=42"});
    const std::string body = HttpGateway::formBody("u", "p", "13800138000", mis::utf8ToGbk("测试"));
    // The post sends the body unchanged and reports the status and body the server returned.
    const HttpGateway::Result result = gateway.post(peer.url("/sms/send.asp"), body);
    EXPECT_EQ(result.kind, Kind::Answered);
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body, "0:id=42");
    const auto requests = peer.sim().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/sms/send.asp");
    EXPECT_EQ(requests[0].version, "HTTP/1.0");
    EXPECT_EQ(requests[0].header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].body, body);
}

// Whether any of the request left decides whether it may be posted again: a gateway that got
// it may have queued the message, whatever became of the answer.
TEST_F(HttpGatewayPost, TellsAnswersFromPostsThatLeftAndFromPostsThatNeverLeft) {
    // Each case pairs a server behaviour or URL with the expected kind, status and number of
    // requests the server logged.
    struct Case {
        const char* what;
        GatewaySim::Reply reply;
        std::string url;
        Kind kind;
        long status;
        size_t received; // requests the gateway got
    };
    // A peer that stopped listening gives a URL whose port refuses connections.
    mis::test::HttpPeer closed; // a port that refuses connections
    closed.stopListening();
    // Any HTTP status, even 500 or 404, counts as Answered. A request that arrived but got no
    // answer is NoAnswer with one request received. A failure before anything arrived is
    // NotConnected with none, and that includes an empty, malformed or non-HTTP URL.
    const Case cases[] = {
        {"error status", {500, "0"}, peer.url(), Kind::Answered, 500, 1},
        {"not found", {404, "0"}, peer.url(), Kind::Answered, 404, 1},
        {"closed without an answer", {200, "0", false, true}, peer.url(), Kind::NoAnswer, 0, 1},
        {"silent gateway", {200, "0", true}, peer.url(), Kind::NoAnswer, 0, 1},
        {"connection refused", {}, closed.url(), Kind::NotConnected, 0, 0},
        {"empty url", {}, "", Kind::NotConnected, 0, 0},
        {"malformed url", {}, "http//127.0.0.1 not a url", Kind::NotConnected, 0, 0},
        {"other scheme", {}, "file:///etc/hostname", Kind::NotConnected, 0, 0},
    };
    for (const Case& c : cases) {
        // The peer is shared across cases, so its log and reply are reset for each one.
        peer.sim().clearRequests();
        peer.sim().setDefaultReply(c.reply);
        const auto started = std::chrono::steady_clock::now();
        const HttpGateway::Result result = gateway.post(c.url, "MSG=x&");
        EXPECT_EQ(result.kind, c.kind) << c.what << ": " << result.error;
        EXPECT_EQ(result.status, c.status) << c.what;
        EXPECT_EQ(peer.sim().requests().size(), c.received) << c.what;
        // Every outcome other than Answered carries an error text explaining it.
        if (c.kind != Kind::Answered) {
            EXPECT_FALSE(result.error.empty()) << c.what;
        }
        // The total time-out bounds every post (generous margin for a loaded machine).
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.what;
    }
}

// The body comes back verbatim, whatever its first character. Even an empty body is Answered,
// because judging it is left to accepted().
TEST_F(HttpGatewayPost, AnswerIsReadAsTextWhateverFollowsTheLeadingCharacter) {
    peer.sim().setDefaultReply({200, "1:余额不足"});
    EXPECT_EQ(gateway.post(peer.url(), "MSG=&").body, "1:余额不足");
    peer.sim().setDefaultReply({200, ""});
    const HttpGateway::Result empty = gateway.post(peer.url(), "MSG=&");
    EXPECT_EQ(empty.kind, Kind::Answered);
    EXPECT_EQ(empty.body, "");
}

// One message through the transport: what the gateway received and the outcome. Only a post
// that never connected is posted again; one that may have reached the gateway never is.
TEST(HttpTransportPosts, OnlyAPostThatNeverConnectedIsPostedAgain) {
    // The outcome is delivered through Qt event processing, which is pumped below with
    // processEvents.
    mis::test::coreApp();
    using Outcome = Transport::Outcome;
    struct Case {
        const char* what;
        GatewaySim::Reply reply;
        bool refuseFirst; // the first connection is refused, later ones are taken
        bool refuseAll;
        size_t received;
        Outcome outcome;
    };
    // An answer that refuses, or a 404, fails the message. A 500, a close without an answer or
    // silence leaves it Unknown, since the gateway may have taken it. A refused connection is
    // tried again, and if every connection is refused the message fails with nothing received.
    const Case cases[] = {
        {"accepted", {200, "0:20261214001"}, false, false, 1, Outcome::Sent},
        {"refusing answer", {200, "-1:余额不足"}, false, false, 1, Outcome::Failed},
        {"request refused (404)", {404, "0"}, false, false, 1, Outcome::Failed},
        {"gateway failed (500)", {500, "0"}, false, false, 1, Outcome::Unknown},
        {"closed without an answer", {200, "0", false, true}, false, false, 1, Outcome::Unknown},
        {"never answers", {200, "0", true}, false, false, 1, Outcome::Unknown},
        {"refuses a connection, then accepts", {200, "0"}, true, false, 1, Outcome::Sent},
        {"refuses every connection", {200, "0"}, false, true, 0, Outcome::Failed},
    };
    for (const Case& c : cases) {
        // A new peer per case keeps one case's stopped listener from reaching the next.
        mis::test::HttpPeer peer;
        peer.sim().setDefaultReply(c.reply);
        const mis::sms::SmsConfig config{"", "", "", peer.url(), "user", "secret"};
        HttpTransport transport(config, 2000, 1000);
        // Listening is stopped before the send, so the first connection attempt is refused.
        if (c.refuseFirst || c.refuseAll)
            peer.stopListening();
        // This counts calls of the third callback. Exactly one is expected per message, even when
        // the post is retried.
        int handOvers = 0;
        std::optional<Outcome> outcome;
        transport.send(
            "13800000001", "x",
            [&] {
                ++handOvers;
                return true;
            },
            [&](Outcome o) {
                EXPECT_FALSE(outcome) << c.what << ": a second outcome";
                outcome = o;
            });
        // After a refused connection the retry must not happen straight away inside send.
        // Listening is restored here so that the later attempt connects.
        if (c.refuseFirst) {
            ASSERT_FALSE(outcome) << c.what << ": no second post after a refused connection";
            ASSERT_TRUE(peer.listenAgain()) << c.what;
        }
        // Up to ten event-loop turns are pumped, so a missing outcome fails the test instead of
        // hanging it.
        for (int turn = 0; turn < 10 && !outcome; ++turn)
            QCoreApplication::processEvents();
        ASSERT_TRUE(outcome) << c.what;
        EXPECT_EQ(*outcome, c.outcome) << c.what;
        EXPECT_EQ(peer.sim().requests().size(), c.received) << c.what;
        EXPECT_EQ(handOvers, 1) << c.what;
    }
}

} // namespace
