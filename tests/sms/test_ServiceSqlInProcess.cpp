// The service in-process, at virtual time, on the real store and the test database: what only
// the statements show. Query commands whose parameters must not change the statement, receipts
// that update the newest unanswered row by its SQL.
#include "sms/SqlSmsStore.h"
#include "sms/support/InProcessService.h"
#include "support/TestDatabase.h"

#include <gmock/gmock.h>

namespace mis::test {
namespace {

class ServiceSqlTest : public InProcessService {
  protected:
    void SetUp() override {
        MIS_REQUIRE_TEST_DATABASE(m_db);
        m_db.clear({"sendsms", "SMSConfig", "warning", "RECVSMS", "smscmd", "smscmdmobile"});
        sql().execute("drop table if exists mw_stock");
        sql().execute("insert into SMSConfig (SMSType,SMSCenter,CommPort) values (?,?,?)",
                      {G("短信猫"), "13800100500", "COM7"});
        // Rows the database dates itself (an answer is due from its insertion on) must be due on
        // the service's clock too.
        const qint64 behind = m_clock.localNow().msecsTo(QDateTime::currentDateTime());
        if (behind > 0)
            m_clock.advance(behind + 60000);
        m_sqlStore = std::make_unique<sms::SqlSmsStore>(testDatabaseParams());
        m_storeInUse = m_sqlStore.get();
    }
    void TearDown() override {
        m_sms.reset();
        if (m_db.connection().isOpen())
            m_db.connection().execute("drop table if exists mw_stock");
    }

    db::Connection& sql() { return m_db.connection(); }
    void inject(const std::string& line) { ASSERT_EQ(control(line), "ok") << line; }
    db::ResultSet received() {
        return sql().query("select FROMMOBILE, MSG, ReplyMSG from RECVSMS order by id");
    }
    size_t receivedCount() { return received().rowCount(); }
    // A row sent at sendtime, answered by a receipt or not; returns its id.
    long long addSent(const std::string& dest, const QDateTime& sendtime, bool answered) {
        const std::string t = sendtime.toString("yyyy-MM-dd HH:mm:ss").toStdString();
        sql().execute(
            "insert into sendsms (DESTMOBILE,MSG,sendtime,sendresult,resulttime) values (?,'x',?,?," +
                std::string(answered ? "date_add(sendtime, interval 1 minute)" : "null") + ")",
            {dest, t, G("发送成功")});
        return static_cast<long long>(sql().lastInsertId());
    }
    db::ResultSet sentRow(long long id) {
        return sql().query(
            "select sendresult, date_format(resulttime,'%Y-%m-%d %H:%i:%s') as rt from sendsms "
            "where id=?",
            {id});
    }
    static std::string dayTime(const QDateTime& t) {
        return t.toString("dd").toStdString() + "日" + t.toString("HH:mm").toStdString();
    }

