#include "shared/SuiteSettings.h"

#include "platform/Environment.h"
#include "shared/cipher/SuitePassphrases.h"

namespace mis {
namespace {

std::string setting(const char* name, const char* deliveredDefault) {
    return platform::environment(name).value_or(deliveredDefault);
}

} // namespace

std::string SuiteSettings::databasePassword() {
    return setting("MIS_DB_PASSWORD", "RiverOak#~+$");
}
std::string SuiteSettings::serverAddressPassphrase() {
    return setting("MIS_ADDRESS_PASSPHRASE", kServerAddressPassphrase);
}
std::string SuiteSettings::userPasswordPassphrase() {
    return setting("MIS_USERPASS_PASSPHRASE", kUserPasswordPassphrase);
}

} // namespace mis
