/*
 * Decodes the hex PDU written after AT+CMGS into a SubmitMessage, checking it field by field.
 * decodeSubmit first checks that the whole text is even-length hex, then walks it front to back
 * with an Octets cursor: the centre address, the SMS-SUBMIT first octet, reference and
 * destination, PID, coding, the optional validity period, and the user data, whose header may name
 * a concatenated part. Every shortage or malformed field throws mis::Error through fail, naming
 * the field being read. The count given to AT+CMGS must equal the octets after the centre address,
 * and nothing may follow the user data.
 */
#include "SubmitDecoder.h"

#include "ReportBuilder.h"
#include "shared/Gbk.h"
#include "sms/modem/GlobePas.h"
#include "sms/modem/UserData.h"

#include <cctype>

namespace mis::modemsim {
namespace {

// Every check in this file ends here; the text names the field, e.g. "PDU ends before the coding
// scheme".
[[noreturn]] void fail(const std::string& what) {
    throw mis::Error(what);
}

// Reads octets off the front of a hex text.
class Octets {
  public:
    explicit Octets(std::string_view hex) : m_hex(hex) {}
    // Whole octets still unread; decodeSubmit rejects odd lengths first, so the division loses
    // nothing.
    size_t left() const { return m_hex.size() / 2; }
    // field only names the octet in the error text.
    unsigned next(const char* field) {
        if (m_hex.size() < 2)
            fail(std::string("PDU ends before ") + field);
        // No hex check here: decodeSubmit checks every character before it makes an Octets.
        unsigned v = mis::sms::HexToByte(m_hex.substr(0, 2));
        m_hex.remove_prefix(2);
        return v;
    }
    // Returns the hex of the octets (two characters each), not their values, and moves past them.
    std::string_view take(size_t octets, const char* field) {
        if (m_hex.size() < octets * 2)
            fail(std::string("PDU ends inside ") + field);
        std::string_view out = m_hex.substr(0, octets * 2);
        m_hex.remove_prefix(octets * 2);
        return out;
    }

