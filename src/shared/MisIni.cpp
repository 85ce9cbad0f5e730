#include "shared/MisIni.h"

#include "shared/Base64.h"
#include "shared/IniFile.h"
#include "shared/InstallFolder.h"
#include "shared/SuiteSettings.h"
#include "shared/cipher/StringCipher.h"
#include "shared/cipher/SuitePassphrases.h"

namespace mis {
namespace {
constexpr const char* kSection = "Server";
constexpr const char* kKey = "ServerIP";
} // namespace

std::string misIniPath(const std::string& folder) {
    return withTrailingSlash(folder) + "MIS.ini";
}

StoredServerAddress readServerAddress(const std::string& folder) {
    StoredServerAddress result;
    const std::string value = IniFile(misIniPath(folder)).readString(kSection, kKey, "");
    try {
        result.address = JieMi(kServerAddressIndex, SuiteSettings::serverAddressPassphrase(), value);
    } catch (const Error&) {
        result.status = StoredServerAddress::Status::Damaged;
        result.address.clear();
        return result;
    }
    result.status =
        result.address.empty() ? StoredServerAddress::Status::Missing : StoredServerAddress::Status::Ok;
    return result;
}

void writeServerAddress(const std::string& folder, const std::string& address) {
    const std::string text = JiaMi(kServerAddressIndex, SuiteSettings::serverAddressPassphrase(), address);
    IniFile(misIniPath(folder)).writeString(kSection, kKey, text);
}

} // namespace mis
