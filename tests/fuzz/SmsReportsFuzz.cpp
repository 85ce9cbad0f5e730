// Feeds arbitrary modem output, in arbitrary pieces, to the modem reader and every report it
// reads to the report decoder and the receipt parser, as the service does. A 0x00 byte in the
// input marks where one read from the port ends.
#include "sms/modem/ModemReader.h"
#include "sms/modem/Receipt.h"
#include "sms/modem/ReceivedMessage.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    mis::sms::ModemReader reader;
    auto decode = [](const std::vector<mis::sms::ModemEvent>& events) {
        for (const mis::sms::ModemEvent& e : events) {
            if (e.kind != mis::sms::ModemEvent::Kind::Report)
                continue;
            if (e.item.mesg.find_first_of("\r\n") != std::string::npos)
                std::abort(); // a header is one line
            if (auto m = mis::sms::DecodeReceived(e.item))
                mis::sms::ParseReceipt(m->text, "2026-12");
        }
    };
    while (!input.empty()) {
        const size_t cut = input.find('\0');
        decode(reader.feed(input.substr(0, cut)));
        input = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
        if (reader.heldBytes() > 8 * mis::sms::ModemReader::kMaxLine)
            std::abort();
    }
    decode(reader.settle());
    return 0;
}
