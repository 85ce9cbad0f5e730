#include "shared/cipher/Cfb8Stream.h"

#include "shared/cipher/SecureWipe.h"

#include <cryptopp/sha.h>

#include <algorithm>
#include <cstring>

namespace mis {

Cfb8Stream::Cfb8Stream(BlockCipher& cipher, const std::string& passphrase)
    : m_cipher(cipher), m_blockSize(cipher.blockSize()) {
    std::uint8_t digest[CryptoPP::SHA1::DIGESTSIZE];
    CryptoPP::SHA1().CalculateDigest(digest, reinterpret_cast<const std::uint8_t*>(passphrase.data()),
                                     passphrase.size());
    m_cipher.setKey(digest, std::min<std::size_t>(m_cipher.maxKeySize(), sizeof digest));
    secureWipe(digest, sizeof digest);

    std::memset(m_iv, 0xFF, sizeof m_iv);
    m_cipher.encryptBlock(m_iv, m_iv);
    std::memcpy(m_cv, m_iv, sizeof m_cv);
}

Cfb8Stream::~Cfb8Stream() {
    reset();
    m_cipher.wipe();
    secureWipe(m_iv, sizeof m_iv);
    secureWipe(m_cv, sizeof m_cv);
}

void Cfb8Stream::reset() {
    std::memcpy(m_cv, m_iv, sizeof m_cv);
}

void Cfb8Stream::encrypt(std::uint8_t* data, std::size_t size) {
    std::uint8_t out[16];
    const std::size_t last = m_blockSize - 1;
    for (std::size_t i = 0; i < size; ++i) {
        m_cipher.encryptBlock(m_cv, out);
        const std::uint8_t c = data[i] ^ out[0];
        std::memmove(m_cv, m_cv + 1, last);
        m_cv[last] = c;
        data[i] = c;
    }
    secureWipe(out, sizeof out);
}

void Cfb8Stream::decrypt(std::uint8_t* data, std::size_t size) {
    std::uint8_t out[16];
    const std::size_t last = m_blockSize - 1;
    for (std::size_t i = 0; i < size; ++i) {
        m_cipher.encryptBlock(m_cv, out);
        const std::uint8_t c = data[i];
        std::memmove(m_cv, m_cv + 1, last);
        m_cv[last] = c;
        data[i] = c ^ out[0];
    }
    secureWipe(out, sizeof out);
}

std::string Cfb8Stream::encrypt(std::string bytes) {
    encrypt(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
    return bytes;
}

std::string Cfb8Stream::decrypt(std::string bytes) {
    decrypt(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
    return bytes;
}

} // namespace mis
