// The real TorvanixSMS process against the real database and a real HTTP gateway on 127.0.0.1:
// every queued row ends as it should, whatever the gateway, the configuration or the database
// do, and a stop request ends the process cleanly.
#include "gatewaysim/GatewaySim.h"
#include "shared/Gbk.h"
#include "sms/MessageStore.h"
#include "sms/ServiceConnection.h"
#include "sms/peers/DbProxy.h"
#include "sms/peers/HttpPeer.h"
#include "sms/peers/ServiceProcess.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <map>

using mis::test::ServiceProcess;
using mis::test::waitFor;
using mis::tools::GatewaySim;
using namespace std::chrono_literals;

namespace {

std::string G(const char* utf8) {
    return mis::utf8ToGbk(utf8);
}

std::map<std::string, std::string> fields(const GatewaySim::Request& r) {
    std::map<std::string, std::string> m;
    for (auto& [k, v] : GatewaySim::decodeForm(r.body))
        m[k] = v;
    return m;
}

class ServiceProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MIS_REQUIRE_TEST_DATABASE(db);
        db.clear({"sendsms", "SMSConfig", "warning"});
    }

    mis::db::Connection& sql() { return db.connection(); }
    unsigned dbPort() const { return mis::test::testDatabaseParams().port; }

    void configure(const std::string& url, const std::string& type = "HTTP") {
        sql().execute(
            "insert into SMSConfig (SMSType,SMSCenter,CommPort,url,loginname,password) values (?,?,?,?,?,?)",
            {type, "13800100500", "COM1", url, G("用户 1"), "p&w=%'\\"});
    }
    long long queue(const std::string& dest, const std::string& msg) {
        sql().execute("insert into sendsms (DESTMOBILE,MSG,Operator,SubmitTime) values (?,?,'test',now())",
                      {dest, msg});
        return static_cast<long long>(sql().lastInsertId());
    }
    mis::db::ResultSet row(long long id) {
        return sql().query("select sendtime, sendresult, MSG from sendsms where id=?", {id});
    }
    bool done(long long id) { return row(id).value(0, "sendtime").has_value(); }
    std::string result(long long id) { return row(id).text(0, "sendresult"); }
    bool allDone(const std::vector<long long>& ids) {
        for (long long id : ids)
            if (!done(id))
                return false;
        return true;
    }
    size_t postsTo(const std::string& dest) {
        size_t n = 0;
        for (const auto& r : peer.sim().requests())
            n += fields(r)["TO_MOBILE"] == dest;
        return n;
    }
    size_t warnings(const char* utf8) {
        return sql().query("select id from warning where WarningMSG=?", {G(utf8)}).rowCount();
    }

    mis::test::TestDatabase db;
    mis::test::HttpPeer peer;
};

