#include "dbkeeper/JobMessages.h"

#include "shared/Gbk.h"

#include <QStringDecoder>
#include <cstdlib>

namespace mis::dbkeeper {

using backup::DumpJobFailure;
using backup::JobKind;

QString JobMessages::elapsedTime(const QDateTime& start, const QDateTime& now) {
    // A clock set back while the job runs must not show a negative time.
    const qint64 seconds = std::llabs(start.msecsTo(now)) / 1000;
    return QStringLiteral("开始时间：") + start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral("  已耗用时长：") + QString::number(seconds) + QStringLiteral("秒。");
}

QString JobMessages::clientText(const std::string& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(QByteArray::fromStdString(bytes));
    if (utf8.hasError())
        text = gbkToQString(bytes);
    return text;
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

    // A restore that stopped after it began has run part of the dump: the tables it reached are
    // replaced, the others are as before, and only a complete restore makes them whole again.
    const QString partly =
        QStringLiteral("数据库现在可能只恢复了一部分，请用一份完好的备份文件重新执行恢复。");

    switch (r.failure) {
    case DumpJobFailure::Cancelled:
        return backup ? QStringLiteral("备份操作已经被取消。")
                      : QStringLiteral("恢复操作已经被取消。\n") + partly;
    case DumpJobFailure::SourceMissing:
        return with(QStringLiteral("找不到要恢复的数据文件，或者无法读取它："));
    case DumpJobFailure::SourceIncomplete:
        return with(QStringLiteral("所选文件不是完整的备份文件（缺少结束标记），恢复操作已经被取消："));
    case DumpJobFailure::JobFileNotWritable:
        return with(backup ? QStringLiteral("无法在目标文件夹中写入文件，备份失败：")
                           : QStringLiteral("无法在程序文件夹中写入文件，数据恢复失败："));
    case DumpJobFailure::OptionFileFailed:
        return with(backup ? QStringLiteral("无法创建临时文件，备份失败：")
                           : QStringLiteral("无法创建临时文件，数据恢复失败："));
    case DumpJobFailure::StartFailed:
        return with(backup ? QStringLiteral("无法启动备份程序，备份失败：")
                           : QStringLiteral("无法启动恢复程序，数据恢复失败："));
    case DumpJobFailure::DumpIncomplete:
        return with(QStringLiteral("备份文件不完整，备份失败，未保存备份文件。"));
    case DumpJobFailure::TargetNotReplaceable:
        return with(QStringLiteral("无法保存备份文件，备份失败："));
    case DumpJobFailure::ClientFailed:
    case DumpJobFailure::None:
        break;
    }
    if (backup)
        return with(QStringLiteral("备份失败，未保存备份文件。"));
    return with(QStringLiteral("数据恢复失败。")) + "\n" + partly;
}

} // namespace mis::dbkeeper
