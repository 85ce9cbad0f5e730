// Incoming messages through the service in-process, at virtual time, against the in-memory
// store: headers read field by field in their coding scheme, texts GBK cannot hold, nothing lost
// at a stop, a crash or a database outage, concatenated messages joined.
#include "sms/support/InProcessService.h"

#include <QFile>
#include <gmock/gmock.h>
#include <set>

using testing::ElementsAreArray;

namespace mis::test {
namespace {

class IncomingTest : public InProcessService {
  protected:
    // Reports as a modem hands them to the line (+CMT), from a modem without the store routing:
    // these tests stop and restart the service over a new simulated modem, whose store would not
    // keep what the old one held. The store routing is tested in test_SimStoreInProcess.cpp and
    // test_ModemLink.cpp.
    void SetUp() override {
        configureModem();
        m_beforeStart = [](SimulatedModemPort& port) { port.control("routes line"); };
    }

    std::string spoolPath() const { return m_dir.file("RecvSMS.spool"); }
    std::string spoolText() const {
        QFile f(QString::fromStdString(spoolPath()));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    }
    // Framed reports in the spool file that no later line marks done.
    size_t spooled() const {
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
    void inject(const std::string& line) { ASSERT_EQ(control(line), "ok") << line; }
    size_t receivedCount() const { return m_store.received().size(); }
    // The stored texts, UTF-8.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& r : m_store.received())
            out.push_back(U(r.text));
        return out;
    }
    static std::vector<std::string> numbered(const char* prefix, int count) {
        std::vector<std::string> out;
        for (int i = 1; i <= count; ++i)
            out.push_back(std::string(prefix) + std::to_string(i));
        return out;
    }
    // The service stops (its destructor hands on what waits on the port, as a stop does).
    void stop() { m_sms.reset(); }
};

// Headers with a phone-book name, an empty name or a name with a comma, and plain bodies in the
// default alphabet that only look like hex: each message is stored with its sender, its time
// stamp and its body as it came.
TEST_F(IncomingTest, TextReportsAreReadByTheirFieldsAndCodingScheme) {
    startAndSettle();
    struct Case {
        const char* alpha; // simulator "alpha" setting
        std::string line;  // report
        std::string text;  // as stored (UTF-8)
    };
    const std::vector<Case> cases = {
        {"\"Zhang\"", "cmt-plain +8613912345678 Y", "Y"},
        {"\"\"", "cmt-plain +8613912345678 8888", "8888"},
        {"\"Zhang, San\"", "cmt +8613912345678 你好", "你好"},
        {"\"张三\"", "cmt-plain 13912345678 4F60597D", "4F60597D"},
        {"none", "cmt-plain 13912345678 Y", "Y"},
    };
    inject("stamp 26/12/13,10:20:30+32");
    for (const Case& c : cases) {
        inject(std::string("alpha ") + c.alpha);
        inject(c.line);
    }
    ASSERT_TRUE(advanceUntil([&] { return receivedCount() == cases.size(); }, 60000));
    const auto& r = m_store.received();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].line + " with alpha " + cases[i].alpha);
        EXPECT_EQ(r[i].from, "13912345678");
        EXPECT_EQ(U(r[i].text), cases[i].text);
        EXPECT_EQ(r[i].stamp, "2026-12-13 10:20:30");
    }
}

// The short header of a modem without AT+CSDH=1 (no length, no coding scheme): sender in
// "+86", "86" or national form, a name with a comma, a UCS-2 body in hex, a body of several lines
// one of which reads "OK". Each message is stored whole, with the sender as the full header gives
// it.
TEST_F(IncomingTest, ShortTextHeadersAreRead) {
    startAndSettle();
    struct Case {
        const char* alpha;
        std::string line;
        std::string from, text;
    };
    const std::vector<Case> cases = {
        {"none", "cmt-short +8613900000041 Hello", "13900000041", "Hello"},
        {"\"Zhang, San\"", "cmt-short 8613900000042 你好", "13900000042", "你好"},
        {"none", "cmt-short 13900000043 Dear all\\r\\nAttention please\\r\\nOK\\r\\nat 3pm", "13900000043",
         "Dear all\r\nAttention please\r\nOK\r\nat 3pm"},
        {"\"\"", "cmt-short +8613900000044 last one", "13900000044", "last one"},
    };
    inject("stamp 26/12/13,23:39:03+32");
    for (const Case& c : cases) {
        inject(std::string("alpha ") + c.alpha);
        inject(c.line);
    }
    ASSERT_TRUE(advanceUntil([&] { return receivedCount() == cases.size(); }, 60000))
        << testing::PrintToString(texts()) << testing::PrintToString(m_store.warningTexts());
    const auto& r = m_store.received();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].line);
        EXPECT_EQ(r[i].from, cases[i].from);
        EXPECT_EQ(U(r[i].text), cases[i].text);
        EXPECT_EQ(r[i].stamp, "2026-12-13 23:39:03");
    }
    EXPECT_EQ(warningsWith("短信报告头无法识别"), 0u);
}

