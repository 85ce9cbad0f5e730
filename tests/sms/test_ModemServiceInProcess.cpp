// The modem transport of the service in-process, at virtual time, against the modem simulator
// and the in-memory store: messages leave as PDUs, silent and vanishing modems fail the send,
// incoming reports of every form are stored, and what arrives while the database is away is
// kept until it comes back.
#include "sms/support/InProcessService.h"
#include "support/FileBytes.h"

#include <QFile>
#include <array>
#include <gmock/gmock.h>
#include <set>

using testing::ElementsAre;

namespace mis::test {
namespace {

class ModemServiceTest : public InProcessService {
  protected:
    void SetUp() override { configureModem(); }

    void inject(const std::string& line) { ASSERT_EQ(control(line), "ok") << line; }
    // Warnings whose message is exactly utf8.
    size_t warnings(const std::string& utf8) const {
        const auto texts = m_store.warningTexts();
        return static_cast<size_t>(std::count(texts.begin(), texts.end(), utf8));
    }
    std::string level(const std::string& utf8) const {
        for (const auto& w : m_store.warnings())
            if (U(w.message) == utf8)
                return U(w.level);
        return {};
    }
    bool initialised() const { return warnings("COM7：初始化成功") >= 1; }
    size_t spooled() const {
        std::set<std::string> records;
        QFile f(QString::fromStdString(m_dir.file("RecvSMS.spool")));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.startsWith("R\t"))
                records.insert(line.mid(2, 16).toStdString());
            else if (line.startsWith("D\t"))
                for (qsizetype at = 2; at + 16 <= line.size(); at += 17)
                    records.erase(line.mid(at, 16).toStdString());
        }
        return records.size();
    }
};

// Each queued row leaves as a PDU whose number and text the simulator decodes back, and the row
// ends "发送成功" with the warnings of a send.
TEST_F(ModemServiceTest, QueuedMessagesLeaveAsPdusAndEndSent) {
    const std::string text = "您好，it's a \"test\" 会议改到三点。";
    const long long a = m_store.queue("13912345678", G(text));
    const long long b = m_store.queue("1065800700001", "");
    startAndSettle();
    ASSERT_TRUE(advanceUntil(
        [&] { return rowDone(a) && rowDone(b) && (m_sms->modem() && m_sms->modem()->ready()); }, 60000));
    EXPECT_EQ(result(a), "发送成功");
    EXPECT_EQ(result(b), "发送成功");
    EXPECT_THAT(modemSent(), ElementsAre(Sent{"13912345678", text}, Sent{"1065800700001", ""}));
    EXPECT_EQ(warnings("COM7：打开成功"), 1u);
    EXPECT_EQ(warnings("COM7：正在发送：" + text), 1u);
    EXPECT_EQ(warnings("COM7：发送短信[" + text + "]成功"), 1u);
    // Once by the initialisation, twice per message by the format switches.
    EXPECT_EQ(warnings("COM7：初始化成功"), 5u);
}

