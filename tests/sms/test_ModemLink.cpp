// The modem dialogue in-process: the service's modem link against the simulator at the far end
// of a simulated serial port, with the dialogue's shipped waits and pauses on a clock the test
// moves; no database and no terminal. Each send's outcome must be what the modem did with it.
#include "shared/Gbk.h"
#include "sms/link/ModemLink.h"
#include "sms/modem/ReceivedMessage.h"
#include "support/CoreApp.h"
#include "support/TempDir.h"
#include "support/VirtualClock.h"
#include "support/modem/SimulatedModemPort.h"
#include "support/modem/SimulatorLog.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace mis::sms;
using mis::gbkToUtf8;
using mis::utf8ToGbk;
using testing::Contains;
using testing::Not;

namespace {

struct Warning {
    std::string level; // UTF-8
    std::string message;
    bool operator==(const Warning&) const = default;
};

void PrintTo(const Warning& w, std::ostream* os) {
    *os << w.level << " " << w.message;
}

class ModemLinkTest : public testing::Test {
  protected:
    static void SetUpTestSuite() { mis::test::coreApp(); }

    void SetUp() override { makeLink(); }

    // A link (after a change of m_timings) over a fresh simulated modem, with a log of its own.
    void makeLink() {
        m_link.reset();
        m_warnings.clear();
        m_reports.clear();
        QFile::remove(QString::fromStdString(m_dir.file("modem.log"))); // what this modem did only
        auto port = std::make_unique<mis::test::SimulatedModemPort>(m_dir.file("modem.log"), &m_clock);
        m_port = port.get();
        m_link = std::make_unique<ModemLink>(m_log, m_clock, m_timings, 5, std::move(port));
        m_link->setReportHandler([this](const RecvItem& item) { m_reports.push_back(item); });
        m_link->setStoredReportHandler([this](const RecvItem& item) {
            m_reports.push_back(item);
            return true;
        });
    }

    void open() {
        m_link->OpenModemPort({"COM7", "13800100500"});
        ASSERT_TRUE(m_clock.advanceUntil([&] { return m_link->ready(); }, 60000));
        ASSERT_THAT(m_warnings, Contains(Warning{"一般", "COM7：初始化成功"}));
        m_warnings.clear();
    }

    // Sends and moves the clock until the link is ready again; the outcome, or nullopt when
    // none came.
    std::optional<ModemLink::Outcome> send(const std::string& number, const std::string& utf8,
                                           ModemLink::HandOver handOver = {}) {
        std::optional<ModemLink::Outcome> outcome;
        m_link->SendByModem(number, utf8ToGbk(utf8), std::move(handOver),
                            [&](ModemLink::Outcome o) { outcome = o; });
        m_clock.advanceUntil([&] { return outcome && m_link->state() != ModemLink::State::Busy; }, 300000);
        return outcome;
    }

    // The simulator's log: (event, text) of the messages it sent or refused.
    std::vector<std::pair<std::string, std::string>> fates() {
        std::vector<std::pair<std::string, std::string>> out;
        QFile f(QString::fromStdString(m_dir.file("modem.log")));
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            const std::string event = o.value("event").toString().toStdString();
            if (event == "sent" || event == "refused")
                out.emplace_back(event, o.value("text").toString().toStdString());
        }
        return out;
    }

    // The commands the simulator took, in order, each with whether it echoed it.
    std::vector<mis::test::SimulatedCommand> commands() const {
        return mis::test::simulatorCommands(m_dir.file("modem.log"));
    }

    mis::test::TempDir m_dir;
    mis::test::VirtualClock m_clock;
    std::vector<Warning> m_warnings;
    ServiceLog m_log{m_clock,
                     [this](const std::string& level, const std::string& message, const std::string&) {
                         m_warnings.push_back({gbkToUtf8(level), gbkToUtf8(message)});
                     }};
    ServiceTimings m_timings; // shipped
    mis::test::SimulatedModemPort* m_port = nullptr;
    std::unique_ptr<ModemLink> m_link;
    std::vector<RecvItem> m_reports;
};

using O = ModemLink::Outcome;