// Bytes a gbk column refuses (a lone 80 or FF, a lead byte without its trail byte) and characters
// GBK has no form for: the message is stored with "?" in their place, the warning keeps the body
// as it came in hex, and the messages behind it are stored too.
TEST_F(IncomingTest, TextsGbkCannotHoldAreStoredWithTheirBytesInTheWarning) {
    startAndSettle();
    const std::string header =
        "+CMT: \"+8613700000001\",,\"26/12/13,10:00:00+32\",145,4,0,4,\"+8613800100500\",145,";
    inject("raw \\r\\n" + header + "5\\r\\nA\\x80B\\xFFC\\r\\n");
    inject("raw \\r\\n" + header + "2\\r\\nZ\\xB0\\r\\n");
    inject("cmt 13700000002 笑😀");
    inject("cmt 13700000003 after them");
    ASSERT_TRUE(advanceUntil([&] { return receivedCount() == 4; }, 60000));
    EXPECT_THAT(texts(), ElementsAreArray({"A?B?C", "Z?", "笑?", "after them"}));
    for (const char* hex : {"418042FF43", "5AB0", "7B11D83DDE00"}) {
        SCOPED_TRACE(hex);
        EXPECT_EQ(warningsWith(std::string("（十六进制）") + hex), 1u);
    }
}

// A stop with reports received but not stored (framed or still in the receive buffer), at the
// shipped pace of one report a second: the next start stores every one of them, once.
TEST_F(IncomingTest, StopWithMessagesNotYetStoredLosesNone) {
    startAndSettle();
    const auto sent = numbered("stop test ", 10);
    for (const std::string& t : sent)
        inject("cmt 13700000001 " + t);
    ASSERT_TRUE(advanceUntil([&] { return receivedCount() >= 2; }, 30000));
    stop();
    const size_t storedBefore = receivedCount();
    EXPECT_LT(storedBefore, sent.size());
    EXPECT_EQ(spooled(), sent.size() - storedBefore);

    start();
    ASSERT_TRUE(advanceUntil([&] { return receivedCount() >= sent.size(); }, 60000));
    m_clock.advance(10000); // more ticks: nothing may come twice
    EXPECT_THAT(texts(), ElementsAreArray(sent));
    EXPECT_EQ(spooled(), 0u);
}

// A stop with ten reports framed while the database was away; after a new start with the
// database back, all ten are stored once each, in their order.
TEST_F(IncomingTest, StopWithFramedMessagesWhileTheDatabaseIsAwayLosesNone) {
    startAndSettle();
    m_store.setDown(true);
    const auto sent = numbered("framed ", 10);
    for (const std::string& t : sent)
        inject("cmt 13700000001 " + t);
    ASSERT_TRUE(advanceUntil([&] { return spooled() == sent.size(); }, 60000));
    stop();
    EXPECT_EQ(receivedCount(), 0u);

    m_store.setDown(false);
    start();
    ASSERT_TRUE(advanceUntil([&] { return receivedCount() >= sent.size() && spooled() == 0; }, 120000));
    m_clock.advance(10000);
    EXPECT_THAT(texts(), ElementsAreArray(sent));
}

// The crash between storing a message and marking its report done: the spool still holds the
// report at the next start, and the message is not stored a second time (nor its answer queued).
TEST_F(IncomingTest, CrashBetweenStoreAndSpoolRemovalStoresOnce) {
    m_store.setAnswer(G("found"));
    startAndSettle();
    m_store.setDown(true);
    inject("cmt 13700000001 查一下");
    inject("receipt 13900000000 已经送达");
    ASSERT_TRUE(advanceUntil([&] { return spooled() == 2; }, 60000));
    const std::string before = spoolText(); // as it was just before the stores
    m_store.setDown(false);
    ASSERT_TRUE(advanceUntil([&] { return receivedCount() == 1 && spooled() == 0; }, 120000));
    stop();
    EXPECT_EQ(m_store.rowCount(), 1u); // the answer

    writeSpool(before);
    start();
    ASSERT_TRUE(advanceUntil([&] { return spooled() == 0; }, 60000));
    m_clock.advance(10000);
    EXPECT_EQ(receivedCount(), 1u);
    EXPECT_EQ(m_store.rowCount(), 1u);
    EXPECT_EQ(m_store.queries().size(), 1u);
}

