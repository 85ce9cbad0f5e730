#pragma once
#include "shared/cipher/BlockCipher.h"

#include <memory>
#include <string>

namespace mis {

// The seven block ciphers in the order of the algorithm selector (sorted by name), which is what
// the string cipher's index counts: Blowfish, Cast128, Gost, IDEA, Misty1, Rijndael, Twofish.
inline constexpr int kBlockCipherCount = 7;

// A fresh, unkeyed instance of the cipher at that index; CipherIndexError outside 0..6.
std::unique_ptr<BlockCipher> createBlockCipher(int index);

// The selector's name of the cipher at that index; CipherIndexError outside 0..6.
std::string blockCipherName(int index);

} // namespace mis