// Destinations as contact lists hold them: blanks, dashes and country codes are taken off and
// the message goes to the number meant; one the network cannot take (10 or 14 digits, empty,
// letters) fails with a warning that names it and why, and nothing of it reaches the modem.
TEST_F(ModemServiceTest, DestinationsAreNormalisedAndWrongOnesNeverReachTheModem) {
    struct Case {
        std::string destination;
        std::string sentTo; // as the simulator decodes the PDU; empty: refused
        std::string reason; // of a refused one
    };
    const std::vector<Case> cases = {
        {"1391234567", "", "手机号码应为11位，实为10位"},
        {"13912345678901", "", "手机号码应为11位，实为14位"},
        {"", "", "号码为空"},
        {"139l2345678", "", "含有非数字字符：l"},
        {"+86 139 1234 5670", "13912345670", ""},
        {"139-1234-5671", "13912345671", ""},
        {"86 139 1234 5672", "13912345672", ""},
        {"0086-139-1234-5673", "13912345673", ""},
        {"+44 7911 123456", "+447911123456", ""},
        {"10658007", "10658007", ""},
        {"1065800700001", "1065800700001", ""},
    };
    std::vector<long long> ids;
    for (size_t i = 0; i < cases.size(); ++i)
        ids.push_back(m_store.queue(G(cases[i].destination), "to row " + std::to_string(i)));
    startAndSettle();
    ASSERT_TRUE(advanceUntil(
        [&] { return std::all_of(ids.begin(), ids.end(), [&](long long id) { return rowDone(id); }); },
        120000));
    std::vector<Sent> expected;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string text = "to row " + std::to_string(i);
        SCOPED_TRACE(c.destination);
        if (c.sentTo.empty()) {
            EXPECT_EQ(result(ids[i]), "发送失败");
            EXPECT_EQ(warnings("短信[" + text + "]未发送：号码[" + c.destination + "]无效：" + c.reason), 1u)
                << testing::PrintToString(m_store.warningTexts());
            EXPECT_EQ(level("短信[" + text + "]未发送：号码[" + c.destination + "]无效：" + c.reason),
                      "严重");
            EXPECT_EQ(warnings("COM7：正在发送：" + text), 0u);
        } else {
            EXPECT_EQ(result(ids[i]), "发送成功");
            expected.push_back({c.sentTo, text});
        }
    }
    // Only the good ones reached the modem, each once, and the modem took every PDU it got.
    EXPECT_EQ(modemSent(), expected);
    EXPECT_TRUE(modemSent("rejected").empty());
}

// Answers to query commands go back to the sender in the form it can take, a number abroad with
// its country code; a receipt that names a number in its normal form finds the row whose
// destination was written with blanks and a country code.
TEST_F(ModemServiceTest, RepliesAndReceiptsWorkWithNormalisedNumbers) {
    m_store.setAnswer(G("答复"));
    const long long row = m_store.queue(G("+86 139-1234-5679"), "receipt wanted");
    startAndSettle();
    ASSERT_TRUE(advanceUntil([&] { return rowDone(row); }, 60000));
    ASSERT_EQ(result(row), "发送成功");
    inject("cmt +447911123456 查询");
    inject("cmt +8613700000001 查询");
    ASSERT_TRUE(advanceUntil([&] { return modemSent().size() == 3; }, 120000))
        << testing::PrintToString(m_store.warningTexts());
    EXPECT_THAT(modemSent(), ElementsAre(Sent{"13912345679", "receipt wanted"}, Sent{"+447911123456", "答复"},
                                         Sent{"13700000001", "答复"}));

    m_clock.advance(61000); // receipts carry minutes only
    const QDateTime now = m_clock.localNow();
    inject("receipt 13912345679 已经送达 " + now.toString("dd").toStdString() + "日" +
           now.toString("HH:mm").toStdString());
    ASSERT_TRUE(advanceUntil([&] { return m_store.row(row).resulttime.has_value(); }, 60000));
    EXPECT_EQ(result(row), "已经送达");
}

// A modem that stops answering at some step of the send after the message was handed over: the
// row ends failed and the service goes on with the next one. The silence after the PDU used to
// hold the send for ever. (A modem silent before, a hung one, keeps the row due: below.)
TEST_F(ModemServiceTest, ModemThatDoesNotAnswerFailsTheSend) {
    struct Case {
        const char* what;
        std::string set; // simulator control line
        bool failureWarning;
    };
    const std::vector<Case> cases = {
        {"silent after the PDU", "set PDU silent", true},
        {"no prompt", "set AT+CMGS silent", true},
        {"an early OK in front of +CMGS:", "set PDU reply \\r\\nOK\\r\\n\\r\\n+CMGS: 9\\r\\n", true},
        // The answer the previous send gave up on must not count for this one.
        {"silent after the PDU, a stale answer in the buffer", "set PDU silent", true},
    };
    startAndSettle();
    ASSERT_TRUE(initialised());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        inject(c.set);
        const std::string text = std::string("fail: ") + c.what;
        const long long id = m_store.queue("13912345678", text);
        ASSERT_TRUE(advanceUntil([&] { return rowDone(id); }, 600000));
        EXPECT_EQ(result(id), "发送失败");
        EXPECT_EQ(warnings("COM7：发送短信[" + text + "]失败"), c.failureWarning ? 1u : 0u);
        inject("clear");
    }
    // The modem answers again: the next message goes out.
    const long long ok = m_store.queue("13912345678", "after the failures");
    ASSERT_TRUE(advanceUntil([&] { return rowDone(ok); }, 600000));
    EXPECT_EQ(result(ok), "发送成功");
    ASSERT_FALSE(modemLog().empty());
    EXPECT_EQ(modemLog().back(), "after the failures");
}

