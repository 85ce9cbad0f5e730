// The real TorvanixSMS process with the modem simulator on a pseudo-terminal and the real
// database: messages leave as PDUs, silent and vanishing modems fail the send, incoming
// messages, receipts and query commands are stored and answered, and a message that arrives
// while the database is away is kept until it comes back.
#include "shared/Gbk.h"
#include "sms/peers/DbProxy.h"
#include "sms/peers/ModemFixture.h"
#include "sms/peers/ServiceProcess.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSerialPort>
#include <QThread>

#include <algorithm>

#include "sms/peers/SimulatorProcess.h"
#include "support/CoreApp.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using mis::test::ServiceProcess;
using mis::test::waitFor;
using testing::HasSubstr;
using namespace std::chrono_literals;

namespace {

using mis::test::ModemFixture;
using Sent = ModemFixture::Sent;

class ModemServiceTest : public ModemFixture {
  protected:
    void TearDown() override {
        ModemFixture::TearDown();
        if (db.connection().isOpen())
            db.connection().execute("drop table if exists mw_stock");
    }
};

// At the shipped pace of the dialogue: each queued row leaves as a PDU whose number and text
// the simulator decodes back, and the row ends "发送成功" with the warnings of a send.
TEST_F(ModemServiceTest, QueuedMessagesLeaveAsPdusAndEndSent) {
    configure(m_device);
    const std::string text = G("您好，it's a \"test\" 会议改到三点。");
    const long long a = queue("13912345678", text);
    const long long b = queue("1065800700001", "");
    auto service = startService();
    ASSERT_TRUE(waitFor([&] { return done(a) && done(b); }, 40s)) << service->output();
    EXPECT_EQ(service->stop(), 0) << service->output();

    EXPECT_EQ(result(a), G("发送成功"));
    EXPECT_EQ(result(b), G("发送成功"));
    const auto out = sent();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].number, "13912345678");
    EXPECT_EQ(out[0].text, "您好，it's a \"test\" 会议改到三点。");
    EXPECT_EQ(out[1].number, "1065800700001");
    EXPECT_EQ(out[1].text, "");
    EXPECT_EQ(warnings(m_device + G("：打开成功")), 1u);
    EXPECT_EQ(warnings(m_device + G("：正在发送：") + text), 1u);
    EXPECT_EQ(warnings(m_device + G("：发送短信[") + text + G("]成功")), 1u);
    // Once by the initialisation, twice per message by the format switches.
    EXPECT_EQ(warnings(m_device + G("：初始化成功")), 5u);
}

// A modem that stops answering at some step of the send: the row ends failed and the service
// goes on with the next one. The silence after the PDU used to hold the send for ever.
TEST_F(ModemServiceTest, ModemThatDoesNotAnswerFailsTheSend) {
    configure(m_device);
    struct Case {
        const char* what;
        std::string set; // simulator control line
        bool failureWarning;
    };
    const std::vector<Case> cases = {
        {"no answer to the format switch", "set AT silent", false},
        {"silent after the PDU", "set PDU silent", true},
        {"no prompt", "set AT+CMGS silent", true},
        {"an early OK in front of +CMGS:", "set PDU reply \\r\\nOK\\r\\n\\r\\n+CMGS: 9\\r\\n", true},
        // The answer the previous send gave up on must not count for this one.
        {"silent after the PDU, a stale answer in the buffer", "set PDU silent", true},
    };
    auto service = startService({{"MIS_SMS_MODEM_SCALE", "0.1"}});
    ASSERT_TRUE(waitFor([&] { return initialised(); })) << service->output();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        inject(c.set);
        const std::string text = std::string("fail: ") + c.what;
        const long long id = queue("13912345678", text);
        ASSERT_TRUE(waitFor([&] { return done(id); }, 40s)) << service->output();
        EXPECT_EQ(result(id), G("发送失败"));
        EXPECT_EQ(warnings(m_device + G("：发送短信[") + text + G("]失败")), c.failureWarning ? 1u : 0u);
        inject("clear");
    }
    // The modem answers again: the next message goes out.
    const long long ok = queue("13912345678", "after the failures");
    ASSERT_TRUE(waitFor([&] { return done(ok); }, 40s)) << service->output();
    EXPECT_EQ(result(ok), G("发送成功"));
    EXPECT_EQ(service->stop(), 0) << service->output();
}

