#pragma once
#include "shared/cipher/HashFunction.h"

#include <array>

namespace mis {

// HAVAL (Zheng, Pieprzyk, Seberry, AUSCRYPT '92), 5 passes, 256-bit output, version 1.
// Published HAVAL pads the message with a byte 0x01 (its bits are taken least significant
// first); the crypto workbench's hash pads with 0x80 instead, so its digests differ from the
// published ones for every message. The rest (trailer, length, compression) is the same.
class Haval final : public HashFunction {
  public:
    static constexpr std::uint8_t kPublishedPadding = 0x01;
    static constexpr std::uint8_t kWorkbenchPadding = 0x80;

    explicit Haval(std::uint8_t padByte = kWorkbenchPadding);
    ~Haval() override;

    std::string name() const override { return "Haval"; }
    std::size_t digestSize() const override { return 32; }
    void update(const std::uint8_t* data, std::size_t size) override;
    std::string digest() override;
    using HashFunction::update;

  private:
    void restart();
    void compress(const std::uint8_t* block);

    std::uint8_t m_padByte;
    std::array<std::uint32_t, 8> m_state{};
    std::array<std::uint8_t, 128> m_buffer{};
    std::size_t m_buffered = 0;
    std::uint64_t m_length = 0; // bytes
};

} // namespace mis
