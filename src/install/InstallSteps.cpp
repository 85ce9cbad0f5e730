#include "install/InstallSteps.h"

namespace mis::install {

const InstallStep& installStep(InstallStepId id) {
    for (const auto& s : kInstallSteps)
        if (s.id == id)
            return s;
    return kInstallSteps.front();
}

} // namespace mis::install