// The modem goes away (the pseudo-terminal closes) in the middle of a send: the service
// survives, the row is not marked sent, and a stop still ends the process cleanly.
TEST_F(ModemServiceTest, ModemThatGoesAwayDuringASendLeavesTheServiceRunning) {
    configure(m_device);
    inject("set PDU silent");
    const long long id = queue("13912345678", "into the void");
    auto service = startService({{"MIS_SMS_MODEM_SCALE", "0.1"}});
    ASSERT_TRUE(waitFor([&] { return warningsLike("%" + G("正在发送") + "%") == 1; }, 30s))
        << service->output();
    QThread::msleep(500);
    m_sim.kill();
    ASSERT_TRUE(waitFor([&] { return warningsLike("%" + G("]失败")) == 1; }, 30s)) << service->output();
    QThread::msleep(500);
    EXPECT_TRUE(service->running());
    EXPECT_NE(result(id), G("发送成功"));
    EXPECT_EQ(service->stop(), 0) << service->output();
    EXPECT_THAT(service->output(), HasSubstr("write failed"));
}

// Incoming reports of every form, with noise and broken ones in between, end in RECVSMS as
// sender, text and the network's time stamp; what cannot be read is dropped or reported.
TEST_F(ModemServiceTest, IncomingMessagesAreStoredWhateverComesBetween) {
    configure(m_device);
    auto service = startService();
    ASSERT_TRUE(waitFor([&] { return initialised(); })) << service->output();

    const std::string header = "+CMT: \"+8613700000009\",,\"26/12/13,10:00:00+32\",145,4,0,8,"
                               "\"+8613800100500\",145,";
    for (const std::string& line : std::vector<std::string>{
             "stamp 26/12/13,09:01:02+32",
             "cmt +8613700000001 你好，普通短信",
             "raw \\r\\nOK\\r\\nnoise between reports\\r\\n+CXYZ: 1,2\\r\\n",
             "cmt-plain 8613700000002 plain text, it's \"quoted\"",
             "stamp 26/12/13,09:01:03-16", // a negative zone
             "pdu 13700000003 PDU消息",
             "pdu7 13700000004 seven bit",                            // GSM 7-bit
             "raw +CMT: ,30\\r\\n0891683108100005F0040D916831\\r\\n", // truncated PDU: dropped, warned
             "raw " + header + "abc\\r\\nbroken length\\r\\n",        // cannot be framed
             "raw " + header + "3\\r\\n004100\\r\\n",                 // hex of 4n+2 digits: raw
             "raw " + header + "3\\r\\n00410\\r\\n",                  // 4n+1 digits: the last is ignored
             "raw " + header + "4\\r\\nzz41\\r\\n",                   // not hex: raw
             "cmt 13700000005 最后一条",
         })
        inject(line);
    ASSERT_TRUE(waitFor([&] { return received().rowCount() >= 8; })) << service->output();
    QThread::msleep(500); // nothing more may come
    EXPECT_EQ(service->stop(), 0) << service->output();

    const auto r = received();
    const std::vector<std::array<std::string, 3>> expected = {
        {"13700000001", G("你好，普通短信"), "2026-12-13 09:01:02"},
        {"13700000002", "plain text, it's \"quoted\"", "2026-12-13 09:01:02"},
        {"13700000003", G("PDU消息"), "2026-12-13 09:01:03"},
        {"13700000004", "seven bit", "2026-12-13 09:01:03"},
        {"13700000009", "004100", "2026-12-13 10:00:00"},
        {"13700000009", "A", "2026-12-13 10:00:00"},
        {"13700000009", "zz41", "2026-12-13 10:00:00"},
        {"13700000005", G("最后一条"), "2026-12-13 09:01:03"},
    };
    ASSERT_EQ(r.rowCount(), expected.size()) << service->output();
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.text(i, "FROMMOBILE"), expected[i][0]);
        EXPECT_EQ(r.text(i, "MSG"), expected[i][1]);
        EXPECT_EQ(r.text(i, "SendTime"), expected[i][2]);
        EXPECT_FALSE(r.text(i, "RecvTime").empty());
        EXPECT_EQ(r.text(i, "ReplyMSG"), "");
    }
    EXPECT_EQ(warningsLike(G("短信报告头无法识别%")), 1u);
    EXPECT_EQ(warningsLike(G("无法解码的短信报告，已丢弃：%0891683108100005F0040D916831")), 1u);
}

