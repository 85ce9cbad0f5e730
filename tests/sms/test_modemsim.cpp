// The modem simulator on a pseudo-terminal, driven as the service drives a modem: a serial port
// for the AT dialogue, the simulator's standard input for injected reports and misbehaviour.
#include "ModemSimulator.h"
#include "shared/Gbk.h"
#include "sms/modem/AtCommands.h"
#include "sms/modem/ModemReader.h"
#include "sms/modem/Receipt.h"
#include "sms/modem/ReceivedMessage.h"
#include "sms/modem/SubmitPdu.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSerialPort>
#include <QThread>

#include "platform/SerialPort.h"
#include "sms/peers/SimulatorProcess.h"
#include "support/CoreApp.h"
#include "support/modem/SimulatorLog.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <set>

using namespace mis::sms;
using testing::HasSubstr;

namespace {

// The simulator class on its own (as the in-process port uses it): steps beginning with "AT" go
// to the line, the others are control lines. Returns what the modem wrote, or the first control
// line it refused.
std::string dialogue(const std::vector<std::string>& steps) {
    mis::modemsim::ModemSimulator::Options options;
    options.echo = false;
    std::string out;
    mis::modemsim::ModemSimulator sim(options, [&out](std::string_view bytes) { out.append(bytes); });
    for (const std::string& step : steps) {
        if (step.starts_with("AT")) {
            sim.receive(step + "\r");
            continue;
        }
        const std::string answer = sim.control(step);
        if (answer != "ok")
            return "'" + step + "': " + answer;
    }
    return out;
}

std::string info(const std::string& line) {
    return "\r\n" + line + "\r\n\r\nOK\r\n";
}

// Signal, registration and operator, as the status table of a pool shows them.
TEST(ModemSimNetwork, AnswersSignalRegistrationAndOperator) {
    const struct {
        const char* what;
        std::vector<std::string> steps;
        std::string answer;
    } cases[] = {
        {"signal by default", {"AT+CSQ"}, info("+CSQ: 20,99")},
        {"weak signal, error rate unknown", {"csq 5", "AT+CSQ"}, info("+CSQ: 5,99")},
        {"error rate given", {"csq 31 0", "AT+CSQ"}, info("+CSQ: 31,0")},
        {"no signal", {"csq 99 99", "AT+CSQ"}, info("+CSQ: 99,99")},
        {"a new value replaces the rate too", {"csq 10 3", "csq 12", "AT+CSQ"}, info("+CSQ: 12,99")},
        // Unlike the message commands (AT+CS...), the signal needs no SIM.
        {"signal without a SIM", {"sim absent", "AT+CSQ"}, info("+CSQ: 20,99")},
        {"signal with a locked SIM", {"sim pin", "csq 3", "AT+CSQ"}, info("+CSQ: 3,99")},
        {"ranges", {"AT+CSQ=?"}, info("+CSQ: (0-31,99),(0-7,99)")},
        {"operator by default", {"AT+COPS?"}, info("+COPS: 0,0,\"CHINA MOBILE\"")},
        {"operator name with blanks",
         {"cops  CHINA UNICOM ", "AT+COPS?"},
         info("+COPS: 0,0,\"CHINA UNICOM\"")},
        {"roaming names the operator", {"creg 5", "cops CHT", "AT+COPS?"}, info("+COPS: 0,0,\"CHT\"")},
        {"searching: no operator", {"creg 2", "AT+COPS?"}, info("+COPS: 0")},
        {"denied: no operator", {"creg 3", "AT+COPS?"}, info("+COPS: 0")},
        {"registered again", {"creg 0", "creg 1", "AT+COPS?"}, info("+COPS: 0,0,\"CHINA MOBILE\"")},
        {"registration", {"creg 4", "AT+CREG?"}, info("+CREG: 0,4")},
        {"short name format",
         {"AT+COPS=3,1", "AT+COPS?"},
         "\r\nOK\r\n" + info("+COPS: 0,1,\"CHINA MOBILE\"")},
        {"numeric format is not offered", {"AT+COPS=3,2"}, "\r\nERROR\r\n"},
        // A restart forgets the modem's settings, not the network around it; echo is on again.
        {"restart",
         {"csq 7 3", "cops CMCC", "AT+COPS=3,1", "reset quiet", "AT+CSQ", "AT+COPS?"},
         "\r\nOK\r\nAT+CSQ\r" + info("+CSQ: 7,3") + "AT+COPS?\r" + info("+COPS: 0,0,\"CMCC\"")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dialogue(c.steps), c.answer) << c.what;
}

// Where new messages go, as AT+CNMI <mt> says (3GPP TS 27.005 3.4.1): with 1 the modem keeps each
// in its store and notices it, reads it as often as asked and forgets it only when deleted; the
// place a delete frees is the next message's. A modem that routes only to the line refuses 1.
TEST(ModemSimStore, KeepsNewMessagesAsAtCnmiSays) {
    const std::string cmt = "cmt +8613912345678 hi";
    const std::string notice1 = "\r\n+CMTI: \"SM\",1\r\n", notice2 = "\r\n+CMTI: \"SM\",2\r\n";
    const std::string ok = "\r\nOK\r\n", gone = "\r\n+CMS ERROR: 321\r\n";
    const struct {
        const char* what;
        std::vector<std::string> steps;
        std::vector<std::string> answers; // in this order
    } cases[] = {
        {"to the store with a notice", {"AT+CNMI=3,1,0,0,1", cmt}, {ok, notice1}},
        {"to the line", {"AT+CNMI=3,2,0,0,1", cmt, "AT+CMGR=1"}, {ok, "\r\n+CMT: ", gone}},
        {"kept until deleted",
         {"AT+CNMI=3,1,0,0,1", cmt, "AT+CMGR=1", "AT+CMGR=1", "AT+CMGD=1", "AT+CMGR=1"},
         {notice1, "+CMGR: \"REC UNREAD\"", "+CMGR: \"REC READ\"", ok, gone}},
        {"a freed place is taken again",
         {"AT+CNMI=3,1,0,0,1", cmt, cmt, "AT+CMGD=1", cmt},
         {notice1, notice2, ok, notice1}},
        {"a modem without the store routing",
         {"routes line", "AT+CNMI=3,1,0,0,1", "AT+CNMI=3,2,0,0,1"},
         {"\r\n+CMS ERROR: 303\r\n", ok}},
    };
    for (const auto& c : cases) {
        const std::string out = dialogue(c.steps);
        size_t at = 0;
        for (const std::string& a : c.answers) {
            at = out.find(a, at);
            ASSERT_NE(at, std::string::npos)
                << c.what << ": no " << testing::PrintToString(a) << " in " << testing::PrintToString(out);
            at += a.size();
        }
    }
}

TEST(ModemSimNetwork, RefusesBadControlLinesAndKeepsItsValues) {
    for (const char* line : {"csq", "csq 32", "csq 98", "csq 20 8", "csq x", "csq -1", "csq 20 99 1", "cops",
                             "cops   ", "cops \"X\"", "creg 6"}) {
        EXPECT_EQ(dialogue({line}).rfind("'" + std::string(line) + "': error: ", 0), 0u) << line;
    }
    mis::modemsim::ModemSimulator::Options options;
    options.echo = false;
    std::string out;
    mis::modemsim::ModemSimulator sim(options, [&out](std::string_view bytes) { out.append(bytes); });
    for (const char* line : {"csq 31 8", "csq 5 x", "cops \"X\""})
        EXPECT_NE(sim.control(line), "ok") << line;
    sim.receive("AT+CSQ\rAT+COPS?\r");
    EXPECT_EQ(out, info("+CSQ: 20,99") + info("+COPS: 0,0,\"CHINA MOBILE\""));
}

class ModemSim : public testing::Test {
  protected:
    static void SetUpTestSuite() { mis::test::coreApp(); }

    void SetUp() override {
        std::string device;
        // A name of the test's own: the port's lock file is named after it (see ModemServiceTest).
        ASSERT_NO_THROW(device = m_sim.start(m_dir.file("modem.log"), {"--link", m_dir.file("modem")}));
        m_port.setPortName(QString::fromStdString(device));
        ASSERT_TRUE(m_port.open(QIODevice::ReadWrite)) << m_port.errorString().toStdString();
        m_port.setBaudRate(9600);
    }

    void TearDown() override {
        m_port.close();
        m_sim.stop();
    }

    std::string control(const std::string& line) { return m_sim.control(line); }

    void write(const std::string& bytes) {
        m_port.write(bytes.data(), static_cast<qint64>(bytes.size()));
        m_port.waitForBytesWritten(1000);
    }

    // Reads until the text holds marker, or for timeoutMs.
    std::string readUntil(std::string_view marker, int timeoutMs = 3000) {
        return readUntil(
            [&](const std::string& got) { return !marker.empty() && got.find(marker) != std::string::npos; },
            timeoutMs);
    }
    std::string readUntil(const std::function<bool(const std::string&)>& complete, int timeoutMs) {
        std::string got;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs && !complete(got)) {
            if (m_port.waitForReadyRead(50))
                got += m_port.readAll().toStdString();
        }
        return got;
    }
    // Reads up to a final result: OK, ERROR or +CMS ERROR: <n>.
    std::string readFinalResult() {
        return readUntil(
            [](const std::string& got) {
                const size_t cms = got.find("+CMS ERROR: ");
                return got.find("OK\r\n") != std::string::npos ||
                       got.find("\r\nERROR\r\n") != std::string::npos ||
                       (cms != std::string::npos && got.find("\r\n", cms) != std::string::npos);
            },
            3000);
    }

    std::string command(const std::string& at, std::string_view marker = "\r\n") {
        write(at + "\r\n");
        return readUntil(std::string(marker) == "\r\n" ? "OK\r\n" : marker);
    }

    std::vector<QJsonObject> logged(const char* event) {
        std::vector<QJsonObject> out;
        QFile f(QString::fromStdString(m_dir.file("modem.log")));
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray& line : f.readAll().split('\n')) {
            QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value("event").toString() == event)
                out.push_back(o);
        }
        return out;
    }

    // Sends one message as the service does and returns everything the modem answered.
    std::string sendPdu(const std::string& pdu) {
        write(CmgsCommand(pdu));
        std::string prompt = readUntil("> ");
        if (prompt.find("> ") == std::string::npos)
            return prompt;
        write(pdu + at::kCtrlZ + "\r\n");
        return prompt + readFinalResult();
    }

    mis::test::TempDir m_dir;
    mis::test::SimulatorProcess m_sim;
    QSerialPort m_port;
};

