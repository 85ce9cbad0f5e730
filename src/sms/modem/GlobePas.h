#pragma once
#include "shared/Error.h"

#include <cstdint>
#include <string>
#include <string_view>

// Conversions between the service's GBK texts and the hex forms a GSM modem exchanges:
// numbers as swapped semi-octets, bodies as UCS-2, time stamps as swapped semi-octets
// (3GPP TS 23.040, 9.1.2.3 and 9.2.3.11). Pure functions; positions in comments count from 1.
namespace mis::sms {

// A text that should have been hexadecimal was not; the message quotes the text.
class ConversionError : public mis::Error {
  public:
    using mis::Error::Error;
};

// The port settings the modem routines read: port name and service-centre number.
struct TCommPort {
    std::string port;
    std::string center;
};

// Value of a hexadecimal number (upper or lower case digits, at most 8 of them).
// Throws ConversionError on an empty text or any other character.
std::uint32_t HexToByte(std::string_view hex);

// GBK text -> UTF-16 big-endian code units as upper-case hex, four digits per unit.
// Only the first 499 units are kept, and a zero unit ends the text.
std::string TextToUCS2Hex(const std::string& gbk);

// UCS-2 hex -> GBK text; characters GBK cannot hold become '?', a zero unit ends the text.
// A length of 4n+1 ignores the last digit, 4n+3 makes a last unit of three digits and
// 4n+2 throws ConversionError, as does any non-hex digit.
std::string UCS2HexToText(std::string_view hex);

// Digits -> swapped semi-octets with filler 'F', with "68" (country code 86) in front unless
// the result already begins with "68" or "010".
std::string EncodePhone(std::string_view number);

// Swapped semi-octets -> digits; drops a leading 86 and cuts numbers other than "106..." to
// 11 digits (a short number keeps its filler 'F').
std::string DecodePhone(std::string_view digits);

// Service-centre time stamp (14 hex digits) -> "20yy-mm-dd hh:nn:ss:000"; the zone is ignored.
std::string DecodeSCTS(std::string_view scts);

} // namespace mis::sms
