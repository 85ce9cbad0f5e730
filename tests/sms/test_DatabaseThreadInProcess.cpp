// The service's database on a thread of its own, in-process at virtual time: a database that
// hangs holds up neither the receive spool nor a modem's dialogue nor a stop; one that is away
// is tried with a back-off; a long queue goes in batches; the old received keys are forgotten
// every day.
#include "sms/database/ThreadStoreExecutor.h"
#include "sms/support/HangingStore.h"
#include "sms/support/InProcessService.h"

#include <QFile>
#include <gmock/gmock.h>

namespace mis::test {
namespace {

class DatabaseThreadTest : public InProcessService {
  protected:
    void SetUp() override {
        configureModem();
        m_beforeStart = [](SimulatedModemPort& port) { port.control("routes line"); };
    }
    void TearDown() override {
        // Nothing may be left blocked on the test's store when it goes.
        m_hanging.release();
        m_warningsHanging.release();
        if (m_executor)
            m_executor->waitForJobs(10000);
        if (m_warningExecutor)
            m_warningExecutor->waitForJobs(10000);
        m_sms.reset();
    }

    // The service as it runs in the program: its statements on a thread of their own, here over
    // a store that can be made to hang; with warningsApart, the warnings on a second thread and
    // store, as on the program's second connection.
    void startThreaded(bool warningsApart = false) {
        auto port = std::make_unique<SimulatedModemPort>(m_dir.file("modem.log"), &m_clock);
        m_port = port.get();
        m_beforeStart(*m_port);
        sms::ServiceOptions options = m_options;
        options.spoolPath = m_dir.file("RecvSMS.spool");
        options.journalPath = m_dir.file("SendSMS.journal");
        auto executor = std::make_unique<sms::ThreadStoreExecutor>(m_hanging);
        m_executor = executor.get();
        auto first = std::make_shared<std::unique_ptr<platform::SerialPort>>(std::move(port));
        std::unique_ptr<sms::ThreadStoreExecutor> warnings;
        if (warningsApart) {
            warnings = std::make_unique<sms::ThreadStoreExecutor>(m_warningsHanging);
            m_warningExecutor = warnings.get();
        }
        m_sms = std::make_unique<sms::TSMS>(
            std::move(executor), m_clock, m_timings, options,
            [first](const std::string&) { return std::move(*first); }, std::move(warnings));
        m_sms->ServiceStart();
    }
    // What the database threads were given has run, so the stores can be read from here.
    bool quiet() {
        return m_executor->waitForJobs(10000) &&
               (!m_warningExecutor || m_warningExecutor->waitForJobs(10000));
    }
    bool advanceQuietlyUntil(const std::function<bool()>& cond, qint64 limitMs) {
        return advanceUntil([&] { return quiet() && cond(); }, limitMs);
    }

    size_t spooledRecords() const {
        QFile f(QString::fromStdString(m_dir.file("RecvSMS.spool")));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        size_t n = 0;
        for (const QByteArray& line : f.readAll().split('\n'))
            n += line.startsWith("R\t") ? 1 : 0;
        return n;
    }
    bool modemReady() const { return m_sms->modem() && m_sms->modem()->ready(); }
    size_t modemCommandCount(const std::string& command) const {
        const auto commands = simulatorCommands(m_dir.file("modem.log"));
        return static_cast<size_t>(
            std::count_if(commands.begin(), commands.end(),
                          [&](const SimulatedCommand& c) { return c.command == command; }));
    }

