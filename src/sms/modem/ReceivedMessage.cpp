#include "sms/modem/ReceivedMessage.h"

#include "sms/GlobePas.h"

#include <algorithm>

namespace mis::sms {
namespace {

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The report tags are compared in ASCII upper case; GBK bytes are left alone.
bool containsNoCase(const std::string& text, std::string_view marker) {
    auto it = std::search(text.begin(), text.end(), marker.begin(), marker.end(),
                          [](char a, char b) { return upper(a) == upper(b); });
    return it != text.end();
}

// Deletes everything up to and including the first c; nothing if there is none.
void deleteThrough(std::string& s, char c) {
    size_t at = s.find(c);
    if (at != std::string::npos)
        s.erase(0, at + 1);
}

std::string senderOf(const std::string& mesg) {
    // "+CMGL: index,status,sender,..." and "+CMGR: status,sender,..." carry one or two fields
    // in front of the sender that "+CMT: sender,..." does not.
    std::string h = mesg;
    if (!containsNoCase(h, "+CMGR:") && !containsNoCase(h, "+CMT:"))
        deleteThrough(h, ',');
    if (!containsNoCase(h, "+CMT:"))
        deleteThrough(h, ',');
    size_t comma = h.find(',');
    h.resize(comma == std::string::npos ? 0 : comma);
    deleteThrough(h, '"');
    size_t quote = h.find('"');
    if (quote != std::string::npos)
        h.resize(quote);
    if (h.starts_with("+86"))
        h.erase(0, 3);
    else if (h.starts_with("86"))
        h.erase(0, 2);
    return h;
}

// "yy/mm/dd,hh:mm:ss+zz" -> "20yy-mm-dd hh:mm:ss:0zz". The zone (quarter hours, 3GPP TS 23.040
// 9.2.3.11) is shaped into three digits so that cutting the last four characters leaves the
// local time; a negative zone is shaped the same way, so that cut also leaves no sign behind.
std::string stampOf(const std::string& mesg) {
    std::string t = mesg;
    size_t fields = t.find(",,\"");
    if (fields != std::string::npos)
        t.erase(0, fields + 2);
    size_t end = t.find("\",");
    if (end != std::string::npos)
        t.resize(end);
    std::replace(t.begin(), t.end(), '/', '-');
    std::replace(t.begin(), t.end(), ',', ' ');

    size_t sign = t.find('+');
    bool plus = sign != std::string::npos;
    if (!plus) {
        size_t colon = t.rfind(':');
        size_t minus = t.rfind('-');
        if (colon != std::string::npos && minus != std::string::npos && minus > colon)
            sign = minus;
    }
    if (sign == std::string::npos) {
        t += ":000";
    } else {
        size_t after = t.size() - sign - 1;
        if (after <= 3) {
            static const char* const kFill[] = {":000", ":00", ":0", ":"};
            if (plus) {
                std::string out;
                for (char c : t)
                    out += c == '+' ? std::string(kFill[after]) : std::string(1, c);
                t = out;
            } else {
                t.replace(sign, 1, kFill[after]);
            }
        } else {
            t.resize(sign);
            t += ":000";
        }
    }
    deleteThrough(t, '"');
    return "20" + t;
}

// SMS-DELIVER as the modem gives it in PDU format (3GPP TS 27.005 3.1 and TS 23.040 9.2.2.1),
// read at fixed places: a centre of 8 octets, a sender of 13 digits.
std::optional<ReceivedMessage> decodePdu(std::string_view d) {
    constexpr size_t kHeader = 24; // centre length, type, 7 octets; first octet; sender length, type
    constexpr size_t kSender = 14; // 13 digits and filler
    constexpr size_t kCoding = 4;  // protocol identifier, coding scheme
    constexpr size_t kStamp = 14;  // service-centre time stamp
    constexpr size_t kLength = 2;  // user-data length
    if (d.size() < kHeader + kSender + kCoding + kStamp + kLength)
        return std::nullopt;
    d.remove_prefix(kHeader);
    ReceivedMessage m;
    m.sender = DecodePhone(d.substr(0, kSender));
    d.remove_prefix(kSender);
    if (d.substr(0, kCoding) != "0008") // PID 00, DCS 08 (UCS-2); anything else is not read
        return std::nullopt;
    d.remove_prefix(kCoding);
    m.stamp = DecodeSCTS(d.substr(0, kStamp));
    d.remove_prefix(kStamp + kLength);
    try {
        m.text = UCS2HexToText(d);
    } catch (const ConversionError&) {
        return std::nullopt;
    }
    return m;
}

} // namespace

std::optional<ReceivedMessage> DecodeReceived(const RecvItem& item) {
    if (item.data.starts_with("0891") && item.mesg.find('"') == std::string::npos)
        return decodePdu(item.data);

    ReceivedMessage m;
    m.sender = senderOf(item.mesg);
    m.stamp = stampOf(item.mesg);
    // Text format gives UCS-2 bodies in hex and others as they are; a body that only looks like
    // hex (digits, or letters a-f) may decode to an unrepresentable "?" and is kept raw then.
    m.text = item.data;
    try {
        std::string converted = UCS2HexToText(item.data);
        if (converted != "?")
            m.text = converted;
    } catch (const ConversionError&) {
    }
    return m;
}

std::string storedStamp(const std::string& stamp) {
    return stamp.size() < 4 ? std::string() : stamp.substr(0, stamp.size() - 4);
}

} // namespace mis::sms
