#include "install/InstallSequence.h"

#include "install/OptionFile.h"
#include "shared/Error.h"
#include "shared/InstallFolder.h"

namespace mis::install {

std::string InstallOutcome::message() const {
    // Line breaks are single carriage returns, as in the messages themselves.
    if (needsAdministrator)
        return kNeedsAdministratorMessage;
    if (!failedStep) {
        std::string text = kInstallSuccessMessage;
        if (!remarks.empty())
            text += "\r";
        for (const auto& r : remarks)
            text += "\r" + r;
        return text;
    }
    std::string text = kInstallFailureMessage;
    text += "\r\r";
    text += kFailedStepLabel;
    text += installStep(*failedStep).title;
    if (!reason.empty())
        text += std::string("\r") + kFailureReasonLabel + reason;
    return text;
}

InstallOutcome runInstallSequence(const std::string& folder, InstallBackend& backend,
                                  const StepObserver& onStep) {
    InstallOutcome outcome;
    if (!backend.mayChangeSystem()) {
        outcome.needsAdministrator = true;
        return outcome;
    }
    int number = 0;
    for (const InstallStep& step : kInstallSteps) {
        ++number;
        if (onStep)
            onStep(step, number);
        try {
            if (step.id == InstallStepId::RewriteOptionFile) {
                rewriteOptionFileAt(installPath(folder, "data\\my.ini"), folder);
                continue;
            }
            std::string remark = backend.perform(step);
            if (!remark.empty())
                outcome.remarks.push_back(remark);
        } catch (const std::exception& e) {
            outcome.failedStep = step.id;
            outcome.reason = e.what();
            return outcome;
        }
    }
    return outcome;
}

} // namespace mis::install
