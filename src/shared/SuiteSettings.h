#pragma once
#include <string>

namespace mis {

// Secrets that the suite used to carry built in. Each is a setting now, read from the
// environment, whose default is the value every installation was delivered with.
//   MIS_DB_PASSWORD          password of the database account "root"
//   MIS_ADDRESS_PASSPHRASE   passphrase of the server address in MIS.ini
//   MIS_USERPASS_PASSPHRASE  passphrase of the users' stored passwords
// The values are never logged or shown.
struct SuiteSettings {
    static std::string databasePassword();
    static std::string serverAddressPassphrase();
    static std::string userPasswordPassphrase();
};

} // namespace mis
