#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "platform/Launcher.h"

namespace mis::platform {

// Opening an incoming TCP port in the system's firewall. POSIX uses the firewall tool that is
// present (ufw, else firewall-cmd); Windows uses netsh. The firewall is never switched on here:
// on a remote machine that could lock the administrator out.
struct FirewallResult {
    // Unconfirmed: the tool said it added the rule, but the rule is not there when asked for
    // (a tool that only pretends, as some compatibility layers' netsh does). Refused: the
    // firewall would not take the rule (Windows); the installation goes on without it, as it
    // does when the firewall is not running (NotPossible). Failed: the tool failed (POSIX).
    enum class Status { Opened, Failed, NotPossible, Unconfirmed, Refused };
    Status status = Status::NotPossible;
    std::string tool;   // the tool that was used ("ufw", "firewall-cmd"), empty if none
    std::string detail; // why it failed or was not possible (English, for reports)
    // Failed, Refused: the command and how it ended (its output as UTF-8), for a report in the
    // user's language.
    std::string command;
    RunResult run;
};

// The tools openTcpPort() looks for, in the order it tries them.
std::vector<std::string> firewallTools();

FirewallResult openTcpPort(unsigned port, const std::string& ruleName, std::chrono::milliseconds timeout,
                           const IdleCallback& idle = {});

// Removes the rule that openTcpPort() added (Windows). True when the tool removed it; POSIX
// leaves its firewall as it is and answers false.
bool closeTcpPort(unsigned port, const std::string& ruleName, std::chrono::milliseconds timeout,
                  const IdleCallback& idle = {});

} // namespace mis::platform
