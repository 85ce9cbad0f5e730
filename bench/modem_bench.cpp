// The modem transport of the SMS service, through the modem simulator on a pseudo-terminal:
//   MIS_DB_PORT=4600 build/bench/bench_modem
// A message's time is mostly the fixed pauses of the AT dialogue: 100 ms after each of the four
// commands of the two format switches, and 100 + 1000 + 100 + 100 ms around AT+CMGS: 2100 ms in
// all. Everything else is waiting for the modem's own answers, each step for its own.
// BM_ModemSendPerMessage runs the service at the shipped pace (argument 1000) and with the
// pauses scaled to a tenth (MIS_SMS_MODEM_SCALE, argument 100), without the pause between rows,
// and reports per message the whole time and "beyond_fixed_ms": the time the service itself adds
// (PDU, serial writes, database rows and warnings, event processing) and the simulator's answers.
// BM_ModemSendMisbehaving sends 200 messages to a simulator that answers every command 10 to
// 150 ms late at random and refuses one message in ten; it reports "wrong_results" (rows whose
// result is not what the simulator did; goal 0) and "beyond_fixed_ms" without the simulator's
// lateness (goal under 50 ms); the prompt's lateness counts only beyond the pause after AT+CMGS,
// during which it passes.
#include "shared/Gbk.h"
#include "sms/peers/ServiceProcess.h"
#include "sms/peers/SimulatorProcess.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

namespace {

constexpr int kBatch = 6;
constexpr double kFixedMs = 2100;
constexpr double kPromptPauseMs = 1100; // after AT+CMGS, before the first look for the prompt

class ModemRig {
  public:
    explicit ModemRig(double modemScale, const std::vector<std::string>& misbehaviour = {}) {
        m_db.open(mis::test::testDatabaseParams());
        for (const char* t : {"sendsms", "SMSConfig", "warning", "RECVSMS"})
            m_db.execute(std::string("TRUNCATE TABLE ") + t);
        const std::string device = m_sim.start(m_dir.file("modem.log"), {"--link", m_dir.file("modem")});
        for (const std::string& line : misbehaviour)
            if (m_sim.control(line) != "ok")
                throw std::runtime_error("modemsim refused: " + line);
        m_db.execute("insert into SMSConfig (SMSType,SMSCenter,CommPort) values (?,'13800100500',?)",
                     {mis::utf8ToGbk("短信猫"), device});
        m_service = std::make_unique<mis::test::ServiceProcess>(
            mis::test::testDatabaseParams().port,
            std::map<std::string, std::string>{{"MIS_SMS_MODEM_SCALE", std::to_string(modemScale)},
                                               {"MIS_SMS_ROW_PAUSE_MS", "0"},
                                               {"MIS_SMS_FIRST_PASS_MS", "1500"}});
        m_service->start();
        QElapsedTimer clock;
        clock.start();
        while (
            m_db.query("select id from warning where WarningMSG like ?", {"%" + mis::utf8ToGbk("初始化成功")})
                .empty()) {
            if (clock.elapsed() > 20000)
                throw std::runtime_error("the modem was not initialised: " + m_service->output());
            QThread::msleep(50);
        }
    }
    ~ModemRig() {
        m_service->stop();
        m_sim.stop();
        for (const char* t : {"sendsms", "SMSConfig", "warning", "RECVSMS"})
            m_db.execute(std::string("TRUNCATE TABLE ") + t);
    }

