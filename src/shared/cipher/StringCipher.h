#pragma once
#include "shared/Error.h"
#include <string>

namespace mis {

// Algorithm indices of the string cipher, in the order of the cipher list (sorted by name).
enum CipherIndex : int {
    kBlowfish = 0,
    kCast128 = 1,
    kGost = 2,
    kIdea = 3,
    kMisty1 = 4,
    kRijndael = 5,
    kTwofish = 6,
};

// Raised for an algorithm index outside 0..6.
class CipherIndexError : public Error {
  public:
    explicit CipherIndexError(int index);
};

// Encrypts the bytes of plain in CFB-8 under a key derived from SHA-1 of the passphrase and
// returns the Base64 text. Interchange format with the management application: bit for bit.
std::string JiaMi(int index, const std::string& passphrase, const std::string& plain);

// The inverse of JiaMi. Raises Base64Error for a text whose length is not a multiple of 4.
std::string JieMi(int index, const std::string& passphrase, const std::string& text);

} // namespace mis
