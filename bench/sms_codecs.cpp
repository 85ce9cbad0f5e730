// Throughput of the codecs on a full message: 70 Chinese characters, 280 hex digits.
#include "shared/Gbk.h"
#include "sms/modem/GlobePas.h"
#include "sms/modem/SubmitPdu.h"

#include <benchmark/benchmark.h>

namespace {

std::string fullMessage() {
    std::string text;
    for (int i = 0; i < 10; ++i)
        text += mis::utf8ToGbk("库存查询结果：");
    return text; // 70 characters, 140 bytes of GBK
}

void TextToUCS2Hex(benchmark::State& state) {
    std::string text = fullMessage();
    for (auto _ : state)
        benchmark::DoNotOptimize(mis::sms::TextToUCS2Hex(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(TextToUCS2Hex);

void UCS2HexToText(benchmark::State& state) {
    std::string hex = mis::sms::TextToUCS2Hex(fullMessage());
    for (auto _ : state)
        benchmark::DoNotOptimize(mis::sms::UCS2HexToText(hex));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * hex.size()));
}
BENCHMARK(UCS2HexToText);

void PhoneAndStamp(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(mis::sms::EncodePhone("13912345678"));
        benchmark::DoNotOptimize(mis::sms::DecodePhone("683119325476F8"));
        benchmark::DoNotOptimize(mis::sms::DecodeSCTS("80502141030023"));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(PhoneAndStamp);

void BuildSubmitPdu(benchmark::State& state) {
    std::string text = fullMessage();
    for (auto _ : state)
        benchmark::DoNotOptimize(mis::sms::BuildSubmitPdu("13912345678", "13800100500", text));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BuildSubmitPdu);

} // namespace
