// miscrypt: the suite's cipher from the command line, for administrators and tests.
#include "CommandLine.h"
#include "Commands.h"

#include "platform/SystemInfo.h"
#include "shared/EntryPoint.h"
#include "shared/Error.h"

#include <iostream>

namespace {

struct Command {
    const char* name;
    int (*run)(const std::vector<std::string>&);
    const char* usage;
};

constexpr Command kCommands[] = {
    {"encrypt", runEncryptCommand, "encrypt --index N --passphrase P [--hex] TEXT"},
    {"decrypt", runDecryptCommand, "decrypt --index N --passphrase P [--hex] TEXT"},
    {"user-password", runUserPasswordCommand, "user-password TEXT"},
    {"encrypt-file", runEncryptFileCommand, "encrypt-file --index N --passphrase P IN OUT"},
    {"decrypt-file", runDecryptFileCommand, "decrypt-file --index N --passphrase P IN OUT"},
    {"hash", runHashCommand, "hash --algorithm haval|ripemd160|sha1 FILE"},
    {"workbench", runWorkbenchCommand, "workbench"},
    {"server-address", runServerAddressCommand,
     "server-address [--dir DIR] | server-address --set ADDRESS [--dir DIR]"},
};

void printUsage(std::ostream& out) {
    out << "usage: miscrypt COMMAND ...\n";
    for (const auto& c : kCommands)
        out << "  miscrypt " << c.usage << '\n';
    out << "Texts and passphrases are UTF-8 and are enciphered as GBK; --hex takes and prints the\n"
           "plaintext as hex bytes. N is the algorithm index 0..6 (Blowfish, Cast128, Gost, IDEA,\n"
           "Misty1, Rijndael, Twofish). The file commands write the workbench's format; OUT is\n"
           "replaced only when all went well. hash prints \"$\" and the digest in hex; haval is the\n"
           "workbench's HAVAL-256/5, which pads with 0x80.\n";
}

} // namespace

int main(int argc, char** argv) {
    return mis::runEntryPoint("miscrypt", [&] {
        const std::vector<std::string> words = mis::platform::commandLineArguments(argc, argv);
        if (words.empty() || words[0] == "--help" || words[0] == "help") {
            printUsage(words.empty() ? std::cerr : std::cout);
            return words.empty() ? 2 : 0;
        }
        const std::vector<std::string> args(words.begin() + 1, words.end());
        for (const auto& c : kCommands) {
            if (words[0] != c.name)
                continue;
            try {
                return c.run(args);
            } catch (const miscrypt::UsageError& e) {
                std::cerr << "miscrypt " << c.name << ": " << e.what() << "\nusage: miscrypt " << c.usage
                          << '\n';
                return 2;
            } catch (const std::exception& e) {
                std::cerr << e.what() << '\n';
                return 1;
            }
        }
        std::cerr << "miscrypt: unknown command \"" << words[0] << "\"\n";
        printUsage(std::cerr);
        return 2;
    });
}
