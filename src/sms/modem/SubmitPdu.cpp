#include "sms/modem/SubmitPdu.h"

#include "shared/Gbk.h"
#include "sms/GlobePas.h"

#include <algorithm>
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

namespace {

std::string hex2(unsigned v) {
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02X", v & 0xFF);
    return buf;
}

} // namespace

std::vector<std::string> BuildSubmitPdus(std::string_view destination, std::string_view smsCenter,
                                         const std::string& gbkText, int reference, int maxParts,
                                         size_t* sentUnits) {
    const std::u16string units = gbkToUtf16(gbkText);
    if (units.size() <= kMaxUcs2Chars || maxParts <= 1) {
        if (sentUnits)
            *sentUnits = std::min(units.size(), kMaxUcs2Chars);
        return {BuildSubmitPdu(destination, smsCenter, gbkText)};
    }
    std::vector<std::u16string> parts;
    for (size_t at = 0; at < units.size() && parts.size() < static_cast<size_t>(maxParts);) {
        const size_t n = std::min(kMaxUcs2PartChars, units.size() - at);
        parts.push_back(units.substr(at, n)); // GBK has no character outside the BMP to split
        at += n;
    }
    if (parts.size() > 255)
        parts.resize(255);
    size_t carried = 0;
    std::vector<std::string> pdus;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string userData = "050003" + hex2(static_cast<unsigned>(reference)) +
                               hex2(static_cast<unsigned>(parts.size())) + hex2(static_cast<unsigned>(i + 1));
        for (char16_t u : parts[i])
            userData += hex2(u >> 8) + hex2(u);
        carried += parts[i].size();
        std::string pdu = "0891";
        pdu += EncodePhone(smsCenter);
        // SMS-SUBMIT, relative validity period, user data header present; reference 00.
        pdu += destination.starts_with("106") ? "51000F81" : "51000D91";
        pdu += EncodePhone(destination);
        pdu += "000800";
        pdu += hex2(static_cast<unsigned>(userData.size() / 2));
        pdu += userData;
        pdus.push_back(std::move(pdu));
    }
    if (sentUnits)
        *sentUnits = carried;
    return pdus;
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
