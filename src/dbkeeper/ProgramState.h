#pragma once
#include <QDateTime>
#include <string>

namespace mis::dbkeeper {

// Program-wide state of the maintenance tool, held for the whole run.
inline std::string ServerAddress;  // GBK, decrypted from MIS.ini by the main form's show handler
inline bool AdminLoggedIn = false; // written only by the login check
inline QDateTime StartTime;        // start of the running backup or restore job

inline QString applicationTitle() {
    return QStringLiteral("Torvanix数据维护工具");
}

} // namespace mis::dbkeeper
