// What "TorvanixSMS /status" prints from the rows of the status table: the Chinese view for a
// person (one block per service, a table of its modems whose columns line up on a terminal) and
// the JSON document for scripts.
#include "shared/Gbk.h"
#include "sms/StatusReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <set>
#include <sstream>

using mis::sms::statusReportJson;
using mis::sms::statusReportText;
using mis::sms::StatusRow;

namespace {

// The rows carry GBK text, as the service's tables do, so literals meant for row fields pass
// through here; the expected report lines stay UTF-8, which shows that the report converts GBK
// fields back to UTF-8.
std::string G(const char* utf8) {
    return mis::utf8ToGbk(utf8);
}

// A service's own row leaves the port empty; the JSON test reads it back as "". The heartbeat is
// fixed, so only age decides whether the service counts as answering.
StatusRow serviceRow(const std::string& host, const std::string& holder, long long age,
                     const std::string& state = "running") {
    StatusRow r;
    r.host = host;
    r.holder = holder;
    r.state = state;
    r.heartbeat = "2026-12-14 10:00:00";
    r.ageSeconds = age;
    return r;
}

// A modem of service, written with it: same host, holder and heartbeat.
StatusRow modemRow(const StatusRow& service, const std::string& port, const std::string& state) {
    // Host and holder are copied because they are what put a modem under its service's block. Age
    // is copied too, so a modem never looks fresher than its service.
    StatusRow r;
    r.host = service.host;
    r.holder = service.holder;
    r.port = port;
    r.state = state;
    r.heartbeat = service.heartbeat;
    r.ageSeconds = service.ageSeconds;
    return r;
}

// row with a day's work: 12 sent, 1 failed, 3 received, the last send at 09:59:01.
StatusRow busy(StatusRow row) {
    row.sentToday = 12;
    row.failedToday = 1;
    row.receivedToday = 3;
    row.lastSend = "2026-12-14 09:59:01";
    return row;
}

// row of a modem registered at home with China Mobile, signal 23, the last receipt at 09:30.
StatusRow onTheNetwork(StatusRow row) {
    // Signal 23 is shown as -67 dBm (-113 + 2 × 23), and registration 1 is shown as 本地网.
    row.signal = 23;
    row.registration = 1;
    row.operatorName = G("中国移动");
    row.lastReceived = "2026-12-14 09:30:00";
    return row;
}

// getline splits on '\n' and drops the empty piece after a final newline. A report ending in "\n"
// therefore gives no trailing "" element, while blank lines inside it stay as "".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Cells of a table line: separated by two spaces or more.
std::vector<std::string> cells(const std::string& line) {
    // Leading spaces are skipped, so the indented table rows start at their first cell. For
    // example, "  COM3  就绪" gives {"COM3", "就绪"}.
    std::vector<std::string> out;
    size_t i = line.find_first_not_of(' ');
    while (i != std::string::npos) {
        // Only a double space ends a cell, so "2026-12-14 09:59:01" and "23（-67 dBm）" each stay
        // one cell.
        size_t end = line.find("  ", i);
        out.push_back(line.substr(i, end == std::string::npos ? std::string::npos : end - i));
        i = end == std::string::npos ? end : line.find_first_not_of(' ', end);
    }
    return out;
}

// The terminal columns at which the cells of a line start; every non-ASCII character of the
// report is a wide one (ideographs and fullwidth punctuation).
std::vector<size_t> cellColumns(const std::string& line) {
    std::vector<size_t> columns;
    size_t column = 0;
    bool inCell = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        // UTF-8 continuation bytes are skipped, so each character is counted once, at its lead
        // byte.
        if ((c & 0xC0) == 0x80)
            continue;
        // A double space closes the cell. A single space inside a cell keeps inCell true, so it
        // starts no new column.
        const bool gap = line.compare(i, 2, "  ") == 0;
        if (!inCell && c != ' ')
            columns.push_back(column);
        inCell = gap ? false : (inCell || c != ' ');
        // A multibyte character takes two columns and ASCII takes one. "就绪" is six bytes but only
        // two characters, which makes four columns.
        column += c >= 0x80 ? 2 : 1;
    }
    return columns;
}

// The line of the table whose first cell is port.
std::string modemLine(const std::string& report, const std::string& port) {
    // Table rows are the only lines that begin with two spaces and whose first cell is the port;
    // the service header is not indented. If no line matches, the result is empty, and a caller's
    // cell-count assertion then fails.
    for (const std::string& line : lines(report))
        if (!cells(line).empty() && cells(line)[0] == port && line.rfind("  ", 0) == 0)
            return line;
    return {};
}

