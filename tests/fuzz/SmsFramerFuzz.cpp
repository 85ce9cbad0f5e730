// Feeds arbitrary modem output, in arbitrary pieces, to the receive buffer's framer and the
// report decoder. A 0x00 byte in the input marks where one read from the port ends.
#include "sms/modem/Receipt.h"
#include "sms/modem/ReceivedMessage.h"
#include "sms/modem/RecvBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    mis::sms::RecvBuffer buffer;
    while (!input.empty()) {
        size_t cut = input.find('\0');
        buffer.append(input.substr(0, cut));
        input = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
        // Ticks until nothing more comes out; every tick that frames or drops must shrink it.
        for (;;) {
            size_t before = buffer.text().size();
            auto r = buffer.frameReport();
            if (!r.item && r.warning.empty())
                break;
            if (buffer.text().size() >= before)
                std::abort();
            if (r.item) {
                if (r.item->mesg.find("\r\n") != std::string::npos)
                    std::abort();
                if (auto m = mis::sms::DecodeReceived(*r.item))
                    mis::sms::ParseReceipt(m->text, "2026-12");
            }
        }
        buffer.tidy();
        buffer.takeOk();
        buffer.takeCmgsResult();
    }
    return 0;
}
