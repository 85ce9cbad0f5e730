// The service's statements against the real database: values arrive byte for byte, updates hit
// only the row they are meant for, and the connection comes back after the server went away.
#include "shared/Gbk.h"
#include "sms/MessageStore.h"
#include "sms/ServiceConnection.h"
#include "sms/peers/DbProxy.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using mis::sms::Lease;
using mis::sms::MessageStore;
using mis::sms::ServiceConnection;
using mis::sms::StatusRow;

namespace {

std::string G(const char* utf8) {
    return mis::utf8ToGbk(utf8);
}

// Texts that end a quoted literal early or are read as escapes when joined into a statement;
// the GBK characters 誠 (D5 5C) and 乗 (81 5C) have a backslash as trail byte.
const std::vector<std::string>& trickyTexts() {
    static const std::vector<std::string> texts = {
        "it's",
        "a\\",
        "\\'; delete from sendsms; -- ",
        "\"quoted\"",
        "%_",
        "\xD5\x5C",
        "\xD5\x5C'",
        "\x81\x5C\x27 or 1=1 -- ",
        G("誠乗昞 \\ ' 短信"),
        std::string(5000, '\''), // a reply at its longest, every character a quote
    };
    return texts;
}

class MessageStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MIS_REQUIRE_TEST_DATABASE(db);
        db.clear({"sendsms", "RECVSMS", "SMSConfig", "smscmdmobile", "smscmd", "warning"});
    }
    mis::db::Connection& sql() { return db.connection(); }

    mis::test::TestDatabase db;
    ServiceConnection conn{mis::test::testDatabaseParams()};
    MessageStore store{conn};
};

TEST_F(MessageStoreTest, ConfigRowsComeInTheServersOrder) {
    EXPECT_TRUE(store.loadConfigRows().empty());
    sql().execute(
        "insert into SMSConfig (SMSType,SMSCenter,CommPort,url,loginname,password) values (?,?,?,?,?,?)",
        {G("短信猫"), "13800100500", "COM3", "http://gw/x?a=1", "user's", "p\\w"});
    sql().execute("insert into SMSConfig (SMSType,url) values ('http','http://second')");
    const auto rows = store.loadConfigRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].url, "http://second");
    const auto* c = &rows[0];
    EXPECT_EQ(c->SMSType, G("短信猫"));
    EXPECT_EQ(c->SMSCenter, "13800100500");
    EXPECT_EQ(c->CommPort, "COM3");
    EXPECT_EQ(c->url, "http://gw/x?a=1");
    EXPECT_EQ(c->loginname, "user's");
    EXPECT_EQ(c->password, "p\\w");
}

TEST_F(MessageStoreTest, DueRowsAreUnsentRowsWhoseTimeHasCome) {
    const char* insert = "insert into sendsms (DESTMOBILE,MSG,dingshi,sendtime) values (?,?,?,?)";
    sql().execute(insert, {"1", "due", "2026-01-01 10:00:00", nullptr});
    sql().execute(insert, {"2", "due at exactly now", "2026-01-01 12:00:00", nullptr});
    sql().execute(insert, {"3", "later", "2026-01-01 12:00:01", nullptr});
    sql().execute(insert, {"4", "sent already", "2026-01-01 09:00:00", "2026-01-01 09:00:05"});
    sql().execute("insert into sendsms (DESTMOBILE,MSG) values ('5','queued without a time')");
    auto rows = store.dueRows("2026-01-01 12:00:00");
    std::vector<std::string> dest;
    for (size_t i = 0; i < rows.rowCount(); ++i)
        dest.push_back(rows.text(i, "DESTMOBILE"));
    std::sort(dest.begin(), dest.end());
    EXPECT_EQ(dest, (std::vector<std::string>{"1", "2"}));
    // A row the service queues itself (no dingshi) is due at once.
    rows = store.dueRows("2099-01-01 00:00:00");
    EXPECT_EQ(rows.rowCount(), 4u);
}