// The database away for ten minutes while twenty messages arrive: all twenty are stored once
// each, in their order, after it returns.
TEST_F(IncomingTest, DatabaseAwayTenMinutesWhileTwentyArriveLosesNone) {
    startAndSettle();
    m_store.setDown(true);
    const auto sent = numbered("outage ", 20);
    const qint64 outageMs = 10 * 60 * 1000;
    for (const std::string& t : sent) {
        inject("cmt 13700000001 " + t);
        m_clock.advance(outageMs / static_cast<qint64>(sent.size() + 1));
    }
    m_clock.advance(outageMs / static_cast<qint64>(sent.size() + 1));
    EXPECT_EQ(receivedCount(), 0u);
    EXPECT_EQ(spooled(), sent.size());
    m_store.setDown(false);
    ASSERT_TRUE(advanceUntil([&] { return receivedCount() >= sent.size() && spooled() == 0; }, 120000));
    m_clock.advance(10000);
    EXPECT_THAT(texts(), ElementsAreArray(sent));
}

// Concatenated messages in PDU form (8- and 16-bit references, UCS-2 and 7-bit) and in text
// form, parts in order and out of it, interleaved with an ordinary message: each whole message
// is one row, its header nowhere in the text.
TEST_F(IncomingTest, ConcatenatedMessagesAreJoinedIntoOneRow) {
    startAndSettle();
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
    ASSERT_TRUE(advanceUntil([&] { return receivedCount() == 5; }, 60000));
    m_clock.advance(10000);
    const auto& r = m_store.received();
    ASSERT_EQ(r.size(), 5u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"13700000001", twoParts}, {"13700000002", threeParts},     {"13700000009", "ordinary"},
        {"13700000003", "甲乙丙"}, {"13700000004", "hello, world"},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r[i].from, expected[i].first);
        EXPECT_EQ(U(r[i].text), expected[i].second);
    }
    EXPECT_EQ(spooled(), 0u);
}

// A query command sent as a concatenated message is answered once, on the whole text.
TEST_F(IncomingTest, ConcatenatedQueryCommandGetsOneAnswer) {
    m_store.setAnswer(G("\r\n长度100"));
    startAndSettle();
    const std::string parameter(100, 'x');
    inject("long pdu 13700000001 回显" + parameter);
    ASSERT_TRUE(advanceUntil([&] { return receivedCount() == 1; }, 60000));
    m_clock.advance(10000);
    ASSERT_EQ(m_store.queries().size(), 1u);
    EXPECT_EQ(m_store.queries()[0].first, "13700000001");
    EXPECT_EQ(U(m_store.queries()[0].second), "回显" + parameter);
    EXPECT_EQ(m_store.received()[0].reply, G("\r\n长度100"));
    // One answer queued (and sent with a later pass).
    EXPECT_EQ(U(m_store.row(1).text), "\r\n长度100");
    EXPECT_EQ(m_store.row(1).destination, "13700000001");
    EXPECT_EQ(m_store.rowCount(), 1u);
}

// Parts survive a restart in the spool; a message whose parts stop coming is stored 24 hours
// after its first part came, with a mark where each missing part belongs, and a warning.
TEST_F(IncomingTest, PartsSurviveARestartAndIncompleteOnesAreStoredAfterADay) {
    startAndSettle();
    inject("part pdu 13700000001 5 2 1 上半，");
    inject("part pdu 13700000002 6 3 1 开头");
    inject("part cmt +8613700000002 6 3 3 结尾");
    ASSERT_TRUE(advanceUntil([&] { return spooled() == 3; }, 60000));
    m_clock.advance(5000);
    stop();
    EXPECT_EQ(receivedCount(), 0u);

    startAndSettle();
    inject("part pdu 13700000001 5 2 2 下半。");
    ASSERT_TRUE(advanceUntil([&] { return receivedCount() == 1; }, 60000));
    EXPECT_EQ(U(m_store.received()[0].text), "上半，下半。");
    m_clock.advance(5000);
    stop();
    ASSERT_EQ(spooled(), 2u);

    // 23 hours after the other message's parts came (the service down meanwhile) is not yet a
    // day; 25 hours is.
    m_clock.advance(23 * 3600 * 1000LL);
    startAndSettle();
    m_clock.advance(10000);
    EXPECT_EQ(receivedCount(), 1u);
    stop();

    m_clock.advance(2 * 3600 * 1000LL);
    start();
    ASSERT_TRUE(advanceUntil([&] { return receivedCount() >= 2 && spooled() == 0; }, 60000));
    m_clock.advance(10000);
    const auto& r = m_store.received();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].from, "13700000002");
    EXPECT_EQ(U(r[1].text), "开头[第2段未收到]结尾");
    EXPECT_EQ(warningsWith("长短信未收全"), 1u);
    EXPECT_EQ(warningsWith("来自13700000002，缺第2段"), 1u);
}

} // namespace
} // namespace mis::test
