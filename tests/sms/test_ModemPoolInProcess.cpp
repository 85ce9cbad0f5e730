// A pool of modems in one service, in-process at virtual time: every modem row of SMSConfig is a
// sender, a lost modem leaves its rows to the others, incoming messages are stored once whichever
// modem they came on, and the status rows tell each modem's state and figures.
#include "sms/support/InProcessService.h"

#include <gmock/gmock.h>

#include <functional>
#include <map>
#include <set>

using testing::Contains;
using testing::HasSubstr;

namespace mis::test {
namespace {

class ModemPoolTest : public InProcessService {
  protected:
    void SetUp() override { m_options.leaseHolder = "pool:1"; }

    // A service whose SMSConfig holds a modem row for each of ports, each modem simulated.
    void startPool(const std::vector<std::string>& ports) {
        m_sms.reset();
        std::vector<sms::SmsConfig> rows;
        for (const std::string& p : ports)
            rows.push_back(sms::SmsConfig{G("短信猫"), "13800100500", p, "", "", ""});
        m_store.setConfigRows(rows);
        sms::ServiceOptions options = m_options;
        options.spoolPath = m_dir.file("RecvSMS.spool");
        options.journalPath = m_dir.file("SendSMS.journal");
        m_sms = std::make_unique<sms::TSMS>(
            m_store, m_clock, m_timings, options, [this](const std::string& port) {
                auto sim =
                    std::make_unique<SimulatedModemPort>(m_dir.file("modem-" + port + ".log"), &m_clock);
                m_pool[port] = sim.get();
                if (m_beforeStart)
                    m_beforeStart(*sim);
                return sim;
            });
        m_sms->ServiceStart();
    }
    bool allReady() const {
        if (m_sms->modemCount() == 0)
            return false;
        for (size_t i = 0; i < m_sms->modemCount(); ++i)
            if (!m_sms->modem(i)->ready())
                return false;
        return true;
    }
    std::vector<std::string> sentBy(const std::string& port) const {
        std::vector<std::string> out;
        for (const SimulatedMessage& m : simulatorLog(m_dir.file("modem-" + port + ".log"), "sent"))
            out.push_back(m.text);
        return out;
    }
    std::vector<long long> queueRows(int count) {
        std::vector<long long> ids;
        for (int i = 0; i < count; ++i)
            ids.push_back(m_store.queue("139123456" + std::to_string(10 + i), "row " + std::to_string(i)));
        return ids;
    }
    bool allDone(const std::vector<long long>& ids) const {
        return std::all_of(ids.begin(), ids.end(), [&](long long id) { return rowDone(id); });
    }
    std::optional<sms::StatusRow> statusOf(const std::string& port) const {
        for (const sms::StatusRow& r : m_store.statusRows("pool:1"))
            if (r.port == port)
                return r;
        return std::nullopt;
    }

    std::map<std::string, SimulatedModemPort*> m_pool;
};

TEST_F(ModemPoolTest, EveryModemSendsAndNoRowGoesTwice) {
    const std::vector<long long> ids = queueRows(30);
    startPool({"COM1", "COM2", "COM3"});
    ASSERT_TRUE(advanceUntil([&] { return allDone(ids); }, 30 * 60000));
    std::vector<std::string> all;
    for (const char* port : {"COM1", "COM2", "COM3"}) {
        const std::vector<std::string> sent = sentBy(port);
        EXPECT_GE(sent.size(), 5u) << port << " took few rows: the pool does not share the pass";
        all.insert(all.end(), sent.begin(), sent.end());
    }
    EXPECT_EQ(all.size(), ids.size());
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), ids.size()) << "a row went out twice";
    for (long long id : ids) {
        EXPECT_EQ(result(id), "发送成功");
        EXPECT_EQ(m_store.resultWrites(id), 1);
    }
}

