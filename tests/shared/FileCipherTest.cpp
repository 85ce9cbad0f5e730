#include "shared/cipher/FileCipher.h"
#include "shared/cipher/BlockCipherList.h"
#include "shared/cipher/FileCipherError.h"
#include "shared/cipher/FileCipherFiles.h"
#include "shared/cipher/StringCipher.h"
#include "support/TempDir.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "support/FileBytes.h"
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using mis::test::readFile;
using mis::test::writeFile;

std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 151 + 7) >> 1);
    return s;
}

// Runs the file cipher over bytes in memory.
std::string runFileCipher(bool encrypt, int index, const std::string& passphrase, const std::string& input) {
    auto cipher = mis::createBlockCipher(index);
    QByteArray in = QByteArray::fromStdString(input);
    QBuffer inBuf(&in);
    inBuf.open(QIODevice::ReadOnly);
    QByteArray out;
    QBuffer outBuf(&out);
    outBuf.open(QIODevice::WriteOnly);
    mis::FileCipher fileCipher(*cipher, passphrase);
    if (encrypt)
        fileCipher.encryptStream(inBuf, outBuf);
    else
        fileCipher.decryptStream(inBuf, outBuf);
    return out.toStdString();
}

std::string encryptBytes(int index, const std::string& passphrase, const std::string& plain) {
    return runFileCipher(true, index, passphrase, plain);
}

std::string decryptBytes(int index, const std::string& passphrase, const std::string& encrypted) {
    return runFileCipher(false, index, passphrase, encrypted);
}

// AES-256 of one block with OpenSSL, for an independent reading of the format under index 5.
std::string aes256(const unsigned char* key, const std::string& block) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::string out(16, '\0');
    int len = 0;
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                      reinterpret_cast<const unsigned char*>(block.data()), 16);
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

std::string xorBytes(const std::string& a, const std::string& b) {
    std::string out(a);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>(out[i] ^ b[i]);
    return out;
}

// A 17-byte file under Rijndael: check block, one full CBC block and a partial block of one
// byte, 49 bytes in all, each byte as the format defines it (key = SHA-1 + 0xFF fill, AES-256).
TEST(FileCipher, SeventeenBytesUnderRijndaelAsTheFormatDefines) {
    const std::string passphrase = "TideMark";
    const std::string plain = "seventeen bytes!!";
    ASSERT_EQ(plain.size(), 17u);
    const std::string encrypted = encryptBytes(mis::kRijndael, passphrase, plain);
    ASSERT_EQ(encrypted.size(), 49u);

    unsigned char p[32];
    std::fill(std::begin(p), std::end(p), 0xFF);
    SHA1(reinterpret_cast<const unsigned char*>(passphrase.data()), passphrase.size(), p);
    const std::string pBlock(reinterpret_cast<char*>(p), 32);
    const std::string iv = aes256(p, std::string(16, '\xFF'));
    const std::string check1 = aes256(p, xorBytes(pBlock.substr(0, 16), iv));
    const std::string check2 = aes256(p, xorBytes(pBlock.substr(16, 16), check1));
    EXPECT_EQ(encrypted.substr(0, 32), check1 + check2);

    const std::string c1 = aes256(p, xorBytes(plain.substr(0, 16), iv)); // chaining restarts at IV
    EXPECT_EQ(encrypted.substr(32, 16), c1);
    EXPECT_EQ(encrypted[48], static_cast<char>(plain[16] ^ aes256(p, c1)[0]));

    EXPECT_EQ(decryptBytes(mis::kRijndael, passphrase, encrypted), plain);
}

TEST(FileCipher, EveryCipherRoundTripsAcrossBlockAndPieceBoundaries) {
    const size_t sizes[] = {0, 1, 7, 8, 9, 15, 16, 17, 8191, 8192, 8193, 3 * 8192 + 5};
    for (int index = 0; index < mis::kBlockCipherCount; ++index) {
        for (size_t n : sizes) {
            const std::string plain = pattern(n);
            const std::string encrypted = encryptBytes(index, "\xC3\xDC\xC2\xEB", plain);
            ASSERT_EQ(encrypted.size(), 32 + n) << "index " << index << " size " << n;
            if (n >= 16) {
                EXPECT_NE(encrypted.substr(32), plain) << "index " << index << " size " << n;
            }
            EXPECT_EQ(decryptBytes(index, "\xC3\xDC\xC2\xEB", encrypted), plain)
                << "index " << index << " size " << n;
        }
    }
}