  private:
    std::string_view m_hex;
};

// Swapped BCD digits with filler F only as the last semi-octet (3GPP TS 23.040 9.1.2.3).
void checkDigits(std::string_view swapped, const char* field) {
    // In swapped order the filler of an odd digit count sits in the high semi-octet of the last
    // octet, which is the next-to-last character: "135" is "31F5", with F at index 2 of 4.
    for (size_t i = 0; i < swapped.size(); ++i) {
        char c = swapped[i];
        bool filler = (c == 'F' || c == 'f') && i + 2 == swapped.size();
        if (!(c >= '0' && c <= '9') && !filler)
            fail(std::string(field) + " holds '" + std::string(swapped) + "', not digits");
    }
}

} // namespace

SubmitMessage decodeSubmit(std::string_view pdu, int count) {
    if (pdu.size() % 2 != 0)
        fail("PDU has an odd number of hex digits");
    for (char c : pdu)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            fail("PDU holds '" + std::string(1, c) + "', not hex");
    Octets in(pdu);
    // Length 0 means no type octet or digits follow; otherwise the length counts the type octet
    // plus the digit octets.
    unsigned centreLength = in.next("the centre length");
    if (centreLength > 0) {
        in.next("the centre type");
        // The guard above keeps centreLength - 1 from wrapping when the length is 0.
        checkDigits(in.take(centreLength - 1, "the centre address"), "centre address");
    }
    // The AT+CMGS count excludes the centre address, so it is compared only now that the centre
    // has been read.
    if (static_cast<int>(in.left()) != count)
        fail("TPDU has " + std::to_string(in.left()) + " octets, AT+CMGS said " + std::to_string(count));

    unsigned first = in.next("the first octet");
    // Message type indicator in bits 0-1; 01 is SMS-SUBMIT.
    if ((first & 0x03) != 0x01)
        fail("first octet " + std::to_string(first) + " is not SMS-SUBMIT");
    in.next("the message reference");
    // This length counts digits, not octets: 11 digits take (11 + 1) / 2 = 6 octets, the last half
    // filler.
    unsigned digits = in.next("the destination length");
    if (digits > 20)
        fail("destination of " + std::to_string(digits) + " digits");
    const unsigned type = in.next("the destination type");
    std::string_view address = in.take((digits + 1) / 2, "the destination");
    checkDigits(address, "destination");
    in.next("the protocol identifier");
    unsigned dcs = in.next("the coding scheme");
    // Validity period format in bits 3-4: 0 none, 2 relative (one octet), 1 and 3 seven octets
    // each.
    switch ((first >> 3) & 0x03) {
    case 0:
        break;
    case 2:
        in.take(1, "the validity period");
        break;
    default:
        in.take(7, "the validity period");
        break;
    }
    unsigned length = in.next("the user-data length");
    // Coding bits 2-3 clear mean the default alphabet, whose length counts septets: 160 septets
    // pack into (160 * 7 + 7) / 8 = 140 octets.
    bool sevenBit = (dcs & 0x0C) == 0;
    size_t octets = sevenBit ? (length * 7 + 7) / 8 : length;
    std::string_view userData = in.take(octets, "the user data");
    if (in.left() != 0)
        fail("PDU goes on " + std::to_string(in.left()) + " octets after the user data");

    SubmitMessage m;
    m.dcs = static_cast<int>(dcs);
    m.number = mis::sms::DecodePhone(address);
    // A decoded odd-length number may still end in the filler; it is dropped.
    if (m.number.ends_with('F') || m.number.ends_with('f'))
        m.number.pop_back();
    if ((type & 0x70) == 0x10) {
        // International type (3GPP TS 23.040 9.1.2.5): a number abroad keeps its country code.
        std::string full;
        // Unswaps the semi-octets; resize(digits) then cuts the filler, e.g. 12 semi-octets down
        // to 11 digits. A number starting with 86 keeps the form DecodePhone gave it.
        for (size_t i = 0; i + 1 < address.size(); i += 2) {
            full.push_back(address[i + 1]);
            full.push_back(address[i]);
        }
        full.resize(digits);
        if (!full.starts_with("86"))
            m.number = "+" + full;
    }
    // A user data header (first octet bit 6, 3GPP TS 23.040 9.2.3.24) in front of the text.
    size_t headerOctets = 0;
    if (first & 0x40) {
        if (userData.size() < 2)
            fail("user data header announced, but no user data");
        // The first user data octet is the header length without itself, so 05 means six octets in
        // all.
        headerOctets = 1 + mis::sms::HexToByte(userData.substr(0, 2));
        if (userData.size() < headerOctets * 2)
            fail("user data header longer than the user data");
        // The information elements as raw bytes, without the length octet, for ConcatenationOf; a
        // header with no concatenation element leaves parts at 0.
        std::string header;
        for (size_t i = 2; i < headerOctets * 2; i += 2)
            header.push_back(static_cast<char>(mis::sms::HexToByte(userData.substr(i, 2))));
        if (std::optional<mis::sms::MessagePart> p = mis::sms::ConcatenationOf(header)) {
            m.reference = p->reference;
            m.parts = p->count;
            m.part = p->number;
        }
    }
    if (dcs == 8) {
        // The hex after the header is read as UCS-2; UCS2HexToText's result is taken as GBK and
        // converted to UTF-8.
        m.text = mis::gbkToUtf8(mis::sms::UCS2HexToText(userData.substr(headerOctets * 2)));
    } else if (sevenBit) {
        std::string raw;
        // raw keeps the header too, since UnpackSeptets is given the bit offset at which the text
        // begins.
        for (size_t i = 0; i < userData.size(); i += 2)
            raw.push_back(static_cast<char>(mis::sms::HexToByte(userData.substr(i, 2))));
        // The header is padded to a septet boundary: six octets are 48 bits, so 7 septets (49
        // bits) and the text starts at bit 49. A length of 160 then leaves 160 - 7 = 153 text
        // septets; a length not above the header's septets gives no text.
        const size_t headerSeptets = (headerOctets * 8 + 6) / 7;
        m.text = mis::sms::UnpackSeptets(raw, length > headerSeptets ? length - headerSeptets : 0,
                                         headerSeptets * 7);
    } else {
        // Any other coding keeps the user data after the header as hex.
        m.text = std::string(userData.substr(headerOctets * 2));
    }
    return m;
}

} // namespace mis::modemsim