// Texts that a statement built by joining would break, GBK characters with a backslash as
// trail byte (誠 D5 5C, 乗 81 5C), and a long one.
TEST_F(ServiceProcessTest, SendsEveryDueRowThroughTheGatewayByteForByte) {
    configure(peer.url("/sms/send"));
    std::string longText;
    for (int i = 0; i < 5000; ++i)
        longText += G("长");
    const std::vector<std::string> texts = {G("您好，会议改到三点。"), "it's a \"test\" \\ 100% & more",
                                            "\xD5\x5C\x81\x5C'", "", longText};
    std::vector<long long> ids;
    for (size_t i = 0; i < texts.size(); ++i)
        ids.push_back(queue("1380013800" + std::to_string(i), texts[i]));
    sql().execute(
        "insert into sendsms (DESTMOBILE,MSG,dingshi) values ('13900000001','later',now() + interval 1 day)");
    sql().execute("insert into sendsms (DESTMOBILE,MSG,sendtime,sendresult) values ('13900000002','failed "
                  "once',now(),?)",
                  {G("发送失败")});

    ServiceProcess service(dbPort());
    service.start();
    ASSERT_TRUE(waitFor([&] { return allDone(ids); })) << service.output();
    const size_t posts = peer.sim().requests().size();
    EXPECT_FALSE(waitFor([&] { return peer.sim().requests().size() > posts; }, 300ms))
        << "a row went out again";
    EXPECT_EQ(service.stop(), 0) << service.output();

    const auto requests = peer.sim().requests();
    ASSERT_EQ(requests.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(result(ids[i]), G("发送成功"));
        EXPECT_EQ(row(ids[i]).text(0, "MSG"), texts[i]);
        const std::string dest = "1380013800" + std::to_string(i);
        auto it = std::find_if(requests.begin(), requests.end(),
                               [&](auto& r) { return fields(r)["TO_MOBILE"] == dest; });
        ASSERT_NE(it, requests.end());
        EXPECT_EQ(it->method, "POST");
        EXPECT_EQ(it->target, "/sms/send");
        EXPECT_EQ(it->version, "HTTP/1.0");
        EXPECT_EQ(it->header("content-type"), "application/x-www-form-urlencoded");
        const auto form = GatewaySim::decodeForm(it->body);
        ASSERT_EQ(form.size(), 4u);
        EXPECT_EQ(form[0], std::make_pair(std::string("LOGINNAME"), G("用户 1")));
        EXPECT_EQ(form[1], std::make_pair(std::string("LOGINPASS"), std::string("p&w=%'\\")));
        EXPECT_EQ(form[2].first, "TO_MOBILE");
        EXPECT_EQ(form[3], std::make_pair(std::string("MSG"), texts[i]));
        EXPECT_EQ(it->body.back(), '&');
    }
    EXPECT_EQ(postsTo("13900000001"), 0u);
    EXPECT_EQ(postsTo("13900000002"), 0u);
}

// Each destination meets another gateway behaviour; all run in one pass. Every message is
// posted once: one the gateway may have taken in hand without a whole answer, or while it
// failed, is recorded failed with the warning that it may have gone out.
TEST_F(ServiceProcessTest, GatewayAnswersDecideTheOutcomeOfOnePost) {
    configure(peer.url());
    struct Case {
        std::string dest;
        GatewaySim::Reply reply;
        const char* result;
        bool mayHaveGone;
    };
    const std::vector<Case> cases = {
        {"13800000001", {200, "0"}, "发送成功", false},
        {"13800000002", {200, "0:ID=778899 accepted"}, "发送成功", false},
        {"13800000003", {200, "1"}, "发送失败", false},
        {"13800000004", {500, "0"}, "发送失败", true},
        {"13800000005", {200, "0", true}, "发送失败", true}, // never answers
        {"13800000006", {200, ""}, "发送失败", false},
        {"13800000007", {404, "0"}, "发送失败", false},
    };
    std::map<std::string, GatewaySim::Reply> replies;
    std::vector<long long> ids;
    for (const Case& c : cases) {
        replies[c.dest] = c.reply;
        ids.push_back(queue(c.dest, "x"));
    }
    peer.sim().setResponder(
        [replies](const GatewaySim::Request& r) { return replies.at(fields(r)["TO_MOBILE"]); });

    ServiceProcess service(dbPort(), {{"MIS_SMS_HTTP_TIMEOUT_MS", "400"}});
    service.start();
    ASSERT_TRUE(waitFor([&] { return allDone(ids); })) << service.output();
    EXPECT_EQ(service.stop(), 0) << service.output();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].dest);
        EXPECT_EQ(postsTo(cases[i].dest), 1u);
        EXPECT_EQ(result(ids[i]), G(cases[i].result));
        EXPECT_EQ(warnings(("发送中断，短信可能已发出：" + cases[i].dest + "：x").c_str()),
                  cases[i].mayHaveGone ? 1u : 0u);
    }
}