// A query command from a listed mobile is stored with its answer, and the answer is queued and
// leaves through the modem to the sender.
TEST_F(ModemServiceTest, QueryCommandIsStoredWithItsAnswerAndTheAnswerGoesOut) {
    configure(m_device);
    sql().execute("create table mw_stock (name varchar(50), qty int) default charset=gbk");
    sql().execute("insert into mw_stock values (?,20),(?,5),(?,3)", {G("螺丝A"), G("螺丝B"), G("垫片")});
    sql().execute("insert into smscmdmobile (mobile,password) values ('13700000001','')");
    sql().execute("insert into smscmd (cmd,`sql`,okres) values (?,?,?)",
                  {G("库存"), G("select name, qty from mw_stock where name like '%参数%' order by name"),
                   G("[0]剩余[1]")});
    auto service = startService({{"MIS_SMS_MODEM_SCALE", "0.1"}});
    ASSERT_TRUE(waitFor([&] { return initialised(); })) << service->output();
    inject("cmt +8613700000001 库存螺丝");
    inject("cmt 13700000002 库存螺丝"); // not listed: stored without answer

    const std::string answer = G("\r\n1:螺丝A剩余20\r\n2:螺丝B剩余5");
    ASSERT_TRUE(waitFor([&] { return sent().size() == 1; }, 40s)) << service->output();
    EXPECT_EQ(service->stop(), 0) << service->output();

    const auto r = received();
    ASSERT_EQ(r.rowCount(), 2u);
    EXPECT_EQ(r.text(0, "FROMMOBILE"), "13700000001");
    EXPECT_EQ(r.text(0, "MSG"), G("库存螺丝"));
    EXPECT_EQ(r.text(0, "ReplyMSG"), answer);
    EXPECT_EQ(r.text(1, "ReplyMSG"), "");
    const auto q = sql().query("select DestMobile, MSG, Operator, sendresult from sendsms");
    ASSERT_EQ(q.rowCount(), 1u);
    EXPECT_EQ(q.text(0, "DestMobile"), "13700000001");
    EXPECT_EQ(q.text(0, "MSG"), answer);
    EXPECT_EQ(q.text(0, "Operator"), G("手机查询"));
    const auto out = sent();
    EXPECT_EQ(out[0].number, "13700000001");
    EXPECT_EQ(out[0].text, "\r\n1:螺丝A剩余20\r\n2:螺丝B剩余5");
}

