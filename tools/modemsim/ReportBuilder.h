#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reports a GSM modem sends on its own when a message arrives, in the two forms the service
// reads: text format with full header parameters (3GPP TS 27.005 3.4.1, AT+CSDH=1) and PDU
// format carrying an SMS-DELIVER TPDU (3GPP TS 23.040 9.2.2.1). Texts here are UTF-8.
namespace mis::modemsim {

// One part of a concatenated message: a user data header with information element 00 (8-bit
// reference) or, when wide, 08 (16-bit reference), 3GPP TS 23.040 9.2.3.24.1 and 9.2.3.24.8.
struct Concat {
    int reference = 0;
    int count = 1;
    int number = 1;
    bool wide = false;
};

// The user data header (its length octet first) of a part, in hex.
std::string concatHeader(const Concat& c);

// "yy/MM/dd,hh:mm:ss+zz" of the local time now, zone in quarter hours.
std::string nowStamp();

// "\r\n+CMT: "<sender>",<alpha>,"<stamp>",<type>,4,0,<dcs>,"+86<centre>",145,<length>\r\n<body>\r\n".
// ucs2: the body is UCS-2 hex (DCS 8, length in octets); otherwise it is the text itself
// (DCS 0, length in characters). alpha is written as given (with its quotes, if any). A part of
// a concatenated message (UCS-2 only) has first octet 0x44 and its header's hex in front of the body.
std::string textReport(std::string_view sender, std::string_view utf8Text, std::string_view stamp,
                       std::string_view centre, bool ucs2, std::string_view alpha = {},
                       const std::optional<Concat>& concat = {});

// The short header a modem sends without AT+CSDH=1 (3GPP TS 27.005 3.4.1): "\r\n+CMT:
// "<sender>",<alpha>,"<stamp>"\r\n<body>\r\n", no length. A text of ASCII characters only is
// the body as it is (a 7-bit message, line breaks and all); any other is UCS-2 hex, as modems
// show a UCS-2 message in text format.
std::string shortTextReport(std::string_view sender, std::string_view utf8Text, std::string_view stamp,
                            std::string_view alpha = {});

// A receipt of the network's receipt service: "<dd>日<hh:mm>致<destination><status>".
// dayTime is "<dd>日<hh:mm>"; empty means now.
std::string receiptText(std::string_view destination, std::string_view status, std::string_view dayTime);

// SMS-DELIVER PDU as hex, with the centre in front: sender digits (a leading "+" or an 11-digit
// national number is given the country code 86 and international type), PID 00, the coding
// (8 UCS-2 or 0 GSM 7-bit, letters digits and blanks only), the time stamp from stamp.
// With concat: first octet 0x44 and the header in front of the text (7-bit: the text starts at
// the next septet boundary).
std::string deliverPdu(std::string_view sender, std::string_view utf8Text, std::string_view stamp,
                       std::string_view centre, int dcs, const std::optional<Concat>& concat = {});

// Splits a text into the parts of a concatenated message: at most 67 UTF-16 units each for
// UCS-2, 153 characters for the 7-bit alphabet.
std::vector<std::string> splitParts(std::string_view utf8Text, bool ucs2);

// "\r\n+CMT: ,<octets after the centre>\r\n<pdu>\r\n".
std::string pduReport(std::string_view pdu);

// GSM 7-bit default alphabet packing and unpacking (3GPP TS 23.038 6.1.2.1), for the characters
// that the alphabet shares with ASCII.
std::string pack7bit(std::string_view ascii);
std::string unpack7bit(std::string_view octets, size_t septets);

} // namespace mis::modemsim