TEST_F(ModemSim, AnswersTheServiceDialogueAndLogsWhatItSent) {
    EXPECT_EQ(command("ATE0V1"), "ATE0V1\r\r\nOK\r\n"); // echoed until ATE0 takes effect
    for (const auto& c : at::kInitCommands)
        EXPECT_EQ(command(std::string(c)), "\r\nOK\r\n") << c;
    EXPECT_EQ(command(at::centreCommand("13800100500")), "\r\nOK\r\n");
    EXPECT_EQ(command("AT+CMGF=0"), "\r\nOK\r\n");

    std::string pdu = BuildSubmitPdu("13912345678", "13800100500", mis::utf8ToGbk("你好，模拟器"));
    std::string answer = sendPdu(pdu);
    EXPECT_THAT(answer, HasSubstr("\r\n> "));
    EXPECT_THAT(answer, HasSubstr("\r\n+CMGS: 1\r\n\r\nOK\r\n"));
    pdu = BuildSubmitPdu("1065800700001", "13800100500", "");
    EXPECT_THAT(sendPdu(pdu), HasSubstr("+CMGS: 2\r\n"));

    auto sent = logged("sent");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].value("number").toString(), "13912345678");
    EXPECT_EQ(sent[0].value("text").toString(), QString::fromUtf8("你好，模拟器"));
    EXPECT_EQ(sent[1].value("number").toString(), "1065800700001");
    EXPECT_EQ(sent[1].value("text").toString(), "");
    EXPECT_GE(logged("command").size(), 8u);
}