// Parameters that try to leave the string literal of the configured SQL, or to add a
// statement, are only ever searched for: the answer is the harmless "nothing found", the
// messages are stored as they came, and no table changes.
TEST_F(ModemServiceTest, QueryCommandParametersCannotChangeTheStatement) {
    configure(m_device);
    sql().execute("create table mw_stock (name varchar(50), qty int) default charset=gbk");
    sql().execute("insert into mw_stock values (?,20),(?,5)", {G("螺丝A"), G("螺丝B")});
    sql().execute("insert into smscmdmobile (mobile,password) values ('13700000001','')");
    sql().execute("insert into smscmd (cmd,`sql`,okres) values (?,?,?)",
                  {G("库存"), G("select name, qty from mw_stock where name like '%参数%'"), G("[0]剩余[1]")});
    auto service = startService({{"MIS_SMS_MODEM_SCALE", "0.1"}});
    ASSERT_TRUE(waitFor([&] { return initialised(); })) << service->output();
    struct Attack {
        std::string line; // simulator control line
        std::string text; // the message as received (GBK)
    };
    const std::vector<Attack> attacks = {
        {"cmt 13700000001 库存x' or '1'='1", G("库存x' or '1'='1")},
        {"cmt 13700000001 库存'; delete from mw_stock; -- ", G("库存'; delete from mw_stock; -- ")},
        {"cmt 13700000001 库存\\\\' or 1=1 #", G("库存\\' or 1=1 #")},
        {"cmt 13700000001 库存%' union select user(), 1 -- ", G("库存%' union select user(), 1 -- ")},
        // 誠 is D5 5C in GBK: its trail byte is a backslash that only a gbk-aware escape keeps.
        {"cmt 13700000001 库存誠' or 1=1 #", G("库存誠' or 1=1 #")},
    };
    for (const Attack& a : attacks)
        inject(a.line);
    ASSERT_TRUE(waitFor([&] { return received().rowCount() == attacks.size(); })) << service->output();
    EXPECT_EQ(service->stop(), 0) << service->output();

    const auto r = received();
    for (size_t i = 0; i < attacks.size(); ++i) {
        SCOPED_TRACE(attacks[i].line);
        EXPECT_EQ(r.text(i, "MSG"), attacks[i].text);
        const std::string parameter = attacks[i].text.substr(G("库存").size());
        EXPECT_EQ(r.text(i, "ReplyMSG"), G("您的查询指令[库存") + parameter + G("]找不到相关的数据"));
    }
    EXPECT_EQ(sql().query("select * from mw_stock").rowCount(), 2u);
}

// A receipt updates the newest unanswered message to its number sent no later than the
// receipt's time; receipts without a match change nothing and are not stored; a text from the
// receipt service without "致" is stored as an ordinary message.
TEST_F(ModemServiceTest, ReceiptUpdatesTheNewestUnansweredMessageToItsNumber) {
    configure(m_device);
    auto add = [&](const std::string& dest, const char* sentAgo, bool answered) {
        sql().execute("insert into sendsms (DESTMOBILE,MSG,sendtime,sendresult,resulttime) values "
                      "(?,'x',now() - interval " +
                          std::string(sentAgo) + ",?," + (answered ? "now() - interval 1 minute" : "null") +
                          ")",
                      {dest, G("发送成功")});
        return static_cast<long long>(sql().lastInsertId());
    };
    const long long older = add("13912345678", "2 hour", false);
    const long long newest = add("13912345678", "90 minute", false);
    const long long answered = add("13912345678", "80 minute", true);
    const long long other = add("13900000000", "70 minute", false);
    const long long later = add("13912345678", "-1 day", false); // sent after the receipt's time

    auto service = startService();
    ASSERT_TRUE(waitFor([&] { return initialised(); })) << service->output();
    const QDateTime at = QDateTime::currentDateTime().addSecs(-3600);
    const std::string dayTime = at.toString("dd").toStdString() + "日" + at.toString("HH:mm").toStdString();
    inject("receipt 13912345678 用户拒收 " + dayTime);
    inject("receipt 13811111111 已经送达 " + dayTime); // no message to that number
    inject("cmt 10658007 服务通知：无回执");
    ASSERT_TRUE(waitFor([&] { return received().rowCount() == 1; })) << service->output();
    QThread::msleep(300);
    EXPECT_EQ(service->stop(), 0) << service->output();

    auto row = [&](long long id) {
        return sql().query("select sendresult, date_format(resulttime,'%Y-%m-%d %H:%i') as rt from sendsms "
                           "where id=?",
                           {id});
    };
    EXPECT_EQ(row(newest).text(0, "sendresult"), G("用户拒收"));
    EXPECT_EQ(row(newest).text(0, "rt"), at.toString("yyyy-MM-dd HH:mm").toStdString());
    for (long long id : {older, answered, other, later}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(row(id).text(0, "sendresult"), G("发送成功"));
    }
    EXPECT_FALSE(row(older).value(0, "rt").has_value());
    const auto r = received();
    EXPECT_EQ(r.text(0, "FROMMOBILE"), "10658007");
    EXPECT_EQ(r.text(0, "MSG"), G("服务通知：无回执"));
}