// A pass takes the queue in batches by id: each batch starts after the last id of the one
// before, skips rows not due, and holds at most the limit.
TEST_F(MessageStoreTest, DueRowsComeInBatchesById) {
    const char* insert = "insert into sendsms (id,DESTMOBILE,MSG,dingshi) values (?,?,?,?)";
    for (long long id : {7LL, 3LL, 12LL, 5LL, 9LL})
        sql().execute(insert, {id, std::to_string(id), "due", "2026-01-01 10:00:00"});
    sql().execute(insert, {8LL, "8", "later", "2026-01-01 12:00:01"});
    auto ids = [&](long long after, int limit) {
        const auto rows = store.dueRows("2026-01-01 12:00:00", after, limit);
        std::vector<long long> out;
        for (size_t i = 0; i < rows.rowCount(); ++i)
            out.push_back(MessageStore::rowId(rows, i));
        return out;
    };
    EXPECT_EQ(ids(0, 2), (std::vector<long long>{3, 5}));
    EXPECT_EQ(ids(5, 2), (std::vector<long long>{7, 9}));
    EXPECT_EQ(ids(9, 2), (std::vector<long long>{12}));
    EXPECT_EQ(ids(12, 2), (std::vector<long long>{}));
}

TEST_F(MessageStoreTest, SendResultUpdatesOnlyThatRow) {
    for (int i = 0; i < 3; ++i)
        sql().execute("insert into sendsms (DESTMOBILE,MSG) values ('13800138000','same text')");
    const auto rows = store.dueRows("2099-01-01 00:00:00");
    ASSERT_EQ(rows.rowCount(), 3u);
    const long long id = MessageStore::rowId(rows, 1);
    store.storeSendResult(id, "2026-05-06 07:08:09", G("发送失败"));
    const auto after = sql().query("select id, sendtime, sendresult from sendsms order by id");
    for (size_t i = 0; i < after.rowCount(); ++i) {
        if (MessageStore::rowId(after, i) == id) {
            EXPECT_EQ(after.text(i, "sendtime"), "2026-05-06 07:08:09");
            EXPECT_EQ(after.text(i, "sendresult"), G("发送失败"));
        } else {
            EXPECT_FALSE(after.value(i, "sendtime").has_value());
        }
    }
}

// The lease of a row, as two services on two connections see it: one holder at a time, the
// row of a holder whose lease ran out without an outcome reported abandoned, a row another
// connection has locked skipped at once rather than waited for.
TEST_F(MessageStoreTest, LeaseGoesToOneServiceAtATime) {
    sql().execute("drop table if exists sendsmslease"); // created by the service on first use
    sql().execute("insert into sendsms (DESTMOBILE,MSG) values ('13800138000','leased')");
    const long long id = static_cast<long long>(sql().lastInsertId());
    ServiceConnection otherConn{mis::test::testDatabaseParams()};
    MessageStore other{otherConn};

    EXPECT_EQ(store.leaseRow(id, "a:1", 60), Lease::Taken);
    EXPECT_EQ(other.leaseRow(id, "b:2", 60), Lease::HeldElsewhere);
    // A name is no proof of anything: a cloned machine carries the same.
    EXPECT_EQ(store.leaseRow(id, "a:1", 60), Lease::HeldElsewhere);
    store.releaseLease(id, "a:1");
    EXPECT_EQ(other.leaseRow(id, "b:2", 60), Lease::Taken);

    sql().execute("update sendsmslease set until = now() - interval 1 second where id=?", {id});
    EXPECT_EQ(store.leaseRow(id, "a:1", 60), Lease::Abandoned);
    EXPECT_EQ(other.leaseRow(id, "b:2", 60), Lease::HeldElsewhere); // taken over once
    store.storeUnknownResult(id, "2026-12-14 09:00:00", G("发送失败"));
    EXPECT_TRUE(sql().query("select id from sendsmslease where id=?", {id}).empty());
    EXPECT_EQ(other.leaseRow(id, "b:2", 60), Lease::HeldElsewhere); // it has its outcome

    // A lease left from before the table was emptied belongs to another row.
    sql().execute("truncate table sendsms");
    sql().execute("insert into sendsms (DESTMOBILE,MSG) values ('13900000000','a new row')");
    EXPECT_EQ(other.leaseRow(1, "b:2", 60), Lease::Taken);
    EXPECT_EQ(store.leaseRow(1, "a:1", 60), Lease::HeldElsewhere);
    sql().execute("truncate table sendsms");
    sql().execute("insert into sendsms (DESTMOBILE,MSG) values ('13900000000','another row, same id')");
    EXPECT_EQ(store.leaseRow(1, "a:1", 60), Lease::Taken);

    sql().execute("insert into sendsms (DESTMOBILE,MSG) values ('13800138000','locked')");
    const long long locked = static_cast<long long>(sql().lastInsertId());
    sql().execute("start transaction");
    sql().query("select id from sendsms where id=? for update", {locked});
    EXPECT_EQ(store.leaseRow(locked, "a:1", 60), Lease::HeldElsewhere);
    sql().execute("rollback");
    EXPECT_EQ(store.leaseRow(locked, "a:1", 60), Lease::Taken);
}

