// A pool of simulated modems in one service, in-process at virtual time with the shipped
// timings: messages per minute through 1, 2, 4 and 8 modems. The simulated network takes
// network_ms to answer each message (a real one takes seconds).
//   build/bench/bench_pool
#include "shared/Gbk.h"
#include "sms/TSMS.h"
#include "sms/support/FakeSmsStore.h"
#include "support/CoreApp.h"
#include "support/TempDir.h"
#include "support/VirtualClock.h"
#include "support/modem/SimulatedModemPort.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace mis;

// Minutes (virtual) the pool takes to send rows queued messages.
double minutesToSend(int modems, int rows, int networkMs) {
    test::coreApp();
    test::TempDir dir;
    test::VirtualClock clock;
    test::FakeSmsStore store;
    std::vector<sms::SmsConfig> config;
    for (int i = 1; i <= modems; ++i)
        config.push_back(
            sms::SmsConfig{utf8ToGbk("短信猫"), "13800100500", "COM" + std::to_string(i), "", "", ""});
    store.setConfigRows(config);
    std::vector<long long> ids;
    for (int i = 0; i < rows; ++i)
        ids.push_back(store.queue("139" + std::to_string(10000000 + i), "bench " + std::to_string(i)));
    sms::ServiceOptions options;
    options.spoolPath = dir.file("RecvSMS.spool");
    options.journalPath = dir.file("SendSMS.journal");
    options.leaseHolder = "bench:1";
    sms::ServiceTimings timings; // shipped
    sms::TSMS service(store, clock, timings, options, [&](const std::string&) {
        auto port = std::make_unique<test::SimulatedModemPort>(std::string(), &clock);
        if (networkMs > 0)
            port->control("set PDU delay " + std::to_string(networkMs));
        return port;
    });
    service.ServiceStart();
    // From the first pass on: the configuration and the modems' start-up come before it.
    clock.advance(timings.firstPassMs);
    const qint64 start = clock.nowMs();
    const bool done = clock.advanceUntil(
        [&] {
            return std::all_of(ids.begin(), ids.end(),
                               [&](long long id) { return store.row(id).sendtime.has_value(); });
        },
        24LL * 3600 * 1000);
    if (!done)
        return -1;
    return static_cast<double>(clock.nowMs() - start) / 60000.0;
}

void BM_PoolMessagesPerMinute(benchmark::State& state) {
    const int modems = static_cast<int>(state.range(0));
    const int networkMs = static_cast<int>(state.range(1));
    const int rows = 100 * modems;
    double minutes = 0;
    for (auto _ : state)
        minutes = minutesToSend(modems, rows, networkMs);
    if (minutes <= 0) {
        state.SkipWithError("the pool did not send every row");
        return;
    }
    state.counters["modems"] = modems;
    state.counters["network_ms"] = networkMs;
    state.counters["msgs_per_min"] = rows / minutes;
    state.counters["per_modem_per_min"] = rows / minutes / modems;
}
BENCHMARK(BM_PoolMessagesPerMinute)
    ->ArgsProduct({{1, 2, 4, 8}, {0, 3000}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
