#pragma once
#include "shared/backup/DumpJob.h"

namespace mis::backup {

// The words for each way a backup or restore job can fail, in one table so that a new kind of
// failure is named everywhere at once (UTF-8).
struct JobFailureText {
    // A short reason that a sentence goes on from (the uninstaller's last backup:
    // "最后一次数据备份没有完成：" + reason).
    const char* reason;
    // The maintenance tool's message for a backup and for a restore; the client's own words
    // follow on the next line.
    const char* backupMessage;
    const char* restoreMessage;
};

const JobFailureText& jobFailureText(DumpJobFailure failure);

// A restore that stopped after it began has run part of the dump: the tables it reached are
// replaced, the others are as before, and only a complete restore makes them whole again.
inline constexpr const char* kPartlyRestoredText =
    "数据库现在可能只恢复了一部分，请用一份完好的备份文件重新执行恢复。";

} // namespace mis::backup