// The service's end of a modem that outlives it: a killed service and the next one open the same
// simulated modem, as two processes open one device. What the killed one had not read is lost
// with it.
class BorrowedPort : public mis::platform::SerialPort {
  public:
    explicit BorrowedPort(mis::test::SimulatedModemPort& port) : m_port(port) {}
    ~BorrowedPort() override {
        m_port.setReadyRead({});
        m_port.setLost({});
        m_port.close();
    }
    void setReadyRead(std::function<void()> onReadyRead) override {
        m_port.setReadyRead(std::move(onReadyRead));
    }
    void setLost(std::function<void()> onLost) override { m_port.setLost(std::move(onLost)); }
    bool open(const std::string& device) override { return m_port.open(device); }
    void close() override { m_port.close(); }
    bool isOpen() const override { return m_port.isOpen(); }
    std::string readAll() override { return m_port.readAll(); }
    bool write(std::string_view bytes) override { return m_port.write(bytes); }
    size_t bytesToWrite() const override { return m_port.bytesToWrite(); }
    void setWritten(std::function<void()> onWritten) override { m_port.setWritten(std::move(onWritten)); }
    std::string errorText() const override { return m_port.errorText(); }

  private:
    mis::test::SimulatedModemPort& m_port;
};

TEST_F(ModemLinkTest, EachSendReturnsWhatTheModemDid) {
    open();
    // Late answers throughout; the network refuses every second message; the fifth command
    // "AT+CMGS" gets no prompt (the modem takes input all the same, until ESC).
    ASSERT_EQ(m_port->control("late 50 300"), "ok");
    ASSERT_EQ(m_port->control("set PDU cms 500 every 2"), "ok");
    ASSERT_EQ(m_port->control("set AT+CMGS noprompt every 5"), "ok");
    std::vector<std::optional<O>> outcomes;
    for (const char* text : {"一号", "二号", "三号", "四号", "五号"})
        outcomes.push_back(send("13912345678", text));

    EXPECT_EQ(outcomes, (std::vector<std::optional<O>>{O::Sent, O::Failed, O::Sent, O::Failed, O::Failed}));
    EXPECT_EQ(fates(), (std::vector<std::pair<std::string, std::string>>{
                           {"sent", "一号"}, {"refused", "二号"}, {"sent", "三号"}, {"refused", "四号"}}));
    EXPECT_THAT(m_warnings, Contains(Warning{"一般", "COM7：发送短信[三号]成功"}));
    EXPECT_THAT(m_warnings,
                Contains(Warning{"严重", "COM7：发送短信[四号]失败：+CMS ERROR: 500（未知错误）"}));
    EXPECT_THAT(m_warnings, Contains(Warning{"严重", "COM7：发送短信[五号]失败"}));
    EXPECT_TRUE(m_link->ready());

    // The modem is usable again after the missed prompt.
    ASSERT_EQ(m_port->control("clear"), "ok");
    EXPECT_EQ(send("13912345678", "六号"), O::Sent);
}

// A message of three parts on a modem that answers every command at the last moment and a
// network that answers each part after two minutes still has its outcome within the longest
// send the link names for three parts (leases are sized on it).
TEST_F(ModemLinkTest, SlowestSendEndsWithinItsLongestTime) {
    open();
    ASSERT_EQ(m_port->control("late 2900 2900"), "ok");
    ASSERT_EQ(m_port->control("set PDU delay 129000"), "ok");
    std::string text;
    for (int i = 0; i < 150; ++i)
        text += "慢";
    std::optional<O> outcome;
    const qint64 start = m_clock.nowMs();
    m_link->SendByModem("13912345678", utf8ToGbk(text), {}, [&](O o) { outcome = o; });
    ASSERT_TRUE(m_clock.advanceUntil([&] { return outcome.has_value(); }, ModemLink::longestSendMs(3)));
    EXPECT_EQ(outcome, O::Sent);
    EXPECT_GT(m_clock.nowMs() - start, ModemLink::longestSendMs(2));
}

