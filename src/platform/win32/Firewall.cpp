#include "platform/Firewall.h"

namespace mis::platform {

std::vector<std::string> firewallTools() {
    return {"netsh"};
}

// netsh advfirewall adds a rule each time it is asked, even under a name that exists: the old
// rule of that name and port goes first, so that a second install leaves one rule. The
// firewall's on/off state is left as it is.
FirewallResult openTcpPort(unsigned port, const std::string& ruleName, std::chrono::milliseconds timeout,
                           const IdleCallback& idle) {
    const std::string name = "name=" + ruleName;
    const std::string localPort = "localport=" + std::to_string(port);
    if (findProgram("netsh").empty())
        return {FirewallResult::Status::NotPossible, {}, "netsh is not installed", {}, {}};
    runHidden("netsh", {"advfirewall", "firewall", "delete", "rule", name, "protocol=TCP", localPort},
              timeout, idle);
    const std::vector<std::string> args{"advfirewall", "firewall",     "add",          "rule",   name,
                                        "dir=in",      "action=allow", "protocol=TCP", localPort};
    RunResult r = runHidden("netsh", args, timeout, idle);
    if (r.succeeded()) {
        // The rule as the firewall now holds it; its listing names the rule and the port in
        // every display language.
        RunResult shown =
            runHidden("netsh", {"advfirewall", "firewall", "show", "rule", name}, timeout, idle);
        if (shown.succeeded() && shown.output.find(ruleName) != std::string::npos &&
            shown.output.find(std::to_string(port)) != std::string::npos)
            return {FirewallResult::Status::Opened, "netsh", {}, {}, {}};
        return {FirewallResult::Status::Unconfirmed,
                "netsh",
                "netsh added the rule " + ruleName + " but does not show it",
                {},
                {}};
    }
    std::string command = "netsh";
    for (const auto& a : args)
        command += " " + a;
    std::string detail = command + ": " + r.describe();
    std::string out = r.output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    if (!out.empty())
        detail += " (" + out + ")";
    return {FirewallResult::Status::Failed, "netsh", detail, command, r};
}

} // namespace mis::platform