// A modem that cannot send for reasons that are not the message's: hung, a SIM that wants its
// PIN or is missing, off the network, an outage of the network or the service centre. However
// long it lasts, the rows stay due (never "发送失败") and one serious warning says what is wrong,
// with the code; once the modem can send again, the rows leave, once each, with one warning that
// it is back. At start-up as while running.
TEST_F(ModemServiceTest, RowsStayDueWhileTheModemCannotSend) {
    struct Case {
        const char* what;
        const char* fault; // simulator control line
        const char* mend;
        bool atStartUp;
        const char* warning;   // part of the one serious warning (UTF-8)
        const char* recovered; // the warning once the modem can send again
    };
    const std::vector<Case> cases = {
        {"hung", "set AT silent", "clear", false, "COM7：短信猫无应答", "COM7：短信猫已恢复"},
        {"SIM wants its PIN", "sim pin", "sim ready", false, "+CPIN: SIM PIN", "COM7：短信猫已可发送短信"},
        {"SIM wants its PIN at start-up", "sim pin", "sim ready", true, "+CPIN: SIM PIN",
         "COM7：短信猫已可发送短信"},
        {"no SIM", "sim absent", "sim ready", false, "+CME ERROR: 10（未插入SIM卡）",
         "COM7：短信猫已可发送短信"},
        {"searching for the network", "creg 2", "creg 1", false, "+CREG: 0,2", "COM7：短信猫已可发送短信"},
        {"registration denied at start-up", "creg 3", "creg 5", true, "+CREG: 0,3",
         "COM7：短信猫已可发送短信"},
        {"network outage", "set PDU cms 331", "clear", false, "+CMS ERROR: 331（无网络服务）",
         "COM7：短信猫已可发送短信"},
        {"service centre unknown", "set AT+CMGS cms 330", "clear", false,
         "+CMS ERROR: 330（短信中心号码未知）", "COM7：短信猫已可发送短信"},
        {"manufacturer's error", "set PDU cms 612", "clear", false, "+CMS ERROR: 612",
         "COM7：短信猫已可发送短信"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_beforeStart = [&](SimulatedModemPort& port) {
            if (c.atStartUp) {
                ASSERT_EQ(port.control(c.fault), "ok");
            }
        };
        const size_t warned = warningsWith(c.warning), recovered = warnings(c.recovered),
                     failed = warningsWith("]失败");
        startAndSettle();
        if (!c.atStartUp)
            inject(c.fault);
        std::vector<long long> ids;
        std::vector<std::string> texts;
        for (const char* n : {"一", "二", "三"}) {
            texts.push_back(std::string(c.what) + n);
            ids.push_back(m_store.queue("13912345678", G(texts.back())));
        }
        m_clock.advance(5 * 60 * 1000);
        for (long long id : ids)
            EXPECT_FALSE(rowDone(id)) << result(id);
        EXPECT_EQ(warningsWith(c.warning) - warned, 1u) << testing::PrintToString(m_store.warningTexts());
        EXPECT_EQ(warningsWith("]失败"), failed);

        inject(c.mend);
        ASSERT_TRUE(advanceUntil(
            [&] { return std::all_of(ids.begin(), ids.end(), [&](long long id) { return rowDone(id); }); },
            120000))
            << testing::PrintToString(m_store.warningTexts());
        for (long long id : ids)
            EXPECT_EQ(result(id), "发送成功");
        // Each once, in order.
        const std::vector<std::string> sent = modemLog();
        ASSERT_GE(sent.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(sent.end() - 3, sent.end()), texts);
        for (const std::string& t : texts)
            EXPECT_EQ(std::count(sent.begin(), sent.end(), t), 1) << t;
        EXPECT_EQ(warningsWith(c.warning) - warned, 1u);
        EXPECT_EQ(warnings(c.recovered) - recovered, 1u) << testing::PrintToString(m_store.warningTexts());
        inject("clear");
        m_sms.reset();
    }
}

// A slow network: the modem's answer to a message comes long after the PDU, while the modem
// goes on answering other commands. The row gets what the network did with it, and an answer
// is never given to another message: the next one, refused by the network a while after its
// PDU, reads failed even when the late answer of the first comes in the middle of its wait.
TEST_F(ModemServiceTest, SlowNetworkAnswerBelongsToItsOwnMessage) {
    struct Case {
        const char* what;
        const char* first;  // how the network answers the first message
        const char* second; // and the second
        const char* firstResult;
        bool firstMayHaveGone; // given up: the warning that it may have gone out
    };
    const std::vector<Case> cases = {
        {"answered after 22 s", "set PDU delay 22000", "clear", "发送成功", false},
        {"answered after 25 s, the next refused 30 s after its PDU", "set PDU delay 25000",
         "set PDU cms 21 after 30000", "发送成功", false},
        {"answered after 200 s, the next refused 100 s after its PDU", "set PDU delay 200000",
         "set PDU cms 21 after 100000", "发送失败", true},
    };
    startAndSettle();
    ASSERT_TRUE(initialised());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string first = std::string("first: ") + c.what, second = std::string("second: ") + c.what;
        inject(c.first);
        const long long a = m_store.queue("13912345678", first);
        ASSERT_TRUE(advanceUntil([&] { return !modemLog().empty() && modemLog().back() == first; }, 60000));
        inject(c.second);
        const long long b = m_store.queue("13912345679", second);
        ASSERT_TRUE(advanceUntil(
            [&] { return rowDone(a) && rowDone(b) && (m_sms->modem() && m_sms->modem()->ready()); }, 900000));
        EXPECT_EQ(result(a), c.firstResult);
        EXPECT_EQ(warningsWith("可能已发出：13912345678：" + first), c.firstMayHaveGone ? 1u : 0u);
        // When its answer comes after all, the operator learns that it went.
        EXPECT_EQ(warnings("COM7：短信[" + first + "]在放弃等待后才有结果：已发出"),
                  c.firstMayHaveGone ? 1u : 0u);
        const bool secondRefused = std::string(c.second) != "clear";
        EXPECT_EQ(result(b), secondRefused ? "发送失败" : "发送成功");
        EXPECT_EQ(warnings("COM7：发送短信[" + second + "]失败：+CMS ERROR: 21（短信被拒收）"),
                  secondRefused ? 1u : 0u);
        inject("clear");
        m_clock.advance(300000); // whatever is still on its way
    }
}

