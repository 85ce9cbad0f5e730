#pragma once
#include "shared/cipher/BlockCipher.h"

#include <cstdint>
#include <string>

namespace mis {

// The string cipher's chaining over one keyed cipher: CFB-8 (NIST SP 800-38A, s = 8), only the
// cipher's encryption direction used. Construction keys the cipher from the passphrase (the first
// min(largest key, 20) bytes of its SHA-1 digest) and sets IV = E(all-0xFF block); the chaining
// runs on across calls until reset(). Destruction resets and wipes cipher and chaining state.
class Cfb8Stream {
  public:
    Cfb8Stream(BlockCipher& cipher, const std::string& passphrase);
    ~Cfb8Stream();
    Cfb8Stream(const Cfb8Stream&) = delete;
    Cfb8Stream& operator=(const Cfb8Stream&) = delete;

    void encrypt(std::uint8_t* data, std::size_t size);
    void decrypt(std::uint8_t* data, std::size_t size);
    std::string encrypt(std::string bytes);
    std::string decrypt(std::string bytes);

    // CV := IV.
    void reset();

  private:
    BlockCipher& m_cipher;
    std::size_t m_blockSize;
    std::uint8_t m_iv[16];
    std::uint8_t m_cv[16];
};

} // namespace mis
