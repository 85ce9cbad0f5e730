// Several services on one queue, in-process at virtual time: each row is leased before it is
// sent, so no two services send it, and the row of a service that stopped during its send is
// recorded failed with a warning, never sent again silently.
#include "sms/support/InProcessService.h"

#include <gmock/gmock.h>

#include <set>

using testing::Contains;
using testing::HasSubstr;

namespace mis::test {
namespace {

class SharedQueueTest : public InProcessService {
  protected:
    void SetUp() override {
        configureModem();
        m_options.leaseHolder = "pool-a:1";
    }

    // A second service on the same store and clock, with a modem, journal and spool of its own.
    void startSecond() {
        sms::ServiceOptions options;
        options.spoolPath = m_dir.file("second.spool");
        options.journalPath = m_dir.file("second.journal");
        options.leaseHolder = "pool-b:2";
        m_second = std::make_unique<sms::TSMS>(
            m_store, m_clock, m_timings, options,
            std::make_unique<SimulatedModemPort>(m_dir.file("second-modem.log"), &m_clock));
        m_second->ServiceStart();
    }
    std::vector<std::string> secondLog() const {
        std::vector<std::string> out;
        for (const SimulatedMessage& m : simulatorLog(m_dir.file("second-modem.log"), "sent"))
            out.push_back(m.text);
        return out;
    }

    std::unique_ptr<sms::TSMS> m_second;
};

TEST_F(SharedQueueTest, TwoServicesSendEveryRowOnceBetweenThem) {
    std::vector<long long> ids;
    for (int i = 0; i < 12; ++i)
        ids.push_back(m_store.queue("13912345678", "row " + std::to_string(i)));
    start();
    startSecond();
    ASSERT_TRUE(advanceUntil(
        [&] { return std::all_of(ids.begin(), ids.end(), [&](long long id) { return rowDone(id); }); },
        30 * 60000));
    std::vector<std::string> all = modemLog();
    const std::vector<std::string> second = secondLog();
    EXPECT_FALSE(all.empty());
    EXPECT_FALSE(second.empty()) << "the second service took no row";
    all.insert(all.end(), second.begin(), second.end());
    EXPECT_EQ(all.size(), ids.size());
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), ids.size()) << "a row went out twice";
    for (long long id : ids) {
        EXPECT_EQ(result(id), "发送成功");
        EXPECT_EQ(m_store.resultWrites(id), 1);
        EXPECT_EQ(m_store.leaseHolder(id), "");
    }
}

// A lease held by another running service keeps the row away from this one until it is given
// back; one that ran out without an outcome means that service stopped during the send.
TEST_F(SharedQueueTest, RowsLeasedElsewhereAreSkippedAndAbandonedOnesFailedNotSent) {
    const long long held = m_store.queue("13912345671", "held elsewhere");
    const long long abandoned = m_store.queue("13912345672", "abandoned");
    ASSERT_EQ(m_store.leaseRow(abandoned, "pool-c:3", 1800), sms::Lease::Taken);
    m_store.expireLeases();
    ASSERT_EQ(m_store.leaseRow(held, "pool-b:2", 1800), sms::Lease::Taken);
    startAndSettle();
    ASSERT_TRUE(advanceUntil([&] { return rowDone(abandoned); }, 60000));
    EXPECT_EQ(result(abandoned), "发送失败");
    EXPECT_THAT(m_store.warningTexts(),
                Contains(HasSubstr("另一短信服务发送此短信时停止，结果未知，可能已发出")));
    m_clock.advance(60000);
    EXPECT_FALSE(rowDone(held));
    EXPECT_TRUE(modemLog().empty());

    m_store.releaseLease(held, "pool-b:2"); // that service did not send it after all
    ASSERT_TRUE(advanceUntil([&] { return rowDone(held); }, 60000));
    EXPECT_EQ(result(held), "发送成功");
    EXPECT_EQ(modemLog(), std::vector<std::string>{"held elsewhere"});
}

} // namespace
} // namespace mis::test
