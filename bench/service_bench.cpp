// The SMS service's costs. Run against a database server that may be emptied (the test server):
//   MIS_DB_PORT=4600 build/bench/bench_service
#include "shared/Gbk.h"
#include "sms/SqlSmsStore.h"
#include "sms/TSMS.h"
#include "sms/peers/HttpPeer.h"
#include "sms/peers/ServiceProcess.h"
#include "support/CoreApp.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"
#include "support/VirtualClock.h"

#include <benchmark/benchmark.h>

#include <QThread>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

mis::db::Connection& database() {
    static mis::db::Connection conn;
    if (!conn.isOpen())
        conn.open(mis::test::testDatabaseParams());
    return conn;
}

void prepareQueue(const std::string& url) {
    auto& db = database();
    db.execute("TRUNCATE TABLE sendsms");
    db.execute("TRUNCATE TABLE SMSConfig");
    db.execute("insert into SMSConfig (SMSType,url,loginname,password) values ('HTTP',?,'bench','bench')",
               {url});
}

// CPU time (user + system) in seconds and resident memory in bytes of a process, from /proc.
struct ProcessUsage {
    double cpuSeconds = 0;
    double rssBytes = 0;
};
ProcessUsage usage(long long pid) {
    ProcessUsage u;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14)
            utime = std::stoull(f);
        if (i == 15)
            stime = std::stoull(f);
    }
    u.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            u.rssBytes = std::stod(line.substr(6)) * 1024;
    return u;
}