TEST_F(ModemSim, RefusesWhatAModemRefuses) {
    EXPECT_EQ(command("ATE0"), "ATE0\r\r\nOK\r\n");
    EXPECT_EQ(command("AT+UNKNOWN", "ERROR\r\n"), "\r\nERROR\r\n");
    // AT+CMGS= in text format.
    EXPECT_EQ(command("AT+CMGS=21", "304\r\n"), "\r\n+CMS ERROR: 304\r\n");
    EXPECT_EQ(command("AT+CMGF=0"), "\r\nOK\r\n");

    // With an empty centre the count does not describe the PDU that follows.
    std::string answer = sendPdu(BuildSubmitPdu("13912345678", "", "abc"));
    EXPECT_THAT(answer, HasSubstr("+CMS ERROR: 304"));
    // A count that disagrees with the PDU.
    std::string pdu = BuildSubmitPdu("13912345678", "13800100500", "abc");
    write("AT+CMGS=20\n");
    readUntil("> ");
    write(pdu + at::kCtrlZ);
    EXPECT_THAT(readUntil("304\r\n"), HasSubstr("+CMS ERROR: 304"));

    EXPECT_TRUE(logged("sent").empty());
    auto rejected = logged("rejected");
    ASSERT_EQ(rejected.size(), 2u);
    EXPECT_THAT(rejected[1].value("reason").toString().toStdString(), HasSubstr("AT+CMGS said 20"));
}

