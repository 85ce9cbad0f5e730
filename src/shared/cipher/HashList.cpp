#include "shared/cipher/HashList.h"

#include "shared/Error.h"
#include "shared/cipher/CryptoppHash.h"
#include "shared/cipher/Haval.h"

#include <cryptopp/ripemd.h>
#include <cryptopp/sha.h>

namespace mis {

namespace {

constexpr const char* kNames[kHashCount] = {"Haval", "RipeMD-160", "SHA1"};

void checkIndex(int index) {
    if (index < 0 || index >= kHashCount)
        throw Error("Hash algorithm index " + std::to_string(index) + " is outside the range 0..2");
}

} // namespace

std::unique_ptr<HashFunction> createHash(int index) {
    checkIndex(index);
    switch (index) {
    case kHaval:
        return std::make_unique<Haval>(Haval::kWorkbenchPadding);
    case kRipemd160:
        return std::make_unique<CryptoppHash<CryptoPP::RIPEMD160>>(kNames[index]);
    default:
        return std::make_unique<CryptoppHash<CryptoPP::SHA1>>(kNames[index]);
    }
}

std::string hashName(int index) {
    checkIndex(index);
    return kNames[index];
}

} // namespace mis
