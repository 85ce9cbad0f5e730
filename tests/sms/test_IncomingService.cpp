// Incoming messages through the real TorvanixSMS, the modem simulator and the database: headers
// read field by field in their coding scheme, receipts within their minute, texts GBK cannot
// hold, nothing lost at a stop, a crash or a database outage, concatenated messages joined.
#include "sms/peers/DbProxy.h"
#include "sms/peers/ModemFixture.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cstdlib>
#include <gmock/gmock.h>
#include <set>

using mis::test::waitFor;
using testing::ElementsAreArray;
using testing::HasSubstr;
using namespace std::chrono_literals;

namespace {

class IncomingServiceTest : public mis::test::ModemFixture {
  protected:
    std::string spoolText() {
        QFile f(QString::fromStdString(spoolPath()));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    }
    // Framed reports in the spool file that no later line marks done.
    size_t spooled() {
        std::set<std::string> records;
        const std::string text = spoolText();
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = text.substr(start, end - start);
            if (line.starts_with("R\t"))
                records.insert(line.substr(2, 16));
            else if (line.starts_with("D\t"))
                for (size_t at = 2; at + 16 <= line.size(); at += 17)
                    records.erase(line.substr(at, 16));
        }
        return records.size();
    }
    void writeSpool(const std::string& text) {
        QFile f(QString::fromStdString(spoolPath()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.data(), static_cast<qint64>(text.size()));
    }
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        const auto r = received();
        for (size_t i = 0; i < r.rowCount(); ++i)
            out.push_back(r.text(i, "MSG"));
        return out;
    }
    static std::vector<std::string> numbered(const char* prefix, int count) {
        std::vector<std::string> out;
        for (int i = 1; i <= count; ++i)
            out.push_back(std::string(prefix) + std::to_string(i));
        return out;
    }
};

// Headers with a phone-book name, an empty name or a name with a comma, and plain bodies in the
// default alphabet that only look like hex: each message is stored with its sender, its time
// stamp and its body as it came.
TEST_F(IncomingServiceTest, TextReportsAreReadByTheirFieldsAndCodingScheme) {
    configure(m_device);
    auto service = startService();
    ASSERT_TRUE(waitFor([&] { return initialised(); })) << service->output();
    struct Case {
        const char* alpha; // simulator "alpha" setting
        std::string line;  // report
        std::string text;  // as stored (GBK)
    };
    const std::vector<Case> cases = {
        {"\"Zhang\"", "cmt-plain +8613912345678 Y", "Y"},
        {"\"\"", "cmt-plain +8613912345678 8888", "8888"},
        {"\"Zhang, San\"", "cmt +8613912345678 你好", G("你好")},
        {"\"张三\"", "cmt-plain 13912345678 4F60597D", "4F60597D"},
        {"none", "cmt-plain 13912345678 Y", "Y"},
    };
    inject("stamp 26/12/13,10:20:30+32");
    for (const Case& c : cases) {
        inject(std::string("alpha ") + c.alpha);
        inject(c.line);
    }
    ASSERT_TRUE(waitFor([&] { return receivedCount() == cases.size(); })) << service->output();
    EXPECT_EQ(service->stop(), 0) << service->output();

    const auto r = received();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].line + " with alpha " + cases[i].alpha);
        EXPECT_EQ(r.text(i, "FROMMOBILE"), "13912345678");
        EXPECT_EQ(r.text(i, "MSG"), cases[i].text);
        EXPECT_EQ(r.text(i, "SendTime"), "2026-12-13 10:20:30");
    }
}

// A receipt names its minute only; a message sent seconds into that minute is the one it reports
// on, at the shipped framing and decoding pace.
TEST_F(IncomingServiceTest, ReceiptMatchesAMessageSentInTheSameMinute) {
    configure(m_device);
    const QDateTime minute = QDateTime::currentDateTime().addSecs(-600);
    const std::string start = minute.toString("yyyy-MM-dd HH:mm:00").toStdString();
    sql().execute("insert into sendsms (DESTMOBILE,MSG,sendtime,sendresult) values "
                  "('13912345678','x',date_add(?, interval 25 second),?)",
                  {start, G("发送成功")});
    const long long id = static_cast<long long>(sql().lastInsertId());
    auto service = startService({{"MIS_SMS_TIMER_SCALE", "1"}, {"MIS_SMS_CONFIG_MS", "1000"}});
    ASSERT_TRUE(waitFor([&] { return initialised(); }, 30s)) << service->output();
    const std::string dayTime =
        minute.toString("dd").toStdString() + "日" + minute.toString("HH:mm").toStdString();
    inject("receipt 13912345678 已经送达 " + dayTime);
    ASSERT_TRUE(waitFor([&] { return result(id) == G("已经送达"); }, 30s)) << service->output();
    EXPECT_EQ(service->stop(), 0) << service->output();
    EXPECT_EQ(
        sql()
            .query("select date_format(resulttime,'%Y-%m-%d %H:%i:%s') as rt from sendsms where id=?", {id})
            .text(0, "rt"),
        start);
    EXPECT_EQ(receivedCount(), 0u);
}