TEST_F(ModemSim, MisbehavesOnRequest) {
    EXPECT_EQ(control("echo off"), "ok");
    EXPECT_EQ(control("set AT+CMGF=0 silent"), "ok");
    EXPECT_EQ(control("set AT+CSCA error"), "ok");
    EXPECT_EQ(control("set AT+CNMI partial 3"), "ok");
    EXPECT_EQ(control("set ATE0 delay 600"), "ok");
    EXPECT_EQ(control("set AT+CSDH reply \\r\\nOK\\r\\n\\r\\nOK\\r\\n"), "ok");
    EXPECT_THAT(control("set AT+CMGF=1 sometimes"), HasSubstr("error"));

    write("AT+CMGF=0\r\n");
    EXPECT_EQ(readUntil("", 400), "");
    EXPECT_EQ(command("AT+CSCA=\"+8613800100500\"", "ERROR\r\n"), "\r\nERROR\r\n");
    write("AT+CNMI=3,2,0,0,1\r\n");
    EXPECT_EQ(readUntil("\r\nO", 3000), "\r\nO");
    EXPECT_EQ(readUntil("", 300), ""); // and nothing more
    write("ATE0V1\r\n");
    EXPECT_EQ(readUntil("", 300), "");
    EXPECT_EQ(readUntil("OK\r\n", 3000), "\r\nOK\r\n");
    EXPECT_EQ(command("AT+CSDH=1", "OK\r\n\r\nOK\r\n"), "\r\nOK\r\n\r\nOK\r\n");

    EXPECT_EQ(control("clear AT+CMGF=0"), "ok");
    EXPECT_EQ(control("set PDU reply \\r\\nOK\\r\\n\\r\\n+CMGS: 9\\r\\n"), "ok");
    EXPECT_EQ(command("AT+CMGF=0"), "\r\nOK\r\n");
    std::string answer = sendPdu(BuildSubmitPdu("13912345678", "13800100500", "x"));
    EXPECT_THAT(answer, HasSubstr("\r\nOK\r\n\r\n+CMGS: 9\r\n"));
    EXPECT_EQ(logged("sent").size(), 1u); // the modem took it; only the answer was odd
}