    HangingStore m_hanging{m_store};
    sms::ThreadStoreExecutor* m_executor = nullptr;
    // The warning table behind the second connection.
    FakeSmsStore m_warningTable;
    HangingStore m_warningsHanging{m_warningTable};
    sms::ThreadStoreExecutor* m_warningExecutor = nullptr;
};

// The database takes connections and answers nothing for 25 s: a message arriving meanwhile is
// in the spool within a second, the modem goes on with its dialogue and is never taken for
// silent, and the message is stored once the database answers.
TEST_F(DatabaseThreadTest, AHangingDatabaseHoldsUpNeitherTheSpoolNorTheModem) {
    startThreaded();
    ASSERT_TRUE(advanceQuietlyUntil([&] { return m_sms->configLoaded() && modemReady(); }, 120000));
    m_hanging.hold();
    ASSERT_EQ(control("cmt 13700000001 数据库挂起时收到"), "ok");
    m_clock.advance(1000);
    EXPECT_EQ(spooledRecords(), 1u);
    // The modem's own timers go on: its signal is asked at the status interval.
    const size_t asked = modemCommandCount("AT+CSQ");
    m_clock.advance(24000 + m_timings.statusMs);
    EXPECT_GT(modemCommandCount("AT+CSQ"), asked);
    EXPECT_TRUE(modemReady());
    EXPECT_FALSE(m_sms->modem()->lost());

    m_hanging.release();
    ASSERT_TRUE(advanceQuietlyUntil([&] { return m_store.received().size() == 1; }, 60000));
    m_clock.advance(30000);
    ASSERT_TRUE(quiet());
    ASSERT_EQ(m_store.received().size(), 1u);
    EXPECT_EQ(U(m_store.received()[0].text), "数据库挂起时收到");
}

// A row sent while the database hangs: its outcome is journalled at once and stored once the
// database answers, never sent twice.
TEST_F(DatabaseThreadTest, ASendDuringAHangIsJournalledAndStoredOnceLater) {
    startThreaded();
    ASSERT_TRUE(advanceQuietlyUntil([&] { return m_sms->configLoaded() && modemReady(); }, 120000));
    ASSERT_TRUE(quiet());
    const long long id = m_store.queue("13912345678", G("挂起前领取"));
    // The lease is taken, then the database hangs during the send.
    ASSERT_TRUE(advanceQuietlyUntil([&] { return m_sms->sending(); }, 60000));
    m_hanging.hold();
    ASSERT_TRUE(advanceUntil([&] { return !m_sms->sending(); }, 60000));
    QFile journal(QString::fromStdString(m_dir.file("SendSMS.journal")));
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    EXPECT_TRUE(journal.readAll().contains("\tsent\t"))
        << "the outcome is on the disk before the database has it";
    m_clock.advance(20000);
    m_hanging.release();
    ASSERT_TRUE(advanceQuietlyUntil([&] { return rowDone(id); }, 60000));
    m_clock.advance(30000);
    ASSERT_TRUE(quiet());
    EXPECT_EQ(result(id), "发送成功");
    EXPECT_EQ(m_store.resultWrites(id), 1);
    EXPECT_THAT(modemLog(), testing::ElementsAre("挂起前领取"));
}

// The database failing in the middle of a backlog is no trouble of the modem's: the link is
// never taken for lost, its start-up dialogue is not run again, and every row goes out once
// after the database is back. A server that went away fails at once; one whose commits are
// held (a cluster deciding that a node is gone) hangs for longer than a send takes.
enum class Failure { Away, Hanging };

class DatabaseFailureTest : public DatabaseThreadTest, public testing::WithParamInterface<Failure> {
  protected:
    void fail(bool on) {
        if (GetParam() == Failure::Away)
            m_store.setDown(on);
        else if (on)
            m_hanging.hold();
        else
            m_hanging.release();
    }
};

TEST_P(DatabaseFailureTest, LeavesTheModemLinkAlone) {
    startThreaded();
    ASSERT_TRUE(advanceQuietlyUntil([&] { return m_sms->configLoaded() && modemReady(); }, 120000));
    std::vector<long long> ids;
    for (int i = 0; i < 6; ++i)
        ids.push_back(m_store.queue("1391234560" + std::to_string(i), "row " + std::to_string(i)));
    ASSERT_TRUE(advanceQuietlyUntil([&] { return m_sms->sending(); }, 60000));
    // Only the start-up dialogue asks for the SIM (a send's format switches set the modem up
    // again as well, so they cannot tell).
    ASSERT_EQ(modemCommandCount("AT+CPIN?"), 1u);

    fail(true);
    bool lost = false;
    auto watch = [&] {
        lost = lost || m_sms->modem()->lost();
        return false;
    };
    advanceUntil(watch, 40000);
    fail(false);
    ASSERT_TRUE(advanceQuietlyUntil(
        [&] {
            watch();
            return std::all_of(ids.begin(), ids.end(), [&](long long id) { return rowDone(id); });
        },
        10 * 60000));
    EXPECT_FALSE(lost);
    EXPECT_EQ(modemCommandCount("AT+CPIN?"), 1u) << "the link was started again";
    EXPECT_EQ(modemLog().size(), ids.size());
    for (long long id : ids)
        EXPECT_EQ(m_store.resultWrites(id), 1) << id;
}

INSTANTIATE_TEST_SUITE_P(, DatabaseFailureTest, testing::Values(Failure::Away, Failure::Hanging),
                         [](const testing::TestParamInfo<Failure>& i) {
                             return i.param == Failure::Away ? std::string("Away") : std::string("Hanging");
                         });

// A stop while a statement hangs on a dead server ends within its limit: the statements left are
// given up, and nothing waits for them.
TEST_F(DatabaseThreadTest, AStopEndsWithinItsLimitWhileAStatementHangs) {
    startThreaded();
    ASSERT_TRUE(advanceQuietlyUntil([&] { return m_sms->configLoaded() && modemReady(); }, 120000));
    m_hanging.hold();
    m_sms->ServiceStop(); // the stop warning and the status rows wait on the database
    bool ended = false;
    m_sms->whenIdle([&] { m_sms->whenStoreDone(5000, [&] { ended = true; }); });
    m_clock.advance(4900);
    EXPECT_FALSE(ended) << "the database is given its time";
    EXPECT_FALSE(m_sms->store().abandoned());
    m_clock.advance(200);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(m_sms->store().abandoned());
}

// A database that answers in time is waited for, and nothing is given up.
TEST_F(DatabaseThreadTest, AStopWaitsForTheLastStatementsOfAnAnsweringDatabase) {
    startThreaded();
    ASSERT_TRUE(advanceQuietlyUntil([&] { return m_sms->configLoaded() && modemReady(); }, 120000));
    m_hanging.hold();
    m_sms->ServiceStop();
    bool ended = false;
    m_sms->whenIdle([&] { m_sms->whenStoreDone(5000, [&] { ended = true; }); });
    m_clock.advance(1000);
    m_hanging.release();
    ASSERT_TRUE(advanceQuietlyUntil([&] { return ended; }, 5000));
    EXPECT_FALSE(m_sms->store().abandoned());
    EXPECT_THAT(m_store.warningTexts(), testing::Contains("[Vesparin] 短信服务器停止提供服务。"));
}

// Warnings that come while a write of warnings is with a slow database wait for it and go
// together in the next write, in their order.
TEST_F(DatabaseThreadTest, WarningsThatComeDuringAWriteGoTogetherInTheNext) {
    startThreaded();
    ASSERT_TRUE(advanceQuietlyUntil([&] { return m_sms->configLoaded() && modemReady(); }, 120000));
    // Every answer is in, so the first warning goes at once.
    ASSERT_TRUE(advanceQuietlyUntil([&] { return m_sms->store().idle(); }, 10000));
    const size_t before = m_store.warnings().size();
    m_hanging.hold();
    for (const char* text : {"第一", "第二", "第三", "第四"})
        m_sms->WriteWarning(G(text), G("一般"));
    m_hanging.release();
    ASSERT_TRUE(advanceQuietlyUntil(
        [&] { return m_store.warnings().size() >= before + 4 && m_sms->log().keptCount() == 0; }, 10000));
    std::vector<std::string> texts = m_store.warningTexts();
    texts.erase(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_THAT(texts, testing::ElementsAre("第一", "第二", "第三", "第四"));
    const std::vector<size_t>& writes = m_store.warningWrites();
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[writes.size() - 2], 1u) << "the first went alone, at once";
    EXPECT_EQ(writes.back(), 3u) << "the rest waited for it, and went together";
}

// With the warnings on a connection of their own, that connection lost holds up no send: rows
// are sent and their outcomes stored meanwhile; the warnings are kept and come later, each once
// and in their order.
TEST_F(DatabaseThreadTest, TheWarningsConnectionLostHoldsUpNoSend) {
    startThreaded(true);
    ASSERT_TRUE(advanceQuietlyUntil([&] { return m_sms->configLoaded() && modemReady(); }, 120000));
    m_warningTable.setDown(true);
    const long long a = m_store.queue("13912345678", G("甲"));
    const long long b = m_store.queue("13912345678", G("乙"));
    ASSERT_TRUE(advanceQuietlyUntil([&] { return rowDone(a) && rowDone(b); }, 120000));
    EXPECT_EQ(result(a), "发送成功");
    EXPECT_EQ(result(b), "发送成功");
    EXPECT_GT(m_sms->log().keptCount(), 0u);
    EXPECT_TRUE(m_store.warnings().empty()) << "the first connection writes no warning";

    m_warningTable.setDown(false);
    ASSERT_TRUE(advanceQuietlyUntil([&] { return m_sms->log().keptCount() == 0; }, 60000));
    std::vector<std::string> sends;
    for (const std::string& t : m_warningTable.warningTexts())
        if (t.find("甲") != std::string::npos || t.find("乙") != std::string::npos)
            sends.push_back(t);
    EXPECT_THAT(sends, testing::ElementsAre("COM7：正在发送：甲", "COM7：发送短信[甲]成功",
                                            "COM7：正在发送：乙", "COM7：发送短信[乙]成功"));
    EXPECT_TRUE(m_store.warnings().empty());
}

// A stop ends within its limit whichever of the two connections hangs; only what hangs is
// given up.
TEST_F(DatabaseThreadTest, AStopEndsWithinItsLimitWhicheverConnectionHangs) {
    for (const bool warningsHang : {false, true}) {
        SCOPED_TRACE(warningsHang ? "the warnings' connection hangs" : "the first connection hangs");
        startThreaded(true);
        ASSERT_TRUE(advanceQuietlyUntil([&] { return m_sms->configLoaded() && modemReady(); }, 120000));
        (warningsHang ? m_warningsHanging : m_hanging).hold();
        m_sms->ServiceStop(); // the stop warning on one, the status rows on the other
        bool ended = false;
        m_sms->whenIdle([&] { m_sms->whenStoreDone(5000, [&] { ended = true; }); });
        m_clock.advance(4900);
        EXPECT_FALSE(ended) << "the database is given its time";
        // The connection that answers works in real time on its own thread, which the jump of
        // the clock below does not give it: it is let finish (and its results delivered) first.
        sms::ThreadStoreExecutor* answering = warningsHang ? m_executor : m_warningExecutor;
        const sms::StoreWorker& answeringStore = warningsHang ? m_sms->store() : m_sms->warningStore();
        for (int i = 0; i < 100 && !answeringStore.idle(); ++i) {
            ASSERT_TRUE(answering->waitForJobs(10000));
            VirtualClock::settle();
        }
        ASSERT_TRUE(answeringStore.idle());
        m_clock.advance(200);
        EXPECT_TRUE(ended);
        EXPECT_EQ(m_sms->warningStore().abandoned(), warningsHang);
        EXPECT_EQ(m_sms->store().abandoned(), !warningsHang);
        m_hanging.release();
        m_warningsHanging.release();
        ASSERT_TRUE(m_executor->waitForJobs(10000) && m_warningExecutor->waitForJobs(10000));
        m_sms.reset();
        m_executor = m_warningExecutor = nullptr; // they went with the service
    }
}

class QueueTest : public InProcessService {
  protected:
    void SetUp() override { configureModem(); }
};

// While the database is away the pass does not ask it every 100 ms: it backs off, and it comes
// back to the queue soon after the database does.
TEST_F(QueueTest, ADatabaseAwayIsTriedWithABackOff) {
    startAndSettle();
    ASSERT_TRUE(advanceUntil([&] { return m_sms->modem() && m_sms->modem()->ready(); }, 60000));
    m_store.setDown(true);
    const int before = m_store.dueQueries();
    m_clock.advance(60000);
    const int tries = m_store.dueQueries() - before;
    EXPECT_GE(tries, 2) << "the database is still tried";
    EXPECT_LE(tries, 60000 / sms::StoreWorker::kMaxBackoffMs + 5) << "not once per pass";
    m_store.setDown(false);
    const long long id = m_store.queue("13912345678", G("回来了"));
    EXPECT_TRUE(advanceUntil([&] { return rowDone(id); }, sms::StoreWorker::kMaxBackoffMs + 30000));
}

// The connection back after a loss, perhaps on another server of the list: the status rows go
// at once, with the server in use, rather than up to a period later; the period counts on from
// there.
TEST_F(QueueTest, TheDatabaseBackWritesTheStatusAtOnce) {
    startAndSettle();
    ASSERT_TRUE(advanceUntil([&] { return m_sms->modem() && m_sms->modem()->ready(); }, 60000));
    m_clock.advance(m_timings.statusMs / 2);
    const int writes = m_store.statusWrites();
    m_sms->databaseBack();
    VirtualClock::settle();
    EXPECT_EQ(m_store.statusWrites(), writes + 1);
    EXPECT_EQ(warningsWith("数据库连接已恢复"), 1u);
    m_clock.advance(m_timings.statusMs - 100);
    EXPECT_EQ(m_store.statusWrites(), writes + 1);
    m_clock.advance(200);
    EXPECT_EQ(m_store.statusWrites(), writes + 2);
}

// A database that goes away in the middle of a backlog ends the pass: the rows left stay due
// and wait for its back-off, rather than each asking for its lease in turn.
TEST_F(QueueTest, ADatabaseGoneInThePassIsNotAskedForEachRowInTurn) {
    std::vector<long long> ids;
    for (int i = 0; i < 30; ++i)
        ids.push_back(m_store.queue("139123456" + std::to_string(10 + i), "row " + std::to_string(i)));
    startAndSettle();
    ASSERT_TRUE(advanceUntil([&] { return rowDone(ids.front()); }, 60000));
    m_store.setDown(true);
    const int before = m_store.leaseAttempts();
    m_clock.advance(30000);
    EXPECT_LE(m_store.leaseAttempts() - before, 30000 / sms::StoreWorker::kMaxBackoffMs + 5);
    m_store.setDown(false);
    ASSERT_TRUE(advanceUntil(
        [&] { return std::all_of(ids.begin(), ids.end(), [&](long long id) { return rowDone(id); }); },
        30 * 60000));
    for (long long id : ids)
        EXPECT_EQ(m_store.resultWrites(id), 1) << id;
    EXPECT_EQ(modemLog().size(), ids.size());
}

// A queue longer than a batch is taken batch by batch, each row once; a row committed meanwhile
// with an id below the pass's place is taken by the next pass. The numbers are ones the network
// cannot take, so each row ends at once without a modem dialogue.
TEST_F(QueueTest, ABacklogLongerThanABatchIsSentInBatchesEachRowOnce) {
    m_options.batchRows = 20; // the shipped 500 would take thousands of durable journal writes
    const int backlog = m_options.batchRows * 2 + 10;
    std::vector<long long> ids;
    for (int i = 0; i < backlog; ++i)
        ids.push_back(m_store.queueWithId(1000 + i, "12", G("积压")));
    startAndSettle();
    ASSERT_TRUE(advanceUntil([&] { return rowDone(1000 + m_options.batchRows + 1); }, 3600 * 1000));
    const long long late = m_store.queueWithId(10, "13", G("后来的"));
    // Rows end in the order of their ids.
    ASSERT_TRUE(advanceUntil([&] { return rowDone(late) && rowDone(ids.back()); }, 3600 * 1000));
    for (long long id : ids)
        ASSERT_TRUE(rowDone(id)) << id;
    EXPECT_EQ(m_store.largestDueBatch(), static_cast<size_t>(m_options.batchRows));
    for (long long id : ids)
        ASSERT_EQ(m_store.resultWrites(id), 1) << id;
    EXPECT_EQ(m_store.resultWrites(late), 1);
    EXPECT_TRUE(modemLog().empty());
}

// The received keys older than the spool can hold are forgotten each day the service runs, not
// once per start; a day whose prune the database refused is tried again that day.
TEST_F(QueueTest, OldReceivedKeysAreForgottenEveryDay) {
    m_store.setConfig(sms::SmsConfig{}); // the gateway: no modem dialogue for three days
    m_timings.passMs = 60000;
    m_timings.dealMs = 60000;
    startAndSettle();
    m_clock.advance(3600 * 1000);
    EXPECT_EQ(m_store.prunes(), 1);
    m_clock.advance(24 * 3600 * 1000); // into the next day
    EXPECT_EQ(m_store.prunes(), 2);
    // Away over the next midnight, until one o'clock.
    m_clock.advance(13 * 3600 * 1000);
    m_store.setDown(true);
    m_clock.advance(2 * 3600 * 1000);
    EXPECT_EQ(m_store.prunes(), 2);
    m_store.setDown(false);
    m_clock.advance(3600 * 1000);
    EXPECT_EQ(m_store.prunes(), 3);
}

} // namespace
} // namespace mis::test
