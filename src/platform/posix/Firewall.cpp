/*
 * Opens a TCP port in the host firewall through ufw when it is found on PATH, otherwise through
 * firewall-cmd, running each with the caller's timeout and idle callback. Each outcome becomes a
 * FirewallResult: Opened, NotPossible when no tool is usable, or Failed with the command line and
 * its output. closeTcpPort always returns false.
 */
#include "platform/Firewall.h"

namespace mis::platform {
namespace {

// Builds the Failed result: the command line joined by spaces, and a detail made of that command,
// the run's description and its output with trailing line ends trimmed, in parentheses when
// anything remains.
FirewallResult failed(const std::string& tool, const std::vector<std::string>& args, const RunResult& r) {
    std::string cmd = tool;
    for (const auto& a : args)
        cmd += " " + a;
    std::string detail = cmd + ": " + r.describe();
    std::string out = r.output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    if (!out.empty())
        detail += " (" + out + ")";
    return {FirewallResult::Status::Failed, tool, detail, cmd, r};
}

} // namespace

std::vector<std::string> firewallTools() {
    return {"ufw", "firewall-cmd"};
}

FirewallResult openTcpPort(unsigned port, const std::string& ruleName, std::chrono::milliseconds timeout,
                           const IdleCallback& idle) {
    const std::string portSpec = std::to_string(port) + "/tcp";

    // ufw keeps the rule also while it is inactive; it then applies once ufw is enabled.
    if (!findProgram("ufw").empty()) {
        std::vector<std::string> args{"allow", portSpec, "comment", ruleName};
        RunResult r = runHidden("ufw", args, timeout, idle);
        if (!r.succeeded())
            return failed("ufw", args, r);
        return {FirewallResult::Status::Opened, "ufw", {}, {}, {}};
    }

    if (!findProgram("firewall-cmd").empty()) {
        // A failed --state check means firewalld is not running, so no rule is attempted.
        RunResult state = runHidden("firewall-cmd", {"--state"}, timeout, idle);
        if (!state.succeeded())
            return {FirewallResult::Status::NotPossible, "firewall-cmd", "firewalld is not running", {}, {}};
        // Runtime rule for now, permanent rule for the next boot.
        for (std::vector<std::string> args :
             {std::vector<std::string>{"--add-port=" + portSpec},
              std::vector<std::string>{"--permanent", "--add-port=" + portSpec}}) {
            RunResult r = runHidden("firewall-cmd", args, timeout, idle);
            if (!r.succeeded())
                return failed("firewall-cmd", args, r);
        }
        return {FirewallResult::Status::Opened, "firewall-cmd", {}, {}, {}};
    }

    return {FirewallResult::Status::NotPossible, {}, "neither ufw nor firewall-cmd is installed", {}, {}};
}

bool closeTcpPort(unsigned, const std::string&, std::chrono::milliseconds, const IdleCallback&) {
    return false;
}

} // namespace mis::platform
