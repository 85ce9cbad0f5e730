#include "sms/modem/SubmitPdu.h"

#include "sms/GlobePas.h"

#include <cstdio>

namespace mis::sms {

std::string BuildSubmitPdu(std::string_view destination, std::string_view smsCenter,
                           const std::string& gbkText) {
    std::string userData = TextToUCS2Hex(gbkText);
    if (userData.size() > kMaxUcs2Chars * 4)
        userData.resize(kMaxUcs2Chars * 4);
    char length[3];
    std::snprintf(length, sizeof length, "%02X", static_cast<unsigned>(userData.size() / 2));

    std::string pdu = "0891"; // centre: 8 octets, international type
    pdu += EncodePhone(smsCenter);
    // SMS-SUBMIT with relative validity period, reference 00 left to the modem; then the
    // destination length in digits and type: 13 international (86 + 11 digits), or 15 of
    // unknown type for service numbers "106..." (86 + 13 digits).
    pdu += destination.starts_with("106") ? "11000F81" : "11000D91";
    pdu += EncodePhone(destination);
    pdu += "000800"; // PID 00, DCS 08 (UCS-2), validity 00
    pdu += length;
    pdu += userData;
    return pdu;
}

int CmgsCount(std::string_view pdu) {
    if (pdu.size() < 18)
        return 0;
    return static_cast<int>((pdu.size() - 18) / 2);
}

std::string CmgsCommand(std::string_view pdu) {
    return "AT+CMGS=" + std::to_string(CmgsCount(pdu)) + "\n";
}

} // namespace mis::sms
