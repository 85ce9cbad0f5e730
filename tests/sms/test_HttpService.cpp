// The service in-process with the HTTP gateway transport, at virtual time, against a real HTTP
// gateway on 127.0.0.1 and the in-memory store: a post per row, the outcome the gateway gives,
// and no row posted twice whatever the database does.
#include "sms/peers/HttpPeer.h"
#include "sms/support/InProcessService.h"

#include <gmock/gmock.h>

#include <algorithm>

using mis::tools::GatewaySim;
using testing::Contains;

namespace mis::test {
namespace {

class HttpServiceTest : public InProcessService {
  protected:
    void SetUp() override {
        m_store.setConfig(sms::SmsConfig{G("网关"), "", "", m_peer.url(), "user", "secret"});
    }

    size_t postsTo(const std::string& number) {
        size_t n = 0;
        for (const GatewaySim::Request& r : m_peer.sim().requests())
            for (const auto& [name, value] : GatewaySim::decodeForm(r.body))
                n += name == "TO_MOBILE" && value == number;
        return n;
    }

    HttpPeer m_peer;
};

TEST_F(HttpServiceTest, EachRowIsPostedOnceAndGetsTheGatewaysAnswer) {
    // "0..." accepts; anything else refuses. The gateway answered, so it saw the message: a
    // refused one is not posted again (a gateway may answer an error after queuing it).
    m_peer.sim().setResponder([](const GatewaySim::Request& r) {
        const bool refuse = r.body.find("13800000002") != std::string::npos;
        return GatewaySim::Reply{200, refuse ? "-1" : "0"};
    });
    const long long a = m_store.queue("13800000001", G("甲"));
    const long long b = m_store.queue("13800000002", G("乙"));
    startAndSettle();
    ASSERT_TRUE(advanceUntil([&] { return rowDone(a) && rowDone(b); }, 60000));
    EXPECT_EQ(result(a), "发送成功");
    EXPECT_EQ(result(b), "发送失败");
    EXPECT_EQ(postsTo("13800000001"), 1u);
    EXPECT_EQ(postsTo("13800000002"), 1u);
    EXPECT_EQ(warningsWith("可能已发出"), 0u) << testing::PrintToString(m_store.warningTexts());
}

// A post that may have reached the gateway is never posted again: the row ends "发送失败" with
// the warning that the message may have gone out, as a modem send cut short does.
TEST_F(HttpServiceTest, APostThatMayHaveReachedTheGatewayIsNeverPostedAgain) {
    m_timings.httpTotalMs = 1000; // the silent gateway's wait, in real time
    struct Case {
        const char* number;
        GatewaySim::Reply reply;
    };
    const Case cases[] = {
        {"13800000011", {200, "0", false, true}}, // takes the request, closes without an answer
        {"13800000012", {200, "0", true}},        // takes the request, never answers
        {"13800000013", {500, "0"}},              // fails while it handles it
    };
    m_peer.sim().setResponder([&](const GatewaySim::Request& r) {
        for (const Case& c : cases)
            if (r.body.find(c.number) != std::string::npos)
                return c.reply;
        return GatewaySim::Reply{};
    });
    std::vector<long long> ids;
    for (const Case& c : cases)
        ids.push_back(m_store.queue(c.number, G("丙")));
    startAndSettle();
    ASSERT_TRUE(advanceUntil(
        [&] { return std::all_of(ids.begin(), ids.end(), [&](long long id) { return rowDone(id); }); },
        60000));
    m_clock.advance(20000);
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(result(ids[i]), "发送失败") << cases[i].number;
        EXPECT_EQ(postsTo(cases[i].number), 1u) << cases[i].number;
        EXPECT_EQ(warningsWith(std::string("可能已发出：") + cases[i].number), 1u)
            << cases[i].number << testing::PrintToString(m_store.warningTexts());
    }
}

// The gateway gets the number in its normal form; one the network cannot take is never posted
// (a gateway may take it and send to someone else) and fails with a warning that names it.
TEST_F(HttpServiceTest, GatewayGetsNormalisedNumbersAndNeverOnesTheNetworkCannotTake) {
    m_peer.sim().setResponder([](const GatewaySim::Request&) { return GatewaySim::Reply{200, "0"}; });
    const long long spaced = m_store.queue(G("+86 138-0000-0004"), G("丁"));
    const long long abroad = m_store.queue("0044 7911 123456", G("戊"));
    const long long shortNumber = m_store.queue("1380000000", G("己"));
    startAndSettle();
    ASSERT_TRUE(
        advanceUntil([&] { return rowDone(spaced) && rowDone(abroad) && rowDone(shortNumber); }, 60000));
    EXPECT_EQ(result(spaced), "发送成功");
    EXPECT_EQ(postsTo("13800000004"), 1u);
    EXPECT_EQ(result(abroad), "发送成功");
    EXPECT_EQ(postsTo("+447911123456"), 1u);
    EXPECT_EQ(result(shortNumber), "发送失败");
    EXPECT_EQ(m_peer.sim().requests().size(), 2u);
    EXPECT_EQ(warningsWith("号码[1380000000]无效：手机号码应为11位，实为10位"), 1u)
        << testing::PrintToString(m_store.warningTexts());
}

TEST_F(HttpServiceTest, DatabaseAwayWhenTheGatewayAnswersNeverPostsTheRowAgain) {
    const long long id = m_store.queue("13800000003", G("丙"));
    m_peer.sim().setResponder([&](const GatewaySim::Request&) {
        m_store.setDown(true); // before the answer: storing the outcome fails
        return GatewaySim::Reply{200, "0"};
    });
    startAndSettle();
    ASSERT_TRUE(advanceUntil([&] { return postsTo("13800000003") == 1; }, 60000));
    m_clock.advance(20000);
    EXPECT_FALSE(rowDone(id));
    m_store.setDown(false);
    ASSERT_TRUE(advanceUntil([&] { return rowDone(id); }, 60000));
    m_clock.advance(20000);
    EXPECT_EQ(result(id), "发送成功");
    EXPECT_EQ(postsTo("13800000003"), 1u);
    EXPECT_EQ(m_store.resultWrites(id), 1);
}

} // namespace
} // namespace mis::test