    QByteArray log() {
        QFile f(QString::fromStdString(m_dir.file("modem.log")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Messages the simulator has taken so far.
    int sentCount() { return static_cast<int>(log().count("\"event\":\"sent\"")); }
    mis::db::Connection& db() { return m_db; }
    void queue(int n) {
        std::string values;
        for (int i = 0; i < n; ++i)
            values += std::string(i ? "," : "") + "('13912345678',?,'bench',now())";
        std::vector<mis::db::Param> texts(static_cast<size_t>(n),
                                          std::string(mis::utf8ToGbk("基准测试短信，it's 70 个字符以内。")));
        m_db.execute("insert into sendsms (DESTMOBILE,MSG,Operator,SubmitTime) values " + values, texts);
    }

  private:
    mis::db::Connection m_db;
    mis::test::TempDir m_dir;
    mis::test::SimulatorProcess m_sim;
    std::unique_ptr<mis::test::ServiceProcess> m_service;
};

// Manual time: per message in the steady state, from the simulator taking one message of a batch
// to its taking the next: the format switch back, the row's update, the next switch to PDU
// format and the next send, that is one whole cycle of the pass.
void BM_ModemSendPerMessage(benchmark::State& state) {
    const double scale = static_cast<double>(state.range(0)) / 1000.0;
    ModemRig rig(scale);
    double total = 0;
    for (auto _ : state) {
        const int before = rig.sentCount();
        QElapsedTimer clock;
        clock.start();
        rig.queue(kBatch);
        qint64 first = -1;
        for (int seen = before; seen < before + kBatch;) {
            if (clock.elapsed() > 120000) {
                state.SkipWithError("messages did not leave");
                return;
            }
            QThread::usleep(200);
            const int now = rig.sentCount();
            if (now > seen && first < 0)
                first = clock.nsecsElapsed();
            seen = now;
        }
        const double perMessage = static_cast<double>(clock.nsecsElapsed() - first) / 1e9 / (kBatch - 1);
        total += perMessage;
        state.SetIterationTime(perMessage);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["beyond_fixed_ms"] =
        total * 1000.0 / static_cast<double>(state.iterations()) - kFixedMs * scale;
}
BENCHMARK(BM_ModemSendPerMessage)
    ->Arg(100)
    ->Arg(1000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// 200 numbered messages in one pass; per message: the time from the first to the last result,
// less the fixed pauses and the simulator's lateness (from its log), and the rows whose result
// disagrees with what the simulator logged for their text.
void BM_ModemSendMisbehaving(benchmark::State& state) {
    constexpr int kMessages = 200;
    const double scale = static_cast<double>(state.range(0)) / 1000.0;
    ModemRig rig(scale, {"late 10 150", "set PDU cms 500 every 10"});
    for (auto _ : state) {
        rig.db().execute("TRUNCATE TABLE sendsms");
        std::string values;
        std::vector<mis::db::Param> texts;
        for (int i = 0; i < kMessages; ++i) {
            values += std::string(i ? "," : "") + "('13912345678',?,'bench',now())";
            texts.emplace_back("bench message " + std::to_string(i));
        }
        const QByteArray logBefore = rig.log();
        QElapsedTimer clock;
        clock.start();
        rig.db().execute("insert into sendsms (DESTMOBILE,MSG,Operator,SubmitTime) values " + values, texts);
        while (!rig.db().query("select id from sendsms where sendtime is null").empty()) {
            if (clock.elapsed() > 3600000) {
                state.SkipWithError("messages did not leave");
                return;
            }
            QThread::msleep(50);
        }
        const double elapsedMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;

        // What the simulator did: sent or refused, by text; and how late it answered in all.
        std::map<std::string, std::string> did;
        double lateMs = 0;
        for (const QByteArray& line : rig.log().mid(logBefore.size()).split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            const QString event = o.value("event").toString();
            if (event == "sent" || event == "refused")
                did[o.value("text").toString().toStdString()] = event.toStdString();
            else if (event == "late" && o.value("answer").toString().contains("> "))
                lateMs += std::max(0.0, o.value("ms").toDouble() - kPromptPauseMs * scale);
            else if (event == "late")
                lateMs += o.value("ms").toDouble();
        }
        int wrong = 0;
        const auto rows = rig.db().query("select MSG, sendresult from sendsms");
        for (size_t i = 0; i < rows.rowCount(); ++i) {
            const bool ok = rows.text(i, "sendresult") == mis::utf8ToGbk("发送成功");
            wrong += ok != (did[rows.text(i, "MSG")] == "sent");
        }
        state.SetIterationTime(elapsedMs / 1000.0 / kMessages);
        state.counters["wrong_results"] = wrong;
        state.counters["refused"] = static_cast<double>(
            std::count_if(did.begin(), did.end(), [](const auto& d) { return d.second == "refused"; }));
        state.counters["beyond_fixed_ms"] = (elapsedMs - lateMs) / kMessages - kFixedMs * scale;
    }
}
BENCHMARK(BM_ModemSendMisbehaving)->Arg(100)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("MIS_DIST_DIR"))
        setenv("MIS_DIST_DIR", MIS_DIST_DIR_DEFAULT, 1);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
