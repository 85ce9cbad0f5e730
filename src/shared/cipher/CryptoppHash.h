#pragma once
#include "shared/cipher/HashFunction.h"

#include <string>

namespace mis {

// A hash of the Crypto++ library (SHA-1, RIPEMD-160) behind the suite's interface.
template <class Algorithm> class CryptoppHash final : public HashFunction {
  public:
    explicit CryptoppHash(std::string name) : m_name(std::move(name)) {}

    std::string name() const override { return m_name; }
    std::size_t digestSize() const override { return Algorithm::DIGESTSIZE; }
    void update(const std::uint8_t* data, std::size_t size) override { m_hash.Update(data, size); }
    std::string digest() override {
        std::string out(Algorithm::DIGESTSIZE, '\0');
        m_hash.Final(reinterpret_cast<std::uint8_t*>(out.data()));
        return out;
    }
    using HashFunction::update;

  private:
    std::string m_name;
    Algorithm m_hash;
};

} // namespace mis
