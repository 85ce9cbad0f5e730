// server-address: the database server's address in MIS.ini, read or saved as hostpick does.
#include "CommandLine.h"
#include "Commands.h"

#include "shared/Error.h"
#include "shared/Gbk.h"
#include "shared/InstallFolder.h"
#include "shared/MisIni.h"

#include <iostream>

using namespace miscrypt;

int runServerAddressCommand(const std::vector<std::string>& args) {
    const ParsedArgs parsed = parseArgs(args, {"dir", "set"}, {});
    if (!parsed.positional.empty())
        throw UsageError("unexpected argument " + parsed.positional.front());
    const std::string folder = parsed.values.count("dir") ? parsed.value("dir") : mis::installFolder();

    if (parsed.values.count("set")) {
        const std::string address = utf8ArgToGbk(parsed.value("set"), "ADDRESS");
        try {
            mis::writeServerAddress(folder, address);
        } catch (const mis::Error& e) {
            std::cerr << e.what() << '\n';
            return 1;
        }
        return 0;
    }

    const mis::StoredServerAddress stored = mis::readServerAddress(folder);
    switch (stored.status) {
    case mis::StoredServerAddress::Status::Missing:
        std::cerr << mis::kMisIniMissingMessage << '\n';
        return 1;
    case mis::StoredServerAddress::Status::Damaged:
        std::cerr << mis::kMisIniDamagedMessage << '\n';
        return 1;
    case mis::StoredServerAddress::Status::Ok:
        break;
    }
    std::string utf8;
    if (!mis::gbkToUtf8Strict(stored.address, utf8)) {
        // A value saved under another passphrase decrypts to bytes that are no text.
        std::cerr << "miscrypt server-address: the stored address is not GBK text (hex "
                  << toHex(stored.address) << ")\n";
        return 1;
    }
    std::cout << utf8 << '\n';
    return 0;
}