// The running service with an empty queue: passes every 100 ms, nothing due. Counters give CPU
// time per minute of wall time (goal: under 0.6 s, 1% of one core) and resident memory.
void BM_IdleService(benchmark::State& state) {
    if (!std::getenv("MIS_DIST_DIR"))
        setenv("MIS_DIST_DIR", MIS_DIST_DIR_DEFAULT, 1);
    mis::test::HttpPeer peer;
    prepareQueue(peer.url());
    const int seconds = static_cast<int>(state.range(0));
    for (auto _ : state) {
        mis::test::ServiceProcess service(
            mis::test::testDatabaseParams().port,
            {{"MIS_SMS_TIMER_SCALE", "1"}, {"MIS_SMS_CONFIG_MS", "200"}, {"MIS_SMS_FIRST_PASS_MS", "300"}});
        service.start();
        QThread::sleep(2); // configuration loaded, passes running
        const long long pid = service.pid();
        const ProcessUsage before = usage(pid);
        const auto t0 = std::chrono::steady_clock::now();
        QThread::sleep(static_cast<unsigned long>(seconds));
        const ProcessUsage after = usage(pid);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(wall);
        state.counters["cpu_s_per_min"] = (after.cpuSeconds - before.cpuSeconds) * 60.0 / wall;
        state.counters["cpu_pct_of_core"] = (after.cpuSeconds - before.cpuSeconds) * 100.0 / wall;
        state.counters["rss_MiB"] = after.rssBytes / (1024.0 * 1024.0);
        service.stop();
    }
}
BENCHMARK(BM_IdleService)->Arg(30)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// One send pass over 1,000 due rows through a local gateway, without the 200 ms pause between
// rows: what a row costs beyond that pause (goal: under 5 ms).
void BM_SendPass1000Rows(benchmark::State& state) {
    mis::test::coreApp();
    mis::test::HttpPeer peer;
    const int rows = static_cast<int>(state.range(0));
    mis::sms::ServiceTimings timings;
    timings.rowPauseMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        prepareQueue(peer.url());
        database().execute("insert into sendsms (DESTMOBILE,MSG) select concat('138', lpad(seq, 8, '0')), ? "
                           "from seq_1_to_" +
                               std::to_string(rows),
                           {mis::utf8ToGbk("性能测试短信，含中文与 ASCII text 123。")});
        // The pass's own timers on a clock that does not wait: what is measured is the work.
        mis::test::VirtualClock clock;
        mis::test::TempDir dir;
        mis::sms::ServiceOptions options;
        options.spoolPath = dir.file("RecvSMS.spool");
        options.journalPath = dir.file("SendSMS.journal");
        mis::sms::SqlSmsStore store(mis::test::testDatabaseParams());
        mis::sms::TSMS sms(store, clock, timings, options);
        sms.ServiceStart();
        sms.Timer1Timer(); // configuration now, not after 20 s
        peer.sim().clearRequests();
        state.ResumeTiming();
        sms.Timer_SendTimer();
        clock.advanceUntil(
            [&] { return peer.sim().requests().size() >= static_cast<size_t>(rows) && !sms.sending(); },
            3600000);
        state.PauseTiming();
        if (peer.sim().requests().size() != static_cast<size_t>(rows))
            state.SkipWithError("not every row reached the gateway");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_SendPass1000Rows)->Arg(1000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// The two parts of a row's cost, one at a time: the form post (a new client and connection per
// message) and storing the outcome (one committed update by id).
void BM_HttpPostOnly(benchmark::State& state) {
    mis::test::coreApp();
    mis::test::HttpPeer peer;
    const mis::sms::HttpGateway gateway(10000, 30000);
    const std::string body = mis::sms::HttpGateway::formBody("bench", "bench", "13800138000", "x");
    for (auto _ : state)
        benchmark::DoNotOptimize(gateway.post(peer.url(), body));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HttpPostOnly)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_StoreSendResultOnly(benchmark::State& state) {
    prepareQueue("http://127.0.0.1:1/");
    database().execute("insert into sendsms (DESTMOBILE,MSG) values ('13800138000','x')");
    mis::sms::ServiceConnection conn(mis::test::testDatabaseParams());
    mis::sms::MessageStore store(conn);
    const std::string result = mis::utf8ToGbk("发送成功");
    long long n = 0;
    for (auto _ : state) // a new value each time: an update that changes nothing writes nothing
        store.storeSendResult(1, "2026-01-01 00:00:00", result + std::to_string(++n));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreSendResultOnly)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The due-rows statement on a sendsms holding 1,000,000 sent rows and 10 due ones, with the
// index on (sendtime, dingshi) and without it. The tables live in databases of their own, made
// once and kept for later runs.
const char* kDueBenchDb[] = {"mis_bench_noindex", "mis_bench_index"};

void fillDueBench(const std::string& name, bool withIndex) {
    auto& db = database();
    db.execute("CREATE DATABASE IF NOT EXISTS " + name + " CHARACTER SET gbk");
    db.execute("CREATE TABLE IF NOT EXISTS " + name + ".sendsms LIKE VesparinMIS.sendsms");
    auto count = db.query("select count(*) from " + name + ".sendsms");
    if (count.text(0, count.columns[0]) == "1000010")
        return;
    db.execute("TRUNCATE TABLE " + name + ".sendsms");
    const bool hasIndex =
        !db.query("show index from " + name + ".sendsms where Key_name='ix_sendsms_due'").empty();
    if (hasIndex && !withIndex)
        db.execute("ALTER TABLE " + name + ".sendsms DROP INDEX ix_sendsms_due");
    if (!hasIndex && withIndex)
        db.execute("ALTER TABLE " + name + ".sendsms ADD INDEX ix_sendsms_due (sendtime, dingshi)");
    db.execute("insert into " + name +
               ".sendsms (DESTMOBILE,MSG,dingshi,sendtime,sendresult) "
               "select concat('138', lpad(seq, 8, '0')), 'sent long ago', now() - interval seq second, "
               "now() - interval seq second, 'ok' from seq_1_to_1000000");
    db.execute("insert into " + name +
               ".sendsms (DESTMOBILE,MSG) select concat('139', lpad(seq, 8, '0')), 'due' "
               "from seq_1_to_10");
    db.execute("ANALYZE TABLE " + name + ".sendsms");
}

void BM_DueRowsStatement(benchmark::State& state) {
    const bool withIndex = state.range(0) != 0;
    const std::string name = kDueBenchDb[withIndex ? 1 : 0];
    fillDueBench(name, withIndex);
    mis::db::ConnectionParams params = mis::test::testDatabaseParams();
    params.database = name;
    mis::db::Connection conn;
    conn.open(params);
    const std::string now = "2099-01-01 00:00:00";
    for (auto _ : state) {
        auto rows = conn.query("select * from sendsms where sendtime is null and dingshi<=?", {now});
        if (rows.rowCount() != 10)
            state.SkipWithError("expected 10 due rows");
        benchmark::DoNotOptimize(rows);
    }
    state.SetLabel(withIndex ? "with ix_sendsms_due" : "without index");
}
BENCHMARK(BM_DueRowsStatement)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