// A message that arrives while the database is away is kept and stored once it is back.
TEST_F(ModemServiceTest, MessageArrivingWhileTheDatabaseIsAwayIsStoredWhenItComesBack) {
    configure(m_device);
    mis::test::DbProxy proxy(dbPort());
    auto service = startService({}, proxy.port());
    ASSERT_TRUE(waitFor([&] { return initialised(); })) << service->output();
    proxy.cut();
    inject("cmt 13700000001 数据库不在时收到");
    inject("cmt 13700000002 second one");
    QThread::msleep(1500);
    EXPECT_EQ(received().rowCount(), 0u);
    proxy.restore();
    ASSERT_TRUE(waitFor([&] { return received().rowCount() == 2; })) << service->output();
    EXPECT_EQ(service->stop(), 0) << service->output();
    const auto r = received();
    EXPECT_EQ(r.text(0, "MSG"), G("数据库不在时收到"));
    EXPECT_EQ(r.text(1, "MSG"), "second one");
}

// A database that stays away far longer than the service once tried (ten tries over some 250
// ticks, at a hundredth of the shipped pace): the message waits in the spool and is stored
// once the database is back, before the next one.
TEST_F(ModemServiceTest, MessageWaitsHoweverLongTheDatabaseStaysAway) {
    configure(m_device);
    mis::test::DbProxy proxy(dbPort());
    auto service = startService({{"MIS_SMS_TIMER_SCALE", "0.01"}}, proxy.port());
    ASSERT_TRUE(waitFor([&] { return initialised(); })) << service->output();
    proxy.cut();
    inject("stamp 26/12/13,09:01:03+32");
    inject("cmt 13700000001 永远存不进去，it's lost?");
    QThread::msleep(6000);
    EXPECT_THAT(service->output(), testing::Not(HasSubstr("not stored")));
    proxy.restore();
    inject("cmt 13700000002 afterwards");
    ASSERT_TRUE(waitFor([&] { return received().rowCount() == 2; })) << service->output();
    EXPECT_EQ(received().text(0, "MSG"), G("永远存不进去，it's lost?"));
    EXPECT_EQ(received().text(0, "SendTime"), "2026-12-13 09:01:03");
    EXPECT_EQ(received().text(1, "MSG"), "afterwards");
    EXPECT_EQ(service->stop(), 0) << service->output();
}

// The port named in the configuration: too short, not there, a modem that never answers.
TEST_F(ModemServiceTest, PortProblemsAreWarned) {
    struct Case {
        std::string port;
        std::string warning;
        const char* level;
    };
    const std::vector<Case> cases = {
        {"COM", "COM" + G("：未打开端口"), "严重"},
        {"", G("：未打开端口"), "严重"},
        {"/dev/mis-no-such-port", "/dev/mis-no-such-port" + G("：打开失败"), "严重"},
        {m_device, m_device + G("：初始化失败"), "严重"},
    };
    inject("set AT silent");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        db.clear({"SMSConfig", "warning"});
        configure(c.port);
        auto service = startService({{"MIS_SMS_MODEM_SCALE", "0.1"}});
        ASSERT_TRUE(waitFor([&] { return warnings(c.warning) == 1; })) << service->output();
        EXPECT_EQ(sql()
                      .query("select WarningLevel from warning where WarningMSG=?", {c.warning})
                      .text(0, "WarningLevel"),
                  G(c.level));
        EXPECT_EQ(service->stop(), 0) << service->output();
    }
}