// A stop during a message in parts on a slow network waits for the part in hand, never for
// every part: the longest send a stop waits for is what the service's stop limit is built on.
TEST_F(ModemServiceTest, StopWaitsForThePartInHandOnly) {
    startAndSettle();
    ASSERT_TRUE(initialised());
    inject("set PDU delay 100000");
    std::string text;
    for (int i = 0; i < 150; ++i)
        text += "慢";
    const long long id = m_store.queue("13912345678", G(text));
    ASSERT_TRUE(advanceUntil([&] { return modemLog().size() == 1; }, 60000));
    m_sms->ServiceStop();
    bool idle = false;
    m_sms->whenIdle([&] { idle = true; });
    EXPECT_TRUE(advanceUntil([&] { return idle; }, sms::ModemLink::kLongestSendMs));
    EXPECT_EQ(modemLog().size(), 1u);
    EXPECT_EQ(result(id), "发送失败");
    EXPECT_EQ(warnings("COM7：服务停止，短信[" + text + "]只发出了前1段，共3段"), 1u);
    EXPECT_EQ(warningsWith("可能已发出：13912345678：" + text), 1u);
}

// A message of several lines, one of them "OK", arrives while the modem sends a PDU, before its
// "+CMGS:" and "OK": the message is stored with all its lines, and the send ends with the modem's
// own answer, in each header form a modem may use (short, full with national numbers, full).
TEST_F(ModemServiceTest, AMultiLineMessageDuringASendKeepsItsLinesAndTheSendItsAnswer) {
    const std::string dearAll = "Dear all\\r\\nAttention please\\r\\nOK\\r\\nat 3pm";
    struct Case {
        std::string inject; // control line run when the PDU arrives
        std::string from;
    };
    const std::vector<Case> cases = {
        {"cmt-short +8613900000041 " + dearAll, "13900000041"},
        {"cmt-short 13900000042 " + dearAll, "13900000042"},
        {"raw \\r\\n+CMT: \"13900000043\",,\"26/12/13,23:39:03+32\",129,4,0,0,\"13800100500\",129,38\\r\\n" +
             dearAll + "\\r\\n",
         "13900000043"},
        {"cmt-plain +8613900000044 " + dearAll, "13900000044"},
    };
    startAndSettle();
    ASSERT_TRUE(initialised());
    inject("stamp 26/12/13,23:39:03+32");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inject);
        inject("set PDU inject " + c.inject);
        const std::string text = "sent while " + c.from + " writes";
        const long long id = m_store.queue("13912345678", text);
        ASSERT_TRUE(
            advanceUntil([&] { return rowDone(id) && (m_sms->modem() && m_sms->modem()->ready()); }, 120000));
        EXPECT_EQ(result(id), "发送成功");
        EXPECT_EQ(warnings("COM7：发送短信[" + text + "]成功"), 1u);
        ASSERT_FALSE(modemLog().empty());
        EXPECT_EQ(modemLog().back(), text);
        ASSERT_TRUE(advanceUntil(
            [&] { return !m_store.received().empty() && m_store.received().back().from == c.from; }, 60000))
            << testing::PrintToString(m_store.warningTexts());
        EXPECT_EQ(U(m_store.received().back().text), "Dear all\r\nAttention please\r\nOK\r\nat 3pm");
        inject("clear");
    }
    EXPECT_EQ(m_store.received().size(), cases.size());
}

