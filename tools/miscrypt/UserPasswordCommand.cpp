// user-password: the users.UserPass form of a password.
#include "CommandLine.h"
#include "Commands.h"

#include "shared/SuiteSettings.h"
#include "shared/cipher/StringCipher.h"
#include "shared/cipher/SuitePassphrases.h"

#include <iostream>

using namespace miscrypt;

int runUserPasswordCommand(const std::vector<std::string>& args) {
    const ParsedArgs parsed = parseArgs(args, {}, {});
    if (parsed.positional.size() != 1)
        throw UsageError("expected exactly one TEXT");
    const std::string password = utf8ArgToGbk(parsed.positional.front(), "TEXT");
    std::cout << mis::JiaMi(mis::kUserPasswordIndex, mis::SuiteSettings::userPasswordPassphrase(), password)
              << '\n';
    return 0;
}
