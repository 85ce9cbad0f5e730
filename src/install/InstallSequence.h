#pragma once
#include "install/InstallBackend.h"
#include "install/InstallSteps.h"

#include <optional>
#include <string>
#include <vector>

namespace mis::install {

// Messages of the installer (UTF-8); the failure message's two sentences are separated by a
// single carriage return.
inline constexpr const char* kInstallSuccessMessage = "《禾岫企业管理信息系统》已经安装成功。";
inline constexpr const char* kInstallFailureMessage =
    "《禾岫企业管理信息系统》安装时发送错误，请检查4600端口以及其它服务程序所占的资源。\r"
    "如需要可联系本公司，电话：0000-00000000。";
inline constexpr const char* kFailedStepLabel = "失败的步骤：";

struct InstallOutcome {
    std::optional<InstallStepId> failedStep; // empty when every step succeeded
    std::string reason;                      // why that step failed
    std::vector<std::string> remarks;        // from steps that succeeded with a reservation

    bool succeeded() const { return !failedStep; }
    // What the user is told: the success message (with the remarks, one per line), or the
    // failure message followed by the step that failed and the reason.
    std::string message() const;
};

// The install sequence over an installation folder (ending with '/'): rewrites data/my.ini,
// then hands every other step to the backend in order, and stops at the first failure.
InstallOutcome runInstallSequence(const std::string& folder, InstallBackend& backend);

} // namespace mis::install
