#pragma once
#include "shared/cipher/BlockCipher.h"
#include "shared/cipher/Misty1.h"

namespace mis {

// MISTY1 as the stored user passwords need it: the RFC 2994 cipher, but each 4-byte half of the
// block read and written least significant byte first (D0 = b0..b3, D1 = b4..b7; the output puts
// the first RFC half into bytes 0..3). Keys are 16 bytes; shorter ones are zero-filled.
class Misty1Cipher final : public BlockCipher {
  public:
    std::string name() const override { return "Misty1"; }
    std::size_t blockSize() const override { return 8; }
    std::size_t maxKeySize() const override { return 16; }
    void setKey(const std::uint8_t* key, std::size_t length) override;
    bool isKeyed() const override { return m_keyed; }
    void encryptBlock(const std::uint8_t* in, std::uint8_t* out) override;
    void decryptBlock(const std::uint8_t* in, std::uint8_t* out) override;
    void wipe() override;

  private:
    Misty1 m_misty;
    bool m_keyed = false;
};

} // namespace mis