TEST(StatusReportText, ServiceLineSaysWhetherItAnswers) {
    const struct {
        const char* name;
        long long age;
        const char* state;
        const char* expected;
    } cases[] = {
        {"fresh", 5, "running", "主机 pc1  服务 pc1:4242  运行中（心跳 5 秒前）"},
        {"two minutes is still alive", 120, "running", "主机 pc1  服务 pc1:4242  运行中（心跳 120 秒前）"},
        {"silent longer", 121, "running", "主机 pc1  服务 pc1:4242  无响应（最后心跳 121 秒前）"},
        {"stopping", 30, "stopping", "主机 pc1  服务 pc1:4242  停止中（心跳 30 秒前）"},
        {"stopped long ago", 86400, "stopping", "主机 pc1  服务 pc1:4242  无响应（最后心跳 86400 秒前）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StatusRow service = serviceRow("pc1", "pc1:4242", c.age, c.state);
        // One modem row is added so the service's block has its table.
        const auto text = lines(statusReportText({service, modemRow(service, "COM3", "ready")}));
        ASSERT_GE(text.size(), 3u);
        EXPECT_EQ(text[2], c.expected);
    }
}

TEST(StatusReportText, ModemRowInChinese) {
    const struct {
        const char* name;
        const char* state;
        std::optional<int> signal;
        std::optional<int> registration;
        std::string operatorName;
        std::vector<std::string> expected; // port, state, signal, registration, operator
    } cases[] = {
        {"ready at home",
         "ready",
         23,
         1,
         G("中国移动"),
         {"COM3", "就绪", "23（-67 dBm）", "本地网", "中国移动"}},
        {"lost, nothing known",
         "lost",
         std::nullopt,
         std::nullopt,
         "",
         {"COM3", "已断开", "未知", "未知", "-"}},
        {"weakest, searching", "not-ready", 0, 2, "", {"COM3", "未就绪", "0（-113 dBm）", "搜索中", "-"}},
        {"strongest, roaming",
         "sending",
         31,
         5,
         "CHINA MOBILE",
         {"COM3", "发送中", "31（-51 dBm）", "漫游", "CHINA MOBILE"}},
        {"refused", "recovering", 10, 3, "46000", {"COM3", "恢复中", "10（-93 dBm）", "被拒绝", "46000"}},
        {"not registered", "closed", 99, 0, "", {"COM3", "未打开", "99", "未注册", "-"}},
        {"registration unknown", "ready", 15, 4, "", {"COM3", "就绪", "15（-83 dBm）", "未知", "-"}},
        {"another registration state",
         "ready",
         15,
         7,
         "",
         {"COM3", "就绪", "15（-83 dBm）", "其他（7）", "-"}},
        {"a state not known here",
         "warming-up",
         15,
         1,
         "",
         {"COM3", "warming-up", "15（-83 dBm）", "本地网", "-"}},
    };
    // The signal is shown as -113 + 2 × signal dBm: 0 gives -113, 10 gives -93 and 31 gives -51.
    // The value 99 is shown bare. Registrations 0 to 5 have names, other values show as 其他（n）, and
    // a missing value shows as 未知. An empty operator shows as "-", and a state the report does not
    // know is printed as it stands.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StatusRow service = serviceRow("pc1", "pc1:4242", 5);
        StatusRow modem = modemRow(service, "COM3", c.state);
        modem.signal = c.signal;
        modem.registration = c.registration;
        modem.operatorName = c.operatorName;
        const std::string line = modemLine(statusReportText({service, modem}), "COM3");
        std::vector<std::string> found = cells(line);
        // The table has ten columns. Only the first five depend on these fields, so the rest are
        // cut off before comparing.
        ASSERT_EQ(found.size(), 10u) << line;
        found.resize(5);
        EXPECT_EQ(found, c.expected);
    }
}

