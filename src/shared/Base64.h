#pragma once
#include "shared/Error.h"
#include <string>

namespace mis {

// Raised by Base64Decode for a text whose length is not a multiple of 4.
class Base64Error : public Error {
  public:
    Base64Error() : Error("Base64: Incorrect string format") {}
};

// RFC 4648 alphabet with padding, no line breaks.
std::string Base64Encode(const std::string& bytes);

// Lenient decoder of the stored values: only the length is checked; every character outside
// the alphabet's first 63 (including '/') reads as 63, and the padding of the last group
// decides how many bytes it gives.
std::string Base64Decode(const std::string& text);

} // namespace mis