// A modem back in the middle of a long backlog takes rows of the pass in hand at once, not once
// the others have sent the whole backlog.
TEST_F(ModemPoolTest, AModemBackInTheMiddleOfABacklogTakesRowsAtOnce) {
    const std::vector<long long> ids = queueRows(40);
    startPool({"COM1", "COM2"});
    ASSERT_TRUE(advanceUntil([&] { return sentBy("COM2").size() >= 1; }, 10 * 60000));
    m_pool.at("COM2")->unplug();
    ASSERT_TRUE(advanceUntil([&] { return m_sms->modem(1)->lost(); }, 60000));
    m_pool.at("COM2")->plugIn();
    const size_t before = sentBy("COM2").size();
    ASSERT_TRUE(advanceUntil([&] { return sentBy("COM2").size() > before || allDone(ids); }, 30 * 60000));
    EXPECT_GT(sentBy("COM2").size(), before);
    EXPECT_FALSE(allDone(ids)) << "the modem waited for the pass to end";
    ASSERT_TRUE(advanceUntil([&] { return allDone(ids); }, 30 * 60000));
    for (long long id : ids)
        EXPECT_EQ(m_store.resultWrites(id), 1);
}

// A modem pulled out in the middle of the queue: the others send what it did not. A row it was
// sending when it went is recorded failed with the warning that it may have gone out.
TEST_F(ModemPoolTest, ALostModemLeavesItsRowsToTheOthers) {
    const std::vector<long long> ids = queueRows(24);
    startPool({"COM1", "COM2", "COM3"});
    ASSERT_TRUE(advanceUntil([&] { return sentBy("COM2").size() >= 2; }, 10 * 60000));
    m_pool.at("COM2")->unplug();
    // The operator sees it within seconds, not at the next minute's refresh.
    ASSERT_TRUE(advanceUntil([&] { return m_sms->modem(1)->lost(); }, 60000));
    EXPECT_TRUE(advanceUntil([&] { return statusOf("COM2") && statusOf("COM2")->state == "lost"; },
                             sms::StatusWriter::kChangeGapMs));
    ASSERT_TRUE(advanceUntil([&] { return allDone(ids); }, 30 * 60000));
    EXPECT_TRUE(m_sms->modem(1)->lost());

    std::vector<std::string> all;
    for (const char* port : {"COM1", "COM2", "COM3"}) {
        const std::vector<std::string> sent = sentBy(port);
        all.insert(all.end(), sent.begin(), sent.end());
    }
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size()) << "a row went out twice";
    const std::set<std::string> went(all.begin(), all.end());
    size_t failed = 0;
    for (long long id : ids) {
        EXPECT_EQ(m_store.resultWrites(id), 1);
        if (result(id) == "发送失败")
            ++failed;
        else
            EXPECT_TRUE(went.count(m_store.row(id).text))
                << "recorded sent, never sent: " << m_store.row(id).text;
    }
    // At most the row in hand when the cable went (it may have reached the modem); none lost.
    EXPECT_LE(failed, 1u);
    EXPECT_GE(all.size(), ids.size() - failed);
    if (failed) {
        EXPECT_THAT(m_store.warningTexts(), Contains(HasSubstr("可能已发出")));
    }

    m_clock.advance(m_timings.statusMs);
    EXPECT_EQ(statusOf("COM2")->state, "lost");
    EXPECT_EQ(statusOf("COM1")->state, "ready");
}

// The rows follow a modem's change within seconds, not at the next minute's write: the end of its
// start-up, its loss, its return. Changes that come together (a pool that finishes its start-up
// together, modems lost or back together) give one write, not one per modem.
TEST_F(ModemPoolTest, StatusRowsFollowTheModemsOnceForABurstOfChanges) {
    const std::vector<std::string> ports = {"COM1", "COM2", "COM3"};
    auto rowsSay = [&](const std::string& state) {
        return std::all_of(ports.begin(), ports.end(), [&](const std::string& p) {
            const auto row = statusOf(p);
            return row && row->state == state;
        });
    };
    startPool(ports);
    ASSERT_TRUE(advanceUntil([&] { return m_store.statusWrites() > 0; }, m_timings.configLoadMs + 1000));
    EXPECT_TRUE(rowsSay("recovering")) << "the first rows are written as the modems begin their start-up";

    struct Burst {
        const char* what;
        std::function<void()> change;
        const char* state;
    };
    const std::vector<Burst> bursts = {
        {"start-up ended", [] {}, "ready"},
        {"all unplugged",
         [&] {
             for (const auto& p : ports)
                 m_pool.at(p)->unplug();
         },
         "lost"},
        {"all plugged in",
         [&] {
             for (const auto& p : ports)
                 m_pool.at(p)->plugIn();
         },
         "ready"},
    };
    // Each burst is seen well before the minute's write would show it.
    const qint64 within = m_timings.linkRetryMs + sms::StatusWriter::kChangeGapMs + 5000;
    ASSERT_LT(within + 2 * sms::StatusWriter::kChangeGapMs, m_timings.statusMs);
    for (const Burst& b : bursts) {
        SCOPED_TRACE(b.what);
        const int before = m_store.statusWrites();
        b.change();
        EXPECT_TRUE(advanceUntil([&] { return rowsSay(b.state); }, within));
        m_clock.advance(2 * sms::StatusWriter::kChangeGapMs);
        EXPECT_TRUE(rowsSay(b.state));
        EXPECT_EQ(m_store.statusWrites() - before, 1) << "one write for the burst";
    }
}