// The misbehaviours a modem shows in the field: answers late but in order, a network that refuses
// a message, a prompt that never comes while the modem still waits for the PDU, a message that
// arrives in the middle of a command; ESC outside a PDU means nothing.
TEST_F(ModemSim, MisbehavesLikeAModemInTheField) {
    EXPECT_EQ(control("echo off"), "ok");
    EXPECT_EQ(control("late 300 400"), "ok");
    QElapsedTimer clock;
    clock.start();
    write("AT\r\nAT+CMGF?\r\nAT+CMGF=0\r\n");
    EXPECT_EQ(readUntil("", 250), "");
    EXPECT_EQ(readUntil("+CMGF: 1\r\n\r\nOK\r\n\r\nOK\r\n", 3000),
              "\r\nOK\r\n\r\n+CMGF: 1\r\n\r\nOK\r\n\r\nOK\r\n");
    EXPECT_GE(clock.elapsed(), 300);
    EXPECT_EQ(control("late off"), "ok");
    EXPECT_THAT(control("late 5 1"), HasSubstr("error"));

    // Every second PDU is refused by the network; only the others are logged as sent.
    EXPECT_EQ(control("set PDU cms 500 every 2"), "ok");
    EXPECT_THAT(sendPdu(BuildSubmitPdu("13912345678", "13800100500", "one")), HasSubstr("+CMGS: 1\r\n"));
    EXPECT_THAT(sendPdu(BuildSubmitPdu("13912345678", "13800100500", "two")),
                HasSubstr("\r\n+CMS ERROR: 500\r\n"));
    EXPECT_THAT(sendPdu(BuildSubmitPdu("13912345678", "13800100500", "three")), HasSubstr("+CMGS: 2\r\n"));
    ASSERT_EQ(logged("sent").size(), 2u);
    ASSERT_EQ(logged("refused").size(), 1u);
    EXPECT_EQ(logged("refused")[0].value("text").toString(), "two");
    EXPECT_THAT(control("set PDU cms"), HasSubstr("error"));
    EXPECT_THAT(control("set PDU cms 500 every 0"), HasSubstr("error"));

    // No prompt, yet the modem takes what follows as the PDU, until ESC cancels it.
    EXPECT_EQ(control("set AT+CMGS noprompt"), "ok");
    write(CmgsCommand(BuildSubmitPdu("13912345678", "13800100500", "x")));
    EXPECT_EQ(readUntil("", 300), "");
    write("AT\r\n");
    EXPECT_EQ(readUntil("", 300), "");
    write("\x1B");
    EXPECT_EQ(readUntil("OK\r\n"), "\r\nOK\r\n");
    write("\x1B");
    EXPECT_EQ(command("AT"), "\r\nOK\r\n"); // ESC in command state: ignored

    // A message arrives between the command and its answer, in the format the modem is in.
    EXPECT_EQ(control("set AT+CMGF report"), "ok");
    std::string answer = command("AT+CMGF=1");
    EXPECT_THAT(answer, HasSubstr("+CMT: \"+8613700000000\""));
    EXPECT_THAT(answer, testing::EndsWith("\r\nOK\r\n"));
    answer = command("AT+CMGF=0");
    EXPECT_THAT(answer, HasSubstr("+CMT: ,"));
    EXPECT_EQ(logged("sent").size(), 2u);
}

