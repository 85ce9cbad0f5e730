// hash: a file's digest as the workbench shows it.
#include "CommandLine.h"
#include "Commands.h"

#include "shared/cipher/HashFile.h"
#include "shared/cipher/HashList.h"

#include <iostream>

using namespace miscrypt;

int runHashCommand(const std::vector<std::string>& args) {
    const ParsedArgs parsed = parseArgs(args, {"algorithm"}, {});
    if (parsed.positional.size() != 1)
        throw UsageError("expected exactly one FILE");
    const std::string& name = parsed.value("algorithm");
    int index = -1;
    if (name == "haval")
        index = mis::kHaval;
    else if (name == "ripemd160")
        index = mis::kRipemd160;
    else if (name == "sha1")
        index = mis::kSha1;
    else
        throw UsageError("unknown algorithm \"" + name + "\" (haval, ripemd160 or sha1)");
    auto hash = mis::createHash(index);
    std::cout << mis::digestText(mis::hashFile(*hash, parsed.positional.front())) << '\n';
    return 0;
}