TEST_F(ModemPoolTest, AMessageIsStoredOnceWhicheverModemItCameOn) {
    startPool({"COM1", "COM2", "COM3"});
    ASSERT_TRUE(advanceUntil([&] { return allReady(); }, 60000));
    ASSERT_EQ(m_pool.at("COM2")->control("cmt 13912345601 你好"), "ok");
    ASSERT_EQ(m_pool.at("COM3")->control("cmt 13912345602 再见"), "ok");
    ASSERT_TRUE(advanceUntil([&] { return m_store.received().size() >= 2; }, 60000));
    m_clock.advance(m_timings.statusMs);
    ASSERT_EQ(m_store.received().size(), 2u);
    std::set<std::string> texts;
    for (const auto& r : m_store.received())
        texts.insert(U(r.text));
    EXPECT_EQ(texts, (std::set<std::string>{"你好", "再见"}));
    EXPECT_EQ(statusOf("COM1")->receivedToday, 0);
    EXPECT_EQ(statusOf("COM2")->receivedToday, 1);
    EXPECT_FALSE(statusOf("COM2")->lastReceived.empty());
    EXPECT_EQ(statusOf("")->receivedToday, 2);
}

// MIS_SMS_PORTS: a machine that holds part of the pool opens only those modems; a port named by
// two rows is one modem.
TEST_F(ModemPoolTest, ThePortsSettingLimitsTheModems) {
    m_options.ports = {"com3", "COM9"};
    const std::vector<long long> ids = queueRows(4);
    startPool({"COM1", "COM3", "COM2", "com3"});
    ASSERT_TRUE(advanceUntil([&] { return allDone(ids); }, 10 * 60000));
    EXPECT_EQ(m_sms->modemCount(), 1u);
    EXPECT_EQ(m_pool.size(), 1u);
    EXPECT_EQ(sentBy("COM3").size(), 4u);

    // None of the rows: the service says so, and sends nothing.
    m_store.queue("13912345600", "left");
    m_options.ports = {"COM8"};
    m_pool.clear();
    startPool({"COM1"});
    m_clock.advance(m_timings.configLoadMs + 1000);
    EXPECT_EQ(m_sms->modemCount(), 0u);
    EXPECT_TRUE(m_pool.empty());
    EXPECT_THAT(m_store.warningTexts(), Contains(HasSubstr("本服务没有可用的短信猫")));
}

