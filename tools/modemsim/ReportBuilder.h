#pragma once
#include <string>
#include <string_view>

// Reports a GSM modem sends on its own when a message arrives, in the two forms the service
// reads: text format with full header parameters (3GPP TS 27.005 3.4.1, AT+CSDH=1) and PDU
// format carrying an SMS-DELIVER TPDU (3GPP TS 23.040 9.2.2.1). Texts here are UTF-8.
namespace mis::modemsim {

// "yy/MM/dd,hh:mm:ss+zz" of the local time now, zone in quarter hours.
std::string nowStamp();

// "\r\n+CMT: "<sender>",,"<stamp>",<type>,4,0,<dcs>,"+86<centre>",145,<length>\r\n<body>\r\n".
// ucs2: the body is UCS-2 hex (DCS 8, length in octets); otherwise it is the text itself
// (DCS 0, length in characters).
std::string textReport(std::string_view sender, std::string_view utf8Text, std::string_view stamp,
                       std::string_view centre, bool ucs2);

// A receipt of the network's receipt service: "<dd>日<hh:mm>致<destination><status>".
// dayTime is "<dd>日<hh:mm>"; empty means now.
std::string receiptText(std::string_view destination, std::string_view status, std::string_view dayTime);

// SMS-DELIVER PDU as hex, with the centre in front: sender digits (a leading "+" or an 11-digit
// national number is given the country code 86 and international type), PID 00, the coding
// (8 UCS-2 or 0 GSM 7-bit, letters digits and blanks only), the time stamp from stamp.
std::string deliverPdu(std::string_view sender, std::string_view utf8Text, std::string_view stamp,
                       std::string_view centre, int dcs);

// "\r\n+CMT: ,<octets after the centre>\r\n<pdu>\r\n".
std::string pduReport(std::string_view pdu);

// GSM 7-bit default alphabet packing and unpacking (3GPP TS 23.038 6.1.2.1), for the characters
// that the alphabet shares with ASCII.
std::string pack7bit(std::string_view ascii);
std::string unpack7bit(std::string_view octets, size_t septets);

} // namespace mis::modemsim
