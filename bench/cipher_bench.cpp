// Goal: the stored-value cipher (index 5) within 1.5x of OpenSSL doing the same steps.
#include "shared/cipher/BlockCipherList.h"
#include "shared/cipher/FileCipher.h"
#include "shared/cipher/HashList.h"
#include "shared/cipher/StringCipher.h"
#include "shared/cipher/SuitePassphrases.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string plainOfSize(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s.push_back(static_cast<char>("192.168.100.200"[i % 15]));
    return s;
}

// JiaMi then JieMi of one text: what a reader and writer of a stored value pay per call.
void BM_StringCipherRoundTrip(benchmark::State& state) {
    const int index = static_cast<int>(state.range(0));
    const std::string plain = plainOfSize(static_cast<size_t>(state.range(1)));
    const std::string passphrase =
        index == mis::kServerAddressIndex ? mis::kServerAddressPassphrase : mis::kUserPasswordPassphrase;
    for (auto _ : state) {
        std::string text = mis::JiaMi(index, passphrase, plain);
        std::string back = mis::JieMi(index, passphrase, text);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetLabel(index == 5 ? "Rijndael" : "Misty1");
}
BENCHMARK(BM_StringCipherRoundTrip)->ArgsProduct({{5, 4}, {9, 64}});

// Index 5 with OpenSSL EVP: SHA-1, AES-192 key set-up, IV = E(0xFF..), CFB-8; once to encrypt
// and once to decrypt, each with its own key set-up as JiaMi and JieMi do. The context is
// allocated once, which favours OpenSSL.
void opensslIndex5(EVP_CIPHER_CTX* ctx, const std::string& passphrase, const unsigned char* in, int n,
                   unsigned char* out, int enc) {
    unsigned char key[24] = {};
    SHA1(reinterpret_cast<const unsigned char*>(passphrase.data()), passphrase.size(), key);
    unsigned char ones[16];
    std::memset(ones, 0xFF, sizeof ones);
    unsigned char iv[16];
    int len = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_192_ecb(), nullptr, key, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, iv, &len, ones, 16);
    EVP_CipherInit_ex(ctx, EVP_aes_192_cfb8(), nullptr, key, iv, enc);
    EVP_CipherUpdate(ctx, out, &len, in, n);
}

void BM_OpenSslIndex5RoundTrip(benchmark::State& state) {
    const std::string plain = plainOfSize(static_cast<size_t>(state.range(0)));
    const std::string passphrase = mis::kServerAddressPassphrase;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::string cipher(plain.size(), '\0');
    std::string back(plain.size(), '\0');
    const int n = static_cast<int>(plain.size());
    for (auto _ : state) {
        opensslIndex5(ctx, passphrase, reinterpret_cast<const unsigned char*>(plain.data()), n,
                      reinterpret_cast<unsigned char*>(cipher.data()), 1);
        opensslIndex5(ctx, passphrase, reinterpret_cast<const unsigned char*>(cipher.data()), n,
                      reinterpret_cast<unsigned char*>(back.data()), 0);
        benchmark::DoNotOptimize(back.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    if (back != plain)
        state.SkipWithError("OpenSSL round trip differs");
}
BENCHMARK(BM_OpenSslIndex5RoundTrip)->Arg(9)->Arg(64);

// The file cipher and the hashes on one 256 MiB buffer, against OpenSSL on the same bytes.
constexpr std::size_t kBufferSize = std::size_t(256) << 20;

std::vector<std::uint8_t>& buffer() {
    static std::vector<std::uint8_t> data = [] {
        std::vector<std::uint8_t> d(kBufferSize);
        for (std::size_t i = 0; i < d.size(); ++i)
            d[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
        return d;
    }();
    return data;
}

// Index 5 with the file key (AES-256), in the 8192-byte pieces a file is read in.
void BM_FileCipherRijndael(benchmark::State& state) {
    const bool encrypt = state.range(0) != 0;
    auto& data = buffer();
    auto cipher = mis::createBlockCipher(mis::kRijndael);
    for (auto _ : state) {
        mis::FileCipher fc(*cipher, "TideMark");
        for (std::size_t at = 0; at < data.size(); at += mis::FileCipher::kPieceSize) {
            if (encrypt)
                fc.encrypt(data.data() + at, mis::FileCipher::kPieceSize);
            else
                fc.decrypt(data.data() + at, mis::FileCipher::kPieceSize);
        }
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.SetLabel(encrypt ? "encrypt" : "decrypt");
}
BENCHMARK(BM_FileCipherRijndael)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2);

// OpenSSL AES-256-CBC over the same buffer in one call (favours OpenSSL: no pieces).
void BM_OpenSslAes256Cbc(benchmark::State& state) {
    const int encrypt = static_cast<int>(state.range(0));
    auto& data = buffer();
    unsigned char key[32];
    unsigned char iv[16];
    std::memset(key, 0x5A, sizeof key);
    std::memset(iv, 0xA5, sizeof iv);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int len = 0;
        EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv, encrypt);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_CipherUpdate(ctx, data.data(), &len, data.data(), static_cast<int>(data.size()));
        benchmark::DoNotOptimize(data.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.SetLabel(encrypt ? "encrypt" : "decrypt");
}
BENCHMARK(BM_OpenSslAes256Cbc)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2);

// The workbench's hashes, fed in 8192-byte pieces as the Hash button does.
void BM_Hash(benchmark::State& state) {
    auto& data = buffer();
    auto hash = mis::createHash(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (std::size_t at = 0; at < data.size(); at += 8192)
            hash->update(data.data() + at, 8192);
        benchmark::DoNotOptimize(hash->digest());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.SetLabel(hash->name());
}
BENCHMARK(BM_Hash)
    ->Arg(mis::kSha1)
    ->Arg(mis::kRipemd160)
    ->Arg(mis::kHaval)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);

void BM_OpenSslHash(benchmark::State& state) {
    auto& data = buffer();
    const char* name = state.range(0) == mis::kSha1 ? "SHA1" : "RIPEMD160";
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    if (!md) {
        state.SkipWithError("OpenSSL has no such digest here");
        return;
    }
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int outLen = 0;
    for (auto _ : state) {
        EVP_DigestInit_ex(ctx, md, nullptr);
        for (std::size_t at = 0; at < data.size(); at += 8192)
            EVP_DigestUpdate(ctx, data.data() + at, 8192);
        EVP_DigestFinal_ex(ctx, out, &outLen);
        benchmark::DoNotOptimize(out);
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.SetLabel(name);
}
BENCHMARK(BM_OpenSslHash)->Arg(mis::kSha1)->Arg(mis::kRipemd160)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

BENCHMARK_MAIN();
