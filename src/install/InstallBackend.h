#pragma once
#include "install/InstallSteps.h"
#include "platform/Launcher.h"

#include <memory>
#include <string>

namespace mis::install {

// Does the work of one step of the install sequence on one system. The option file is not a
// backend's business: the sequence rewrites it the same way everywhere.
class InstallBackend {
  public:
    virtual ~InstallBackend() = default;
    // Performs the step and waits (bounded) until it has taken effect. Raises mis::Error with
    // the reason when it failed; returns a remark for the user (UTF-8) or an empty text.
    virtual std::string perform(const InstallStep& step) = 0;
    // False when the system refuses this process the rights the steps need (services, the
    // firewall); asked before anything changes.
    virtual bool mayChangeSystem() = 0;
};

// This system's backend for an installation folder (ending with '/'), with the standard time
// limits and the database on port 4600; idle is called during every wait.
std::unique_ptr<InstallBackend> createInstallBackend(const std::string& folder, platform::IdleCallback idle);

} // namespace mis::install
