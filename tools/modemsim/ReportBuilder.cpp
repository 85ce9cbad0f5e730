/*
 * Builds what the simulated modem writes for incoming messages: text-mode +CMT reports (full and
 * short), PDU-mode SMS-DELIVER PDUs with their +CMT wrapper, delivery-receipt texts, and the 7-bit
 * packing helpers. splitParts cuts long texts, and concatHeader supplies the user data header a
 * part may carry in either format. The anonymous-namespace helpers turn octets, UTF-16 units and
 * digit strings into the upper-case hex and swapped semi-octets the PDU fields need. Stamps come
 * from the caller or nowStamp in "yy/MM/dd,hh:mm:ss+zz" form, which scts encodes for PDUs.
 */
#include "ReportBuilder.h"

#include "shared/Gbk.h"
#include "sms/modem/GlobePas.h"

#include <QDateTime>
#include <QString>

#include <algorithm>
#include <cstdio>

namespace mis::modemsim {
namespace {

// Masking to the low byte keeps the result at exactly two digits, so callers can pass a whole
// UTF-16 unit or int.
std::string hex2(unsigned v) {
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02X", v & 0xFF);
    return buf;
}

std::string toHex(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes)
        out += hex2(c);
    return out;
}

// Each UTF-16 code unit becomes four digits, high byte first, e.g. "é" gives "00E9"; characters
// beyond the BMP come out as two surrogate units.
std::string ucs2Hex(std::string_view utf8) {
    QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    std::string out;
    for (QChar c : s) {
        out += hex2(c.unicode() >> 8);
        out += hex2(c.unicode());
    }
    return out;
}

// Swapped semi-octets with filler F (3GPP TS 23.040 9.1.2.3).
std::string swapDigits(std::string_view digits) {
    std::string out;
    // Odd lengths end in the F filler: "123" gives "21F3".
    for (size_t i = 0; i < digits.size(); i += 2) {
        out.push_back(i + 1 < digits.size() ? digits[i + 1] : 'F');
        out.push_back(digits[i]);
    }
    return out;
}

// "yy/MM/dd,hh:mm:ss+zz" -> 7 octets of swapped digits; the zone's sign is bit 3 of the
// octet's tens digit (3GPP TS 23.040 9.2.3.11).
std::string scts(std::string_view stamp) {
    std::string digits;
    bool negative = false;
    size_t i = 0;
    // Takes the first 12 digits as the date and time, padding a short stamp with '0'; the loop
    // leaves i just past the 12th digit, so the zone scan below sees only the sign and zone
    // digits.
    for (; i < stamp.size() && digits.size() < 12; ++i)
        if (stamp[i] >= '0' && stamp[i] <= '9')
            digits.push_back(stamp[i]);
    digits.resize(12, '0');
    std::string zone;
    for (; i < stamp.size(); ++i) {
        if (stamp[i] == '-')
            negative = true;
        else if (stamp[i] >= '0' && stamp[i] <= '9')
            zone.push_back(stamp[i]);
    }
    // Only the first two zone digits count; % 80 keeps the tens digit under 8 so it cannot reach
    // the sign bit. "+32" gives "23", "-08" gives "88".
    int quarters = zone.empty() ? 0 : std::stoi(zone.substr(0, 2)) % 80;
    std::string out = swapDigits(digits);
    int tens = quarters / 10 | (negative ? 8 : 0);
    out += std::to_string(quarters % 10);
    out += "0123456789ABCDEF"[tens];
    return out;
}

} // namespace

// UDHL, then IEI 00 with an 8-bit reference (only its low byte kept) or IEI 08 with a 16-bit one:
// wide reference 0x1234, part 1 of 2 gives "06080412340201".
std::string concatHeader(const Concat& c) {
    if (c.wide)
        return "06"
               "0804" +
               hex2(static_cast<unsigned>(c.reference >> 8)) + hex2(static_cast<unsigned>(c.reference)) +
               hex2(static_cast<unsigned>(c.count)) + hex2(static_cast<unsigned>(c.number));
    return "05"
           "0003" +
           hex2(static_cast<unsigned>(c.reference)) + hex2(static_cast<unsigned>(c.count)) +
           hex2(static_cast<unsigned>(c.number));
}

std::vector<std::string> splitParts(std::string_view utf8Text, bool ucs2) {
    const QString text = QString::fromUtf8(utf8Text.data(), static_cast<qsizetype>(utf8Text.size()));
    // Counts UTF-16 units for both formats, so the 7-bit size is in characters, not septets. Empty
    // text still yields one empty part.
    const qsizetype size = ucs2 ? 67 : 153;
    std::vector<std::string> parts;
    for (qsizetype i = 0; i < text.size(); i += size)
        parts.push_back(text.mid(i, size).toStdString());
    if (parts.empty())
        parts.emplace_back();
    return parts;
}

std::string nowStamp() {
    QDateTime now = QDateTime::currentDateTime();
    // Offset in quarter hours: UTC+8 is 28800 s, 32 quarters, "+32".
    int quarters = now.offsetFromUtc() / 900;
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d", quarters < 0 ? '-' : '+', quarters < 0 ? -quarters : quarters);
    return now.toString("yy/MM/dd,hh:mm:ss").toStdString() + zone;
}