// Services leasing the same rows and different ones at the same moment, each on a connection of
// its own, at both isolation levels: every row goes to one of them, a lease that ran out to one
// of them as abandoned, and nobody sees an error (a deadlock means another has the row).
TEST_F(MessageStoreTest, LeasesHoldWhenServicesAskAtTheSameMoment) {
    sql().execute("drop table if exists sendsmslease");
    for (const char* level : {"READ COMMITTED", "REPEATABLE READ"}) {
        SCOPED_TRACE(level);
        db.clear({"sendsms"});
        constexpr int kRows = 40, kServices = 6;
        std::vector<long long> ids;
        for (int i = 0; i < kRows; ++i) {
            sql().execute("insert into sendsms (DESTMOBILE,MSG) values ('13800138000', ?)",
                          {"row " + std::to_string(i)});
            ids.push_back(static_cast<long long>(sql().lastInsertId()));
        }
        // Every third row was leased by a service that stopped long ago.
        store.leaseRow(ids[0], "warm-up", 60); // creates the table on first use
        sql().execute("delete from sendsmslease");
        for (int i = 0; i < kRows; i += 3)
            sql().execute("insert into sendsmslease (id,holder,until,fingerprint) select id, 'gone', "
                          "now() - interval 1 minute, md5(concat_ws(0x1f, DESTMOBILE, MSG, "
                          "ifnull(SubmitTime,''), ifnull(Operator,''), dingshi)) from sendsms where id=?",
                          {ids[i]});

        std::vector<std::vector<Lease>> seen(kServices, std::vector<Lease>(kRows, Lease::HeldElsewhere));
        std::vector<std::string> errors(kServices);
        std::atomic<int> ready = 0;
        std::vector<std::thread> services;
        for (int s = 0; s < kServices; ++s)
            services.emplace_back([&, s] {
                try {
                    ServiceConnection c{mis::test::testDatabaseParams()};
                    MessageStore m{c};
                    c.queryText(std::string("SET SESSION TRANSACTION ISOLATION LEVEL ") + level);
                    ++ready;
                    while (ready < kServices) {
                    }
                    // Half of them go through the rows backwards: they meet the others in the middle.
                    for (int k = 0; k < kRows; ++k) {
                        const int i = s % 2 ? kRows - 1 - k : k;
                        seen[s][i] = m.leaseRow(ids[i], "service-" + std::to_string(s), 60);
                    }
                } catch (const std::exception& e) {
                    errors[s] = e.what();
                }
            });
        for (auto& t : services)
            t.join();
        for (const std::string& e : errors)
            EXPECT_EQ(e, "");
        for (int i = 0; i < kRows; ++i) {
            SCOPED_TRACE("row " + std::to_string(i));
            int taken = 0, abandoned = 0;
            for (int s = 0; s < kServices; ++s) {
                taken += seen[s][i] == Lease::Taken;
                abandoned += seen[s][i] == Lease::Abandoned;
            }
            EXPECT_EQ(taken, i % 3 ? 1 : 0);
            EXPECT_EQ(abandoned, i % 3 ? 0 : 1);
        }
        EXPECT_EQ(sql().query("select id from sendsmslease where holder='gone'").rowCount(), 0u);
    }
}

