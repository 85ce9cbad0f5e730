#pragma once
#include <array>
#include <cstdint>

namespace mis {

// MISTY1 with eight rounds as RFC 2994 describes it, on the two 32-bit halves D0, D1 of a block.
// Byte order is left to the caller (Misty1Cipher).
class Misty1 {
  public:
    ~Misty1() { wipe(); }

    // K[0..15] into EK[0..7] most significant byte first (RFC 2994, 2.2).
    void setKey(const std::uint8_t key[16]);
    void wipe();

    // Encrypts (d0, d1) in place; the cipher text is d1 followed by d0 in the RFC's notation, so
    // on return d0 holds the first output half and d1 the second.
    void encrypt(std::uint32_t& d0, std::uint32_t& d1) const;
    // The inverse: given the first and second cipher text halves, returns the plaintext halves.
    void decrypt(std::uint32_t& d0, std::uint32_t& d1) const;

    // The expanded key EK[0..31], for checking the key schedule against the RFC.
    const std::array<std::uint16_t, 32>& expandedKey() const { return m_ek; }

  private:
    std::uint32_t fo(std::uint32_t in, int k) const;
    std::uint32_t fl(std::uint32_t in, int k) const;
    std::uint32_t flInv(std::uint32_t in, int k) const;

    std::array<std::uint16_t, 32> m_ek{};
};

} // namespace mis
