#pragma once
#include "shared/backup/DumpJob.h"

#include <QDateTime>
#include <QString>

namespace mis::dbkeeper {

// What the user is told while a backup or restore job runs and after it, with the client's own
// error text.
class JobMessages {
  public:
    // The running job's line: its start as 2026-12-13 10:45:33, whatever the system's locale,
    // and the whole seconds since then.
    static QString elapsedTime(const QDateTime& start, const QDateTime& now);
    static QString outcome(backup::JobKind kind, const backup::DumpJobResult& result);
    // Output of the clients: UTF-8 when it is valid UTF-8, otherwise GBK (server messages
    // quoting data arrive in the connection's character set).
    static QString clientText(const std::string& bytes);
};

} // namespace mis::dbkeeper
