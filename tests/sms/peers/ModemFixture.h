#pragma once
// A fixture for tests of the real TorvanixSMS with the modem simulator and the test database:
// the simulator on a pseudo-terminal configured as the modem, helpers to inject reports, queue
// messages and read what the service stored and sent.
#include "shared/Gbk.h"
#include "sms/peers/ServiceProcess.h"
#include "sms/peers/SimulatorProcess.h"
#include "support/CoreApp.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"
#include "support/modem/SimulatorLog.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mis::test {

class ModemFixture : public testing::Test {
  public:
    using Sent = SimulatedMessage;

  protected:
    static void SetUpTestSuite() { coreApp(); }

    void SetUp() override {
        MIS_REQUIRE_TEST_DATABASE(db);
        db.clear({"sendsms", "SMSConfig", "warning", "RECVSMS", "smscmd", "smscmdmobile"});
        // The keys of messages stored once (the service's own table, made on first use): the
        // same message in another test is no second read of one already stored.
        sql().execute("CREATE TABLE IF NOT EXISTS recvsmskey (spoolid CHAR(16) NOT NULL PRIMARY KEY, "
                      "storedtime DATETIME NOT NULL) DEFAULT CHARSET=gbk");
        db.clear({"recvsmskey"});
        // Under a name of the test's own: the serial port's lock file is named after the device,
        // and terminal numbers come round again while programs of other runs may hold a lock.
        startSimulator();
    }
    void TearDown() override { m_sim.stop(); }

    void startSimulator() {
        ASSERT_NO_THROW(m_device = m_sim.start(m_dir.file("modem.log"), {"--link", m_dir.file("modem")}));
    }

    static std::string G(const char* utf8) { return utf8ToGbk(utf8); }
    static std::string G(const std::string& utf8) { return utf8ToGbk(utf8); }

    // One control line (UTF-8) to the simulator; returns its answer. inject() must be accepted.
    std::string control(const std::string& line) { return m_sim.control(line); }
    void inject(const std::string& line) { ASSERT_EQ(control(line), "ok") << line; }

    // What the simulator logged under event: "sent", or "refused" by the network; in order.
    std::vector<Sent> sent(const char* event = "sent") {
        return simulatorLog(m_dir.file("modem.log"), event);
    }

    db::Connection& sql() { return db.connection(); }
    unsigned dbPort() const { return testDatabaseParams().port; }

    void configure(const std::string& port, const std::string& center = "13800100500") {
        sql().execute("insert into SMSConfig (SMSType,SMSCenter,CommPort) values (?,?,?)",
                      {G("短信猫"), center, port});
    }
    long long queue(const std::string& dest, const std::string& msg) {
        sql().execute("insert into sendsms (DESTMOBILE,MSG,Operator,SubmitTime) values (?,?,'test',now())",
                      {dest, msg});
        return static_cast<long long>(sql().lastInsertId());
    }
    bool done(long long id) {
        return sql().query("select sendtime from sendsms where id=?", {id}).value(0, "sendtime").has_value();
    }
    std::string result(long long id) {
        return sql().query("select sendresult from sendsms where id=?", {id}).text(0, "sendresult");
    }
    size_t warnings(const std::string& gbk) {
        return sql().query("select id from warning where WarningMSG=?", {gbk}).rowCount();
    }
    std::string level(const std::string& warning) {
        return sql()
            .query("select WarningLevel from warning where WarningMSG=?", {warning})
            .text(0, "WarningLevel");
    }
    size_t warningsLike(const std::string& gbkPattern) {
        return sql().query("select id from warning where WarningMSG like ?", {gbkPattern}).rowCount();
    }
    db::ResultSet received() {
        return sql().query("select FROMMOBILE, MSG, date_format(SendTime,'%Y-%m-%d %H:%i:%s') as SendTime, "
                           "RecvTime, ReplyMSG from RECVSMS order by id");
    }
    size_t receivedCount() {
        return std::stoul(sql().query("select count(*) as n from RECVSMS").text(0, "n"));
    }

    // The service on the simulator's port with the schedule of the tests (ServiceProcess; rows
    // stay due until the modem is initialised), its spool and journal files in this test's
    // folder unless given. The modem dialogue's prescribed pauses are a fiftieth of the shipped:
    // they are there for a real modem, and the simulator answers at once unless a test tells it
    // to be slow. For the same reason its waits for answers are a quarter: a command the
    // simulator misses on purpose is given up on sooner, and one it answers still has time to
    // spare on a busy machine.
    std::unique_ptr<ServiceProcess> startService(std::map<std::string, std::string> env = {},
                                                 unsigned port = 0) {
        env.emplace("MIS_SMS_MODEM_SCALE", "0.02");
        env.emplace("MIS_SMS_MODEM_WAIT_SCALE", "0.25");
        env.emplace("MIS_SMS_SPOOL", spoolPath());
        env.emplace("MIS_SMS_JOURNAL", m_dir.file("SendSMS.journal"));
        auto s = std::make_unique<ServiceProcess>(port ? port : dbPort(), env);
        s->start();
        return s;
    }
    std::string spoolPath() { return m_dir.file("RecvSMS.spool"); }
    bool initialised() { return warnings(m_device + G("：初始化成功")) >= 1; }

    TestDatabase db;
    TempDir m_dir;
    SimulatorProcess m_sim;
    std::string m_device;
};

} // namespace mis::test
