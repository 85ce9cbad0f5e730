// The modem transport of the SMS service, through the modem simulator on a pseudo-terminal:
//   MIS_DB_PORT=4600 build/bench/bench_modem
// A message's time is mostly the fixed pauses of the AT dialogue: with a service centre, each of
// the two format switches holds 4 x (300 ms plain wait + 100 ms) + 300 ms, the send itself
// 100 + 1000 + 100 + 100 + 100 + 100 ms: 5300 ms in all. They cannot go: a shorter dialogue
// reads the modem's late "OK"s as answers to later commands. The benchmark runs the service at
// the shipped pace (argument 1000) and with the pauses scaled to a tenth (MIS_SMS_MODEM_SCALE,
// argument 100), without the pause between rows, and reports per message the whole time and
// "beyond_fixed_ms": the time the service itself adds (PDU, serial writes, database rows and
// warnings, event processing) and the simulator's answers.
#include "shared/Gbk.h"
#include "sms/peers/ServiceProcess.h"
#include "sms/peers/SimulatorProcess.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kBatch = 6;
constexpr double kFixedMs = 5300;

class ModemRig {
  public:
    explicit ModemRig(double modemScale) {
        m_db.open(mis::test::testDatabaseParams());
        for (const char* t : {"sendsms", "SMSConfig", "warning", "RECVSMS"})
            m_db.execute(std::string("TRUNCATE TABLE ") + t);
        const std::string device = m_sim.start(m_dir.file("modem.log"));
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

    // Messages the simulator has taken so far.
    int sentCount() {
        QFile f(QString::fromStdString(m_dir.file("modem.log")));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        return static_cast<int>(f.readAll().count("\"event\":\"sent\""));
    }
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