// Bytes a gbk column refuses (a lone 80 or FF, a lead byte without its trail byte) and characters
// GBK has no form for: the message is stored with "?" in their place, the warning keeps the body
// as it came in hex, and the messages behind it are stored too.
TEST_F(IncomingServiceTest, TextsGbkCannotHoldAreStoredWithTheirBytesInTheWarning) {
    configure(m_device);
    auto service = startService();
    ASSERT_TRUE(waitFor([&] { return initialised(); })) << service->output();
    const std::string header =
        "+CMT: \"+8613700000001\",,\"26/12/13,10:00:00+32\",145,4,0,4,\"+8613800100500\",145,";
    inject("raw \\r\\n" + header + "5\\r\\nA\\x80B\\xFFC\\r\\n");
    inject("raw \\r\\n" + header + "2\\r\\nZ\\xB0\\r\\n");
    inject("cmt 13700000002 笑😀");
    inject("cmt 13700000003 after them");
    ASSERT_TRUE(waitFor([&] { return receivedCount() == 4; })) << service->output();
    EXPECT_EQ(service->stop(), 0) << service->output();

    EXPECT_THAT(texts(), ElementsAreArray(
                             {std::string("A?B?C"), std::string("Z?"), G("笑?"), std::string("after them")}));
    for (const char* hex : {"418042FF43", "5AB0", "7B11D83DDE00"}) {
        SCOPED_TRACE(hex);
        EXPECT_EQ(warningsLike("%" + std::string(hex)), 1u);
    }
}

// A stop with reports received but not stored (framed or still in the receive buffer), at the
// shipped pace of one report a second: the next start stores every one of them, once.
TEST_F(IncomingServiceTest, StopWithMessagesNotYetStoredLosesNone) {
    configure(m_device);
    const std::map<std::string, std::string> shipped = {{"MIS_SMS_TIMER_SCALE", "1"},
                                                        {"MIS_SMS_CONFIG_MS", "1000"}};
    auto service = startService(shipped);
    ASSERT_TRUE(waitFor([&] { return initialised(); }, 30s)) << service->output();
    const auto sent = numbered("stop test ", 10);
    for (const std::string& t : sent)
        inject("cmt 13700000001 " + t);
    ASSERT_TRUE(waitFor([&] { return receivedCount() >= 2; }, 30s)) << service->output();
    EXPECT_EQ(service->stop(), 0) << service->output();
    const size_t storedBefore = receivedCount();
    EXPECT_LT(storedBefore, sent.size());
    EXPECT_EQ(spooled(), sent.size() - storedBefore);

    service = startService(shipped);
    ASSERT_TRUE(waitFor([&] { return receivedCount() >= sent.size(); }, 60s)) << service->output();
    QThread::msleep(1500); // one more tick: nothing may come twice
    EXPECT_EQ(service->stop(), 0) << service->output();
    EXPECT_THAT(texts(), ElementsAreArray(sent));
    EXPECT_EQ(spooled(), 0u);
}

// SIGTERM with ten reports framed while the database was away; after a new start with the
// database back, all ten are stored once each, in their order.
TEST_F(IncomingServiceTest, StopWithFramedMessagesWhileTheDatabaseIsAwayLosesNone) {
    configure(m_device);
    mis::test::DbProxy proxy(dbPort());
    auto service = startService({}, proxy.port());
    ASSERT_TRUE(waitFor([&] { return initialised(); })) << service->output();
    proxy.cut();
    const auto sent = numbered("framed ", 10);
    for (const std::string& t : sent)
        inject("cmt 13700000001 " + t);
    ASSERT_TRUE(waitFor([&] { return spooled() == sent.size(); })) << service->output();
    EXPECT_EQ(service->stop(), 0) << service->output();
    EXPECT_EQ(receivedCount(), 0u);

    proxy.restore();
    service = startService({}, proxy.port());
    ASSERT_TRUE(waitFor([&] { return receivedCount() >= sent.size() && spooled() == 0; }))
        << service->output();
    QThread::msleep(300);
    EXPECT_EQ(service->stop(), 0) << service->output();
    EXPECT_THAT(texts(), ElementsAreArray(sent));
}

