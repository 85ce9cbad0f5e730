#include "shared/cipher/Misty1Cipher.h"
#include "shared/cipher/SecureWipe.h"

#include <algorithm>
#include <cstring>

namespace mis {

namespace {

inline std::uint32_t loadLe(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

inline void storeLe(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

} // namespace

void Misty1Cipher::setKey(const std::uint8_t* key, std::size_t length) {
    std::uint8_t k[16] = {};
    std::memcpy(k, key, std::min<std::size_t>(length, 16));
    m_misty.setKey(k);
    secureWipe(k, sizeof k);
    m_keyed = true;
}

void Misty1Cipher::encryptBlock(const std::uint8_t* in, std::uint8_t* out) {
    std::uint32_t d0 = loadLe(in);
    std::uint32_t d1 = loadLe(in + 4);
    m_misty.encrypt(d0, d1);
    storeLe(out, d0);
    storeLe(out + 4, d1);
}

void Misty1Cipher::decryptBlock(const std::uint8_t* in, std::uint8_t* out) {
    std::uint32_t d0 = loadLe(in);
    std::uint32_t d1 = loadLe(in + 4);
    m_misty.decrypt(d0, d1);
    storeLe(out, d0);
    storeLe(out + 4, d1);
}

void Misty1Cipher::wipe() {
    m_misty.wipe();
    m_keyed = false;
}

} // namespace mis