// A device that hands out at most 5 bytes per read, like a pipe: the pieces must still be whole.
class TrickleDevice : public QIODevice {
  public:
    explicit TrickleDevice(std::string data) : m_data(std::move(data)) { open(QIODevice::ReadOnly); }

  protected:
    qint64 readData(char* data, qint64 max) override {
        const qint64 n = std::min<qint64>({max, 5, static_cast<qint64>(m_data.size() - m_at)});
        std::memcpy(data, m_data.data() + m_at, static_cast<size_t>(n));
        m_at += static_cast<size_t>(n);
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    std::string m_data;
    size_t m_at = 0;
};

// Fails after a number of bytes, for read and write failures after opening.
class FailingDevice : public QIODevice {
  public:
    FailingDevice(std::string data, qint64 failAfter, OpenMode mode)
        : m_data(std::move(data)), m_left(failAfter) {
        open(mode);
    }

  protected:
    qint64 readData(char* data, qint64 max) override {
        if (m_left <= 0)
            return -1;
        const qint64 n = std::min<qint64>({max, m_left, static_cast<qint64>(m_data.size() - m_at)});
        std::memcpy(data, m_data.data() + m_at, static_cast<size_t>(n));
        m_at += static_cast<size_t>(n);
        m_left -= n;
        return n;
    }
    qint64 writeData(const char*, qint64 n) override {
        if (m_left < n)
            return -1;
        m_left -= n;
        return n;
    }

  private:
    std::string m_data;
    size_t m_at = 0;
    qint64 m_left;
};

TEST(FileCipher, ShortReadsGiveTheSameResult) {
    const std::string plain = pattern(20000);
    auto cipher = mis::createBlockCipher(mis::kMisty1);
    TrickleDevice in(plain);
    QByteArray out;
    QBuffer outBuf(&out);
    outBuf.open(QIODevice::WriteOnly);
    mis::FileCipher(*cipher, "pw").encryptStream(in, outBuf);
    EXPECT_EQ(out.toStdString(), encryptBytes(mis::kMisty1, "pw", plain));
}

TEST(FileCipher, ReadAndWriteFailuresStopWithAMessage) {
    auto cipher = mis::createBlockCipher(mis::kRijndael);
    const std::string plain = pattern(30000);
    {
        FailingDevice in(plain, 10000, QIODevice::ReadOnly);
        QByteArray out;
        QBuffer outBuf(&out);
        outBuf.open(QIODevice::WriteOnly);
        mis::FileCipher fc(*cipher, "pw");
        try {
            fc.encryptStream(in, outBuf);
            FAIL() << "read failure not reported";
        } catch (const mis::FileCipherError& e) {
            EXPECT_STREQ(e.what(), mis::kMsgCannotReadIn);
        }
    }
    {
        QByteArray in = QByteArray::fromStdString(plain);
        QBuffer inBuf(&in);
        inBuf.open(QIODevice::ReadOnly);
        FailingDevice out("", 20000, QIODevice::WriteOnly);
        mis::FileCipher fc(*cipher, "pw");
        try {
            fc.encryptStream(inBuf, out);
            FAIL() << "write failure not reported";
        } catch (const mis::FileCipherError& e) {
            EXPECT_STREQ(e.what(), mis::kMsgCannotWriteOut);
        }
    }
    EXPECT_FALSE(cipher->isKeyed()) << "the cipher must be wiped on the way out";
}

class FileCipherFiles : public ::testing::Test {
  protected:
    mis::test::TempDir dir;
    std::unique_ptr<mis::BlockCipher> cipher = mis::createBlockCipher(mis::kRijndael);

    std::string path(const std::string& name) const { return dir.file(name); }