TEST_F(ModemSim, InjectedReportsDecodeAsSent) {
    EXPECT_EQ(control("stamp 08/05/12,14:30:00-16"), "ok");
    EXPECT_EQ(control("cmt +8613912345678 你好"), "ok");
    EXPECT_EQ(control("cmt-plain 8613700000000 Hello there"), "ok");
    EXPECT_EQ(control("pdu 13912345678 世界"), "ok");
    EXPECT_EQ(control("pdu7 13912345678 Hello"), "ok");
    EXPECT_EQ(control("raw \\r\\nnoise+CMT: \"+86139\",x\\r\\nlost\\r\\n"), "ok");
    EXPECT_EQ(control("receipt 13912345678 已经送达 12日14:30"), "ok");
    EXPECT_EQ(control("stamp now"), "ok");

    ModemReader reader;
    std::vector<RecvItem> items;
    std::vector<std::string> strays;
    QElapsedTimer clock;
    clock.start();
    while (items.size() < 5 && clock.elapsed() < 5000) {
        if (!m_port.waitForReadyRead(50))
            continue;
        for (const ModemEvent& e : reader.feed(m_port.readAll().toStdString())) {
            if (e.kind == ModemEvent::Kind::Report)
                items.push_back(e.item);
            else if (e.kind == ModemEvent::Kind::Stray)
                strays.push_back(e.line);
        }
    }
    ASSERT_EQ(items.size(), 5u);
    // The report whose header announces no length it can hold is not taken for one.
    EXPECT_THAT(strays, testing::Contains(testing::HasSubstr("+CMT: \"+86139\",x")));

    auto m = DecodeReceived(items[0]);
    ASSERT_TRUE(m);
    EXPECT_EQ(*m,
              (ReceivedMessage{"13912345678", mis::utf8ToGbk("你好"), "2008-05-12 14:30:00:016", {}, {}}));
    EXPECT_EQ(storedStamp(m->stamp), "2008-05-12 14:30:00");

    m = DecodeReceived(items[1]);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->sender, "13700000000");
    EXPECT_EQ(m->text, "Hello there");

    m = DecodeReceived(items[2]);
    ASSERT_TRUE(m);
    EXPECT_EQ(*m,
              (ReceivedMessage{"13912345678", mis::utf8ToGbk("世界"), "2008-05-12 14:30:00:000", {}, {}}));

    m = DecodeReceived(items[3]); // 7-bit coding
    ASSERT_TRUE(m);
    EXPECT_EQ(m->text, "Hello");

    m = DecodeReceived(items[4]);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->sender, at::kReceiptSender);
    auto receipt = ParseReceipt(m->text, "2026-12");
    ASSERT_TRUE(receipt);
    EXPECT_EQ(*receipt, (Receipt{"13912345678", "2026-12-12 14:30:00", mis::utf8ToGbk("已经送达")}));
}

// A pool of three modems started as a process, each link opened as the service opens its port.
class ModemPoolSim : public testing::Test {
  protected:
    static constexpr int kModems = 3;

    static void SetUpTestSuite() { mis::test::coreApp(); }

    void SetUp() override {
        ASSERT_NO_THROW(m_links = m_sim.startPool(kModems, m_dir.file("ports"), m_dir.file("logs")));
        ASSERT_EQ(m_links.size(), size_t{kModems});
        for (int k = 0; k < kModems; ++k) {
            m_ports[k] = openPort(k);
            ASSERT_TRUE(m_ports[k]) << m_links[k] << ": " << m_openError;
            ASSERT_EQ(command(k, "ATE0"), "ATE0\r\r\nOK\r\n");
        }
    }

    void TearDown() override {
        for (auto& p : m_ports)
            p.reset();
        m_sim.stop();
    }

    // Modem k's link (0 for COM1) opened as the service's port; nullptr if it cannot be.
    std::unique_ptr<mis::platform::SerialPort> openPort(int k) {
        auto port = mis::platform::SerialPort::create();
        m_received[k].clear();
        m_lost[k] = false;
        port->setReadyRead([this, k, p = port.get()] { m_received[k] += p->readAll(); });
        port->setLost([this, k] { m_lost[k] = true; });
        if (!port->open(m_links[k])) {
            m_openError = port->errorText();
            return nullptr;
        }
        return port;
    }

    static bool waitUntil(const std::function<bool()>& done, int timeoutMs = 3000) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        return done();
    }

    // Writes an AT command to modem k and returns what came back up to its final result.
    std::string command(int k, const std::string& at) {
        m_received[k].clear();
        if (!m_ports[k] || !m_ports[k]->write(at + "\r"))
            return "(not written)";
        waitUntil([&] { return m_received[k].ends_with("OK\r\n") || m_received[k].ends_with("ERROR\r\n"); });
        return m_received[k];
    }

    std::string control(const std::string& line) { return m_sim.control(line); }

    std::string logOf(int k) const { return m_dir.file("logs/COM" + std::to_string(k + 1) + ".log"); }

    mis::test::TempDir m_dir;
    mis::test::SimulatorProcess m_sim;
    std::vector<std::string> m_links;
    std::unique_ptr<mis::platform::SerialPort> m_ports[kModems];
    std::string m_received[kModems];
    bool m_lost[kModems] = {};
    std::string m_openError;
};

