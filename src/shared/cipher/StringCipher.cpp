#include "shared/cipher/StringCipher.h"

#include "shared/Base64.h"
#include "shared/cipher/BlockCipherList.h"
#include "shared/cipher/Cfb8Stream.h"

namespace mis {

// Every call keys a fresh instance and wipes it on the way out, so nothing carries between calls.
std::string JiaMi(int index, const std::string& passphrase, const std::string& plain) {
    auto cipher = createBlockCipher(index);
    Cfb8Stream stream(*cipher, passphrase);
    return Base64Encode(stream.encrypt(plain));
}

std::string JieMi(int index, const std::string& passphrase, const std::string& text) {
    auto cipher = createBlockCipher(index);
    std::string bytes = Base64Decode(text);
    Cfb8Stream stream(*cipher, passphrase);
    return stream.decrypt(std::move(bytes));
}

} // namespace mis
