#include "sms/modem/ReceivedMessage.h"

#include "shared/Gbk.h"
#include "sms/modem/GlobePas.h"
#include "sms/modem/GbkSafe.h"
#include "sms/modem/TextHeader.h"
#include "sms/modem/UserData.h"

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

std::string withoutCountryCode(std::string number) {
    if (number.starts_with("+86"))
        number.erase(0, 3);
    else if (number.starts_with("86"))
        number.erase(0, 2);
    return number;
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
    return withoutCountryCode(h);
}

// "yy/MM/dd,hh:mm:ss+zz" -> "20yy-mm-dd hh:mm:ss:0zz". The zone (quarter hours, 3GPP TS 23.040
// 9.2.3.11) is shaped into three digits so that cutting the last four characters leaves the
// local time; a negative zone is shaped the same way, so that cut also leaves no sign behind.
std::string shapeStamp(std::string t) {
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

// The time stamp of a header that could not be read field by field: from the first two commas
// directly followed by a double quote to the next quote followed by a comma.
std::string stampOf(const std::string& mesg) {
    std::string t = mesg;
    size_t fields = t.find(",,\"");
    if (fields != std::string::npos)
        t.erase(0, fields + 2);
    size_t end = t.find("\",");
    if (end != std::string::npos)
        t.resize(end);
    return shapeStamp(t);
}

// A body read into text (GBK, not yet made safe for the database), whether characters were lost
// on the way, and the body as it came in hex, kept when something was lost.
struct Body {
    std::string text;
    bool lossy = false;
    std::string hex;
    std::optional<MessagePart> part;
};

Body rawBody(std::string_view bytes) {
    return {std::string(bytes), false, HexOf(bytes), {}};
}

// UCS-2 hex to text; throws ConversionError.
Body ucs2Body(std::string_view hex) {
    Body b{UCS2HexToText(hex), false, std::string(hex), {}};
    b.lossy = !Ucs2FitsGbk(hex);
    return b;
}

Body unicodeBody(const std::u16string& units, std::string_view rawOctets) {
    Body b{utf16ToGbk(units), false, HexOf(rawOctets), {}};
    b.lossy = gbkToUtf16(b.text) != units;
    return b;
}

// A text-format body whose coding is not known: UCS-2 hex if it reads as such, otherwise the
// body as received. A body that only looks like hex (digits, or letters a-f) may decode to an
// unrepresentable "?", or to nothing at all (a single letter), and is kept raw then.
Body guessedText(const std::string& data) {
    try {
        Body b = ucs2Body(data);
        if (b.text != "?" && (!b.text.empty() || data.empty()))
            return b;
    } catch (const ConversionError&) {
    }
    return rawBody(data);
}

// A text-format body in the coding its header names: UCS-2 arrives as hex; the default alphabet
// and 8-bit data arrive as the modem's characters, taken as they are. With a user data header
// (first octet bit 6, 3GPP TS 23.040 9.2.3.23) a UCS-2 body's hex begins with the header.
Body codedText(const std::string& data, Alphabet alphabet, bool headerIndicated) {
    if (alphabet == Alphabet::Reserved)
        return guessedText(data);
    if (alphabet != Alphabet::Ucs2)
        return rawBody(data);
    try {
        if (headerIndicated) {
            std::optional<std::string> octets = OctetsOfHex(data);
            if (octets && !octets->empty()) {
                const size_t headerEnd = 1 + static_cast<unsigned char>((*octets)[0]);
                if (headerEnd <= octets->size()) {
                    Body b = ucs2Body(HexOf(std::string_view(*octets).substr(headerEnd)));
                    b.part = ConcatenationOf(std::string_view(*octets).substr(1, headerEnd - 1));
                    return b;
                }
            }
        }
        return ucs2Body(data);
    } catch (const ConversionError&) {
        return rawBody(data);
    }
}

// The message as the database can hold it: bytes a gbk column would refuse, and characters GBK
// has no form for, become '?', and the body as it came is kept in hex beside the text.
ReceivedMessage storable(ReceivedMessage m, const Body& body) {
    bool replaced = false;
    m.text = GbkSafe(body.text, &replaced);
    if (replaced || body.lossy)
        m.lostHex = body.hex;
    m.sender = GbkSafe(m.sender);
    m.part = body.part;
    return m;
}

// Reads octets off the front of a hex text.
class HexReader {
  public:
    explicit HexReader(std::string_view hex) : m_hex(hex) {}
    bool take(size_t digits, std::string_view& out) {
        if (m_hex.size() < digits)
            return false;
        out = m_hex.substr(0, digits);
        m_hex.remove_prefix(digits);
        return true;
    }
    bool octet(unsigned& out) {
        std::string_view two;
        if (!take(2, two))
            return false;
        std::optional<std::string> o = OctetsOfHex(two);
        if (!o)
            return false;
        out = static_cast<unsigned char>((*o)[0]);
        return true;
    }
    std::string_view rest() const { return m_hex; }

  private:
    std::string_view m_hex;
};

// The originating address of an SMS-DELIVER (3GPP TS 23.040 9.1.2.5): digits in swapped
// semi-octets, read as DecodePhone reads them, without a filler left at the end; or, with type
// of number 101, alphanumeric in the default alphabet.
std::string senderOfPdu(std::string_view field, unsigned type, unsigned digits) {
    if ((type & 0x70) == 0x50) {
        std::optional<std::string> octets = OctetsOfHex(field);
        if (!octets)
            return {};
        return utf16ToGbk(GsmToUtf16(UnpackSeptets(*octets, digits * 4 / 7)));
    }
    std::string number = DecodePhone(field);
    if (number.ends_with('F') || number.ends_with('f'))
        number.pop_back();
    return number;
}

// SMS-DELIVER as the modem gives it in PDU format (3GPP TS 27.005 3.1 and TS 23.040 9.2.2.1):
// the service centre's address, then the TPDU. Every coding is read: UCS-2, the default
// alphabet and 8-bit data; a user data header is taken off the text.
std::optional<ReceivedMessage> decodePdu(std::string_view d) {
    HexReader in(d);
    unsigned centre = 0, first = 0, digits = 0, type = 0, pid = 0, dcs = 0, length = 0;
    std::string_view skip, address, scts;
    if (!in.octet(centre) || !in.take(centre * 2, skip) || !in.octet(first) || !in.octet(digits) ||
        !in.octet(type) || !in.take((digits + 1) / 2 * 2, address) || !in.octet(pid) || !in.octet(dcs) ||
        !in.take(14, scts) || !in.octet(length))
        return std::nullopt;
    ReceivedMessage m;
    m.sender = senderOfPdu(address, type, digits);
    m.stamp = DecodeSCTS(scts);

    const Alphabet alphabet = AlphabetOf(static_cast<int>(dcs));
    const bool headerIndicated = (first & 0x40) != 0;
    if (alphabet == Alphabet::Ucs2 && !headerIndicated) {
        // The rest of the PDU as it is, whatever the length octet says.
        try {
            return storable(m, ucs2Body(in.rest()));
        } catch (const ConversionError&) {
            return std::nullopt;
        }
    }
    std::optional<std::string> ud = OctetsOfHex(in.rest());
    if (!ud)
        return std::nullopt;
    std::string_view octets = *ud;
    std::optional<MessagePart> part;
    size_t headerOctets = 0;
    if (headerIndicated && !octets.empty()) {
        headerOctets = 1 + static_cast<unsigned char>(octets[0]);
        if (headerOctets > octets.size())
            return std::nullopt;
        part = ConcatenationOf(octets.substr(1, headerOctets - 1));
    }
    Body body;
    try {
        if (alphabet == Alphabet::Gsm7) {
            // The text begins at the first septet boundary after the header.
            const size_t headerSeptets = (headerOctets * 8 + 6) / 7;
            const size_t count = length > headerSeptets ? length - headerSeptets : 0;
            body = unicodeBody(GsmToUtf16(UnpackSeptets(octets, count, headerSeptets * 7)), octets);
        } else if (alphabet == Alphabet::Ucs2) {
            body = ucs2Body(HexOf(octets.substr(headerOctets)));
        } else {
            body = rawBody(octets.substr(headerOctets));
        }
    } catch (const ConversionError&) {
        return std::nullopt;
    }
    body.part = part;
    return storable(m, body);
}

} // namespace

std::optional<ReceivedMessage> DecodeReceived(const RecvItem& item) {
    if (item.data.starts_with("0891") && item.mesg.find('"') == std::string::npos)
        return decodePdu(item.data);

    ReceivedMessage m;
    // Quoted fields may hold commas and the <alpha> field may hold a name, so the header is
    // read field by field; only a header too short for that is cut up at fixed commas.
    if (std::optional<TextHeader> h = ParseTextHeader(item.mesg)) {
        m.sender = withoutCountryCode(h->sender);
        m.stamp = shapeStamp(h->stamp);
        const bool headerIndicated = h->firstOctet && (*h->firstOctet & 0x40) != 0;
        return storable(m, h->dcs ? codedText(item.data, AlphabetOf(*h->dcs), headerIndicated)
                                  : guessedText(item.data));
    }
    m.sender = senderOf(item.mesg);
    m.stamp = stampOf(item.mesg);
    return storable(m, guessedText(item.data));
}

std::string storedStamp(const std::string& stamp) {
    return stamp.size() < 4 ? std::string() : stamp.substr(0, stamp.size() - 4);
}

} // namespace mis::sms