// What the modem answers AT+CSQ, AT+CREG? and AT+COPS? (3GPP TS 27.007 8.5, 7.2, 7.3), and what
// the status row makes of it.
TEST_F(ModemPoolTest, StatusRowsCarryEachModemsSignal) {
    struct Case {
        const char* csq;
        const char* creg;
        const char* cops;
        std::optional<int> rssi, registration;
        std::string operatorName;
    };
    const std::vector<Case> cases = {
        {"+CSQ: 17,99", "+CREG: 0,1", "+COPS: 0,0,\"CHINA MOBILE\"", 17, 1, "CHINA MOBILE"},
        {"+CSQ: 99,99", "+CREG: 2,5,\"1A2B\",\"0C3D\"", "+COPS: 0,2,\"46001\"", std::nullopt, 5, "46001"},
        {"+CSQ: 0,0", nullptr, "+COPS: 0", 0, 1, ""},
        {nullptr, nullptr, nullptr, std::nullopt, 1, ""}, // a modem that knows neither
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.csq ? c.csq : "ERROR");
        m_beforeStart = [&](SimulatedModemPort& port) {
            auto reply = [&](const char* key, const char* info) {
                ASSERT_EQ(port.control(std::string("set ") + key +
                                       (info ? std::string(" reply \\r\\n") + info + "\\r\\n\\r\\nOK\\r\\n"
                                             : std::string(" error"))),
                          "ok");
            };
            reply("AT+CSQ", c.csq);
            reply("AT+COPS?", c.cops);
            if (c.creg)
                reply("AT+CREG?", c.creg);
        };
        m_pool.clear();
        startPool({"COM1"});
        m_clock.advance(m_timings.configLoadMs + m_timings.statusMs + 1000);
        const auto row = statusOf("COM1");
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(row->state, "ready");
        EXPECT_EQ(row->signal, c.rssi);
        EXPECT_EQ(row->registration, c.registration);
        EXPECT_EQ(row->operatorName, c.operatorName);
        EXPECT_EQ(row->host, statusOf("")->host);
    }

    // Off the network the modem cannot send: the row says why it waits.
    m_beforeStart = [](SimulatedModemPort& port) { ASSERT_EQ(port.control("creg 3"), "ok"); };
    m_pool.clear();
    startPool({"COM1"});
    m_clock.advance(m_timings.configLoadMs + m_timings.statusMs + 1000);
    ASSERT_TRUE(statusOf("COM1").has_value());
    EXPECT_EQ(statusOf("COM1")->state, "not-ready");
    EXPECT_EQ(statusOf("COM1")->registration, 3);

    // Nor does the row say "ready" while the modem is asked again whether it can send: a write
    // of the minute may fall in that check.
    bool checked = false;
    for (int step = 0; step < 600; ++step) {
        m_clock.advance(100);
        if (m_sms->modem(0)->state() != sms::ModemLink::State::Busy)
            continue;
        checked = true;
        for (const sms::StatusRow& row : m_sms->statusRows())
            if (row.port == "COM1") {
                EXPECT_EQ(row.state, "not-ready");
            }
    }
    EXPECT_TRUE(checked) << "no readiness check was seen";
}

// The status is written once a minute, sending or not, and the modems are asked for their
// signal only between sends, never inside one.
TEST_F(ModemPoolTest, StatusIsWrittenEveryMinuteAndAskedOnlyBetweenSends) {
    const std::vector<long long> ids = queueRows(40);
    // The network takes five seconds a message, as a real one about does.
    m_beforeStart = [](SimulatedModemPort& port) { ASSERT_EQ(port.control("set PDU delay 5000"), "ok"); };
    startPool({"COM1", "COM2"});
    ASSERT_TRUE(advanceUntil([&] { return allDone(ids); }, 30 * 60000));
    m_clock.advance(m_timings.statusMs);
    const qint64 minutes = m_clock.nowMs() / 60000;
    const int writes = m_store.statusWrites();
    EXPECT_GE(writes, minutes - 1);
    EXPECT_LE(writes, minutes + 2); // one at the configuration, then one a minute
    EXPECT_EQ(statusOf("")->state, "running");
    EXPECT_EQ(statusOf("COM1")->sentToday + statusOf("COM2")->sentToday, 40);
    EXPECT_EQ(statusOf("")->sentToday, 40);

    for (const char* port : {"COM1", "COM2"}) {
        bool inSend = false;
        int asked = 0;
        for (const SimulatedCommand& c :
             simulatorCommands(m_dir.file("modem-" + std::string(port) + ".log"))) {
            if (c.command == "AT+CMGF=0")
                inSend = true;
            else if (c.command == "AT+CMGF=1")
                inSend = false;
            else if (c.command == "AT+CSQ") {
                ++asked;
                EXPECT_FALSE(inSend) << port << ": signal asked inside a send";
            }
        }
        EXPECT_GE(asked, 2) << port;
    }

    m_sms->ServiceStop();
    EXPECT_EQ(statusOf("")->state, "stopping");
}

} // namespace
} // namespace mis::test
