// Goal: the stored-value cipher (index 5) within 1.5x of OpenSSL doing the same steps.
#include "shared/cipher/StringCipher.h"
#include "shared/cipher/SuitePassphrases.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstring>
#include <string>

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
    const std::string passphrase = index == mis::kServerAddressIndex ? mis::kServerAddressPassphrase
                                                                     : mis::kUserPasswordPassphrase;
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

} // namespace

BENCHMARK_MAIN();