// Without a usable gateway address every due row ends failed, and the service goes on.
TEST_F(ServiceProcessTest, UnusableConfigurationMarksRowsFailed) {
    const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
        {"no configuration row", std::nullopt},
        {"empty url", std::string()},
        {"malformed url", std::string("127.0.0.1:80 send")},
        {"nothing listening", std::string("http://127.0.0.1:1/sms")},
    };
    for (const auto& [what, url] : cases) {
        SCOPED_TRACE(what);
        db.clear({"sendsms", "SMSConfig"});
        if (url)
            configure(*url);
        const long long id = queue("13800138000", "x");
        ServiceProcess service(dbPort());
        service.start();
        EXPECT_TRUE(waitFor([&] { return done(id); })) << service.output();
        EXPECT_EQ(result(id), G("发送失败"));
        EXPECT_EQ(service.stop(), 0) << service.output();
    }
    EXPECT_TRUE(peer.sim().requests().empty());
}

// A gateway that takes the post and never answers (shipped time-out: 30 s)
// does not make the service deaf to a stop: the transfer is cut short and the process ends 0
// within 5 s. The gateway may have taken the message in hand: it is recorded failed with a
// warning that says so, never sent again; the rows after it stay due for the next start.
TEST_F(ServiceProcessTest, StopWhileTheGatewayHangsEndsWithinSecondsAndSendsNothingTwice) {
    configure(peer.url());
    std::atomic<bool> hanging = false;
    peer.sim().setResponder([&](const GatewaySim::Request&) {
        hanging = true;
        return GatewaySim::Reply{200, "0", true};
    });
    const long long slow = queue("13800000009", "slow");
    const long long other = queue("13800000008", "other");
    ServiceProcess service(dbPort());
    service.start();
    ASSERT_TRUE(waitFor([&] { return hanging.load(); })) << service.output();
    EXPECT_EQ(service.stop(5s), 0) << service.output();

    EXPECT_EQ(result(slow), G("发送失败"));
    EXPECT_FALSE(done(other));
    EXPECT_EQ(peer.sim().requests().size(), 1u);
    const auto w = sql().query("select * from warning order by id");
    ASSERT_EQ(w.rowCount(), 2u) << service.output();
    EXPECT_EQ(w.text(0, "WarningLevel"), G("严重"));
    EXPECT_EQ(w.text(0, "WarningMSG"), G("发送中断，短信可能已发出：13800000009：slow"));
    EXPECT_EQ(w.text(1, "WarningType"), G("短信服务"));
    EXPECT_EQ(w.text(1, "WarningLevel"), G("一般"));
    EXPECT_EQ(w.text(1, "WarningMSG"), G("[Vesparin] 短信服务器停止提供服务。"));
    EXPECT_FALSE(w.text(1, "WarningTime").empty());
}

// A database server that hangs (connections open, nothing answered) in the middle of the passes:
// a stop still ends the process 0 within 5 s.
TEST_F(ServiceProcessTest, StopWhileTheDatabaseHangsEndsWithinSeconds) {
    configure(peer.url());
    mis::test::DbProxy proxy(dbPort());
    // A statement waits for the server at most this long while it holds up the service's thread.
    ServiceProcess service(proxy.port(), {{"MIS_SMS_DB_WAIT", "3"}});
    service.start();
    const long long id = queue("13800138000", "before the freeze");
    ASSERT_TRUE(waitFor([&] { return done(id); })) << service.output();
    proxy.freeze();
    ASSERT_TRUE(waitFor([&] { return proxy.heldBytes() > 0; })) << service.output(); // a pass waits
    EXPECT_EQ(service.stop(5s), 0) << service.output();
}