    TestDatabase m_db;
    std::unique_ptr<sms::SqlSmsStore> m_sqlStore;
};

// A query command from a listed mobile is stored with its answer, and the answer is queued and
// leaves through the modem to the sender; an unlisted mobile's is stored without one.
TEST_F(ServiceSqlTest, QueryCommandIsStoredWithItsAnswerAndTheAnswerGoesOut) {
    sql().execute("create table mw_stock (name varchar(50), qty int) default charset=gbk");
    sql().execute("insert into mw_stock values (?,20),(?,5),(?,3)", {G("螺丝A"), G("螺丝B"), G("垫片")});
    sql().execute("insert into smscmdmobile (mobile,password) values ('13700000001','')");
    sql().execute("insert into smscmd (cmd,`sql`,okres) values (?,?,?)",
                  {G("库存"), G("select name, qty from mw_stock where name like '%参数%' order by name"),
                   G("[0]剩余[1]")});
    startAndSettle();
    inject("cmt +8613700000001 库存螺丝");
    inject("cmt 13700000002 库存螺丝"); // not listed: stored without answer

    const std::string answer = G("\r\n1:螺丝A剩余20\r\n2:螺丝B剩余5");
    ASSERT_TRUE(advanceUntil([&] { return modemSent().size() == 1; }, 120000));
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
    const auto out = modemSent();
    EXPECT_EQ(out[0].number, "13700000001");
    EXPECT_EQ(out[0].text, "\r\n1:螺丝A剩余20\r\n2:螺丝B剩余5");
}

// Parameters that try to leave the string literal of the configured SQL, or to add a
// statement, are only ever searched for: the answer is the harmless "nothing found", the
// messages are stored as they came, and no table changes.
TEST_F(ServiceSqlTest, QueryCommandParametersCannotChangeTheStatement) {
    sql().execute("create table mw_stock (name varchar(50), qty int) default charset=gbk");
    sql().execute("insert into mw_stock values (?,20),(?,5)", {G("螺丝A"), G("螺丝B")});
    sql().execute("insert into smscmdmobile (mobile,password) values ('13700000001','')");
    sql().execute("insert into smscmd (cmd,`sql`,okres) values (?,?,?)",
                  {G("库存"), G("select name, qty from mw_stock where name like '%参数%'"), G("[0]剩余[1]")});
    startAndSettle();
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
    ASSERT_TRUE(advanceUntil([&] { return receivedCount() == attacks.size(); }, 120000));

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
// receipt's minute (seconds into that minute included); receipts without a match change nothing
// and are not stored; a text from the receipt service without "致" is stored as an ordinary
// message.
TEST_F(ServiceSqlTest, ReceiptUpdatesTheNewestUnansweredMessageToItsNumber) {
    const QDateTime at = m_clock.localNow().addSecs(-3600);
    const QDateTime minute(at.date(), QTime(at.time().hour(), at.time().minute()));
    const long long older = addSent("13912345678", minute.addSecs(-3600), false);
    const long long newest = addSent("13912345678", minute.addSecs(25), false); // within the minute
    const long long answered = addSent("13912345678", minute.addSecs(-600), true);
    const long long other = addSent("13900000000", minute.addSecs(-300), false);
    const long long later = addSent("13912345678", minute.addSecs(3600), false); // after the receipt's time

    startAndSettle();
    inject("receipt 13912345678 用户拒收 " + dayTime(at));
    inject("receipt 13811111111 已经送达 " + dayTime(at)); // no message to that number
    inject("cmt 10658007 服务通知：无回执");
    ASSERT_TRUE(advanceUntil([&] { return receivedCount() == 1; }, 60000));
    m_clock.advance(10000);

    EXPECT_EQ(sentRow(newest).text(0, "sendresult"), G("用户拒收"));
    EXPECT_EQ(sentRow(newest).text(0, "rt"), minute.toString("yyyy-MM-dd HH:mm:ss").toStdString());
    for (long long id : {older, answered, other, later}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(sentRow(id).text(0, "sendresult"), G("发送成功"));
    }
    EXPECT_FALSE(sentRow(older).value(0, "rt").has_value());
    const auto r = received();
    EXPECT_EQ(r.text(0, "FROMMOBILE"), "10658007");
    EXPECT_EQ(r.text(0, "MSG"), G("服务通知：无回执"));
}

// Destinations are stored as the contact list held them and go out normalised; a receipt names
// the number in its normal form and still finds its row, and no other number's.
TEST_F(ServiceSqlTest, ReceiptFindsARowWhoseNumberWasWrittenWithBlanksAndCountryCode) {
    const QDateTime at = m_clock.localNow().addSecs(-3600);
    const QDateTime minute(at.date(), QTime(at.time().hour(), at.time().minute()));
    const long long older = addSent("13912345679", minute.addSecs(-600), false);
    const long long spaced = addSent(G("+86 139-1234-5679"), minute.addSecs(-60), false);
    const long long other = addSent("139 1234 5670", minute.addSecs(-30), false); // same last digits but one
    const long long wrong = addSent("1391234567", minute.addSecs(-20), false);    // a digit short

    startAndSettle();
    inject("receipt 13912345679 已经送达 " + dayTime(at));
    inject("cmt 13700000001 after the receipt");
    ASSERT_TRUE(advanceUntil([&] { return receivedCount() == 1; }, 60000));
    m_clock.advance(10000);

    EXPECT_EQ(sentRow(spaced).text(0, "sendresult"), G("已经送达"));
    for (long long id : {older, other, wrong}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(sentRow(id).text(0, "sendresult"), G("发送成功"));
    }
}

} // namespace
} // namespace mis::test