TEST_F(ModemPoolSim, EachModemAnswersOnItsOwnTerminalAndLogsAlone) {
    std::set<std::filesystem::path> devices;
    for (int k = 0; k < kModems; ++k) {
        EXPECT_EQ(m_links[k], m_dir.file("ports/COM" + std::to_string(k + 1)));
        devices.insert(std::filesystem::read_symlink(m_links[k]));
    }
    EXPECT_EQ(devices.size(), size_t{kModems});

    // A message for COM2 shows there alone: the others answer their next command with nothing
    // before the answer.
    EXPECT_EQ(control("COM2: cmt 13912345678 你好"), "ok");
    EXPECT_TRUE(waitUntil([&] { return m_received[1].ends_with("4F60597D\r\n"); })) << m_received[1];
    EXPECT_THAT(m_received[1], HasSubstr("+CMT: \"13912345678\","));
    EXPECT_EQ(command(0, "AT"), "\r\nOK\r\n");
    EXPECT_EQ(command(2, "AT"), "\r\nOK\r\n");

    // The format one modem is set to is its own.
    EXPECT_EQ(command(2, "AT+CMGF=0"), "\r\nOK\r\n");
    EXPECT_EQ(command(0, "AT+CMGF?"), "\r\n+CMGF: 1\r\n\r\nOK\r\n");
    const std::vector<std::string> expected[kModems] = {
        {"ATE0", "AT", "AT+CMGF?"}, {"ATE0"}, {"ATE0", "AT", "AT+CMGF=0"}};
    for (int k = 0; k < kModems; ++k) {
        std::vector<std::string> commands;
        for (const auto& c : mis::test::simulatorCommands(logOf(k)))
            commands.push_back(c.command);
        EXPECT_EQ(commands, expected[k]) << "COM" << k + 1;
    }
}

// Which modems a control line reaches, as AT+CSQ shows on each terminal.
TEST_F(ModemPoolSim, ControlLinesReachTheModemTheyName) {
    const struct {
        const char* line;
        const char* answer; // its beginning
        std::array<int, kModems> rssi;
    } steps[] = {
        {"COM2: csq 5", "ok", {20, 5, 20}},
        {"com3:csq 7", "ok", {20, 5, 7}},
        {"csq 9", "ok", {9, 9, 9}}, // no prefix: every modem
        {"COM1: csq 11", "ok", {11, 9, 9}},
        {"COM4: csq 1", "error: no modem 'COM4' (COM1 .. COM3)", {11, 9, 9}},
        {"COM0: csq 1", "error: no modem", {11, 9, 9}},
        {"COM2: csq 40", "error: csq RSSI", {11, 9, 9}},
        {"csq 40", "error: csq RSSI", {11, 9, 9}}, // one answer for all
        {"unplug COM9", "error: no modem 'COM9'", {11, 9, 9}},
        {"plug COM1", "error: COM1 is plugged in", {11, 9, 9}},
    };
    for (const auto& s : steps) {
        EXPECT_THAT(control(s.line), testing::StartsWith(s.answer)) << s.line;
        for (int k = 0; k < kModems; ++k)
            EXPECT_EQ(command(k, "AT+CSQ"), "\r\n+CSQ: " + std::to_string(s.rssi[k]) + ",99\r\n\r\nOK\r\n")
                << s.line << " COM" << k + 1;
    }
}

