#pragma once
#include "shared/cipher/BlockCipher.h"

#include <cstdint>
#include <string>

class QIODevice;

namespace mis {

// The workbench's file format: a 32-byte check block, then the data in CBC with a partial last
// block, the same length as the data.
//
// Key set-up: P = SHA-1(passphrase) followed by twelve 0xFF bytes; the key is the first
// min(largest key, 32) bytes of P (AES-256 for Rijndael); IV = E(all-0xFF block). The check
// block is P encrypted in CBC from the IV, after which the chaining starts again at the IV.
//
// CBC here: each full block C = E(P xor CV), CV := C; a last partial block of t bytes is
// XORed with the first t bytes of E(CV). The chaining runs on across calls, so pieces of a
// file give the same result as one pass, as long as only the last piece has a partial block.
class FileCipher {
  public:
    static constexpr std::size_t kCheckBlockSize = 32;
    static constexpr std::size_t kPieceSize = 8192;

    FileCipher(BlockCipher& cipher, const std::string& passphrase);
    ~FileCipher(); // wipes the cipher and the chaining state
    FileCipher(const FileCipher&) = delete;
    FileCipher& operator=(const FileCipher&) = delete;

    const std::uint8_t* checkBlock() const { return m_check; }

    void encrypt(std::uint8_t* data, std::size_t size);
    void decrypt(std::uint8_t* data, std::size_t size);

    // Whole streams in pieces of kPieceSize. FileCipherError on a read or write failure, on an
    // input shorter than the check block (decryption) and on a check block that differs
    // (kMsgIncorrectPassphrase); in that case nothing has been written.
    void encryptStream(QIODevice& in, QIODevice& out);
    void decryptStream(QIODevice& in, QIODevice& out);

  private:
    void partialBlock(std::uint8_t* data, std::size_t size);

    BlockCipher& m_cipher;
    std::size_t m_blockSize;
    std::uint8_t m_iv[16];
    std::uint8_t m_cv[16];
    std::uint8_t m_check[kCheckBlockSize];
};

} // namespace mis
