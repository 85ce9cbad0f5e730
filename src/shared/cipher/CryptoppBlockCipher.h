#pragma once
#include "shared/cipher/BlockCipher.h"

#include <cryptopp/modes.h>
#include <cryptopp/secblock.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace mis {

// A block cipher of the Crypto++ library behind the suite's interface. Keys shorter than a size
// the algorithm takes are zero-filled up to the next one (a 20-byte key runs AES as AES-192, as
// FIPS 197 allows only 16, 24 or 32 bytes). The decryption schedule is built on first use: the
// string cipher only ever encrypts.
template <class Algorithm> class CryptoppBlockCipher final : public BlockCipher {
  public:
    explicit CryptoppBlockCipher(std::string name) : m_name(std::move(name)) {}
    ~CryptoppBlockCipher() override { wipe(); }

    std::string name() const override { return m_name; }
    std::size_t blockSize() const override { return Algorithm::BLOCKSIZE; }
    std::size_t maxKeySize() const override { return Algorithm::MAX_KEYLENGTH; }

    void setKey(const std::uint8_t* key, std::size_t length) override {
        wipe();
        length = std::min<std::size_t>(length, Algorithm::MAX_KEYLENGTH);
        const std::size_t n = Algorithm::StaticGetValidKeyLength(length);
        m_key.CleanNew(n); // zero-filled
        std::memcpy(m_key.data(), key, std::min(length, n));
        m_enc.emplace();
        m_enc->SetKey(m_key.data(), m_key.size());
    }
    bool isKeyed() const override { return m_enc.has_value(); }

    void encryptBlock(const std::uint8_t* in, std::uint8_t* out) override { m_enc->ProcessBlock(in, out); }
    void decryptBlock(const std::uint8_t* in, std::uint8_t* out) override {
        decryption().ProcessBlock(in, out);
    }

    void cbcEncrypt(std::uint8_t* data, std::size_t blocks, std::uint8_t* cv) override {
        if (blocks == 0)
            return;
        typename CryptoPP::CBC_Mode_ExternalCipher::Encryption mode(*m_enc, cv);
        mode.ProcessData(data, data, blocks * Algorithm::BLOCKSIZE);
        std::memcpy(cv, data + (blocks - 1) * Algorithm::BLOCKSIZE, Algorithm::BLOCKSIZE);
    }
    void cbcDecrypt(std::uint8_t* data, std::size_t blocks, std::uint8_t* cv) override {
        if (blocks == 0)
            return;
        std::uint8_t last[Algorithm::BLOCKSIZE];
        std::memcpy(last, data + (blocks - 1) * Algorithm::BLOCKSIZE, Algorithm::BLOCKSIZE);
        typename CryptoPP::CBC_Mode_ExternalCipher::Decryption mode(decryption(), cv);
        mode.ProcessData(data, data, blocks * Algorithm::BLOCKSIZE);
        std::memcpy(cv, last, Algorithm::BLOCKSIZE);
    }

    // The library's key blocks wipe themselves when destroyed.
    void wipe() override {
        m_enc.reset();
        m_dec.reset();
        m_key.CleanNew(0);
    }

  private:
    typename Algorithm::Decryption& decryption() {
        if (!m_dec) {
            m_dec.emplace();
            m_dec->SetKey(m_key.data(), m_key.size());
        }
        return *m_dec;
    }

    std::string m_name;
    CryptoPP::SecByteBlock m_key;
    std::optional<typename Algorithm::Encryption> m_enc;
    std::optional<typename Algorithm::Decryption> m_dec;
};

} // namespace mis