// A database that is away when the configuration is due: the load is retried, nothing is sent
// meanwhile (in particular nothing is marked failed through an empty gateway address), and the
// queue goes out once the database answers.
TEST_F(ServiceProcessTest, ConfigurationLoadIsRetriedAndNoPassRunsBeforeIt) {
    configure(peer.url());
    const long long id = queue("13800138000", "waiting for the database");
    mis::test::DbProxy proxy(dbPort());
    proxy.cut();
    ServiceProcess service(proxy.port());
    service.start();
    // The configuration cannot be read: no pass runs, for as long as three attempts take.
    ASSERT_TRUE(waitFor([&] { return service.output().find("Timer1Timer") != std::string::npos; }))
        << service.output();
    ASSERT_TRUE(waitFor([&] { return proxy.refusedConnections() >= 3; })) << service.output();
    EXPECT_FALSE(done(id));
    EXPECT_TRUE(peer.sim().requests().empty());

    proxy.restore();
    ASSERT_TRUE(waitFor([&] { return done(id); })) << service.output();
    EXPECT_EQ(result(id), G("发送成功"));
    EXPECT_EQ(warnings("[Vesparin] 数据库连接已恢复。"), 1u);
    EXPECT_EQ(service.stop(), 0) << service.output();
}

// A stop request while the database is away: the warning cannot be written, the process still
// ends cleanly; repeated requests during a pass give one stop warning.
TEST_F(ServiceProcessTest, StopEndsCleanlyWithTheDatabaseAwayAndOnceWhenRepeated) {
    configure(peer.url());
    {
        mis::test::DbProxy proxy(dbPort());
        ServiceProcess service(proxy.port());
        service.start();
        const long long sent = queue("13800138001", "configuration loaded, passes running");
        ASSERT_TRUE(waitFor([&] { return done(sent); })) << service.output();
        proxy.cut();
        EXPECT_EQ(service.stop(), 0) << service.output();
    }
    EXPECT_EQ(warnings("[Vesparin] 短信服务器停止提供服务。"), 0u);

    std::atomic<bool> seen = false;
    peer.sim().setResponder([&](const GatewaySim::Request&) {
        seen = true;
        return GatewaySim::Reply{200, "0", true};
    });
    const long long id = queue("13800138000", "x");
    ServiceProcess service(dbPort(), {{"MIS_SMS_HTTP_TIMEOUT_MS", "500"}});
    service.start();
    ASSERT_TRUE(waitFor([&] { return seen.load(); })) << service.output();
    for (int i = 0; i < 3; ++i)
        ::kill(static_cast<pid_t>(service.pid()), SIGTERM);
    EXPECT_EQ(service.stop(), 0) << service.output();
    // The stop cut its post short: the gateway may have it, so it is failed, never sent again.
    EXPECT_EQ(result(id), G("发送失败"));
    EXPECT_EQ(warnings("[Vesparin] 短信服务器停止提供服务。"), 1u);
}

// The database goes away in the middle of a pass (a server restart): the row whose result could
// not be stored is stored from the journal once the database is back, never sent again; the
// service reconnects by itself and says so, and no row is lost.
TEST_F(ServiceProcessTest, DatabaseLostInAPassReconnectsAndLosesNoRow) {
    configure(peer.url());
    mis::test::DbProxy proxy(dbPort());
    std::atomic<bool> cut = false;
    peer.sim().setResponder([&](const GatewaySim::Request& r) {
        if (fields(r)["TO_MOBILE"] == "13800000002" && !cut.exchange(true))
            proxy.cut(); // before the answer: storing this row's result fails
        return GatewaySim::Reply{200, "0"};
    });
    std::vector<long long> ids;
    for (int i = 1; i <= 4; ++i)
        ids.push_back(queue("1380000000" + std::to_string(i), "row " + std::to_string(i)));
    ServiceProcess service(proxy.port());
    service.start();
    ASSERT_TRUE(waitFor([&] { return cut.load(); })) << service.output();
    // Passes fail meanwhile.
    ASSERT_TRUE(waitFor([&] { return service.output().find("TorvanixSMS: ") != std::string::npos; }))
        << service.output();
    EXPECT_TRUE(service.running());
    proxy.restore();

    ASSERT_TRUE(waitFor([&] { return allDone(ids); })) << service.output();
    for (long long id : ids)
        EXPECT_EQ(result(id), G("发送成功"));
    EXPECT_EQ(postsTo("13800000002"), 1u); // its result waited in the journal
    EXPECT_EQ(warnings("[Vesparin] 数据库连接已恢复。"), 1u);
    EXPECT_EQ(service.stop(), 0) << service.output();
    EXPECT_EQ(warnings("[Vesparin] 短信服务器停止提供服务。"), 1u);
    EXPECT_EQ(sql().query("select id from sendsms").rowCount(), ids.size());
}

