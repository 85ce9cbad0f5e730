// Feeds arbitrary modem output to the modem reader, whole, in random pieces and byte by byte.
// The events must not depend on the pieces, the reader must hold a bounded amount, and no byte
// may come out twice. The first input byte picks the command in hand, the second seeds the cuts.
#include "sms/modem/ModemReader.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using mis::sms::ModemEvent;
using mis::sms::ModemReader;

struct Run {
    std::vector<std::string> events;
    size_t bytesOut = 0;
};

void note(Run& run, const std::vector<ModemEvent>& events, const char* command) {
    for (const ModemEvent& e : events) {
        std::string s(1, static_cast<char>('0' + static_cast<int>(e.kind)));
        s += e.banner ? '!' : ' ';
        s += e.line + '\x1F' + e.item.mesg + '\x1F' + e.item.data + '\x1F' + e.answer.finalLine;
        run.bytesOut += e.line.size() + e.item.mesg.size() + e.item.data.size() + e.answer.finalLine.size();
        for (const std::string& info : e.answer.info) {
            s += '\x1F' + info;
            run.bytesOut += info.size();
        }
        run.events.push_back(std::move(s));
        const bool cmgs = command && std::string_view(command).starts_with("AT+CMGS");
        if (e.kind == ModemEvent::Kind::Prompt && !cmgs)
            std::abort();
        if (e.kind == ModemEvent::Kind::Report && e.item.mesg.empty())
            std::abort();
    }
}

template <typename NextCut> Run read(const char* command, std::string_view input, NextCut nextCut) {
    ModemReader reader;
    if (command)
        reader.beginCommand(command);
    Run run;
    while (!input.empty()) {
        const size_t n = std::min(nextCut(), input.size());
        note(run, reader.feed(input.substr(0, n)), command);
        input.remove_prefix(n);
        if (reader.heldBytes() > 8 * ModemReader::kMaxLine)
            std::abort();
    }
    note(run, reader.settle(), command);
    return run;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    static const char* const commands[] = {nullptr, "AT", "AT+CMGS=23", "", "AT+CPIN?", "ATE0V1"};
    const char* command = commands[data[0] % (sizeof commands / sizeof commands[0])];
    std::uint32_t state = data[1] * 2654435761u + 1;
    const std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);

    const Run whole = read(command, input, [] { return size_t(-1); });
    const Run pieces = read(command, input, [&] {
        state = state * 1103515245u + 12345u;
        return size_t(1 + (state >> 16) % 64);
    });
    const Run bytes = read(command, input, [] { return size_t(1); });
    if (pieces.events != whole.events || bytes.events != whole.events)
        std::abort();
    if (whole.bytesOut > input.size())
        std::abort();
    size_t answers = 0;
    for (const std::string& e : whole.events)
        answers += e[0] == '0' + static_cast<int>(ModemEvent::Kind::Answer);
    if (answers > (command ? 1u : 0u))
        std::abort();
    return 0;
}