// A destination no PDU can carry fails at once with a warning that names it; the modem is not
// even switched to PDU format, and the link stays ready.
TEST_F(ModemLinkTest, DestinationNoPduCanCarryNeverReachesTheModem) {
    open();
    const size_t before = commands().size();
    for (const char* number : {"1391234567", "139 1234 5678", ""}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(send(number, "不该发出"), O::Failed);
        EXPECT_THAT(m_warnings, Contains(Warning{"严重", "COM7：发送短信[不该发出]失败：号码[" +
                                                             std::string(number) + "]无法编码"}));
        EXPECT_TRUE(m_link->ready());
    }
    EXPECT_EQ(commands().size(), before);
    EXPECT_TRUE(fates().empty());
}

// A refused message is failed with a warning that names the modem's error code and what it
// means, whether the refusal came for the AT+CMGS line or for the PDU.
TEST_F(ModemLinkTest, RefusalWarningNamesTheErrorAndItsMeaning) {
    struct Case {
        const char* set; // simulator control line
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"set PDU cms 21", "+CMS ERROR: 21（短信被拒收）"},
        {"set PDU cms 500", "+CMS ERROR: 500（未知错误）"},
        {"set AT+CMGS cms 304", "+CMS ERROR: 304（PDU参数无效）"},
        {"set PDU reply \\r\\n+CME ERROR: 27\\r\\n", "+CME ERROR: 27（号码含无效字符）"},
        {"set PDU error", "ERROR（未说明原因）"},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        ASSERT_EQ(m_port->control(c.set), "ok");
        m_warnings.clear();
        EXPECT_EQ(send("13912345678", "拒收"), O::Failed);
        EXPECT_THAT(m_warnings,
                    Contains(Warning{"严重", std::string("COM7：发送短信[拒收]失败：") + c.reason}));
        ASSERT_EQ(m_port->control("clear"), "ok");
    }
}

// A stop that comes before the message's AT+CMGS line was written ends it NotSent at once, on a
// modem that answers every command at the last moment: the row stays due, and the stop waits for
// neither the format switch nor the message.
TEST_F(ModemLinkTest, StopBeforeTheSendLineLeavesTheMessageUnsent) {
    open();
    ASSERT_EQ(m_port->control("late 2500 2900"), "ok");
    std::optional<O> outcome;
    m_link->SendByModem("13912345678", utf8ToGbk("停"), {}, [&](O o) { outcome = o; });
    m_clock.advance(4000); // in the switch to PDU format
    ASSERT_FALSE(outcome);
    m_link->setStopping(true);
    EXPECT_EQ(outcome, O::NotSent);
    ASSERT_TRUE(m_clock.advanceUntil([&] { return m_link->state() != ModemLink::State::Busy; }, 300000));
    for (const auto& [command, echoed] : commands())
        EXPECT_FALSE(command.starts_with("AT+CMGS")) << command;
    EXPECT_TRUE(fates().empty());
}

TEST_F(ModemLinkTest, PortGoneInTheMiddleOfASendIsUnknownAndIsBroughtBack) {
    open();
    m_port->unplugOnWrite("\x1A"); // with the PDU's Ctrl-Z
    EXPECT_EQ(send("13912345678", "半路"), O::Unknown);
    EXPECT_TRUE(m_link->lost());
    EXPECT_FALSE(m_link->ready());
    EXPECT_TRUE(fates().empty());
    EXPECT_EQ(std::count(m_warnings.begin(), m_warnings.end(), Warning{"严重", "COM7：端口已断开"}), 1);

    // Still away: the link tries and waits.
    m_clock.advance(3 * m_timings.linkRetryMs);
    EXPECT_TRUE(m_link->lost());
    m_port->plugIn();
    ASSERT_TRUE(m_clock.advanceUntil([&] { return m_link->ready(); }, 2 * m_timings.linkRetryMs + 60000));
    EXPECT_THAT(m_warnings, Contains(Warning{"一般", "COM7：短信猫已恢复"}));
    EXPECT_EQ(send("13912345678", "回来了"), O::Sent);
    EXPECT_EQ(fates(), (std::vector<std::pair<std::string, std::string>>{{"sent", "回来了"}}));
}

