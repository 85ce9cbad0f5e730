#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace mis {

// One keyed block cipher instance. The chaining modes of the string and file ciphers sit on top
// of these block calls, so every algorithm only has to supply the raw block function.
class BlockCipher {
  public:
    virtual ~BlockCipher() = default;

    // The algorithm's name as listed in the algorithm selector ("Blowfish", "Rijndael", ...).
    virtual std::string name() const = 0;
    // Block size in bytes (8 or 16).
    virtual std::size_t blockSize() const = 0;
    // Largest key the algorithm takes, in bytes.
    virtual std::size_t maxKeySize() const = 0;

    // Builds the key schedule from 1..maxKeySize() bytes, wiping any earlier one first. Ciphers
    // with a fixed set of key sizes zero-fill the key up to the next size they take.
    virtual void setKey(const std::uint8_t* key, std::size_t length) = 0;
    virtual bool isKeyed() const = 0;

    // One block; in and out may be the same buffer. Only valid while keyed.
    virtual void encryptBlock(const std::uint8_t* in, std::uint8_t* out) = 0;
    virtual void decryptBlock(const std::uint8_t* in, std::uint8_t* out) = 0;

    // CBC over whole blocks in place, cv holding the chaining block before and after. The
    // defaults run the block calls; a cipher may hand them to a faster library path.
    virtual void cbcEncrypt(std::uint8_t* data, std::size_t blocks, std::uint8_t* cv);
    virtual void cbcDecrypt(std::uint8_t* data, std::size_t blocks, std::uint8_t* cv);

    // Destroys the key schedule; the instance is no longer keyed.
    virtual void wipe() = 0;
};

} // namespace mis
