#pragma once
#include "install/InstallBackend.h"
#include "install/InstallSteps.h"

#include <functional>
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
inline constexpr const char* kNeedsAdministratorMessage =
    "安装程序需要管理员权限才能注册和启动系统服务、设置防火墙。请右键单击 Install.exe，"
    "选择“以管理员身份运行”。系统没有作任何改动。";
inline constexpr const char* kFailedStepLabel = "失败的步骤：";
inline constexpr const char* kFailureReasonLabel = "原因：";

struct InstallOutcome {
    std::optional<InstallStepId> failedStep; // empty when every step succeeded
    std::string reason;                      // why that step failed
    std::vector<std::string> remarks;        // from steps that succeeded with a reservation
    bool needsAdministrator = false;         // refused the rights: nothing was done

    bool succeeded() const { return !failedStep && !needsAdministrator; }
    // What the user is told: the success message, or the failure message; the suite's own
    // details (the remarks, one per line; the step that failed and the reason) follow after an
    // empty line.
    std::string message() const;
};

// Told of each step as it begins, with its number (1-based) among all steps.
using StepObserver = std::function<void(const InstallStep& step, int number)>;

// The install sequence over an installation folder (ending with '/'): rewrites data/my.ini,
// then hands every other step to the backend in order, and stops at the first failure. Nothing
// is done when the backend lacks the rights for its steps.
InstallOutcome runInstallSequence(const std::string& folder, InstallBackend& backend,
                                  const StepObserver& onStep = {});

} // namespace mis::install