std::string textReport(std::string_view sender, std::string_view utf8Text, std::string_view stamp,
                       std::string_view centre, bool ucs2, std::string_view alpha,
                       const std::optional<Concat>& concat) {
    std::string body;
    size_t length = 0;
    // Only the UCS-2 body carries the concatenation header, and its length counts octets of header
    // plus text; the plain body's length is its GBK byte count.
    if (ucs2) {
        body = (concat ? concatHeader(*concat) : std::string()) + ucs2Hex(utf8Text);
        length = body.size() / 2;
    } else {
        // Plain bodies travel in the service's own code page.
        body = mis::utf8ToGbk(std::string(utf8Text));
        length = body.size();
    }
    // The alphanumeric field comes from the phone book; modems give "", a name, or nothing.
    std::string header = "+CMT: \"" + std::string(sender) + "\"," + mis::utf8ToGbk(std::string(alpha)) +
                         ",\"" + std::string(stamp) + "\"," + (sender.starts_with("+") ? "145" : "129") +
                         (concat && ucs2 ? ",68,0," : ",4,0,") + (ucs2 ? "8" : "0") + ",\"+86" +
                         std::string(centre) + "\",145," + std::to_string(length);
    return "\r\n" + header + "\r\n" + body + "\r\n";
}

std::string shortTextReport(std::string_view sender, std::string_view utf8Text, std::string_view stamp,
                            std::string_view alpha) {
    // Pure ASCII is written as is; anything else is sent as UCS-2 hex, and no length or coding
    // fields tell the reader which.
    const bool ascii = std::all_of(utf8Text.begin(), utf8Text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const std::string body = ascii ? std::string(utf8Text) : ucs2Hex(utf8Text);
    return "\r\n+CMT: \"" + std::string(sender) + "\"," + mis::utf8ToGbk(std::string(alpha)) + ",\"" +
           std::string(stamp) + "\"\r\n" + body + "\r\n";
}

std::string receiptText(std::string_view destination, std::string_view status, std::string_view dayTime) {
    std::string when(dayTime);
    // Without a given time the current local day and time are used.
    if (when.empty())
        when = QDateTime::currentDateTime().toString(QStringLiteral("dd日hh:mm")).toStdString();
    return when + "致" + std::string(destination) + std::string(status);
}

std::string deliverPdu(std::string_view sender, std::string_view utf8Text, std::string_view stamp,
                       std::string_view centre, int dcs, const std::optional<Concat>& concat) {
    std::string digits(sender);
    bool international = false;
    if (digits.starts_with("+")) {
        digits.erase(0, 1);
        international = true;
    } else if (digits.size() == 11) {
        digits = "86" + digits;
        international = true;
    }
    std::string pdu = "0891" + mis::sms::EncodePhone(centre);
    pdu += concat ? "44" : "04"; // SMS-DELIVER, no more messages to send, user data header or not
    pdu += hex2(static_cast<unsigned>(digits.size()));
    pdu += international ? "91" : "81";
    pdu += swapDigits(digits);
    pdu += "00";
    pdu += hex2(static_cast<unsigned>(dcs));
    pdu += scts(stamp);
    const std::string header = concat ? concatHeader(*concat) : std::string();
    // UCS-2 user data length counts octets; the 7-bit branch counts septets, header septets
    // included.
    if (dcs == 8) {
        std::string ud = header + ucs2Hex(utf8Text);
        pdu += hex2(static_cast<unsigned>(ud.size() / 2)) + ud;
    } else {
        // The header takes whole septets (with fill bits); pack zero septets in its place, then
        // write the header's octets over them.
        const size_t headerSeptets = (header.size() / 2 * 8 + 6) / 7;
        std::string packed = pack7bit(std::string(headerSeptets, '\0') + std::string(utf8Text));
        for (size_t i = 0; i < header.size() / 2; ++i)
            packed[i] = static_cast<char>(mis::sms::HexToByte(header.substr(i * 2, 2)));
        pdu += hex2(static_cast<unsigned>(headerSeptets + utf8Text.size())) + toHex(packed);
    }
    return pdu;
}

std::string pduReport(std::string_view pdu) {
    // The first octet is the length of the centre field; the +CMT length leaves out that field and
    // its length octet, e.g. 20 octets starting "08" give 11.
    size_t centre = 1;
    if (pdu.size() >= 2)
        centre += mis::sms::HexToByte(pdu.substr(0, 2));
    size_t octets = pdu.size() / 2 > centre ? pdu.size() / 2 - centre : 0;
    return "\r\n+CMT: ," + std::to_string(octets) + "\r\n" + std::string(pdu) + "\r\n";
}

// Septets go in least significant bit first: "AB" packs to 0x41 0x21.
std::string pack7bit(std::string_view ascii) {
    std::string out;
    unsigned acc = 0;
    int bits = 0;
    for (unsigned char c : ascii) {
        acc |= static_cast<unsigned>(c & 0x7F) << bits;
        bits += 7;
        while (bits >= 8) {
            out.push_back(static_cast<char>(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0)
        out.push_back(static_cast<char>(acc & 0xFF));
    return out;
}

std::string unpack7bit(std::string_view octets, size_t septets) {
    std::string out;
    for (size_t i = 0; i < septets; ++i) {
        size_t bit = i * 7, byte = bit / 8, shift = bit % 8;
        if (byte >= octets.size())
            break;
        unsigned v = static_cast<unsigned char>(octets[byte]) >> shift;
        // With a shift of 0 or 1 the septet lies inside one octet; otherwise its high bits come
        // from the next octet, when there is one.
        if (shift > 1 && byte + 1 < octets.size())
            v |= static_cast<unsigned>(static_cast<unsigned char>(octets[byte + 1])) << (8 - shift);
        out.push_back(static_cast<char>(v & 0x7F));
    }
    return out;
}

} // namespace mis::modemsim
