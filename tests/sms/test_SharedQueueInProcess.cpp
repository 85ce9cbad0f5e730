// Several services on one queue, in-process at virtual time: each row is leased before it is
// sent, so no two services send it, and the row of a service that stopped during its send is
// recorded failed with a warning, never sent again silently.
#include "platform/FileLock.h"
#include "sms/support/InProcessService.h"
#include "support/FileBytes.h"

#include <gmock/gmock.h>

#include <QDir>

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
    void startSecond(const std::string& name = "pool-b:2") {
        sms::ServiceOptions options;
        options.spoolPath = m_dir.file("second.spool");
        options.journalPath = m_dir.file("second.journal");
        options.leaseHolder = name;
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

// Also when both carry one name: machines cloned with their folder and files.
class TwoServices : public SharedQueueTest, public testing::WithParamInterface<const char*> {};

TEST_P(TwoServices, SendEveryRowOnceBetweenThem) {
    std::vector<long long> ids;
    for (int i = 0; i < 12; ++i)
        ids.push_back(m_store.queue("13912345678", "row " + std::to_string(i)));
    start();
    startSecond(GetParam());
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

INSTANTIATE_TEST_SUITE_P(Names, TwoServices, testing::Values("pool-b:2", "pool-a:1"));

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

// A service started again finds in its journal the rows its last run had leased and not handed
// over: nothing of them left, so their leases are given back and they go at once, not when the
// leases run out (or as abandoned ones, recorded failed).
TEST_F(SharedQueueTest, ARestartGivesBackTheLeasesItsJournalNamesAndSendsThoseRows) {
    const long long leased = m_store.queue("13912345671", "leased before the crash");
    const long long other = m_store.queue("13912345672", "leased by a running service");
    ASSERT_EQ(m_store.leaseRow(leased, "pool-a:1/0123456789abcdef", 1800), sms::Lease::Taken);
    ASSERT_EQ(m_store.leaseRow(other, "pool-b:2/fedcba9876543210", 1800), sms::Lease::Taken);
    writeFile(m_dir.file("SendSMS.journal"),
              "L\t" + std::to_string(leased) + "\tpool-a:1/0123456789abcdef\n");
    startAndSettle();
    ASSERT_TRUE(advanceUntil([&] { return rowDone(leased); }, 60000));
    EXPECT_EQ(result(leased), "发送成功");
    m_clock.advance(60000);
    EXPECT_FALSE(rowDone(other)) << "a lease the journal does not name is not this service's";
    EXPECT_EQ(modemLog(), std::vector<std::string>{"leased before the crash"});
}

// Two services on one journal would each take the other's rows for their own: the second is
// refused before it has done anything, and the first goes on.
TEST_F(SharedQueueTest, ASecondServiceOnTheSameJournalIsRefused) {
    const long long id = m_store.queue("13912345678", "once");
    start();
    sms::ServiceOptions options;
    options.spoolPath = m_dir.file("second.spool");
    options.journalPath = m_dir.file("SendSMS.journal");
    try {
        sms::TSMS second(m_store, m_clock, m_timings, options,
                         std::make_unique<SimulatedModemPort>(m_dir.file("second-modem.log"), &m_clock));
        FAIL() << "a second service took the journal";
    } catch (const platform::FileLock::Held& e) {
        // Named where the system can tell (wine's restart manager cannot).
        EXPECT_TRUE(e.holder().pid == 0 || e.holder().pid == QCoreApplication::applicationPid())
            << e.holder().pid;
    }
    ASSERT_TRUE(advanceUntil([&] { return rowDone(id); }, 120000));
    EXPECT_EQ(modemLog(), std::vector<std::string>{"once"});
}

// A journal that cannot be read may hold the row that was in hand at a crash: nothing is sent
// until it can be read, with one severe warning, and sending resumes by itself.
TEST_F(SharedQueueTest, AJournalThatCannotBeReadStopsEverySendUntilItCanBe) {
    const long long id = m_store.queue("13912345678", "after the journal");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(m_dir.file("SendSMS.journal"))));
    startAndSettle();
    m_clock.advance(5 * 60000);
    EXPECT_FALSE(rowDone(id));
    EXPECT_TRUE(modemLog().empty());
    EXPECT_EQ(warningsWith("发送日志无法读取，暂停发送短信"), 1u);

    ASSERT_TRUE(QDir(QString::fromStdString(m_dir.file("SendSMS.journal"))).removeRecursively());
    ASSERT_TRUE(advanceUntil([&] { return rowDone(id); }, 60000));
    EXPECT_EQ(result(id), "发送成功");
    EXPECT_EQ(warningsWith("发送日志已恢复"), 1u);
}

// The lease outlasts the longest send the settings allow: no other service takes a message in
// 255 parts for abandoned while it is still going out.
TEST_F(SharedQueueTest, ALeaseOutlastsTheLongestSend) {
    for (int parts : {1, 5, 255}) {
        SCOPED_TRACE(parts);
        m_options.maxParts = parts;
        const long long id = m_store.queue("13912345678", "parts " + std::to_string(parts));
        startAndSettle();
        ASSERT_TRUE(advanceUntil([&] { return rowDone(id); }, 60000));
        EXPECT_GE(static_cast<qint64>(m_store.leaseSeconds(id)) * 1000, sms::ModemLink::longestSendMs(parts));
    }
}

} // namespace
} // namespace mis::test
