#include "shared/cipher/FileCipher.h"

#include "shared/cipher/FileCipherError.h"
#include "shared/cipher/SecureWipe.h"

#include <QIODevice>
#include <cryptopp/sha.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace mis {

namespace {

// Reads until size bytes or the end; a device may hand out less than asked before the end.
std::size_t readFull(QIODevice& in, std::uint8_t* data, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const qint64 n = in.read(reinterpret_cast<char*>(data) + got, static_cast<qint64>(size - got));
        if (n < 0)
            throw FileCipherError(kMsgCannotReadIn);
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

void writeAll(QIODevice& out, const std::uint8_t* data, std::size_t size) {
    if (out.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) !=
        static_cast<qint64>(size))
        throw FileCipherError(kMsgCannotWriteOut);
}

} // namespace

FileCipher::FileCipher(BlockCipher& cipher, const std::string& passphrase)
    : m_cipher(cipher), m_blockSize(cipher.blockSize()) {
    std::uint8_t p[kCheckBlockSize];
    std::memset(p, 0xFF, sizeof p);
    CryptoPP::SHA1().CalculateDigest(p, reinterpret_cast<const std::uint8_t*>(passphrase.data()),
                                     passphrase.size());
    m_cipher.setKey(p, std::min<std::size_t>(m_cipher.maxKeySize(), sizeof p));

    std::memset(m_iv, 0xFF, sizeof m_iv);
    m_cipher.encryptBlock(m_iv, m_iv);
    std::memcpy(m_cv, m_iv, sizeof m_cv);

    std::memcpy(m_check, p, sizeof p);
    encrypt(m_check, sizeof m_check);
    std::memcpy(m_cv, m_iv, sizeof m_cv);
    secureWipe(p, sizeof p);
}

FileCipher::~FileCipher() {
    m_cipher.wipe();
    secureWipe(m_iv, sizeof m_iv);
    secureWipe(m_cv, sizeof m_cv);
    secureWipe(m_check, sizeof m_check);
}

void FileCipher::partialBlock(std::uint8_t* data, std::size_t size) {
    std::uint8_t o[16];
    m_cipher.encryptBlock(m_cv, o);
    for (std::size_t i = 0; i < size; ++i)
        data[i] ^= o[i];
    secureWipe(o, sizeof o);
}

void FileCipher::encrypt(std::uint8_t* data, std::size_t size) {
    const std::size_t blocks = size / m_blockSize;
    m_cipher.cbcEncrypt(data, blocks, m_cv);
    if (const std::size_t rest = size % m_blockSize)
        partialBlock(data + blocks * m_blockSize, rest);
}

void FileCipher::decrypt(std::uint8_t* data, std::size_t size) {
    const std::size_t blocks = size / m_blockSize;
    m_cipher.cbcDecrypt(data, blocks, m_cv);
    if (const std::size_t rest = size % m_blockSize)
        partialBlock(data + blocks * m_blockSize, rest);
}

void FileCipher::encryptStream(QIODevice& in, QIODevice& out) {
    writeAll(out, m_check, sizeof m_check);
    std::vector<std::uint8_t> piece(kPieceSize);
    for (;;) {
        const std::size_t n = readFull(in, piece.data(), piece.size());
        encrypt(piece.data(), n);
        writeAll(out, piece.data(), n);
        if (n < piece.size())
            break;
    }
    secureWipe(piece.data(), piece.size());
}

void FileCipher::decryptStream(QIODevice& in, QIODevice& out) {
    std::uint8_t check[kCheckBlockSize];
    if (readFull(in, check, sizeof check) < sizeof check)
        throw FileCipherError(kMsgInFileTooShort);
    if (std::memcmp(check, m_check, sizeof check) != 0)
        throw FileCipherError(kMsgIncorrectPassphrase);
    std::vector<std::uint8_t> piece(kPieceSize);
    for (;;) {
        const std::size_t n = readFull(in, piece.data(), piece.size());
        decrypt(piece.data(), n);
        writeAll(out, piece.data(), n);
        if (n < piece.size())
            break;
    }
    secureWipe(piece.data(), piece.size());
}

} // namespace mis