// The crash between storing a message and marking its report done: the spool still holds the
// report at the next start, and the message is not stored a second time (nor its answer queued).
TEST_F(IncomingServiceTest, CrashBetweenStoreAndSpoolRemovalStoresOnce) {
    configure(m_device);
    sql().execute("insert into smscmdmobile (mobile,password) values ('13700000001','')");
    sql().execute("insert into smscmd (cmd,`sql`,okres) values (?,?,?)", {G("查"), "select 'found'", "[0]"});
    mis::test::DbProxy proxy(dbPort());
    auto service = startService({}, proxy.port());
    ASSERT_TRUE(waitFor([&] { return initialised(); })) << service->output();
    proxy.cut();
    inject("cmt 13700000001 查一下");
    inject("receipt 13900000000 已经送达");
    ASSERT_TRUE(waitFor([&] { return spooled() == 2; })) << service->output();
    const std::string before = spoolText(); // as it was just before the stores
    proxy.restore();
    ASSERT_TRUE(waitFor([&] { return receivedCount() == 1 && spooled() == 0; })) << service->output();
    EXPECT_EQ(service->stop(), 0) << service->output();
    const size_t queued = sql().query("select id from sendsms").rowCount();
    EXPECT_EQ(queued, 1u);

    writeSpool(before);
    service = startService();
    ASSERT_TRUE(waitFor([&] { return spooled() == 0; })) << service->output();
    QThread::msleep(300);
    EXPECT_EQ(service->stop(), 0) << service->output();
    EXPECT_EQ(receivedCount(), 1u);
    EXPECT_EQ(sql().query("select id from sendsms").rowCount(), queued);
}

// The database away for ten minutes (at the pace of the tests, a twentieth of the shipped one:
// MIS_TEST_OUTAGE_S seconds, 30 by default) while twenty messages arrive: all twenty are stored
// once each, in their order, after it returns.
TEST_F(IncomingServiceTest, DatabaseAwayTenMinutesWhileTwentyArriveLosesNone) {
    configure(m_device);
    int outageSeconds = 30;
    if (const char* v = std::getenv("MIS_TEST_OUTAGE_S"))
        outageSeconds = std::max(1, std::atoi(v));
    mis::test::DbProxy proxy(dbPort());
    auto service = startService({}, proxy.port());
    ASSERT_TRUE(waitFor([&] { return initialised(); })) << service->output();
    proxy.cut();
    const auto sent = numbered("outage ", 20);
    QElapsedTimer clock;
    clock.start();
    for (size_t i = 0; i < sent.size(); ++i) {
        inject("cmt 13700000001 " + sent[i]);
        QThread::msleep(static_cast<unsigned long>(outageSeconds * 1000 / static_cast<int>(sent.size() + 1)));
    }
    while (clock.elapsed() < outageSeconds * 1000)
        QThread::msleep(100);
    EXPECT_EQ(receivedCount(), 0u);
    EXPECT_EQ(spooled(), sent.size());
    proxy.restore();
    ASSERT_TRUE(waitFor([&] { return receivedCount() >= sent.size() && spooled() == 0; }, 60s))
        << service->output();
    QThread::msleep(300);
    EXPECT_EQ(service->stop(), 0) << service->output();
    EXPECT_THAT(texts(), ElementsAreArray(sent));
}

// Concatenated messages in PDU form (8- and 16-bit references, UCS-2 and 7-bit) and in text
// form, parts in order and out of it, interleaved with an ordinary message: each whole message
// is one row, its header nowhere in the text.
TEST_F(IncomingServiceTest, ConcatenatedMessagesAreJoinedIntoOneRow) {
    configure(m_device);
    auto service = startService();
    ASSERT_TRUE(waitFor([&] { return initialised(); })) << service->output();
    std::string twoParts, threeParts;
    for (int i = 0; i < 15; ++i)
        twoParts += "第" + std::to_string(i) + "句话，";
    for (int i = 0; i < 20; ++i)
        threeParts += "三段" + std::to_string(i) + "号内容。";
    ASSERT_GT(QString::fromStdString(twoParts).size(), 67);
    ASSERT_LE(QString::fromStdString(twoParts).size(), 134);
    ASSERT_GT(QString::fromStdString(threeParts).size(), 134);
    ASSERT_LE(QString::fromStdString(threeParts).size(), 201);
    inject("long pdu +8613700000001 " + twoParts);
    inject("long cmt +8613700000002 " + threeParts);
    inject("part pdu16 13700000003 4660 3 3 丙");
    inject("cmt 13700000009 ordinary");
    inject("part pdu16 13700000003 4660 3 1 甲");
    inject("part pdu7 13700000004 9 2 2  world");
    inject("part pdu16 13700000003 4660 3 2 乙");
    inject("part pdu7 13700000004 9 2 1 hello,");
    ASSERT_TRUE(waitFor([&] { return receivedCount() == 5; })) << service->output();
    QThread::msleep(500);
    EXPECT_EQ(service->stop(), 0) << service->output();
    const auto r = received();
    ASSERT_EQ(r.rowCount(), 5u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"13700000001", G(twoParts)}, {"13700000002", G(threeParts)},  {"13700000009", "ordinary"},
        {"13700000003", G("甲乙丙")}, {"13700000004", "hello, world"},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.text(i, "FROMMOBILE"), expected[i].first);
        EXPECT_EQ(r.text(i, "MSG"), expected[i].second);
    }
    EXPECT_EQ(spooled(), 0u);
}

