#include "shared/backup/JobFailureText.h"

namespace mis::backup {

const JobFailureText& jobFailureText(DumpJobFailure failure) {
    using F = DumpJobFailure;
    static const JobFailureText cancelled{"备份被中止", "备份操作已经被取消。", "恢复操作已经被取消。"};
    static const JobFailureText sourceMissing{"备份失败", "找不到要恢复的数据文件，或者无法读取它：",
                                              "找不到要恢复的数据文件，或者无法读取它："};
    static const JobFailureText sourceIncomplete{
        "备份失败", "所选文件不是完整的备份文件（缺少结束标记），恢复操作已经被取消：",
        "所选文件不是完整的备份文件（缺少结束标记），恢复操作已经被取消："};
    static const JobFailureText jobFileNotWritable{"备份文件所在的文件夹不能写入",
                                                   "无法在目标文件夹中写入文件，备份失败：",
                                                   "无法在程序文件夹中写入文件，数据恢复失败："};
    static const JobFailureText optionFileFailed{"无法建立临时选项文件", "无法创建临时文件，备份失败：",
                                                 "无法创建临时文件，数据恢复失败："};
    static const JobFailureText startFailed{"无法启动备份程序", "无法启动备份程序，备份失败：",
                                            "无法启动恢复程序，数据恢复失败："};
    static const JobFailureText dumpIncomplete{"备份文件不完整", "备份文件不完整，备份失败，未保存备份文件。",
                                               "备份文件不完整，备份失败，未保存备份文件。"};
    static const JobFailureText targetNotReplaceable{"无法保存备份文件", "无法保存备份文件，备份失败：",
                                                     "无法保存备份文件，备份失败："};
    static const JobFailureText clientFailed{"备份程序报告错误", "备份失败，未保存备份文件。",
                                             "数据恢复失败。"};
    static const JobFailureText none{"备份失败", "备份失败，未保存备份文件。", "数据恢复失败。"};
    switch (failure) {
    case F::Cancelled:
        return cancelled;
    case F::SourceMissing:
        return sourceMissing;
    case F::SourceIncomplete:
        return sourceIncomplete;
    case F::JobFileNotWritable:
        return jobFileNotWritable;
    case F::OptionFileFailed:
        return optionFileFailed;
    case F::StartFailed:
        return startFailed;
    case F::DumpIncomplete:
        return dumpIncomplete;
    case F::TargetNotReplaceable:
        return targetNotReplaceable;
    case F::ClientFailed:
        return clientFailed;
    case F::None:
        break;
    }
    return none;
}

} // namespace mis::backup
