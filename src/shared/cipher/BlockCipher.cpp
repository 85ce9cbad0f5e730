#include "shared/cipher/BlockCipher.h"

#include <cstring>

namespace mis {

void BlockCipher::cbcEncrypt(std::uint8_t* data, std::size_t blocks, std::uint8_t* cv) {
    const std::size_t bs = blockSize();
    for (std::size_t b = 0; b < blocks; ++b, data += bs) {
        for (std::size_t i = 0; i < bs; ++i)
            data[i] ^= cv[i];
        encryptBlock(data, data);
        std::memcpy(cv, data, bs);
    }
}

void BlockCipher::cbcDecrypt(std::uint8_t* data, std::size_t blocks, std::uint8_t* cv) {
    const std::size_t bs = blockSize();
    std::uint8_t saved[32];
    for (std::size_t b = 0; b < blocks; ++b, data += bs) {
        std::memcpy(saved, data, bs);
        decryptBlock(data, data);
        for (std::size_t i = 0; i < bs; ++i)
            data[i] ^= cv[i];
        std::memcpy(cv, saved, bs);
    }
}

} // namespace mis
