// Decodes arbitrary reports (header line, LF, data) in text and PDU form, and runs the codecs and
// the receipt reader over the pieces. Nothing may throw except the codecs' ConversionError.
#include "sms/modem/GlobePas.h"
#include "sms/modem/Receipt.h"
#include "sms/modem/ReceivedMessage.h"
#include "sms/modem/SubmitPdu.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t cut = input.find('\n');
    mis::sms::RecvItem item;
    item.mesg = input.substr(0, cut);
    item.data = cut == std::string::npos ? std::string() : input.substr(cut + 1);

    // Both forms: as given, and the data forced into the PDU form.
    for (int form = 0; form < 2; ++form) {
        if (auto m = mis::sms::DecodeReceived(item)) {
            mis::sms::ParseReceipt(m->text, "2026-12");
            mis::sms::storedStamp(m->stamp);
        }
        item.data = "0891" + item.data;
        item.mesg.erase(std::remove(item.mesg.begin(), item.mesg.end(), '"'), item.mesg.end());
    }

    mis::sms::ParseReceipt(input, "2026-12");
    mis::sms::DecodePhone(input);
    mis::sms::DecodeSCTS(input);
    mis::sms::EncodePhone(input);
    std::string hex = mis::sms::TextToUCS2Hex(input);
    if (mis::sms::UCS2HexToText(hex).size() > input.size() * 2 + 2)
        std::abort();
    try {
        mis::sms::UCS2HexToText(input);
    } catch (const mis::sms::ConversionError&) {
    }
    std::string pdu = mis::sms::BuildSubmitPdu(item.mesg, "13800100500", input);
    if (pdu.size() % 2 != 0 || mis::sms::CmgsCount(pdu) < 0)
        std::abort();
    return 0;
}