// Nothing leaves the modem before the first PDU's Ctrl-Z: a port gone before it, in the format
// switch or between the AT+CMGS line and the PDU, keeps the message due.
// A port that stops taking bytes (a wedged adapter) holds up nothing: the write returns at once,
// the link is lost on the deadline of the answer it awaits, and another link on the same thread
// sends meanwhile. Nothing of the message left, so it stays due; the link comes back once the
// port takes bytes again.
TEST_F(ModemLinkTest, PortThatStopsTakingBytesIsLostOnTheDeadlineWhileAnotherLinkSends) {
    open();
    auto otherPort = std::make_unique<mis::test::SimulatedModemPort>(m_dir.file("other.log"), &m_clock);
    ModemLink other(m_log, m_clock, m_timings, 5, std::move(otherPort));
    other.OpenModemPort({"COM8", "13800100500"});
    ASSERT_TRUE(m_clock.advanceUntil([&] { return other.ready(); }, 60000));
    m_warnings.clear();

    m_port->stopTakingBytes();
    std::optional<O> stuck, sent;
    const qint64 start = m_clock.nowMs();
    m_link->SendByModem("13912345678", utf8ToGbk("卡住"), {}, [&](O o) { stuck = o; });
    other.SendByModem("13912345678", utf8ToGbk("照常"), {}, [&](O o) { sent = o; });
    ASSERT_TRUE(m_clock.advanceUntil([&] { return stuck.has_value() && m_link->lost(); }, 60000));
    // The deadline of the first command of the format switch, no later.
    EXPECT_LE(m_clock.nowMs() - start, 3000 + 100);
    EXPECT_EQ(stuck, O::NotSent);
    EXPECT_THAT(m_warnings, Contains(Warning{"严重", "COM7：端口已断开"}));
    ASSERT_TRUE(m_clock.advanceUntil([&] { return sent.has_value(); }, 300000));
    EXPECT_EQ(sent, O::Sent);
    EXPECT_THAT(m_warnings, Contains(Warning{"一般", "COM8：发送短信[照常]成功"}));
    EXPECT_THAT(m_warnings, Not(Contains(Warning{"严重", "COM8：端口已断开"})));
    EXPECT_TRUE(fates().empty()); // nothing reached the wedged modem

    m_port->takeBytes();
    ASSERT_TRUE(m_clock.advanceUntil([&] { return m_link->ready(); }, m_timings.linkRetryMs + 60000));
    EXPECT_THAT(m_warnings, Contains(Warning{"一般", "COM7：短信猫已恢复"}));
    EXPECT_EQ(send("13912345678", "卡住"), O::Sent);
}

TEST_F(ModemLinkTest, PortGoneBeforeTheMessageLeftKeepsItUnsent) {
    for (const char* marker : {"AT+CMGF=0", "AT+CMGS"}) {
        SCOPED_TRACE(marker);
        makeLink();
        open();
        m_port->unplugOnWrite(marker);
        EXPECT_EQ(send("13912345678", "未发"), O::NotSent);
        EXPECT_TRUE(m_link->lost());
        EXPECT_THAT(m_warnings, Not(Contains(Warning{"严重", "COM7：发送短信[未发]失败"})));
    }
}