// A result stored again (a statement given up on that the server had committed) or the
// recorded failure of a send nobody knows the end of never overwrites what came later.
TEST_F(MessageStoreTest, AStoredResultNeverOverwritesAReceiptOrAnOutcome) {
    sql().execute("insert into sendsms (DESTMOBILE,MSG) values ('13800138000','receipted')");
    const long long id = static_cast<long long>(sql().lastInsertId());
    store.storeSendResult(id, "2026-12-14 09:00:00", G("发送成功"));
    ASSERT_TRUE(store.applyReceipt("13800138000", "2026-12-14 09:01:00", "DELIVRD"));
    store.storeSendResult(id, "2026-12-14 09:00:00", G("发送成功"));
    store.storeUnknownResult(id, "2026-12-14 09:05:00", G("发送失败"));
    auto r = sql().query("select sendtime, sendresult from sendsms where id=?", {id});
    EXPECT_EQ(r.text(0, "sendresult"), "DELIVRD");
    EXPECT_EQ(r.text(0, "sendtime"), "2026-12-14 09:00:00");

    sql().execute("insert into sendsms (DESTMOBILE,MSG) values ('13800138001','sent')");
    const long long sent = static_cast<long long>(sql().lastInsertId());
    store.storeSendResult(sent, "2026-12-14 09:00:00", G("发送成功"));
    store.storeUnknownResult(sent, "2026-12-14 09:05:00", G("发送失败"));
    r = sql().query("select sendtime, sendresult from sendsms where id=?", {sent});
    EXPECT_EQ(r.text(0, "sendresult"), G("发送成功"));
    EXPECT_EQ(r.text(0, "sendtime"), "2026-12-14 09:00:00");
}

TEST_F(MessageStoreTest, TextsAreStoredUnchanged) {
    for (const std::string& text : trickyTexts()) {
        SCOPED_TRACE(mis::gbkToUtf8(text.substr(0, 40)));
        db.clear({"sendsms", "RECVSMS", "warning"});
        store.insertReceived(text.substr(0, 30), text, "2026-01-02 03:04:05", "2026-01-02 03:04:06");
        store.insertReceivedWithReply("13900000000", text, "2026-01-02 03:04:05", "2026-01-02 03:04:06",
                                      text);
        store.queueReply("2026-01-02 03:04:06", text.substr(0, 30), text);
        store.insertWarning(G("严重"), text, "2026-01-02 03:04:07");

        const auto recv = sql().query("select * from RECVSMS order by id");
        ASSERT_EQ(recv.rowCount(), 2u);
        EXPECT_EQ(recv.text(0, "FROMMOBILE"), text.substr(0, 30));
        EXPECT_EQ(recv.text(0, "MSG"), text);
        EXPECT_FALSE(recv.value(0, "ReplyMSG").has_value());
        EXPECT_EQ(recv.text(0, "clientname"), "");
        EXPECT_EQ(recv.text(0, "sendsmsid"), "0");
        EXPECT_EQ(recv.text(0, "SendTime"), "2026-01-02 03:04:05");
        EXPECT_EQ(recv.text(1, "ReplyMSG"), text);

        const auto sent = sql().query("select * from sendsms");
        ASSERT_EQ(sent.rowCount(), 1u);
        EXPECT_EQ(sent.text(0, "Operator"), G("手机查询"));
        EXPECT_EQ(sent.text(0, "DestMobile"), text.substr(0, 30));
        EXPECT_EQ(sent.text(0, "MSG"), text);

        const auto warn = sql().query("select * from warning");
        ASSERT_EQ(warn.rowCount(), 1u);
        EXPECT_EQ(warn.text(0, "WarningType"), G("短信服务"));
        EXPECT_EQ(warn.text(0, "WarningLevel"), G("严重"));
        EXPECT_EQ(warn.text(0, "WarningMSG"), text);
        EXPECT_EQ(warn.text(0, "WarningTime"), "2026-01-02 03:04:07");
    }
}

TEST_F(MessageStoreTest, ReceiptGoesToTheNewestUnansweredRowSentBeforeIt) {
    const char* insert = "insert into sendsms (DESTMOBILE,MSG,sendtime,resulttime) values (?,?,?,?)";
    sql().execute(insert, {"13800138000", "old", "2026-01-01 08:00:00", nullptr});
    sql().execute(insert, {"13800138000", "newest before", "2026-01-01 09:00:00", nullptr});
    sql().execute(insert, {"13800138000", "answered", "2026-01-01 09:30:00", "2026-01-01 09:31:00"});
    sql().execute(insert, {"13800138000", "after the receipt", "2026-01-01 11:00:00", nullptr});
    sql().execute(insert, {"13900000000", "other number", "2026-01-01 09:45:00", nullptr});

    EXPECT_TRUE(store.applyReceipt("13800138000", "2026-01-01 10:00:00", "DELIVRD"));
    const auto rows =
        sql().query("select MSG, resulttime, sendresult from sendsms where resulttime is not null "
                    "and MSG<>'answered'");
    ASSERT_EQ(rows.rowCount(), 1u);
    EXPECT_EQ(rows.text(0, "MSG"), "newest before");
    EXPECT_EQ(rows.text(0, "resulttime"), "2026-01-01 10:00:00");
    EXPECT_EQ(rows.text(0, "sendresult"), "DELIVRD");

    EXPECT_FALSE(store.applyReceipt("13700000000", "2026-01-01 10:00:00", "DELIVRD"));
    EXPECT_FALSE(store.applyReceipt("' or '1'='1", "2026-01-01 10:00:00", "x"));
}