// The modem goes away in the middle of a send: the service survives and the row is not marked
// sent.
TEST_F(ModemServiceTest, ModemThatGoesAwayDuringASendLeavesTheServiceRunning) {
    startAndSettle();
    inject("set PDU silent");
    const long long id = m_store.queue("13912345678", "into the void");
    ASSERT_TRUE(advanceUntil([&] { return warnings("COM7：正在发送：into the void") == 1; }, 60000));
    m_clock.advance(3000); // its PDU has been written
    m_port->unplug();
    ASSERT_TRUE(advanceUntil([&] { return warningsWith("]失败") == 1; }, 60000))
        << testing::PrintToString(m_store.warningTexts());
    m_clock.advance(500);
    EXPECT_TRUE(m_sms->Running());
    EXPECT_NE(result(id), "发送成功");
}

// Once the modem has answered, or its port went away after the message was handed over, the
// journal holds the outcome before the database hears anything of the send: a crash while a
// slow database takes a warning loses no outcome the modem gave.
TEST_F(ModemServiceTest, TheJournalHoldsEveryOutcomeBeforeTheDatabaseHearsOfIt) {
    long long id = 0;
    std::vector<std::string> early;
    m_store.setBeforeWrite([&](const std::string& what, const std::string& text) {
        const std::string t = U(text);
        const bool ofTheSend = what == "result" || t.find("]成功") != std::string::npos ||
                               t.find("]失败") != std::string::npos ||
                               t.find("可能已发出") != std::string::npos;
        if (!ofTheSend || !id || m_store.row(id).sendtime)
            return;
        if (readFile(m_dir.file("SendSMS.journal")).find("O\t" + std::to_string(id) + "\t") ==
            std::string::npos)
            early.push_back(what + ": " + t);
    });
    startAndSettle();
    id = m_store.queue("13912345678", "answered");
    ASSERT_TRUE(advanceUntil([&] { return rowDone(id); }, 60000));
    EXPECT_EQ(result(id), "发送成功");

    inject("set PDU silent");
    id = m_store.queue("13912345679", "into the void");
    ASSERT_TRUE(advanceUntil([&] { return warnings("COM7：正在发送：into the void") == 1; }, 60000));
    m_clock.advance(3000); // its PDU has been written
    m_port->unplug();
    ASSERT_TRUE(advanceUntil([&] { return rowDone(id); }, 60000));
    EXPECT_EQ(result(id), "发送失败");
    EXPECT_THAT(early, testing::IsEmpty());
}

