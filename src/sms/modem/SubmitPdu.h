#pragma once
#include <string>
#include <string_view>
#include <vector>

// The outgoing message as the modem takes it in PDU format: an SMS-SUBMIT TPDU (3GPP TS 23.040
// 9.2.2.2) preceded by the service-centre address (3GPP TS 27.005 3.1, <pdu>).
namespace mis::sms {

// Most UCS-2 characters one message carries (140 octets of user data).
inline constexpr size_t kMaxUcs2Chars = 70;

// "0891" + EncodePhone(smsCenter) + "1100" + the destination + "000800" + user-data length
// (2 upper-case hex digits) + TextToUCS2Hex(gbkText) cut to 70 characters. The destination is
// an 11-digit mainland number ("0D91" + "68" and its swapped digits), a service number "106..."
// (86 and its digits, of unknown type: "0F81" for 13 digits) or "+" and the digits of an
// international number (international type), in the normal form of DestinationNumber; for any
// other the result is empty, never a PDU whose address disagrees with its length. The centre part
// is 18 characters only when smsCenter has 11 digits. Does not throw.
std::string BuildSubmitPdu(std::string_view destination, std::string_view smsCenter,
                           const std::string& gbkText);

// Most UCS-2 characters one part of a concatenated message carries: 140 octets less the user
// data header of 6 octets (3GPP TS 23.040 9.2.3.24.1).
inline constexpr size_t kMaxUcs2PartChars = 67;

// The PDUs of one message. A text of at most 70 UTF-16 units, or maxParts 1, gives the single
// PDU of BuildSubmitPdu. A longer one is split into parts of at most 67 units, at most
// maxParts of them (and 255); each is an SMS-SUBMIT like
// BuildSubmitPdu's with first octet 51 (user data header present) and the header 05 00 03
// <reference> <count> <number> in front of its text. What does not fit into maxParts parts is
// left out; sentUnits, if given, is the number of UTF-16 units the PDUs carry. None for a
// destination BuildSubmitPdu refuses.
std::vector<std::string> BuildSubmitPdus(std::string_view destination, std::string_view smsCenter,
                                         const std::string& gbkText, int reference, int maxParts,
                                         size_t* sentUnits = nullptr);

// The count written with "AT+CMGS=": octets of the PDU after its first 18 hex characters.
int CmgsCount(std::string_view pdu);

// "AT+CMGS=" + CmgsCount(pdu) + a single LF, as the service writes it.
std::string CmgsCommand(std::string_view pdu);

} // namespace mis::sms
