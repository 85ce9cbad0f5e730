// Reading and decoding of incoming reports: a burst of reports received at once, read by the
// modem reader, then decoded.
#include "shared/Gbk.h"
#include "sms/modem/GlobePas.h"
#include "sms/modem/ModemReader.h"
#include "sms/modem/ReceivedMessage.h"

#include <benchmark/benchmark.h>

namespace {

const std::string kHeader =
    "+CMT: \"+8613912345678\",,\"08/05/12,14:30:00+32\",145,4,0,8,\"+8613800100500\",145,140";

std::string burst(int reports) {
    std::string body;
    for (int i = 0; i < 10; ++i)
        body += mis::utf8ToGbk("库存查询结果：");
    std::string one = "\r\n" + kHeader + "\r\n" + mis::sms::TextToUCS2Hex(body) + "\r\n";
    std::string out;
    for (int i = 0; i < reports; ++i)
        out += one;
    return out;
}

void FrameBurst(benchmark::State& state) {
    const std::string input = burst(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        mis::sms::ModemReader reader;
        const auto events = reader.feed(input);
        benchmark::DoNotOptimize(events.size());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * state.range(0)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(FrameBurst)->Arg(1)->Arg(16)->Arg(256);

void DecodeText(benchmark::State& state) {
    mis::sms::ModemReader reader;
    const mis::sms::RecvItem item = reader.feed(burst(1)).at(0).item;
    for (auto _ : state)
        benchmark::DoNotOptimize(mis::sms::DecodeReceived(item));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(DecodeText);

void DecodePdu(benchmark::State& state) {
    std::string body;
    for (int i = 0; i < 10; ++i)
        body += mis::utf8ToGbk("库存查询结果：");
    mis::sms::RecvItem item{"+CMT: ,149", "0891683108100005F0040D91683119325476F80008805021410300238C" +
                                              mis::sms::TextToUCS2Hex(body)};
    for (auto _ : state)
        benchmark::DoNotOptimize(mis::sms::DecodeReceived(item));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(DecodePdu);

} // namespace
