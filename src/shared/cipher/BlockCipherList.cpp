#include "shared/cipher/BlockCipherList.h"

#include "shared/cipher/CryptoppBlockCipher.h"
#include "shared/cipher/Misty1Cipher.h"
#include "shared/cipher/StringCipher.h"

#include <cryptopp/blowfish.h>
#include <cryptopp/cast.h>
#include <cryptopp/gost.h>
#include <cryptopp/idea.h>
#include <cryptopp/rijndael.h>
#include <cryptopp/twofish.h>

namespace mis {

namespace {

constexpr const char* kNames[kBlockCipherCount] = {"Blowfish", "Cast128",  "Gost",   "IDEA",
                                                   "Misty1",   "Rijndael", "Twofish"};

void checkIndex(int index) {
    if (index < 0 || index >= kBlockCipherCount)
        throw CipherIndexError(index);
}

} // namespace

CipherIndexError::CipherIndexError(int index)
    : Error("Cipher algorithm index " + std::to_string(index) + " is outside the range 0..6") {}

std::unique_ptr<BlockCipher> createBlockCipher(int index) {
    checkIndex(index);
    switch (index) {
    case kBlowfish:
        return std::make_unique<CryptoppBlockCipher<CryptoPP::Blowfish>>(kNames[index]);
    case kCast128:
        return std::make_unique<CryptoppBlockCipher<CryptoPP::CAST128>>(kNames[index]);
    case kGost:
        return std::make_unique<CryptoppBlockCipher<CryptoPP::GOST>>(kNames[index]);
    case kIdea:
        return std::make_unique<CryptoppBlockCipher<CryptoPP::IDEA>>(kNames[index]);
    case kMisty1:
        return std::make_unique<Misty1Cipher>();
    case kRijndael:
        return std::make_unique<CryptoppBlockCipher<CryptoPP::Rijndael>>(kNames[index]);
    default:
        return std::make_unique<CryptoppBlockCipher<CryptoPP::Twofish>>(kNames[index]);
    }
}

std::string blockCipherName(int index) {
    checkIndex(index);
    return kNames[index];
}

} // namespace mis