// Several services, one dead, a modem lost: the blocks in the order of the rows, each with its
// counts and its modems, and the table's columns lined up however wide their texts.
TEST(StatusReportText, OneBlockPerServiceWithItsModems) {
    // a is busy and answering. COM3 is busy and registered, and COM10 is lost. http has a server
    // set, so its header also names the database, and it has no modems. b has been silent for 600
    // seconds, which makes it one of the three services that does not answer.
    const StatusRow a = busy(serviceRow("pc1", "pc1:4242", 5));
    const StatusRow com3 = onTheNetwork(busy(modemRow(a, "COM3", "ready")));
    StatusRow com10 = modemRow(a, "COM10", "lost");
    StatusRow http = serviceRow("pc1", "pc1:77", 30);
    http.server = "127.0.0.1:4631"; // a node of a cluster
    StatusRow b = serviceRow("pc2", "pc2:9", 600);
    StatusRow b1 = modemRow(b, "/dev/ttyUSB0", "ready");
    b1.signal = 18;
    b1.registration = 5;
    b1.operatorName = G("中国联通");

    // The blocks follow the order in which the rows arrive.
    const std::string report = statusReportText({a, com3, com10, http, b, b1});
    const std::vector<std::string> expected = {
        "短信服务状态：3 个服务，其中 1 个无响应",
        "",
        "主机 pc1  服务 pc1:4242  运行中（心跳 5 秒前）",
        "  今日发送 12，失败 1，接收 3；最后发送 2026-12-14 09:59:01，最后接收 -",
        "*",
        "*",
        "*",
        "",
        "主机 pc1  服务 pc1:77  数据库 127.0.0.1:4631  运行中（心跳 30 秒前）",
        "  今日发送 0，失败 0，接收 0；最后发送 -，最后接收 -",
        "  （没有短信猫）",
        "",
        "主机 pc2  服务 pc2:9  无响应（最后心跳 600 秒前）",
        "  今日发送 0，失败 0，接收 0；最后发送 -，最后接收 -",
        "*",
        "*",
    };
    const auto text = lines(report);
    ASSERT_EQ(text.size(), expected.size()) << report;
    for (size_t i = 0; i < expected.size(); ++i) {
        // "*" stands for table lines, whose spacing depends on the widths of the columns. These
        // lines are checked below by their cells and the columns where they start.
        if (expected[i] != std::string("*")) {
            EXPECT_EQ(text[i], expected[i]) << i;
        }
    }

    EXPECT_EQ(cells(text[4]), (std::vector<std::string>{"端口", "状态", "信号", "注册", "运营商", "今日发送",
                                                        "今日失败", "今日接收", "最后发送", "最后接收"}));
    EXPECT_EQ(cells(text[5]),
              (std::vector<std::string>{"COM3", "就绪", "23（-67 dBm）", "本地网", "中国移动", "12", "1", "3",
                                        "2026-12-14 09:59:01", "2026-12-14 09:30:00"}));
    EXPECT_EQ(cells(text[6]),
              (std::vector<std::string>{"COM10", "已断开", "未知", "未知", "-", "0", "0", "0", "-", "-"}));
    // The row lines start their cells at the same terminal columns as the header line, even though
    // "COM10" is wider than "COM3" and the Chinese cells take two columns per character.
    EXPECT_EQ(cellColumns(text[5]), cellColumns(text[4]));
    EXPECT_EQ(cellColumns(text[6]), cellColumns(text[4]));
    // b1 has signal 18, shown as -77 dBm, and registration 5, shown as 漫游. It sits under b's own
    // header line at index 14.
    EXPECT_EQ(cells(text[15]), (std::vector<std::string>{"/dev/ttyUSB0", "就绪", "18（-77 dBm）", "漫游",
                                                         "中国联通", "0", "0", "0", "-", "-"}));
    EXPECT_EQ(cellColumns(text[15]), cellColumns(text[14]));
}

// A service that wrote only modem rows (an older writer, or a row lost) still gets its block.
TEST(StatusReportText, ModemsWithoutTheServicesRow) {
    // No service row is given: at 200 seconds the block built from the modem row alone still gets
    // a header that says it does not answer. The fifth and last line is the modem's.
    const StatusRow service = serviceRow("pc1", "pc1:1", 200);
    const auto text = lines(statusReportText({modemRow(service, "COM3", "ready")}));
    ASSERT_EQ(text.size(), 5u);
    EXPECT_EQ(text[2], "主机 pc1  服务 pc1:1  无响应（最后心跳 200 秒前）");
    EXPECT_EQ(cells(text[4])[0], "COM3");
}

TEST(StatusReportText, NoRows) {
    // With no rows at all, the report is one explanatory line ending in a newline.
    EXPECT_EQ(statusReportText({}), "状态表中没有短信服务：运行中的服务每分钟写入一次状态。\n");
}

// EXPECT is used here instead of ASSERT, because gtest allows ASSERT only in void functions. On a
// parse failure an empty array comes back, and the caller's size assertion then fails.
QJsonArray parsed(const std::string& json) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << json;
    EXPECT_TRUE(doc.isArray()) << json;
    return doc.array();
}