// At the shipped pace of the dialogue, with a modem that answers every command 0.3 s late,
// refuses every third message ("+CMS ERROR"), drops every fourth prompt and lets a message in
// during every other format command, while more messages arrive during the sends: every row's
// result is what the modem did with it, and nothing that arrived is lost.
TEST_F(ModemServiceTest, EveryResultIsWhatTheModemDid) {
    configure(m_device);
    for (const char* line : {"late 300", "set PDU cms 500 every 3", "set AT+CMGS noprompt every 4",
                             "set AT+CMGF report every 2"})
        inject(line);
    std::vector<long long> ids;
    for (int i = 1; i <= 6; ++i)
        ids.push_back(queue("1391234567" + std::to_string(i), "row " + std::to_string(i)));
    auto service = startService();

    int injected = 0;
    QElapsedTimer sinceInjection;
    sinceInjection.start();
    ASSERT_TRUE(waitFor(
        [&] {
            if (sinceInjection.elapsed() > 1700) { // now and then, whatever the dialogue is doing
                inject("cmt 13700000001 arrived during a send " + std::to_string(++injected));
                sinceInjection.restart();
            }
            for (long long id : ids)
                if (!done(id))
                    return false;
            return true;
        },
        240s))
        << service->output();
    ASSERT_TRUE(waitFor([&] {
        return sql().query("select id from RECVSMS where FROMMOBILE='13700000001'").rowCount() ==
               static_cast<size_t>(injected);
    })) << service->output();
    EXPECT_EQ(service->stop(), 0) << service->output();

    const std::vector<Sent> out = sent(), refused = sent("refused");
    std::vector<std::string> results;
    for (size_t i = 0; i < ids.size(); ++i) {
        const Sent row{"1391234567" + std::to_string(i + 1), "row " + std::to_string(i + 1)};
        SCOPED_TRACE(row.text);
        const bool modemSent = std::count(out.begin(), out.end(), row) == 1;
        EXPECT_EQ(result(ids[i]), modemSent ? G("发送成功") : G("发送失败"));
        results.push_back(mis::gbkToUtf8(result(ids[i])));
    }
    // The third message refused, the fourth without a prompt, the others sent.
    EXPECT_EQ(results, (std::vector<std::string>{"发送成功", "发送成功", "发送失败", "发送失败", "发送成功",
                                                 "发送成功"}));
    EXPECT_EQ(refused, (std::vector<Sent>{{"13912345673", "row 3"}}));
    EXPECT_EQ(warningsLike("%" + G("]失败")), 2u);
    EXPECT_GE(injected, 3);
    const auto during = sql().query("select MSG from RECVSMS where FROMMOBILE='13700000000'");
    EXPECT_GE(during.rowCount(), 3u);
    for (size_t i = 0; i < during.rowCount(); ++i)
        EXPECT_EQ(during.text(i, "MSG"), G("命令之间到达的短信"));
}

// A modem left waiting for a PDU by an earlier run (its prompt lost) would take every command
// for part of a message; the start-up dialogue ends that input first.
TEST_F(ModemServiceTest, StartUpEndsAPduInputAnEarlierRunLeftOpen) {
    configure(m_device);
    {
        QSerialPort port(QString::fromStdString(m_device));
        ASSERT_TRUE(port.open(QIODevice::ReadWrite));
        for (const char* bytes : {"AT+CMGF=0\r\n", "AT+CMGS=20\n"}) {
            port.write(bytes);
            port.waitForBytesWritten(1000);
            QThread::msleep(200);
        }
        QByteArray got;
        while (!got.contains("> ") && port.waitForReadyRead(1000))
            got += port.readAll();
        ASSERT_TRUE(got.contains("> ")) << got.toStdString();
    }
    const long long id = queue("13912345678", "after a lost prompt");
    auto service = startService({{"MIS_SMS_MODEM_SCALE", "0.1"}});
    ASSERT_TRUE(waitFor([&] { return done(id); }, 40s)) << service->output();
    EXPECT_EQ(result(id), G("发送成功"));
    EXPECT_EQ(warnings(m_device + G("：初始化失败")), 0u);
    EXPECT_EQ(service->stop(), 0) << service->output();
}

