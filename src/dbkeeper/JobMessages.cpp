#include "dbkeeper/JobMessages.h"

#include "shared/backup/ClientError.h"
#include "shared/backup/JobFailureText.h"

#include <cstdlib>

namespace mis::dbkeeper {

using backup::DumpJobFailure;
using backup::JobFailureText;
using backup::jobFailureText;
using backup::JobKind;
using backup::kPartlyRestoredText;

QString JobMessages::elapsedTime(const QDateTime& start, const QDateTime& now) {
    // A clock set back while the job runs must not show a negative time.
    const qint64 seconds = std::llabs(start.msecsTo(now)) / 1000;
    return QStringLiteral("开始时间：") + start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral("  已耗用时长：") + QString::number(seconds) + QStringLiteral("秒。");
}

QString JobMessages::clientText(const std::string& bytes) {
    return QString::fromStdString(backup::clientWordsUtf8(bytes));
}

QString JobMessages::outcome(JobKind kind, const backup::DumpJobResult& r) {
    const bool backup = kind == JobKind::Backup;
    if (r.ok)
        return backup ? QStringLiteral("备份成功。") : QStringLiteral("数据恢复成功。");

    QString detail = clientText(r.errorText);
    if (r.failure == DumpJobFailure::ClientFailed && r.exitStatus >= 0)
        detail += (detail.isEmpty() ? QString() : QStringLiteral("\n")) +
                  QStringLiteral("（退出码：%1）").arg(r.exitStatus);
    auto with = [&detail](const QString& head) { return detail.isEmpty() ? head : head + "\n" + detail; };

    const JobFailureText& words = jobFailureText(r.failure);
    const QString head = QString::fromUtf8(backup ? words.backupMessage : words.restoreMessage);
    const QString partly = QString::fromUtf8(kPartlyRestoredText);
    if (r.failure == DumpJobFailure::Cancelled)
        return backup ? head : head + "\n" + partly;
    if (!backup && (r.failure == DumpJobFailure::ClientFailed || r.failure == DumpJobFailure::None))
        return with(head) + "\n" + partly;
    return with(head);
}

} // namespace mis::dbkeeper