// On a cluster each node hands out ids of its own (auto_increment_increment), so ids of rows
// queued on different nodes interleave: the row sent last may have the smaller id. Ids step by
// three here, as from three nodes.
TEST_F(MessageStoreTest, ReceiptGoesToTheRowSentLastWhateverItsId) {
    const struct {
        const char* name;
        struct {
            int id;
            const char* sent;
        } rows[3];
        int expected;
    } cases[] = {
        {"a smaller id sent later",
         {{7, "2026-01-01 10:00:05"}, {5, "2026-01-01 10:00:40"}, {9, "2026-01-01 09:59:00"}},
         5},
        {"the largest id sent first",
         {{12, "2026-01-01 09:58:00"}, {4, "2026-01-01 10:00:10"}, {8, "2026-01-01 10:00:09"}},
         4},
        {"the same second: the larger id",
         {{3, "2026-01-01 10:00:20"}, {6, "2026-01-01 10:00:20"}, {1, "2026-01-01 10:00:01"}},
         6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db.clear({"sendsms"});
        for (const auto& r : c.rows)
            sql().execute("insert into sendsms (id,DESTMOBILE,MSG,sendtime) values (?,'13800138000','m',?)",
                          {static_cast<long long>(r.id), r.sent});
        ASSERT_TRUE(store.applyReceipt("13800138000", "2026-01-01 10:00:00", "DELIVRD"));
        const auto answered = sql().query("select id from sendsms where resulttime is not null");
        ASSERT_EQ(answered.rowCount(), 1u);
        EXPECT_EQ(MessageStore::rowId(answered, 0), c.expected);
    }
}

// A receipt's time has minutes only: a message sent seconds into that minute is reported on by
// it; one sent in the next minute is not.
TEST_F(MessageStoreTest, ReceiptMatchesMessagesSentWithinItsMinute) {
    const char* insert = "insert into sendsms (DESTMOBILE,MSG,sendtime) values (?,?,?)";
    const struct {
        const char* sent;
        bool matched;
    } cases[] = {
        {"2026-01-01 14:30:00", true},
        {"2026-01-01 14:30:25", true},
        {"2026-01-01 14:30:59", true},
        {"2026-01-01 14:31:00", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        db.clear({"sendsms"});
        sql().execute(insert, {"13800138000", "m", c.sent});
        EXPECT_EQ(store.applyReceipt("13800138000", "2026-01-01 14:30:00", "DELIVRD"), c.matched);
    }
    // The day of a receipt time has no leading zero.
    db.clear({"sendsms"});
    sql().execute(insert, {"13800138000", "m", "2026-01-03 09:05:41"});
    EXPECT_TRUE(store.applyReceipt("13800138000", "2026-01-3 09:05:00", "DELIVRD"));
}

TEST_F(MessageStoreTest, CommandLookupsTakeTheTextAsAValue) {
    sql().execute("insert into smscmdmobile (mobile,password) values ('13800138000','')");
    sql().execute("insert into smscmd (cmd,`sql`,okres) values (?,?,?)", {G("库存"), "select 1", "[0]"});
    EXPECT_EQ(store.commandSender("13800138000").rowCount(), 1u);
    EXPECT_EQ(store.commandSender("' or ''='").rowCount(), 0u);
    EXPECT_EQ(store.commandLookup(G("查库存 A01")).rowCount(), 1u);
    EXPECT_EQ(store.commandLookup("x' or 1=1 or 'x").rowCount(), 0u);
    EXPECT_EQ(store.commandLookup("\xD5\x5C' or 1=1 -- ").rowCount(), 0u);
}

// A status row as a service writes it; heartbeat and age are the server's.
StatusRow statusRow(const std::string& host, const std::string& port, const std::string& state) {
    StatusRow r;
    r.host = host;
    r.port = port;
    r.state = state;
    return r;
}

// What readStatus gives back for rows written by holder, but for heartbeat and age.
std::vector<StatusRow> asStored(std::vector<StatusRow> rows, const std::string& holder) {
    for (StatusRow& r : rows)
        r.holder = holder;
    return rows;
}

class StatusTableTest : public MessageStoreTest {
  protected:
    void SetUp() override {
        MessageStoreTest::SetUp();
        if (!IsSkipped())
            sql().execute("drop table if exists smsstatus"); // created by the service on first use
    }
    // The rows read back, heartbeat and age checked against the server's clock and cleared.
    std::vector<StatusRow> readBack() {
        std::vector<StatusRow> rows = store.readStatus();
        const std::string now = sql().query("select now() as now").text(0, "now");
        for (StatusRow& r : rows) {
            EXPECT_LE(r.heartbeat, now) << r.holder << " " << r.port;
            EXPECT_EQ(r.heartbeat.size(), now.size());
            EXPECT_GE(r.ageSeconds, 0);
            EXPECT_EQ(r.server, conn.serverAddress()) << r.holder << " " << r.port;
            r.server.clear();
            r.heartbeat.clear();
            r.ageSeconds = 0;
        }
        return rows;
    }
    void age(const std::string& holder, int seconds) {
        sql().execute("update smsstatus set heartbeat = now() - interval ? second where holder=?",
                      {static_cast<long long>(seconds), holder});
    }
    std::vector<std::string> holders() {
        std::vector<std::string> h;
        for (const StatusRow& r : store.readStatus())
            if (h.empty() || h.back() != r.holder)
                h.push_back(r.holder);
        return h;
    }
};

// A service's rows come back whole, GBK and quoting bytes included, and each write replaces
// that service's rows and no other's; the rows come by host, service and port, the service's
// own row (port empty) first.
TEST_F(StatusTableTest, WriteReplacesTheHoldersRowsAndReadsThemBackInOrder) {
    EXPECT_TRUE(store.readStatus().empty());

    StatusRow service = statusRow("pc-b", "", "running");
    service.sentToday = 12;
    service.failedToday = 1;
    service.receivedToday = 3;
    service.lastSend = "2026-12-14 09:59:01";
    StatusRow com3 = statusRow("pc-b", "COM3", "ready");
    com3.signal = 23;
    com3.registration = 1;
    com3.operatorName = G("中国移动");
    com3.sentToday = 12;
    com3.failedToday = 1;
    com3.receivedToday = 3;
    com3.lastSend = "2026-12-14 09:59:01";
    com3.lastReceived = "2026-12-14 09:30:00";
    StatusRow lost = statusRow("pc-b", "/dev/ttyUSB1", "lost");
    lost.signal = 0;
    lost.registration = 0;
    lost.operatorName = "\xD5\x5C' \\"; // 誠, a quote, a backslash
    StatusRow other = statusRow("pc-a", "COM1", "sending");
    other.registration = 5;
    other.operatorName = G("中國聯通");

    store.writeStatus("pc-b:200", {com3, service, lost});
    store.writeStatus("pc-b:100", {statusRow("pc-b", "", "stopping")});
    store.writeStatus("pc-a:300", {other});

    std::vector<StatusRow> expected = asStored({other}, "pc-a:300");
    for (const StatusRow& r : asStored({statusRow("pc-b", "", "stopping")}, "pc-b:100"))
        expected.push_back(r);
    for (const StatusRow& r : asStored({service, lost, com3}, "pc-b:200"))
        expected.push_back(r);
    EXPECT_EQ(readBack(), expected);

    // The next minute: a modem fewer, new counts.
    com3.sentToday = 13;
    com3.signal.reset();
    com3.registration.reset();
    store.writeStatus("pc-b:200", {service, com3});
    expected.resize(2);
    for (const StatusRow& r : asStored({service, com3}, "pc-b:200"))
        expected.push_back(r);
    EXPECT_EQ(readBack(), expected);

    store.writeStatus("pc-b:200", {});
    expected.resize(2);
    EXPECT_EQ(readBack(), expected);
}

// The old rows stay when the new ones cannot be written: a reader never sees a service without
// its rows.
TEST_F(StatusTableTest, AFailedWriteLeavesTheRowsBefore) {
    store.writeStatus("pc1:1", {statusRow("pc1", "", "running"), statusRow("pc1", "COM3", "ready")});
    const auto before = readBack();
    ASSERT_EQ(before.size(), 2u);
    // A port name longer than the column: the third row cannot be stored.
    EXPECT_THROW(
        store.writeStatus("pc1:1", {statusRow("pc1", "", "stopping"), statusRow("pc1", "COM3", "lost"),
                                    statusRow("pc1", std::string(300, 'x'), "closed")}),
        mis::db::DbError);
    EXPECT_EQ(readBack(), before);
}

// An earlier run of a service on this machine stopped without removing its rows; they go with
// the next write of a service here once they are 10 minutes old. Rows of other machines stay,
// however old: they tell the operators that a service there no longer answers.
TEST_F(StatusTableTest, StaleRowsOfThisHostGoOnWriteAndOtherHostsStay) {
    const struct {
        const char* host;
        const char* holder;
        int ageSeconds;
        bool stays;
    } cases[] = {
        {"pc1", "pc1:old", 11 * 60, false},
        {"pc1", "pc1:quiet", 9 * 60, true},
        {"pc1", "pc1:crashed", 3 * 24 * 3600, false},
        {"pc2", "pc2:old", 3 * 24 * 3600, true},
        {"PC1", "pc1:named-in-capitals", 11 * 60, false}, // a machine's name has no case
    };
    std::vector<std::string> expected = {"pc1:new"};
    for (const auto& c : cases) {
        store.writeStatus(c.holder, {statusRow(c.host, "", "running"), statusRow(c.host, "COM1", "ready")});
        age(c.holder, c.ageSeconds);
        if (c.stays)
            expected.push_back(c.holder);
    }
    store.writeStatus("pc1:new", {statusRow("pc1", "", "running")});
    std::sort(expected.begin(), expected.end());
    auto found = holders();
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
}

// The heartbeat is the server's time of the write, and the age the server's seconds since then,
// bracketed by the same reckoning just before and after the read.
TEST_F(StatusTableTest, HeartbeatAndAgeComeFromTheServersClock) {
    auto serverNow = [&] { return sql().query("select now() as t").text(0, "t"); };
    const std::string before = serverNow();
    store.writeStatus("pc1:1", {statusRow("pc1", "", "running")});
    const std::string after = serverNow();
    auto rows = store.readStatus();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_GE(rows[0].heartbeat, before);
    EXPECT_LE(rows[0].heartbeat, after);

    const std::string beat = "2026-01-01 00:00:00";
    sql().execute("update smsstatus set heartbeat=?", {beat});
    auto since = [&] {
        return std::atoll(
            sql().query("select timestampdiff(second, ?, now()) as s", {beat}).text(0, "s").c_str());
    };
    const long long least = since();
    rows = store.readStatus();
    const long long most = since();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].heartbeat, beat);
    EXPECT_GE(rows[0].ageSeconds, least);
    EXPECT_LE(rows[0].ageSeconds, most);
}