// Incoming reports of every form, with noise and broken ones in between, are stored as sender,
// text and the network's time stamp; what cannot be read is dropped or reported.
TEST_F(ModemServiceTest, IncomingMessagesAreStoredWhateverComesBetween) {
    // On the line, in the order they came, as a modem without the store routing hands them over.
    m_beforeStart = [](SimulatedModemPort& port) { port.control("routes line"); };
    startAndSettle();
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
    ASSERT_TRUE(advanceUntil([&] { return m_store.received().size() >= 8; }, 120000));
    m_clock.advance(10000); // nothing more may come

    const auto& r = m_store.received();
    const std::vector<std::array<std::string, 3>> expected = {
        {"13700000001", "你好，普通短信", "2026-12-13 09:01:02"},
        {"13700000002", "plain text, it's \"quoted\"", "2026-12-13 09:01:02"},
        {"13700000003", "PDU消息", "2026-12-13 09:01:03"},
        {"13700000004", "seven bit", "2026-12-13 09:01:03"},
        {"13700000009", "004100", "2026-12-13 10:00:00"},
        {"13700000009", "A", "2026-12-13 10:00:00"},
        {"13700000009", "zz41", "2026-12-13 10:00:00"},
        {"13700000005", "最后一条", "2026-12-13 09:01:03"},
    };
    ASSERT_EQ(r.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r[i].from, expected[i][0]);
        EXPECT_EQ(U(r[i].text), expected[i][1]);
        EXPECT_EQ(r[i].stamp, expected[i][2]);
        EXPECT_FALSE(r[i].recvTime.empty());
        EXPECT_EQ(r[i].reply.value_or(""), "");
    }
    const auto texts = m_store.warningTexts();
    SCOPED_TRACE(testing::PrintToString(texts));
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const std::string& t) { return t.starts_with("短信报告头无法识别"); }),
              1);
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const std::string& t) {
                                return t.starts_with("无法解码的短信报告，已丢弃：") &&
                                       t.ends_with("0891683108100005F0040D916831");
                            }),
              1);
}

// A message that arrives while the database is away is kept and stored once it is back.
TEST_F(ModemServiceTest, MessageArrivingWhileTheDatabaseIsAwayIsStoredWhenItComesBack) {
    startAndSettle();
    m_store.setDown(true);
    inject("cmt 13700000001 数据库不在时收到");
    inject("cmt 13700000002 second one");
    m_clock.advance(10000);
    EXPECT_TRUE(m_store.received().empty());
    m_store.setDown(false);
    ASSERT_TRUE(advanceUntil([&] { return m_store.received().size() == 2; }, 60000));
    EXPECT_EQ(U(m_store.received()[0].text), "数据库不在时收到");
    EXPECT_EQ(U(m_store.received()[1].text), "second one");
}

// A database that stays away far longer than the service once tried (an hour, where it used to
// give up after ten tries): the message waits in the spool and is stored once the database is
// back, before the next one.
TEST_F(ModemServiceTest, MessageWaitsHoweverLongTheDatabaseStaysAway) {
    startAndSettle();
    m_store.setDown(true);
    inject("stamp 26/12/13,09:01:03+32");
    inject("cmt 13700000001 永远存不进去，it's lost?");
    m_clock.advance(3600 * 1000);
    EXPECT_EQ(spooled(), 1u);
    m_store.setDown(false);
    inject("cmt 13700000002 afterwards");
    ASSERT_TRUE(advanceUntil([&] { return m_store.received().size() == 2; }, 600000));
    const auto& r = m_store.received();
    EXPECT_EQ(U(r[0].text), "永远存不进去，it's lost?");
    EXPECT_EQ(r[0].stamp, "2026-12-13 09:01:03");
    EXPECT_EQ(U(r[1].text), "afterwards");
    EXPECT_EQ(spooled(), 0u);
}

