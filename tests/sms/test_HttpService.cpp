// The service in-process with the HTTP gateway transport, at virtual time, against a real HTTP
// gateway on 127.0.0.1 and the in-memory store: a post per row, the outcome the gateway gives,
// and no row posted twice whatever the database does.
#include "sms/peers/HttpPeer.h"
#include "sms/support/InProcessService.h"

#include <gmock/gmock.h>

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
    // "0..." accepts; anything else refuses, and each row is tried three times at most.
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
    EXPECT_EQ(postsTo("13800000002"), 3u);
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