// The hand-over hook runs once per message, after the prompt of its first part and before
// anything of it left; when it says no, the prompt is cancelled and the message stays due, and
// so it does when a stop comes while the prompt is awaited.
TEST_F(ModemLinkTest, MessageIsHandedOverJustBeforeItsFirstPdu) {
    std::string longText;
    for (int i = 0; i < 150; ++i)
        longText += "长";
    struct Case {
        const char* what;
        std::string text;
        bool agree;     // what the hook says
        bool stopFirst; // a stop comes while the prompt is awaited
        O outcome;
        int hookRuns;
    };
    const std::vector<Case> cases = {
        {"one part", "交出", true, false, O::Sent, 1},
        {"three parts", longText, true, false, O::Sent, 1},
        {"the hook says no", "不交", false, false, O::NotSent, 1},
        {"a stop at the prompt", "停在提示", true, true, O::NotSent, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeLink();
        open();
        if (c.stopFirst) {
            ASSERT_EQ(m_port->control("set AT+CMGS delay 3000"), "ok"); // the prompt comes late
        }
        int runs = 0;
        bool leftBefore = false, promptBefore = false;
        auto hook = [&] {
            ++runs;
            leftBefore = !fates().empty();
            promptBefore = !commands().empty() && commands().back().command.starts_with("AT+CMGS=");
            return c.agree;
        };
        std::optional<O> outcome;
        m_link->SendByModem("13912345678", utf8ToGbk(c.text), hook, [&](O o) { outcome = o; });
        if (c.stopFirst) {
            ASSERT_TRUE(m_clock.advanceUntil(
                [&] { return !commands().empty() && commands().back().command.starts_with("AT+CMGS="); },
                60000));
            m_link->setStopping(true);
        }
        ASSERT_TRUE(m_clock.advanceUntil([&] { return outcome && m_link->state() != ModemLink::State::Busy; },
                                         300000));
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(runs, c.hookRuns);
        EXPECT_FALSE(leftBefore);
        EXPECT_EQ(promptBefore, runs > 0);
        if (c.outcome == O::NotSent) {
            EXPECT_TRUE(fates().empty());
            // The modem takes the next message: its PDU entry was ended.
            m_link->setStopping(false);
            ASSERT_EQ(m_port->control("clear"), "ok");
            EXPECT_EQ(send("13912345678", "下一条"), O::Sent);
            EXPECT_EQ(fates(), (std::vector<std::pair<std::string, std::string>>{{"sent", "下一条"}}));
        }
    }
}

TEST_F(ModemLinkTest, UnpluggedIdlePortIsNoticedOnItsOwn) {
    open();
    m_port->unplug();
    ASSERT_TRUE(m_clock.advanceUntil([&] { return m_link->lost(); }, 1000));
    EXPECT_THAT(m_warnings, Contains(Warning{"严重", "COM7：端口已断开"}));
    EXPECT_TRUE(m_clock.advanceUntil([&] { return !m_port->isOpen(); }, 1000));
}

TEST_F(ModemLinkTest, ModemThatStopsAnsweringIsTakenForLostUntilItAnswers) {
    open();
    m_clock.advance(m_timings.modemIdleMs + 10000);
    EXPECT_TRUE(m_link->ready()); // it answers the watchdog
    ASSERT_EQ(m_port->control("set AT silent"), "ok");
    ASSERT_TRUE(m_clock.advanceUntil([&] { return m_link->lost(); }, m_timings.modemIdleMs + 60000));
    EXPECT_THAT(m_warnings, Contains(Warning{"严重", "COM7：短信猫无应答"}));
    ASSERT_EQ(m_port->control("clear"), "ok");
    ASSERT_TRUE(m_clock.advanceUntil([&] { return m_link->ready(); }, m_timings.linkRetryMs + 60000));
    EXPECT_THAT(m_warnings, Contains(Warning{"一般", "COM7：短信猫已恢复"}));
}

// The limits of the waits for the modem's answers follow the timings' wait scale (a simulated
// modem answers at once or not at all); the prescribed pauses do not. A network that answers
// after 20 s is waited for at the shipped limit, and given up on at a tenth of it.
TEST_F(ModemLinkTest, WaitScaleShortensTheWaitsForAnswersOnly) {
    struct Case {
        double scale;
        O outcome;
    };
    for (const Case& c : std::vector<Case>{{1.0, O::Sent}, {0.1, O::Unknown}}) {
        SCOPED_TRACE(c.scale);
        m_timings.modemWaitScale = c.scale;
        makeLink();
        open();
        ASSERT_EQ(m_port->control("set PDU delay 20000"), "ok");
        const qint64 start = m_clock.nowMs();
        std::optional<O> outcome;
        m_link->SendByModem("13912345678", utf8ToGbk("等"), {}, [&](O o) { outcome = o; });
        ASSERT_TRUE(m_clock.advanceUntil([&] { return outcome.has_value(); }, ModemLink::longestSendMs(1)));
        EXPECT_EQ(outcome, c.outcome);
        const qint64 resultWait = std::min<qint64>(20000, std::llround(ModemLink::kResultLimitMs * c.scale));
        // The pause after the AT+CMGS line keeps its length.
        EXPECT_GE(m_clock.nowMs() - start, resultWait + 1100);
        EXPECT_LT(m_clock.nowMs() - start, resultWait + 3000);
    }
}

// A modem that keeps an ESC in its command line misses the command after it. Start-up and the
// recovery after unplugging must treat that alike: every start-up command is given again once
// the answers are found, and the modem is back.
TEST_F(ModemLinkTest, MissedAnswerAfterEscDoesNotKeepTheModemAway) {
    ASSERT_EQ(m_port->control("esc keep"), "ok");
    open();
    EXPECT_EQ(send("13912345678", "一"), O::Sent);
    m_port->unplug();
    ASSERT_TRUE(m_clock.advanceUntil([&] { return m_link->lost(); }, 1000));
    m_port->plugIn();
    ASSERT_TRUE(m_clock.advanceUntil([&] { return m_link->ready(); }, m_timings.linkRetryMs + 60000));
    EXPECT_THAT(m_warnings, Contains(Warning{"一般", "COM7：短信猫已恢复"}));
    EXPECT_EQ(send("13912345678", "二"), O::Sent);
}

// The same modem, echoing as after power-on: the ESC spoils the first command, which goes
// unanswered or is answered ERROR. Every start-up command must still reach it, so that its echo
// ends and it is set up as the service expects.
class StartUpAfterEsc : public ModemLinkTest, public testing::WithParamInterface<const char*> {};

TEST_P(StartUpAfterEsc, EveryStartUpCommandReachesTheModem) {
    ASSERT_EQ(m_port->control(std::string("esc ") + GetParam()), "ok");
    ASSERT_EQ(m_port->control("echo on"), "ok");
    open();
    std::vector<std::string> taken;
    for (const auto& [command, echoed] : commands())
        taken.push_back(command);
    for (const char* c :
         {"ATE0V1", "AT+CSDH=1", "AT+CMGF=1", "AT+CNMI=3,1,0,0,1", "AT+CSCA=\"+8613800100500\""})
        EXPECT_THAT(taken, Contains(c));
    EXPECT_FALSE(commands().back().echoed) << "the modem still echoes " << commands().back().command;
    EXPECT_EQ(send("13912345678", "一"), O::Sent);
}

INSTANTIATE_TEST_SUITE_P(SpoiledCommand, StartUpAfterEsc, testing::Values("keep", "error"));

// The store is read in the format the modem is in: a modem that refuses text format after its
// reset is listed in PDU format, and a notice naming another store selects it before the read.
TEST_F(ModemLinkTest, StoreIsReadInTheModemsFormatAndFromTheStoreNamed) {
    open();
    ASSERT_EQ(m_port->control("set AT+CMGF=1 error"), "ok");
    ASSERT_EQ(m_port->control("reset"), "ok");
    ASSERT_EQ(m_port->control("cmt +8613912345671 PDU里读"), "ok");
    ASSERT_TRUE(m_clock.advanceUntil(
        [&] { return m_port->simulator().storedCount() == 0 && m_link->ready(); }, 60000));
    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_TRUE(m_reports[0].mesg.starts_with("+CMGL: 1,0,"));
    const auto pdu = DecodeReceived(m_reports[0]);
    ASSERT_TRUE(pdu);
    EXPECT_EQ(gbkToUtf8(pdu->text), "PDU里读");

    ASSERT_EQ(m_port->control("clear"), "ok");
    ASSERT_EQ(m_port->control("route store"), "ok");
    ASSERT_EQ(m_port->control("cmt +8613912345672 ME里读"), "ok");
    ASSERT_EQ(m_port->control("raw \\r\\n+CMTI: \"ME\",1\\r\\n"), "ok");
    ASSERT_TRUE(m_clock.advanceUntil(
        [&] { return m_port->simulator().storedCount() == 0 && m_link->ready(); }, 60000));
    ASSERT_EQ(m_reports.size(), 2u);
    const auto text = DecodeReceived(m_reports[1]);
    ASSERT_TRUE(text);
    EXPECT_EQ(gbkToUtf8(text->text), "ME里读");
    std::vector<std::string> taken;
    for (const auto& [command, echoed] : commands())
        taken.push_back(command);
    const auto select = std::find(taken.begin(), taken.end(), "AT+CPMS=\"ME\"");
    ASSERT_NE(select, taken.end());
    EXPECT_EQ(*(select + 1), "AT+CMGR=1");
    EXPECT_EQ(*(select + 2), "AT+CMGD=1");
}

// A message the modem delivers right behind its answer to a send, in the same bytes: the message
// goes to its handler (the spool) before the send's outcome, and the outcome before the warning
// that names it (a warning may wait on the database; the outcome is noted first).
TEST_F(ModemLinkTest, MessageThatCameWithTheAnswerIsHandedOnBeforeTheOutcome) {
    const std::string report = mis::modemsim::textReport("+8613700000001", "随答复而来",
                                                         "26/12/13,10:00:00+32", "13800100500", true);
    struct Case {
        const char* answer;
        O outcome;
        const char* warning;
    };
    const std::vector<Case> cases = {
        {"\r\n+CMGS: 7\r\n\r\nOK\r\n", O::Sent, "COM7：发送短信[随答复]成功"},
        {"\r\n+CMS ERROR: 500\r\n", O::Failed, "COM7：发送短信[随答复]失败：+CMS ERROR: 500（未知错误）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        makeLink();
        open();
        ASSERT_EQ(m_port->control(std::string("set PDU reply ") + c.answer + report), "ok");
        bool reported = false, reportFirst = false, warnedFirst = false;
        m_link->setReportHandler([&](const RecvItem& item) {
            reported = true;
            m_reports.push_back(item);
        });
        std::optional<O> outcome;
        m_link->SendByModem("13912345678", utf8ToGbk("随答复"), {}, [&](O o) {
            outcome = o;
            reportFirst = reported;
            warnedFirst = std::find_if(m_warnings.begin(), m_warnings.end(), [](const Warning& w) {
                              return w.message.find("]成功") != std::string::npos ||
                                     w.message.find("]失败") != std::string::npos;
                          }) != m_warnings.end();
        });
        ASSERT_TRUE(m_clock.advanceUntil([&] { return outcome && m_link->state() != ModemLink::State::Busy; },
                                         300000));
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_TRUE(reportFirst);
        EXPECT_FALSE(warnedFirst);
        EXPECT_EQ(std::count_if(m_warnings.begin(), m_warnings.end(),
                                [&](const Warning& w) { return w.message == c.warning; }),
                  1);
        ASSERT_EQ(m_reports.size(), 1u);
        const auto message = DecodeReceived(m_reports[0]);
        ASSERT_TRUE(message);
        EXPECT_EQ(gbkToUtf8(message->text), "随答复而来");
    }
}

// The answer to a delete in the modem's store goes missing, and meanwhile a new message takes the
// place it freed: the delete is not given again (it would take the new message unread); the store
// is listed again, and the new message is read before it is deleted.
TEST_F(ModemLinkTest, DeleteWhoseAnswerWentMissingIsNeverGivenAgain) {
    open();
    ASSERT_EQ(m_port->control("route notice"), "ok");
    ASSERT_EQ(m_port->control("set AT+CMGD delay 5000"), "ok"); // deleted, answered too late
    ASSERT_EQ(m_port->control("cmt +8613912345671 先到"), "ok");
    auto deletes = [&] {
        const auto taken = commands();
        return std::count_if(taken.begin(), taken.end(),
                             [](const mis::test::SimulatedCommand& c) { return c.command == "AT+CMGD=1"; });
    };
    ASSERT_TRUE(m_clock.advanceUntil([&] { return deletes() == 1; }, 60000));
    ASSERT_EQ(m_port->control("clear"), "ok");
    ASSERT_EQ(m_port->control("cmt +8613912345672 后到占了位置"), "ok");
    ASSERT_TRUE(m_clock.advanceUntil(
        [&] { return m_reports.size() == 2 && m_port->simulator().storedCount() == 0 && m_link->ready(); },
        120000));
    std::vector<std::string> texts;
    for (const RecvItem& item : m_reports)
        if (const auto m = DecodeReceived(item))
            texts.push_back(gbkToUtf8(m->text));
    EXPECT_EQ(texts, (std::vector<std::string>{"先到", "后到占了位置"}));
}

// The answer of a send given up is owed only until its wait ends, or the link is lost: after
// that the signal is asked again as usual, and a stray refusal is no late answer of that send.
TEST_F(ModemLinkTest, AnswerOfAGivenUpSendIsOwedOnlyUntilItsWaitEndsOrTheLinkIsLost) {
    for (const bool lose : {false, true}) {
        SCOPED_TRACE(lose ? "the link is lost" : "its wait ends");
        makeLink();
        open();
        ASSERT_EQ(m_port->control("set PDU silent"), "ok");
        EXPECT_EQ(send("13912345678", "没有回音"), O::Unknown);
        ASSERT_EQ(m_port->control("clear"), "ok");
        ASSERT_EQ(m_port->control("csq 7"), "ok");
        if (lose) {
            m_port->unplug();
            ASSERT_TRUE(m_clock.advanceUntil([&] { return m_link->lost(); }, 1000));
            m_port->plugIn();
            ASSERT_TRUE(m_clock.advanceUntil([&] { return m_link->ready(); }, m_timings.linkRetryMs + 60000));
        } else {
            m_clock.advance(ModemLink::kResultLimitMs);
        }
        EXPECT_TRUE(
            m_clock.advanceUntil([&] { return m_link->signal().rssi == 7; }, m_timings.statusMs + 10000));
        ASSERT_EQ(m_port->control("raw \\r\\n+CMS ERROR: 500\\r\\n"), "ok");
        m_clock.advance(1000);
        EXPECT_THAT(m_warnings, Not(Contains(testing::Field(&Warning::message,
                                                            testing::HasSubstr("在放弃等待后才有结果")))));
    }
}

// The service is killed after the modem's bytes carrying a message came and before its spool
// held the message: before it read them, or as they were handed to the spool (which a dead
// process never finishes). The modem keeps a new message in its store until the service deletes
// it, and deletes it only once the spool holds it: the next service reads it, nothing is lost.
TEST_F(ModemLinkTest, KillBetweenTheBytesAndTheSpoolLosesNoMessage) {
    for (const bool handedOn : {false, true}) {
        SCOPED_TRACE(handedOn ? "killed as the spool was given it" : "killed before the bytes were read");
        mis::test::SimulatedModemPort modem(m_dir.file(handedOn ? "kept1.log" : "kept0.log"), &m_clock);
        m_reports.clear();
        int dropped = 0;
        auto service = [&](bool dies) {
            auto link = std::make_unique<ModemLink>(m_log, m_clock, m_timings, 5,
                                                    std::make_unique<BorrowedPort>(modem));
            link->setReportHandler([&, dies](const RecvItem& item) {
                if (dies)
                    ++dropped;
                else
                    m_reports.push_back(item);
            });
            link->setStoredReportHandler([&, dies](const RecvItem& item) {
                if (dies) {
                    ++dropped;
                    return false;
                }
                m_reports.push_back(item);
                return true;
            });
            link->OpenModemPort({"COM7", "13800100500"});
            EXPECT_TRUE(m_clock.advanceUntil([&] { return link->ready(); }, 60000));
            return link;
        };
        auto killed = service(true);
        ASSERT_EQ(modem.control("cmt +8613912345671 进程被杀时到达"), "ok");
        if (handedOn) {
            ASSERT_TRUE(m_clock.advanceUntil([&] { return dropped > 0; }, 60000));
        }
        killed.reset();

        auto next = service(false);
        ASSERT_TRUE(m_clock.advanceUntil(
            [&] { return !m_reports.empty() && modem.simulator().storedCount() == 0 && next->ready(); },
            60000));
        m_clock.advance(10000); // nothing more comes
        ASSERT_EQ(m_reports.size(), 1u);
        const auto message = DecodeReceived(m_reports[0]);
        ASSERT_TRUE(message);
        EXPECT_EQ(gbkToUtf8(message->text), "进程被杀时到达");
    }
}

TEST_F(ModemLinkTest, ReportArrivingInTheMiddleOfADialogueIsHandedOnAtOnce) {
    open();
    // An incoming message comes in front of the answer to the format switch.
    ASSERT_EQ(m_port->control("set AT+CMGF=0 report"), "ok");
    EXPECT_EQ(send("13912345678", "去"), O::Sent);
    ASSERT_EQ(m_reports.size(), 1u);
    const auto message = DecodeReceived(m_reports.front());
    ASSERT_TRUE(message);
    EXPECT_EQ(gbkToUtf8(message->text), "命令之间到达的短信");
    EXPECT_THAT(m_warnings, Not(Contains(testing::Field(&Warning::level, "严重"))));
}

} // namespace
