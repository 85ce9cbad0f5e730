#pragma once
#include <string>
#include <string_view>

// The outgoing message as the modem takes it in PDU format: an SMS-SUBMIT TPDU (3GPP TS 23.040
// 9.2.2.2) preceded by the service-centre address (3GPP TS 27.005 3.1, <pdu>).
namespace mis::sms {

// Most UCS-2 characters one message carries (140 octets of user data).
inline constexpr size_t kMaxUcs2Chars = 70;

// "0891" + EncodePhone(smsCenter) + "11000D91" (or "11000F81" for a destination beginning
// "106") + EncodePhone(destination) + "000800" + user-data length (2 upper-case hex digits)
// + TextToUCS2Hex(gbkText) cut to 70 characters. The centre part is 18 characters only when
// smsCenter has 11 digits. Does not throw.
std::string BuildSubmitPdu(std::string_view destination, std::string_view smsCenter,
                           const std::string& gbkText);

// The count written with "AT+CMGS=": octets of the PDU after its first 18 hex characters.
int CmgsCount(std::string_view pdu);

// "AT+CMGS=" + CmgsCount(pdu) + a single LF, as the service writes it.
std::string CmgsCommand(std::string_view pdu);

} // namespace mis::sms