// A query command sent as a concatenated message is answered once, on the whole text.
TEST_F(IncomingServiceTest, ConcatenatedQueryCommandGetsOneAnswer) {
    configure(m_device);
    sql().execute("insert into smscmdmobile (mobile,password) values ('13700000001','')");
    sql().execute("insert into smscmd (cmd,`sql`,okres) values (?,?,?)",
                  {G("回显"), G("select char_length('参数') as n"), G("长度[0]")});
    auto service = startService();
    ASSERT_TRUE(waitFor([&] { return initialised(); })) << service->output();
    const std::string parameter(100, 'x');
    inject("long pdu 13700000001 回显" + parameter);
    ASSERT_TRUE(waitFor([&] { return receivedCount() == 1; })) << service->output();
    QThread::msleep(300);
    EXPECT_EQ(service->stop(), 0) << service->output();
    EXPECT_EQ(received().text(0, "ReplyMSG"), G("\r\n长度100"));
    const auto q = sql().query("select MSG from sendsms");
    ASSERT_EQ(q.rowCount(), 1u);
    EXPECT_EQ(q.text(0, "MSG"), G("\r\n长度100"));
}

// Parts survive a restart in the spool; a message whose parts stop coming is stored 24 hours
// after its first part came, with a mark where each missing part belongs, and a warning.
TEST_F(IncomingServiceTest, PartsSurviveARestartAndIncompleteOnesAreStoredAfterADay) {
    configure(m_device);
    auto service = startService();
    ASSERT_TRUE(waitFor([&] { return initialised(); })) << service->output();
    inject("part pdu 13700000001 5 2 1 上半，");
    inject("part pdu 13700000002 6 3 1 开头");
    inject("part cmt +8613700000002 6 3 3 结尾");
    ASSERT_TRUE(waitFor([&] { return spooled() == 3; })) << service->output();
    QThread::msleep(300);
    EXPECT_EQ(service->stop(), 0) << service->output();
    EXPECT_EQ(receivedCount(), 0u);

    service = startService();
    ASSERT_TRUE(waitFor([&] { return initialised(); })) << service->output();
    inject("part pdu 13700000001 5 2 2 下半。");
    ASSERT_TRUE(waitFor([&] { return receivedCount() == 1; })) << service->output();
    EXPECT_EQ(received().text(0, "MSG"), G("上半，下半。"));
    QThread::msleep(300);
    EXPECT_EQ(service->stop(), 0) << service->output();
    ASSERT_EQ(spooled(), 2u);

    // A day has passed since the other message's parts came (23 hours is not yet a day).
    auto shifted = [&](int hoursAgo) {
        std::string text = spoolText();
        const std::string then = QDateTime::currentDateTime()
                                     .addSecs(-hoursAgo * 3600)
                                     .toString("yyyy-MM-dd HH:mm:ss")
                                     .toStdString();
        for (size_t at = 0; (at = text.find("R\t", at)) != std::string::npos; at += 2)
            text.replace(at + 2 + 17, 19, then);
        return text;
    };
    writeSpool(shifted(23));
    service = startService();
    QThread::msleep(2000);
    EXPECT_EQ(receivedCount(), 1u);
    EXPECT_EQ(service->stop(), 0) << service->output();

    writeSpool(shifted(25));
    service = startService();
    ASSERT_TRUE(waitFor([&] { return receivedCount() >= 2 && spooled() == 0; })) << service->output();
    QThread::msleep(300);
    EXPECT_EQ(service->stop(), 0) << service->output();
    const auto r = received();
    ASSERT_EQ(r.rowCount(), 2u);
    EXPECT_EQ(r.text(1, "FROMMOBILE"), "13700000002");
    EXPECT_EQ(r.text(1, "MSG"), G("开头[第2段未收到]结尾"));
    EXPECT_EQ(warningsLike("%" + G("长短信未收全") + "%13700000002%" + G("缺第2段")), 1u);
}

} // namespace
