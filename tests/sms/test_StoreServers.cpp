// The store on a list of servers and across statements given up on: the first server that
// answers is used and the next one after a loss, and a write whose end the service never learned
// (the server carried it out, the answer was lost) leaves one row when it is made again.
#include "shared/Gbk.h"
#include "sms/MessageStore.h"
#include "sms/ServiceConnection.h"
#include "sms/peers/DbProxy.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using mis::db::ConnectionParams;
using mis::sms::Lease;
using mis::sms::MessageStore;
using mis::sms::ServiceConnection;
using mis::sms::StatusRow;
using mis::test::DbProxy;

namespace {

std::string G(const char* utf8) {
    return mis::utf8ToGbk(utf8);
}

ConnectionParams via(const DbProxy& proxy) {
    ConnectionParams p = mis::test::testDatabaseParams();
    p.port = proxy.port();
    return p;
}

class StoreServersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MIS_REQUIRE_TEST_DATABASE(db);
        db.clear({"sendsms", "warning"});
    }
    mis::db::Connection& sql() { return db.connection(); }
    size_t count(const std::string& table, const std::string& where,
                 const std::vector<mis::db::Param>& params) {
        return sql().query("select 1 from " + table + " where " + where, params).rowCount();
    }

    mis::test::TestDatabase db;
    DbProxy first{mis::test::testDatabaseParams().port};
    DbProxy second{mis::test::testDatabaseParams().port};
};

// In order of preference: a server that is away is passed over, one that goes away during use
// is left for the next that answers, and the write in hand is made there; each opening after
// a loss starts again from the first.
TEST_F(StoreServersTest, TheFirstServerThatAnswersIsUsedAndTheNextAfterALoss) {
    first.cut();
    ServiceConnection conn({via(first), via(second)}, 5);
    int reconnections = 0;
    conn.setOnReconnected([&] { ++reconnections; });
    MessageStore store(conn);

    store.insertWarning(G("一般"), "through the second", "2026-12-14 10:00:00");
    EXPECT_EQ(conn.serverAddress(), via(second).address());
    EXPECT_FALSE(conn.isDown());

    first.restore();
    second.cut();
    // The loss is noticed by the write, which is made again on the first server.
    store.insertWarning(G("一般"), "through the first", "2026-12-14 10:00:01");
    EXPECT_EQ(conn.serverAddress(), via(first).address());
    EXPECT_FALSE(conn.isDown());
    EXPECT_EQ(reconnections, 1);

    first.cut();
    EXPECT_THROW(store.insertWarning(G("一般"), "nowhere", "2026-12-14 10:00:02"), mis::db::DbError);
    EXPECT_TRUE(conn.isDown()); // worth waiting for, not a refusal
    second.restore();
    store.insertWarning(G("一般"), "nowhere", "2026-12-14 10:00:02");
    EXPECT_EQ(conn.serverAddress(), via(second).address());

    const auto rows = sql().query("select WarningMSG from warning order by id");
    ASSERT_EQ(rows.rowCount(), 3u);
    EXPECT_EQ(rows.text(0, "WarningMSG"), "through the second");
    EXPECT_EQ(rows.text(1, "WarningMSG"), "through the first");
    EXPECT_EQ(rows.text(2, "WarningMSG"), "nowhere");
}

// Each write loses the answer to the request that carries it out (found by marker), once: the
// service gives it up after its statement limit and makes it again. The table holds what one
// write would have left.
TEST_F(StoreServersTest, AWriteWhoseAnswerWasLostLeavesOneRowWhenMadeAgain) {
    sql().execute("insert into sendsms (DESTMOBILE,MSG) values ('13800138000','to lease')");
    const long long id = static_cast<long long>(sql().lastInsertId());
    const std::string holder = "pc1:lost-answer";
    const struct Case {
        const char* name;
        QByteArray marker;
        // The write; then it again, as the service makes it after a failure.
        std::function<void(MessageStore&)> write;
        bool throwsFirst; // the store gives up (a lease); else it makes the write again itself, on
                          // a new connection
        std::function<void(MessageStore&)> again;
        std::function<void()> check;
    } cases[] = {
        {"warning", "COMMIT",
         [](MessageStore& s) { s.insertWarning(G("严重"), "once only", "2026-12-14 10:00:00"); }, false,
         [](MessageStore&) {}, [&] { EXPECT_EQ(count("warning", "WarningMSG=?", {"once only"}), 1u); }},
        {"warnings together", "COMMIT",
         [](MessageStore& s) {
             s.insertWarnings({{G("一般"), "together 1", "2026-12-14 10:00:00"},
                               {G("严重"), "together 2", "2026-12-14 10:00:00"},
                               {G("一般"), "together 3", "2026-12-14 10:00:01"}});
         },
         false, [](MessageStore&) {},
         [&] {
             const auto rows = sql().query("select WarningMSG from warning where WarningMSG like 'together %' "
                                           "order by id");
             ASSERT_EQ(rows.rowCount(), 3u);
             for (size_t i = 0; i < 3; ++i)
                 EXPECT_EQ(rows.text(i, "WarningMSG"), "together " + std::to_string(i + 1));
         }},
        {"lease", QByteArray::fromStdString(holder), [&](MessageStore& s) { s.leaseRow(id, holder, 60); },
         true, [&](MessageStore& s) { EXPECT_EQ(s.leaseRow(id, holder, 60), Lease::Taken); },
         [&] {
             EXPECT_EQ(count("sendsmslease", "id=? and holder=?", {id, holder}), 1u);
         }},
        {"result", "2026-12-14 10:00:05",
         [&](MessageStore& s) { s.storeSendResult(id, "2026-12-14 10:00:05", G("发送成功")); }, false,
         [](MessageStore&) {},
         [&] {
             EXPECT_EQ(count("sendsms", "id=? and sendtime='2026-12-14 10:00:05'", {id}), 1u);
             EXPECT_EQ(count("sendsmslease", "id=?", {id}), 0u);
         }},
        {"status", "COMMIT",
         [&](MessageStore& s) {
             StatusRow r;
             r.host = "pc1";
             r.state = "running";
             s.writeStatus(holder, {r});
         },
         false, [](MessageStore&) {}, [&] { EXPECT_EQ(count("smsstatus", "holder=?", {holder}), 1u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DbProxy proxy(mis::test::testDatabaseParams().port);
        ServiceConnection conn({via(proxy)}, 1);
        MessageStore store(conn);
        store.readStatus(); // the service's own tables exist before the answers go missing
        store.receivedStored("none");
        proxy.loseAnswerTo(c.marker);
        if (c.throwsFirst) {
            EXPECT_THROW(c.write(store), mis::db::DbError);
            EXPECT_TRUE(conn.isDown());
            c.again(store);
        } else {
            c.write(store);
        }
        EXPECT_GT(proxy.heldBytes(), 0) << "the answer was not lost";
        c.check();
    }
}

} // namespace
