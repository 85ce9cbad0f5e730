#pragma once
#include "shared/backup/DumpJob.h"

#include <QString>

namespace mis::dbkeeper {

// What the user is told after a backup or restore job, with the client's own error text.
class JobMessages {
public:
    static QString outcome(backup::JobKind kind, const backup::DumpJobResult& result);
    // Output of the clients: UTF-8 when it is valid UTF-8, otherwise GBK (server messages
    // quoting data arrive in the connection's character set).
    static QString clientText(const std::string& bytes);
};

} // namespace mis::dbkeeper
