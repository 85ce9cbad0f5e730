#include "install/InstallSequence.h"

#include "install/OptionFile.h"
#include "shared/Error.h"
#include "shared/InstallFolder.h"

namespace mis::install {

std::string InstallOutcome::message() const {
    if (!failedStep) {
        std::string text = kInstallSuccessMessage;
        for (const auto& r : remarks)
            text += "\r" + r;
        return text;
    }
    std::string text = kInstallFailureMessage;
    text += "\r";
    text += kFailedStepLabel;
    text += installStep(*failedStep).title;
    if (!reason.empty())
        text += "\r" + reason;
    return text;
}

InstallOutcome runInstallSequence(const std::string& folder, InstallBackend& backend) {
    InstallOutcome outcome;
    for (const InstallStep& step : kInstallSteps) {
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
