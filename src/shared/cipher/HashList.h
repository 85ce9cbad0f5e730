#pragma once
#include "shared/cipher/HashFunction.h"

#include <memory>
#include <string>

namespace mis {

// The hashes in the order of the hash selector (sorted by name): Haval (the workbench's 0x80
// padding), RipeMD-160, SHA1.
inline constexpr int kHashCount = 3;
enum HashIndex : int { kHaval = 0, kRipemd160 = 1, kSha1 = 2 };

// A fresh instance of the hash at that index; Error outside 0..2.
std::unique_ptr<HashFunction> createHash(int index);
std::string hashName(int index);

} // namespace mis