// Two services started on one journal (a run by hand beside the registered service): the second
// sends nothing, says why and which process holds the journal, and ends; /status still works
// beside the first.
TEST_F(ServiceProcessTest, ASecondServiceOnTheSameJournalRefusesToRun) {
    configure(peer.url());
    mis::test::TempDir dir;
    const std::map<std::string, std::string> files = {{"MIS_SMS_JOURNAL", dir.file("SendSMS.journal")},
                                                      {"MIS_SMS_SPOOL", dir.file("RecvSMS.spool")}};
    ServiceProcess first(dbPort(), files);
    first.start();
    const long long id = queue("13800138000", "once");
    ASSERT_TRUE(waitFor([&] { return done(id); })) << first.output();

    std::map<std::string, std::string> env = files;
    env["MIS_DB_PORT"] = std::to_string(dbPort());
    env["MIS_SMS_CONFIG_MS"] = "200";
    env["MIS_SMS_FIRST_PASS_MS"] = "300";
    std::string output;
    EXPECT_NE(mis::test::runProgram(ServiceProcess::program(), {}, env, output), 0) << output;
    EXPECT_NE(output.find("另一个短信服务（进程 " + std::to_string(first.pid())), std::string::npos)
        << output;
    EXPECT_NE(output.find("正在使用发送日志 " + dir.file("SendSMS.journal")), std::string::npos) << output;
    EXPECT_EQ(mis::test::runProgram(ServiceProcess::program(), {"/status"}, env, output), 0) << output;

    const long long later = queue("13800138001", "after the refusal");
    ASSERT_TRUE(waitFor([&] { return done(later); })) << first.output();
    EXPECT_EQ(postsTo("13800138000"), 1u);
    EXPECT_EQ(postsTo("13800138001"), 1u);
    EXPECT_EQ(first.stop(), 0) << first.output();
}

// A service on another machine than the database's names the server in MIS_SMS_DB_HOST: it
// talks to that server, and only to it (127.0.0.2 is this machine, but nothing listens there).
TEST_F(ServiceProcessTest, DatabaseHostSettingNamesTheServer) {
    configure(peer.url());
    const long long id = queue("13800138000", "from the pool's machine");
    {
        ServiceProcess elsewhere(dbPort(), {{"MIS_SMS_DB_HOST", "127.0.0.2"}});
        elsewhere.start();
        ASSERT_TRUE(waitFor([&] { return elsewhere.output().find("127.0.0.2") != std::string::npos; }))
            << elsewhere.output();
        EXPECT_FALSE(done(id));
        EXPECT_EQ(elsewhere.stop(), 0) << elsewhere.output();
    }
    ServiceProcess service(dbPort(), {{"MIS_SMS_DB_HOST", " 127.0.0.1 "}});
    service.start();
    ASSERT_TRUE(waitFor([&] { return done(id); })) << service.output();
    EXPECT_EQ(result(id), G("发送成功"));
    EXPECT_EQ(service.stop(), 0) << service.output();
}

