// The service in-process, at virtual time: the send pass, the outgoing journal, the modem link's
// recovery and the warnings, against the modem simulator and an in-memory store.
#include "sms/support/InProcessService.h"

#include <QFile>
#include <gmock/gmock.h>

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace mis::test {
namespace {

class ServiceTest : public InProcessService {
  protected:
    void SetUp() override { configureModem(); }
};

TEST_F(ServiceTest, QueuedRowIsSentThroughTheModemAndRecorded) {
    const long long id = m_store.queue("13912345678", G("你好"));
    startAndSettle();
    ASSERT_TRUE(advanceUntil([&] { return rowDone(id); }, 60000));
    EXPECT_EQ(result(id), "发送成功");
    EXPECT_THAT(modemLog(), ElementsAre("你好"));
    EXPECT_THAT(m_store.warningTexts(), Contains("COM7：发送短信[你好]成功"));
    // The modem is back in text format and ready for the next row.
    ASSERT_TRUE(advanceUntil([&] { return (m_sms->modem() && m_sms->modem()->ready()); }, 10000));
}

// The database goes away while the modem is still answering a send, for 20 s. The modem took
// the message once: the row must read "发送成功" once the database is back, and the message must
// never leave a second time.
TEST_F(ServiceTest, DatabaseAwayDuringASendNeverSendsItTwice) {
    const long long id = m_store.queue("13912345678", G("只发一次"));
    startAndSettle();
    ASSERT_EQ(control("set PDU delay 5000"), "ok");
    ASSERT_TRUE(advanceUntil([&] { return m_sms->sending() && !m_sms->modem()->ready(); }, 60000));
    m_store.setDown(true);
    m_clock.advance(20000);
    m_store.setDown(false);
    ASSERT_TRUE(advanceUntil([&] { return rowDone(id); }, 60000));
    m_clock.advance(60000); // passes go on; nothing is due
    EXPECT_EQ(result(id), "发送成功");
    EXPECT_EQ(m_store.resultWrites(id), 1);
    EXPECT_THAT(modemLog(), ElementsAre("只发一次"));
    // The warnings of the send waited for the database and came in their order.
    const auto texts = m_store.warningTexts();
    const auto sending = std::find(texts.begin(), texts.end(), "COM7：正在发送：只发一次");
    const auto sent = std::find(texts.begin(), texts.end(), "COM7：发送短信[只发一次]成功");
    ASSERT_NE(sending, texts.end());
    ASSERT_NE(sent, texts.end());
    EXPECT_LT(sending, sent);
}

TEST_F(ServiceTest, OutcomeJournalledBeforeAStopIsStoredAtTheNextStartNotSentAgain) {
    const long long id = m_store.queue("13912345678", G("停机前"));
    startAndSettle();
    // The database is away when the modem answers; the service is then stopped for good.
    m_store.setDown(true);
    ASSERT_TRUE(advanceUntil([&] { return !modemLog().empty() && !m_sms->sending(); }, 60000));
    m_sms.reset();
    m_store.setDown(false);
    EXPECT_FALSE(rowDone(id));

    start();
    ASSERT_TRUE(advanceUntil([&] { return rowDone(id); }, 120000));
    m_clock.advance(30000);
    EXPECT_EQ(result(id), "发送成功");
    EXPECT_THAT(modemLog(), ElementsAre("停机前"));
}

TEST_F(ServiceTest, RowWhoseOutcomeWasNeverLearntIsFailedWithAWarningNotSentAgain) {
    // A journal left by a service that died inside the dialogue of row 1.
    const long long id = m_store.queue("13912345678", G("生死未卜"));
    {
        QFile f(QString::fromStdString(m_dir.file("SendSMS.journal")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    {
        sms::OutgoingJournal journal(m_dir.file("SendSMS.journal"));
        journal.open();
        journal.noteSending(id, "2026-12-14 08:59:00");
    }
    startAndSettle();
    ASSERT_TRUE(advanceUntil([&] { return rowDone(id); }, 60000));
    m_clock.advance(30000);
    EXPECT_EQ(result(id), "发送失败");
    EXPECT_TRUE(modemLog().empty());
    EXPECT_THAT(m_store.warningTexts(), Contains(HasSubstr("可能已发出")));
}

TEST_F(ServiceTest, PortGoneAfterTheMessageWasHandedOverIsFailedNotSentAgain) {
    const long long id = m_store.queue("13912345678", G("半路"));
    startAndSettle();
    m_port->unplugOnWrite("\x1A"); // with the PDU's Ctrl-Z: it may have gone
    ASSERT_TRUE(advanceUntil([&] { return rowDone(id); }, 60000));
    EXPECT_EQ(result(id), "发送失败");
    EXPECT_THAT(m_store.warningTexts(), Contains(HasSubstr("可能已发出")));
    EXPECT_THAT(m_store.warningTexts(), Contains("COM7：端口已断开"));

    // Back: the next row goes, the first does not go again.
    m_port->plugIn();
    const long long next = m_store.queue("13912345678", G("回来了"));
    ASSERT_TRUE(advanceUntil([&] { return rowDone(next); }, 60000));
    EXPECT_EQ(result(next), "发送成功");
    EXPECT_THAT(m_store.warningTexts(), Contains("COM7：短信猫已恢复"));
    EXPECT_THAT(modemLog(), ElementsAre("回来了"));
}

// The next row is leased while the one before is with the modem. When that send ends in a stop
// or a lost modem, the row leased ahead goes back, unsent, for anyone to take; once the modem is
// back it goes out once.
enum class LaneEnd { Stop, Lost };

class LeasedAhead : public ServiceTest, public testing::WithParamInterface<LaneEnd> {};

TEST_P(LeasedAhead, GoesBackWhenTheSendBeforeItEndsTheLane) {
    const LaneEnd end = GetParam();
    m_beforeStart = [](SimulatedModemPort& port) { ASSERT_EQ(port.control("set PDU delay 5000"), "ok"); };
    m_store.queue("13912345678", G("前一条"));
    const long long b = m_store.queue("13912345678", G("领先领取"));
    startAndSettle();
    ASSERT_TRUE(advanceUntil([&] { return m_sms->sending() && !m_store.leaseHolder(b).empty(); }, 60000))
        << "the next row is leased during the send";
    if (end == LaneEnd::Stop) {
        m_sms->ServiceStop();
        bool done = false;
        m_sms->whenIdle([&] { m_sms->whenStoreDone(5000, [&] { done = true; }); });
        ASSERT_TRUE(advanceUntil([&] { return done; }, 60000));
    } else {
        m_port->unplug();
        ASSERT_TRUE(advanceUntil([&] { return !m_sms->sending(); }, 60000));
    }
    m_clock.advance(1000);
    EXPECT_EQ(m_store.leaseHolder(b), "") << "its lease went back";
    EXPECT_FALSE(rowDone(b));
    EXPECT_THAT(modemLog(), Not(Contains("领先领取")));
    if (end == LaneEnd::Lost) {
        m_port->plugIn();
        ASSERT_TRUE(advanceUntil([&] { return rowDone(b); }, 120000));
        EXPECT_EQ(result(b), "发送成功");
        EXPECT_EQ(m_store.resultWrites(b), 1);
        const std::vector<std::string> sent = modemLog();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "领先领取"), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, LeasedAhead, testing::Values(LaneEnd::Stop, LaneEnd::Lost));

// Some modems keep an ESC that came outside PDU entry in their command line and miss the command
// after it. Start-up copes with that; so must the recovery after the modem was unplugged.
TEST_F(ServiceTest, ModemThatMissesTheCommandAfterEscIsBroughtBackAfterUnplugging) {
    m_beforeStart = [](SimulatedModemPort& port) { ASSERT_EQ(port.control("esc keep"), "ok"); };
    const long long first = m_store.queue("13912345678", G("第一条"));
    startAndSettle();
    ASSERT_TRUE(advanceUntil([&] { return rowDone(first); }, 60000));
    EXPECT_EQ(result(first), "发送成功");
    EXPECT_THAT(m_store.warningTexts(), Contains("COM7：初始化成功"));

    m_port->unplug();
    ASSERT_TRUE(advanceUntil([&] { return (m_sms->modem() && m_sms->modem()->lost()); }, 5000));
    m_clock.advance(30000); // tries while it is away
    m_port->plugIn();
    const long long second = m_store.queue("13912345678", G("第二条"));
    ASSERT_TRUE(advanceUntil([&] { return rowDone(second); }, 120000));
    EXPECT_EQ(result(second), "发送成功");
    EXPECT_THAT(m_store.warningTexts(), Contains("COM7：短信猫已恢复"));
    EXPECT_THAT(modemLog(), ElementsAre("第一条", "第二条"));
}

TEST_F(ServiceTest, IncomingQueryIsStoredAndAnswered) {
    m_store.setAnswer(G("余额：100"));
    startAndSettle();
    ASSERT_EQ(control("cmt +8613912345678 查询余额"), "ok");
    ASSERT_TRUE(advanceUntil([&] { return !m_store.received().empty(); }, 10000));
    EXPECT_EQ(U(m_store.received()[0].text), "查询余额");
    // The answer is queued and goes out with a later pass.
    ASSERT_TRUE(advanceUntil([&] { return !modemLog().empty(); }, 60000));
    EXPECT_THAT(modemLog(), ElementsAre("余额：100"));
}

TEST_F(ServiceTest, WarningsWaitForTheDatabaseAndKeepTheirOrder) {
    m_store.setDown(true);
    start();
    m_sms->WriteWarning(G("一"), G("一般"));
    m_sms->WriteWarning(G("二"), G("严重"));
    EXPECT_EQ(m_sms->log().keptCount(), 2u);
    m_store.setDown(false);
    m_clock.advance(m_timings.firstPassMs + 10000);
    const auto texts = m_store.warningTexts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], "一");
    EXPECT_EQ(texts[1], "二");
    EXPECT_EQ(m_sms->log().keptCount(), 0u);
}

// A stop during a send on a slow network: a message whose PDU is written is let finish; one in the
// switch to PDU format, or waiting for its prompt, stays due. Nothing more is sent.
enum class StopPoint { FormatSwitch, Prompt, Pdu };

class StopDuringASend : public ServiceTest, public testing::WithParamInterface<StopPoint> {};

TEST_P(StopDuringASend, LetsAHandedOverMessageFinishAndSendsNothingMore) {
    const StopPoint at = GetParam();
    m_beforeStart = [](SimulatedModemPort& port) { ASSERT_EQ(port.control("set PDU delay 5000"), "ok"); };
    const long long a = m_store.queue("13912345678", G("甲"));
    const long long b = m_store.queue("13912345678", G("乙"));
    startAndSettle();
    ASSERT_TRUE(advanceUntil(
        [&] {
            if (at == StopPoint::FormatSwitch)
                return m_sms->sending();
            if (at == StopPoint::Pdu)
                return !modemLog().empty();
            const auto taken = simulatorCommands(m_dir.file("modem.log"));
            return std::any_of(taken.begin(), taken.end(),
                               [](const SimulatedCommand& c) { return c.command.starts_with("AT+CMGS="); });
        },
        60000));
    bool idle = false;
    m_sms->ServiceStop();
    m_sms->whenIdle([&] { idle = true; });
    ASSERT_TRUE(advanceUntil([&] { return idle; }, 60000));
    m_clock.advance(60000);
    const bool handedOver = at == StopPoint::Pdu;
    EXPECT_EQ(rowDone(a), handedOver);
    EXPECT_EQ(result(a), handedOver ? "发送成功" : "");
    EXPECT_FALSE(rowDone(b));
    EXPECT_EQ(modemLog(), handedOver ? std::vector<std::string>{"甲"} : std::vector<std::string>{});
    EXPECT_THAT(m_store.warningTexts(), Contains("[Vesparin] 短信服务器停止提供服务。"));
}

INSTANTIATE_TEST_SUITE_P(Moments, StopDuringASend,
                         testing::Values(StopPoint::FormatSwitch, StopPoint::Prompt, StopPoint::Pdu));

} // namespace
} // namespace mis::test
