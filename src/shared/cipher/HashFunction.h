#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace mis {

// One hash instance fed in pieces: update() any number of times, then digest(), after which the
// instance starts over on a new message.
class HashFunction {
  public:
    virtual ~HashFunction() = default;

    // The name listed in the hash selector ("Haval", "RipeMD-160", "SHA1").
    virtual std::string name() const = 0;
    virtual std::size_t digestSize() const = 0; // bytes
    virtual void update(const std::uint8_t* data, std::size_t size) = 0;
    virtual std::string digest() = 0;

    void update(const std::string& bytes) {
        update(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
};

} // namespace mis