// The modem is unplugged and plugged in again on the same device name: one serious warning, the
// rows queued meanwhile stay due, and within 30 s of its return they leave with a normal warning,
// without a restart of the service. Shipped pace of the dialogue and of the retries.
TEST_F(ModemServiceTest, ModemBackOnTheSameDeviceIsUsedAgainWithoutARestart) {
    m_sim.stop();
    const std::string link = m_dir.file("ttyMODEM"); // a name of its own, taken over on the return
    ASSERT_NO_THROW(m_sim.start(m_dir.file("modem.log"), {"--link", link}));
    configure(link);
    auto service = startService();
    ASSERT_TRUE(waitFor([&] { return warnings(link + G("：初始化成功")) == 1; })) << service->output();
    const long long pid = service->pid();

    m_sim.kill();
    const std::string lost = link + G("：端口已断开"), back = link + G("：短信猫已恢复");
    ASSERT_TRUE(waitFor([&] { return warnings(lost) == 1; })) << service->output();
    const long long id = queue("13912345678", "queued while unplugged");
    EXPECT_FALSE(waitFor([&] { return done(id); }, 12s)) << "a row must stay due while the modem is away";

    ASSERT_NO_THROW(m_sim.start(m_dir.file("modem.log"), {"--link", link}));
    ASSERT_TRUE(waitFor([&] { return done(id); }, 30s)) << service->output();
    EXPECT_EQ(result(id), G("发送成功"));
    EXPECT_EQ(warnings(lost), 1u);
    EXPECT_EQ(level(lost), G("严重"));
    EXPECT_EQ(warnings(back), 1u);
    EXPECT_EQ(level(back), G("一般"));
    EXPECT_EQ(sent().size(), 1u);
    EXPECT_EQ(service->pid(), pid);
    EXPECT_EQ(service->stop(), 0) << service->output();
}

// An idle modem that no longer answers "AT" is taken for lost in the same way, and back once it
// answers again; rows wait meanwhile.
TEST_F(ModemServiceTest, IdleModemThatStopsAnsweringIsTakenForLostUntilItAnswers) {
    configure(m_device);
    auto service = startService({{"MIS_SMS_MODEM_SCALE", "0.1"},
                                 {"MIS_SMS_MODEM_IDLE_MS", "1000"},
                                 {"MIS_SMS_LINK_RETRY_MS", "1000"}});
    ASSERT_TRUE(waitFor([&] { return initialised(); })) << service->output();
    inject("set AT silent");
    const std::string silent = m_device + G("：短信猫无应答"), back = m_device + G("：短信猫已恢复");
    ASSERT_TRUE(waitFor([&] { return warnings(silent) == 1; }, 30s)) << service->output();
    EXPECT_EQ(level(silent), G("严重"));
    const long long id = queue("13912345678", "waits for the modem");
    EXPECT_FALSE(waitFor([&] { return done(id); }, 3s));
    inject("clear");
    ASSERT_TRUE(waitFor([&] { return done(id); }, 40s)) << service->output();
    EXPECT_EQ(result(id), G("发送成功"));
    EXPECT_EQ(warnings(silent), 1u);
    EXPECT_EQ(warnings(back), 1u);
    EXPECT_EQ(service->stop(), 0) << service->output();
}

} // namespace