// "/status" reads the status table from the server the service uses: the rows as JSON for
// scripts, the Chinese view for a person, and a clear error when that server does not answer
// (127.0.0.2 is this machine, but nothing listens there).
TEST_F(ServiceProcessTest, StatusCommandPrintsTheStatusTable) {
    sql().execute("drop table if exists smsstatus");
    mis::sms::ServiceConnection conn(mis::test::testDatabaseParams());
    mis::sms::MessageStore store(conn);
    mis::sms::StatusRow service;
    service.host = "pc1";
    service.state = "running";
    service.sentToday = 7;
    service.lastSend = "2026-12-14 09:59:01";
    mis::sms::StatusRow modem;
    modem.host = "pc1";
    modem.port = "COM3";
    modem.state = "ready";
    modem.signal = 23;
    modem.registration = 1;
    modem.operatorName = G("中国移动");
    modem.sentToday = 7;
    store.writeStatus("pc1:4242", {service, modem});
    mis::sms::StatusRow gone = modem;
    gone.host = "pc2";
    gone.state = "lost";
    gone.signal.reset();
    store.writeStatus("pc2:9", {gone});
    sql().execute("update smsstatus set heartbeat = now() - interval 1 hour where holder='pc2:9'");

    std::map<std::string, std::string> env = {{"MIS_DB_PORT", std::to_string(dbPort())}};
    std::string output;
    ASSERT_EQ(mis::test::runProgram(ServiceProcess::program(), {"/status", "--json"}, env, output), 0)
        << output;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(output), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << output;
    const QJsonArray rows = doc.array();
    ASSERT_EQ(rows.size(), 3) << output;
    const QJsonObject own = rows[0].toObject(), com3 = rows[1].toObject(), other = rows[2].toObject();
    EXPECT_EQ(own["holder"].toString(), "pc1:4242");
    EXPECT_EQ(own["port"].toString(), "");
    EXPECT_EQ(own["sent_today"].toInt(), 7);
    EXPECT_EQ(own["last_send"].toString(), "2026-12-14 09:59:01");
    EXPECT_TRUE(own["signal"].isNull());
    EXPECT_TRUE(own["alive"].toBool());
    EXPECT_EQ(com3["port"].toString(), "COM3");
    EXPECT_EQ(com3["signal"].toInt(), 23);
    EXPECT_EQ(com3["operator"].toString(), QString::fromUtf8("中国移动"));
    EXPECT_FALSE(com3["heartbeat"].toString().isEmpty());
    EXPECT_EQ(other["holder"].toString(), "pc2:9");
    EXPECT_EQ(other["state"].toString(), "lost");
    EXPECT_GE(other["age_seconds"].toInt(), 3600);
    EXPECT_FALSE(other["alive"].toBool());
    EXPECT_EQ(other["server"].toString().toStdString(), "127.0.0.1:" + std::to_string(dbPort()));

    ASSERT_EQ(mis::test::runProgram(ServiceProcess::program(), {"-STATUS"}, env, output), 0) << output;
    EXPECT_NE(output.find("短信服务状态：2 个服务，其中 1 个无响应\n"), std::string::npos) << output;
    // Each service with the database server it writes through.
    const std::string server = "数据库 127.0.0.1:" + std::to_string(dbPort()) + "  ";
    EXPECT_NE(output.find("主机 pc1  服务 pc1:4242  " + server + "运行中（心跳 "), std::string::npos)
        << output;
    EXPECT_NE(output.find("23（-67 dBm）  本地网  中国移动"), std::string::npos) << output;
    EXPECT_NE(output.find("主机 pc2  服务 pc2:9  " + server + "无响应（最后心跳 36"), std::string::npos)
        << output;

    env["MIS_SMS_DB_HOST"] = "127.0.0.2";
    EXPECT_EQ(mis::test::runProgram(ServiceProcess::program(), {"/status"}, env, output), 1) << output;
    EXPECT_EQ(output.rfind("TorvanixSMS: 无法连接数据库 127.0.0.2:" + std::to_string(dbPort()) + "：", 0), 0u)
        << output;
}

} // namespace
