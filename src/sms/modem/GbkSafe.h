#pragma once
#include <string>
#include <string_view>

// Received texts on their way into the database's gbk columns.
namespace mis::sms {

// The bytes as a gbk column takes them: a byte 00-7F, or a lead byte 81-FE with a trail byte
// 40-7E or 80-FE, stays; every other byte (80 and FF alone, a lead byte without its trail)
// becomes '?'. replaced, if given, says whether any did.
std::string GbkSafe(std::string_view bytes, bool* replaced = nullptr);

// Upper-case hex of the bytes, two digits each.
std::string HexOf(std::string_view bytes);

// Whether every character of a UCS-2 hex text (read as UCS2HexToText reads it) has a GBK form.
bool Ucs2FitsGbk(std::string_view hex);

} // namespace mis::sms