TEST_F(ModemPoolSim, UnplugClosesOneTerminalAndPlugBringsItBackPoweredOn) {
    EXPECT_EQ(command(1, "AT+CMGF=1"), "\r\nOK\r\n");
    EXPECT_EQ(control("unplug COM2"), "ok");
    // The service's port sees the device go; writes fail, and the name leads nowhere.
    EXPECT_TRUE(waitUntil([&] { return m_lost[1]; }));
    EXPECT_FALSE(m_ports[1]->write("AT\r"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(m_links[1])));
    EXPECT_FALSE(openPort(1));
    // The others go on.
    EXPECT_EQ(command(0, "AT"), "\r\nOK\r\n");
    EXPECT_EQ(command(2, "AT"), "\r\nOK\r\n");
    EXPECT_FALSE(m_lost[0] || m_lost[2]);
    EXPECT_EQ(control("unplug com2"), "error: COM2 is unplugged");
    // A modem without its cable still takes control lines; they hold when it is back.
    EXPECT_EQ(control("COM2: csq 3"), "ok");

    EXPECT_EQ(control("plug COM2"), "ok");
    m_ports[1] = openPort(1);
    ASSERT_TRUE(m_ports[1]) << m_openError;
    // As after power-on: echo on, PDU format; the network as the control lines set it.
    EXPECT_EQ(command(1, "AT"), "AT\r\r\nOK\r\n");
    EXPECT_EQ(command(1, "AT+CMGF?"), "AT+CMGF?\r\r\n+CMGF: 0\r\n\r\nOK\r\n");
    EXPECT_EQ(command(1, "AT+CSQ"), "AT+CSQ\r\r\n+CSQ: 3,99\r\n\r\nOK\r\n");
    EXPECT_EQ(command(0, "AT"), "\r\nOK\r\n");
    // Unplugged twice over; the port closed on the loss, as the service closes it.
    EXPECT_EQ(control("COM2: unplug"), "ok");
    EXPECT_TRUE(waitUntil([&] { return m_lost[1]; }));
    m_ports[1]->close();
    EXPECT_EQ(control("COM2: plug"), "ok");
    m_ports[1] = openPort(1);
    ASSERT_TRUE(m_ports[1]) << m_openError;
    EXPECT_EQ(command(1, "AT"), "AT\r\r\nOK\r\n");

    // The links go with the program.
    for (auto& p : m_ports)
        p.reset();
    m_sim.stop();
    for (const std::string& link : m_links)
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link))) << link;
}

// What cannot make a pool is refused before any terminal is taken.
TEST(ModemPoolOptions, RefusesWhatCannotMakeAPool) {
    mis::test::TempDir dir;
    const QString ports = QString::fromStdString(dir.file("ports"));
    QFile(QString::fromStdString(dir.file("plain"))).open(QIODevice::WriteOnly);
    const struct {
        QStringList arguments;
        int exitCode;
    } cases[] = {
        {{"--pool", "0", "--dir", ports}, 2},
        {{"--pool", "65", "--dir", ports}, 2},
        {{"--pool", "3x", "--dir", ports}, 2},
        {{"--pool", "3"}, 2},
        {{"--pool", "2", "--dir", ports, "--log", ports + "/x.log"}, 2},
        {{"--pool", "2", "--dir", ports, "--link", ports + "/modem"}, 2},
        {{"--dir", ports}, 2},
        {{"--log-dir", ports}, 2},
        {{"--pool", "2", "--dir", QString::fromStdString(dir.file("plain/ports"))}, 1}, // not a folder
        {{"--pool", "2", "--dir", ports, "--log-dir", QString::fromStdString(dir.file("plain/logs"))}, 1},
    };
    const char* dist = std::getenv("MIS_DIST_DIR");
    ASSERT_NE(dist, nullptr);
    for (const auto& c : cases) {
        QProcess p;
        p.start(QString::fromUtf8(dist) + "/modemsim", c.arguments);
        ASSERT_TRUE(p.waitForFinished(5000)) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(p.exitCode(), c.exitCode) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(p.readAllStandardOutput(), "") << c.arguments.join(' ').toStdString();
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.file("ports/COM1"))))
            << c.arguments.join(' ').toStdString();
    }
}

} // namespace