TEST(StatusReportJson, OneObjectPerRowKeyedByColumn) {
    // The same 120/121-second boundary as in the text view decides the alive field: true for this
    // row and false for the lost one.
    const StatusRow service = busy(serviceRow("pc1", "pc1:4242", 120));
    const StatusRow modem = onTheNetwork(modemRow(service, "COM3", "ready"));
    StatusRow lost = modemRow(serviceRow("pc2", "pc2:9", 121), "COM4", "lost");

    const QJsonArray rows = parsed(statusReportJson({service, modem, lost}));
    ASSERT_EQ(rows.size(), 3);
    const std::set<QString> keys = {"host",         "holder",         "port",      "state",
                                    "signal",       "registration",   "operator",  "sent_today",
                                    "failed_today", "received_today", "last_send", "last_received",
                                    "heartbeat",    "age_seconds",    "alive",     "server"};
    // Every object carries all sixteen keys, even when a field is unset: an unset optional is
    // null, and a service's port is an empty string.
    for (const auto& row : rows) {
        const QStringList found = row.toObject().keys();
        EXPECT_EQ(std::set<QString>(found.begin(), found.end()), keys);
    }

    const QJsonObject s = rows[0].toObject();
    EXPECT_EQ(s["host"].toString(), "pc1");
    EXPECT_EQ(s["holder"].toString(), "pc1:4242");
    EXPECT_EQ(s["port"].toString(), "");
    EXPECT_TRUE(s["port"].isString());
    EXPECT_EQ(s["state"].toString(), "running");
    EXPECT_TRUE(s["signal"].isNull());
    EXPECT_TRUE(s["registration"].isNull());
    // QJsonValue holds every number as a double, so isDouble is how a number is recognised.
    EXPECT_TRUE(s["sent_today"].isDouble());
    EXPECT_EQ(s["sent_today"].toInt(), 12);
    EXPECT_EQ(s["failed_today"].toInt(), 1);
    EXPECT_EQ(s["received_today"].toInt(), 3);
    EXPECT_EQ(s["last_send"].toString(), "2026-12-14 09:59:01");
    EXPECT_TRUE(s["last_received"].isNull());
    EXPECT_EQ(s["heartbeat"].toString(), "2026-12-14 10:00:00");
    EXPECT_TRUE(s["age_seconds"].isDouble());
    EXPECT_EQ(s["age_seconds"].toInt(), 120);
    EXPECT_TRUE(s["alive"].isBool());
    EXPECT_TRUE(s["alive"].toBool());

    const QJsonObject m = rows[1].toObject();
    EXPECT_EQ(m["port"].toString(), "COM3");
    EXPECT_TRUE(m["signal"].isDouble());
    EXPECT_EQ(m["signal"].toInt(), 23);
    EXPECT_EQ(m["registration"].toInt(), 1);
    EXPECT_EQ(m["operator"].toString(), QString::fromUtf8("中国移动"));
    EXPECT_EQ(m["last_received"].toString(), "2026-12-14 09:30:00");

    const QJsonObject l = rows[2].toObject();
    EXPECT_EQ(l["state"].toString(), "lost");
    EXPECT_EQ(l["age_seconds"].toInt(), 121);
    EXPECT_TRUE(l["alive"].isBool());
    EXPECT_FALSE(l["alive"].toBool());
}

// Texts from the table reach a script unchanged, whatever bytes they hold.
TEST(StatusReportJson, TextsAreEscaped) {
    const struct {
        std::string gbk;
        QString expected;
    } cases[] = {
        {"\"quoted\" \\ back", "\"quoted\" \\ back"},
        {"tab\tnew\nline\x01", "tab\tnew\nline\x01"},
        {"\xD5\x5C\x81\x5C", QString::fromUtf8("誠乗")},
        {"</script>", "</script>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gbk);
        // The same text is put into every string field, so each field's escaping is checked.
        StatusRow r = serviceRow(c.gbk, c.gbk, 0);
        r.port = c.gbk;
        r.operatorName = c.gbk;
        const QJsonArray rows = parsed(statusReportJson({r}));
        ASSERT_EQ(rows.size(), 1);
        // Quotes, backslashes and control characters must all survive the round trip, and the GBK
        // bytes must come out as the expected characters.
        for (const char* key : {"host", "holder", "port", "operator"})
            EXPECT_EQ(rows[0].toObject()[key].toString(), c.expected) << key;
    }
}

TEST(StatusReportJson, NoRowsIsAnEmptyArray) {
    // Empty input must still be a valid JSON array, not an empty string.
    EXPECT_EQ(parsed(statusReportJson({})).size(), 0);
}

} // namespace