// The connection comes back on the next use after the server went away, and says so once.
TEST_F(MessageStoreTest, ReconnectsOnTheNextUseAfterALostConnection) {
    mis::test::DbProxy proxy(mis::test::testDatabaseParams().port);
    auto params = mis::test::testDatabaseParams();
    params.port = proxy.port();
    ServiceConnection viaProxy(params);
    int reconnections = 0;
    viaProxy.setOnReconnected([&] { ++reconnections; });
    MessageStore s(viaProxy);

    EXPECT_EQ(s.dueRows("2099-01-01 00:00:00").rowCount(), 0u);
    EXPECT_EQ(reconnections, 0);

    proxy.cut();
    try {
        s.dueRows("2099-01-01 00:00:00");
        FAIL() << "a statement on a cut connection succeeded";
    } catch (const mis::db::DbError& e) {
        EXPECT_TRUE(e.connectionLost()) << e.what() << " (" << e.code() << ")";
    }
    EXPECT_TRUE(viaProxy.isDown());
    EXPECT_THROW(s.loadConfigRows(), mis::db::DbError); // still away: opening fails

    proxy.restore();
    sql().execute("insert into SMSConfig (url) values ('http://back')");
    const auto c = s.loadConfigRows();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].url, "http://back");
    EXPECT_EQ(reconnections, 1);
    EXPECT_FALSE(viaProxy.isDown());
    s.loadConfigRows();
    EXPECT_EQ(reconnections, 1);
}

} // namespace