// The port named in the configuration: too short, not there, a modem that never answers.
TEST_F(ModemServiceTest, PortProblemsAreWarned) {
    struct Case {
        std::string port;
        bool deviceThere;
        std::string warning;
    };
    const std::vector<Case> cases = {
        {"COM", true, "COM：未打开端口"},
        {"", true, "：未打开端口"},
        {"/dev/mis-no-such-port", false, "/dev/mis-no-such-port：打开失败"},
        {"COM7", true, "COM7：初始化失败"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        m_store.setConfig(sms::SmsConfig{G("短信猫"), "13800100500", c.port, "", "", ""});
        m_beforeStart = [&](SimulatedModemPort& port) {
            ASSERT_EQ(port.control("set AT silent"), "ok");
            if (!c.deviceThere)
                port.unplug();
        };
        const size_t before = m_store.warnings().size();
        start();
        ASSERT_TRUE(advanceUntil([&] { return warnings(c.warning) == 1; }, 120000));
        EXPECT_EQ(level(c.warning), "严重");
        m_sms.reset();
        EXPECT_GT(m_store.warnings().size(), before);
    }
}

// With a modem that answers every command 0.3 s late, refuses every third message ("+CMS
// ERROR"), drops every fourth prompt and lets a message in during every other format command,
// while more messages arrive during the sends: every row's result is what the modem did with it,
// and nothing that arrived is lost.
TEST_F(ModemServiceTest, EveryResultIsWhatTheModemDid) {
    m_beforeStart = [](SimulatedModemPort& port) {
        // The messages come on the line, as from a modem without the store routing: they are alike
        // but for the order they come in, which a store read would not tell apart.
        for (const char* line : {"routes line", "late 300", "set PDU cms 500 every 3",
                                 "set AT+CMGS noprompt every 4", "set AT+CMGF report every 2"})
            ASSERT_EQ(port.control(line), "ok") << line;
    };
    std::vector<long long> ids;
    for (int i = 1; i <= 6; ++i)
        ids.push_back(m_store.queue("1391234567" + std::to_string(i), "row " + std::to_string(i)));
    start();

    int injected = 0;
    qint64 lastInjection = m_clock.nowMs();
    ASSERT_TRUE(advanceUntil(
        [&] {
            // Now and then once the port is open, whatever the dialogue is doing.
            if (warnings("COM7：打开成功") == 1 && m_clock.nowMs() - lastInjection > 1700) {
                inject("cmt 13700000001 arrived during a send " + std::to_string(++injected));
                lastInjection = m_clock.nowMs();
            }
            for (long long id : ids)
                if (!rowDone(id))
                    return false;
            return true;
        },
        600000));
    const auto from = [&](const std::string& number) {
        std::vector<std::string> out;
        for (const auto& r : m_store.received())
            if (r.from == number)
                out.push_back(U(r.text));
        return out;
    };
    ASSERT_TRUE(
        advanceUntil([&] { return from("13700000001").size() == static_cast<size_t>(injected); }, 60000))
        << injected << " injected; stored " << testing::PrintToString(from("13700000001"));

    const std::vector<Sent> out = modemSent(), refused = modemSent("refused");
    std::vector<std::string> results;
    for (size_t i = 0; i < ids.size(); ++i) {
        const Sent row{"1391234567" + std::to_string(i + 1), "row " + std::to_string(i + 1)};
        SCOPED_TRACE(row.text);
        const bool modemSent = std::count(out.begin(), out.end(), row) == 1;
        EXPECT_EQ(result(ids[i]), modemSent ? "发送成功" : "发送失败");
        results.push_back(result(ids[i]));
    }
    // The third message refused, the fourth without a prompt, the others sent.
    EXPECT_EQ(results, (std::vector<std::string>{"发送成功", "发送成功", "发送失败", "发送失败", "发送成功",
                                                 "发送成功"}));
    EXPECT_EQ(refused, (std::vector<Sent>{{"13912345673", "row 3"}}));
    EXPECT_EQ(warningsWith("]失败"), 2u);
    EXPECT_GE(injected, 3);
    std::vector<std::string> expectedArrived;
    for (int i = 1; i <= injected; ++i)
        expectedArrived.push_back("arrived during a send " + std::to_string(i));
    EXPECT_EQ(from("13700000001"), expectedArrived);
    const auto during = from("13700000000");
    EXPECT_GE(during.size(), 3u);
    for (const std::string& t : during)
        EXPECT_EQ(t, "命令之间到达的短信");
}

// A modem left waiting for a PDU by an earlier run (its prompt lost) would take every command
// for part of a message; the start-up dialogue ends that input first.
TEST_F(ModemServiceTest, StartUpEndsAPduInputAnEarlierRunLeftOpen) {
    m_beforeStart = [](SimulatedModemPort& port) {
        port.simulator().receive("AT+CMGF=0\r\n");
        port.simulator().receive("AT+CMGS=20\n"); // the prompt goes to nobody
    };
    const long long id = m_store.queue("13912345678", "after a lost prompt");
    startAndSettle();
    ASSERT_TRUE(advanceUntil([&] { return rowDone(id); }, 60000));
    EXPECT_EQ(result(id), "发送成功");
    EXPECT_EQ(warnings("COM7：初始化失败"), 0u);
    EXPECT_THAT(modemLog(), ElementsAre("after a lost prompt"));
}

// The modem is unplugged and plugged in again: one serious warning, the rows queued meanwhile
// stay due, and within 30 s of its return they leave with a normal warning, without a restart of
// the service. Shipped pace of the dialogue and of the retries.
TEST_F(ModemServiceTest, ModemBackIsUsedAgainWithoutARestart) {
    startAndSettle();
    ASSERT_TRUE(initialised());
    const sms::TSMS* service = m_sms.get();
    m_port->unplug();
    const std::string lost = "COM7：端口已断开", back = "COM7：短信猫已恢复";
    ASSERT_TRUE(advanceUntil([&] { return warnings(lost) == 1; }, 10000));
    const long long id = m_store.queue("13912345678", "queued while unplugged");
    EXPECT_FALSE(advanceUntil([&] { return rowDone(id); }, 60000))
        << "a row must stay due while the modem is away";

    m_port->plugIn();
    ASSERT_TRUE(advanceUntil([&] { return rowDone(id); }, 30000));
    EXPECT_EQ(result(id), "发送成功");
    EXPECT_EQ(warnings(lost), 1u);
    EXPECT_EQ(level(lost), "严重");
    EXPECT_EQ(warnings(back), 1u);
    EXPECT_EQ(level(back), "一般");
    EXPECT_THAT(modemLog(), ElementsAre("queued while unplugged"));
    EXPECT_EQ(m_sms.get(), service);
}

// An idle modem that no longer answers "AT" is taken for lost in the same way, and back once it
// answers again; rows wait meanwhile.
TEST_F(ModemServiceTest, IdleModemThatStopsAnsweringIsTakenForLostUntilItAnswers) {
    m_timings.modemIdleMs = 1000;
    m_timings.linkRetryMs = 1000;
    startAndSettle();
    ASSERT_TRUE(initialised());
    inject("set AT silent");
    const std::string silent = "COM7：短信猫无应答", back = "COM7：短信猫已恢复";
    ASSERT_TRUE(advanceUntil([&] { return warnings(silent) == 1; }, 60000));
    EXPECT_EQ(level(silent), "严重");
    const long long id = m_store.queue("13912345678", "waits for the modem");
    EXPECT_FALSE(advanceUntil([&] { return rowDone(id); }, 30000));
    inject("clear");
    ASSERT_TRUE(advanceUntil([&] { return rowDone(id); }, 60000));
    EXPECT_EQ(result(id), "发送成功");
    EXPECT_EQ(warnings(silent), 1u);
    EXPECT_EQ(warnings(back), 1u);
}

} // namespace
} // namespace mis::test
