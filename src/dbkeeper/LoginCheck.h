#pragma once
#include "shared/Error.h"

#include <string>

namespace mis::db {
class Connection;
}

namespace mis::dbkeeper {

// The stored password of the user is not cipher text the string cipher accepts.
class StoredPasswordError : public Error {
  public:
    using Error::Error;
};

// The login check against the management system's users table: the name (blanks and control
// characters removed at both ends) is bound as a parameter; the stored UserPass is decrypted and
// compared byte for byte with the typed password. Texts are GBK.
class LoginCheck {
  public:
    enum class Outcome { NoSuchUser, WrongPassword, NotAdministrator, Administrator };

    // Raises db::DbError when the query fails and StoredPasswordError when UserPass cannot be
    // decrypted.
    static Outcome check(db::Connection& conn, const std::string& name, const std::string& password);

    // Removes bytes up to and including the blank at both ends.
    static std::string trimmed(const std::string& text);
};

} // namespace mis::dbkeeper
