// encrypt-file / decrypt-file: the workbench's file cipher.
#include "CommandLine.h"
#include "Commands.h"

#include "shared/cipher/BlockCipherList.h"
#include "shared/cipher/FileCipherError.h"
#include "shared/cipher/FileCipherFiles.h"

#include <iostream>

using namespace miscrypt;

namespace {

int runFileCommand(const std::vector<std::string>& args, bool encrypt) {
    const ParsedArgs parsed = parseArgs(args, {"index", "passphrase"}, {});
    if (parsed.positional.size() != 2)
        throw UsageError("expected IN and OUT");
    const int index = indexOption(parsed);
    const std::string passphrase = utf8ArgToGbk(parsed.value("passphrase"), "The passphrase");
    auto cipher = mis::createBlockCipher(index);
    // File names are passed through as the system gives them.
    if (encrypt)
        mis::encryptFile(*cipher, passphrase, parsed.positional[0], parsed.positional[1]);
    else
        mis::decryptFile(*cipher, passphrase, parsed.positional[0], parsed.positional[1]);
    std::cout << (encrypt ? mis::kMsgFileEncrypted : mis::kMsgFileDecrypted) << '\n';
    return 0;
}

} // namespace

int runEncryptFileCommand(const std::vector<std::string>& args) {
    return runFileCommand(args, true);
}

int runDecryptFileCommand(const std::vector<std::string>& args) {
    return runFileCommand(args, false);
}
