#include "sms/modem/SubmitPdu.h"

#include "shared/Gbk.h"
#include "sms/modem/GlobePas.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace mis::sms {
namespace {

std::string hex2(unsigned v) {
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02X", v & 0xFF);
    return buf;
}

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Swapped semi-octets with filler F (3GPP TS 23.040 9.1.2.3).
std::string swapped(std::string_view digits) {
    std::string out;
    for (size_t i = 0; i < digits.size(); i += 2) {
        out.push_back(i + 1 < digits.size() ? digits[i + 1] : 'F');
        out.push_back(digits[i]);
    }
    return out;
}

// The destination address (3GPP TS 23.040 9.1.2.5): count of digits, type, digits. A mainland
// mobile goes as 86 and its 11 digits of international type; a service number "106..." as 86
// and its digits of unknown type; "+" and digits as those digits of international type. The
// count always matches the digits; anything else (blanks, letters, a wrong length, more than the
// 20 digits the field holds) has none.
std::optional<std::string> destinationField(std::string_view destination) {
    std::string digits;
    const char* type = "91";
    if (destination.starts_with('+')) {
        digits = destination.substr(1);
        if (digits.size() > 15) // ITU-T E.164
            return std::nullopt;
    } else if (destination.starts_with("106")) {
        digits = "86" + std::string(destination);
        type = "81";
    } else if (destination.size() == 11) {
        digits = "86" + std::string(destination);
    } else {
        return std::nullopt;
    }
    if (!allDigits(digits) || digits.size() > 20)
        return std::nullopt;
    return hex2(static_cast<unsigned>(digits.size())) + type + swapped(digits);
}

} // namespace

std::string BuildSubmitPdu(std::string_view destination, std::string_view smsCenter,
                           const std::string& gbkText) {
    const std::optional<std::string> address = destinationField(destination);
    if (!address)
        return {};
    std::string userData = TextToUCS2Hex(gbkText);
    if (userData.size() > kMaxUcs2Chars * 4)
        userData.resize(kMaxUcs2Chars * 4);
    char length[3];
    std::snprintf(length, sizeof length, "%02X", static_cast<unsigned>(userData.size() / 2));

    std::string pdu = "0891"; // centre: 8 octets, international type
    pdu += EncodePhone(smsCenter);
    // SMS-SUBMIT with relative validity period, reference 00 left to the modem; then the
    // destination.
    pdu += "1100";
    pdu += *address;
    pdu += "000800"; // PID 00, DCS 08 (UCS-2), validity 00
    pdu += length;
    pdu += userData;
    return pdu;
}

std::vector<std::string> BuildSubmitPdus(std::string_view destination, std::string_view smsCenter,
                                         const std::string& gbkText, int reference, int maxParts,
                                         size_t* sentUnits) {
    const std::optional<std::string> address = destinationField(destination);
    if (!address)
        return {};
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
        pdu += "5100";
        pdu += *address;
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
