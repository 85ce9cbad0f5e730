#pragma once
#include "sms/modem/ReceivedMessage.h"

#include <optional>
#include <string>
#include <string_view>

// The user data of a short message (3GPP TS 23.040 9.2.3.24): an optional user data header in
// front of the text, and the text in one of the alphabets of 3GPP TS 23.038.
namespace mis::sms {

// The place in a concatenated message that a user data header (its octets after the length
// octet) gives with information element 00 or 08; nullopt when it has neither, or one whose
// count or number is 0 or whose number exceeds the count.
std::optional<MessagePart> ConcatenationOf(std::string_view headerOctets);

// GSM 7-bit default alphabet with its extension table (3GPP TS 23.038 6.2.1), septets already
// unpacked, to UTF-16.
std::u16string GsmToUtf16(std::string_view septets);

// Unpacks count septets that start startBit bits into the octets (3GPP TS 23.038 6.1.2.1.1).
std::string UnpackSeptets(std::string_view octets, size_t count, size_t startBit = 0);

// Octets from hex digits; nullopt on an odd length or any other character.
std::optional<std::string> OctetsOfHex(std::string_view hex);

} // namespace mis::sms
