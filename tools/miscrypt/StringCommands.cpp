// encrypt / decrypt: the string cipher on one text.
#include "CommandLine.h"
#include "Commands.h"

#include "shared/Error.h"
#include "shared/Gbk.h"
#include "shared/cipher/StringCipher.h"

#include <iostream>

using namespace miscrypt;

namespace {

struct StringArgs {
    int index;
    std::string passphrase; // GBK
    std::string text;       // as given (UTF-8; for encrypt --hex, hex digits)
    bool hex;
};

StringArgs parseStringArgs(const std::vector<std::string>& args) {
    const ParsedArgs parsed = parseArgs(args, {"index", "passphrase"}, {"hex"});
    if (parsed.positional.size() != 1)
        throw UsageError("expected exactly one TEXT");
    return {indexOption(parsed), utf8ArgToGbk(parsed.value("passphrase"), "The passphrase"),
            parsed.positional.front(), parsed.has("hex")};
}

} // namespace

int runEncryptCommand(const std::vector<std::string>& args) {
    const StringArgs a = parseStringArgs(args);
    const std::string plain = a.hex ? fromHex(a.text) : utf8ArgToGbk(a.text, "TEXT");
    std::cout << mis::JiaMi(a.index, a.passphrase, plain) << '\n';
    return 0;
}

int runDecryptCommand(const std::vector<std::string>& args) {
    const StringArgs a = parseStringArgs(args);
    // The cipher text is a text like any other: the GBK bytes of what was typed are decoded.
    const std::string plain = mis::JieMi(a.index, a.passphrase, utf8ArgToGbk(a.text, "TEXT"));
    if (a.hex) {
        std::cout << toHex(plain) << '\n';
        return 0;
    }
    std::string utf8;
    if (!mis::gbkToUtf8Strict(plain, utf8))
        throw mis::Error("The decrypted bytes are not GBK text (wrong index or passphrase?); "
                         "use --hex to see them as bytes");
    std::cout << utf8 << '\n';
    return 0;
}
