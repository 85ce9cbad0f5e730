#include "dbkeeper/LoginCheck.h"

#include "shared/SuiteSettings.h"
#include "shared/cipher/StringCipher.h"
#include "shared/cipher/SuitePassphrases.h"
#include "shared/db/Connection.h"

#include <cstdlib>

namespace mis::dbkeeper {

std::string LoginCheck::trimmed(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ')
        --e;
    return text.substr(b, e - b);
}

LoginCheck::Outcome LoginCheck::check(db::Connection& conn, const std::string& name,
                                      const std::string& password) {
    const db::ResultSet rows = conn.query("select * from users where usercode=?", {trimmed(name)});
    if (rows.empty())
        return Outcome::NoSuchUser;
    // Several rows of one name: the first counts.
    std::string stored;
    try {
        stored = JieMi(kUserPasswordIndex, SuiteSettings::userPasswordPassphrase(), rows.text(0, "UserPass"));
    } catch (const Error& e) {
        throw StoredPasswordError(e.what());
    }
    if (stored != password)
        return Outcome::WrongPassword;
    const std::string admin = rows.text(0, "isAdmin");
    return std::atoi(admin.c_str()) == 1 ? Outcome::Administrator : Outcome::NotAdministrator;
}

} // namespace mis::dbkeeper