    // The message of the failure, or "" when the call succeeded.
    template <class F> std::string messageOf(F f, mis::FileCipherError::Field* field = nullptr) {
        try {
            f();
            return "";
        } catch (const mis::FileCipherError& e) {
            if (field)
                *field = e.field();
            return e.what();
        }
    }

    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(FileCipherFiles, EmptyFileEncryptsToThe32ByteCheckBlockAndBack) {
    writeFile(path("empty"), "");
    mis::encryptFile(*cipher, "pw", path("empty"), path("empty.enc"));
    EXPECT_EQ(readFile(path("empty.enc")).size(), 32u);
    writeFile(path("back"), "old content");
    mis::decryptFile(*cipher, "pw", path("empty.enc"), path("back"));
    EXPECT_EQ(readFile(path("back")), "");
    EXPECT_FALSE(cipher->isKeyed());
}

TEST_F(FileCipherFiles, WrongPassphraseLeavesTheOutFileAsItWas) {
    writeFile(path("plain"), pattern(1000));
    mis::encryptFile(*cipher, "right", path("plain"), path("enc"));
    writeFile(path("out"), "precious");
    EXPECT_EQ(messageOf([&] { mis::decryptFile(*cipher, "wrong", path("enc"), path("out")); }),
              mis::kMsgIncorrectPassphrase);
    EXPECT_EQ(readFile(path("out")), "precious");
    EXPECT_EQ(entries(), (std::vector<std::string>{"enc", "out", "plain"})) << "a temporary file was left";
    EXPECT_FALSE(cipher->isKeyed());

    // A new out file is not created at all.
    EXPECT_EQ(messageOf([&] { mis::decryptFile(*cipher, "wrong", path("enc"), path("new")); }),
              mis::kMsgIncorrectPassphrase);
    EXPECT_FALSE(std::filesystem::exists(path("new")));
}

TEST_F(FileCipherFiles, InFileShorterThanTheCheckBlockIsRefused) {
    writeFile(path("short"), std::string(31, 'x'));
    writeFile(path("out"), "precious");
    EXPECT_EQ(messageOf([&] { mis::decryptFile(*cipher, "pw", path("short"), path("out")); }),
              mis::kMsgInFileTooShort);
    EXPECT_EQ(readFile(path("out")), "precious");
}

TEST_F(FileCipherFiles, NamesAreCheckedBeforeAnythingIsOpened) {
    writeFile(path("a"), "data");
    std::filesystem::create_directory(path("sub"));
    // Windows grants symbolic links to privileged accounts only (and wine makes none): the row
    // of the link is then left out.
    std::error_code noLink;
    std::filesystem::create_symlink(path("a"), path("link"), noLink);
    std::filesystem::create_hard_link(path("a"), path("hard"));
    using Field = mis::FileCipherError::Field;
    const struct {
        std::string in, out;
        const char* message;
        Field field;
    } cases[] = {
        {"", path("b"), mis::kMsgEnterInFile, Field::InFile},
        {path("a"), "", mis::kMsgEnterOutFile, Field::OutFile},
        {path("a"), path("a"), mis::kMsgOutMustDiffer, Field::OutFile},
        {path("a"), path("sub/../a"), mis::kMsgOutMustDiffer, Field::OutFile},
        {path("a"), path("link"), mis::kMsgOutMustDiffer, Field::OutFile},
        {path("hard"), path("a"), mis::kMsgOutMustDiffer, Field::OutFile},
        {path("missing"), path("b"), mis::kMsgCannotOpenIn, Field::None},
        {path("a"), path("nodir/b"), mis::kMsgCannotOpenOut, Field::None},
        {path("a"), path("sub"), mis::kMsgCannotOpenOut, Field::None},
    };
    for (const auto& tc : cases) {
        if (noLink && tc.out == path("link"))
            continue;
        for (bool encrypt : {true, false}) {
            Field field = Field::None;
            const std::string message = messageOf(
                [&] {
                    if (encrypt)
                        mis::encryptFile(*cipher, "pw", tc.in, tc.out);
                    else
                        mis::decryptFile(*cipher, "pw", tc.in, tc.out);
                },
                &field);
            EXPECT_EQ(message, tc.message) << tc.in << " -> " << tc.out;
            EXPECT_EQ(field, tc.field) << tc.in << " -> " << tc.out;
        }
    }
    EXPECT_EQ(readFile(path("a")), "data");
    EXPECT_FALSE(std::filesystem::exists(path("b")));
}

} // namespace
