#include "platform/Firewall.h"

#include "platform/win32/Netsh.h"
#include "platform/win32/WinApi.h"

namespace mis::platform {
namespace {

constexpr const char* kFirewallService = "MpsSvc";

// A registered firewall service that does not run makes netsh refuse every rule. Unknown (not
// registered, or not to be asked) counts as running: netsh then says for itself.
bool firewallServiceStopped() {
    SC_HANDLE m = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!m)
        return false;
    bool stopped = false;
    if (SC_HANDLE s = ::OpenServiceW(m, win32::wide(kFirewallService).c_str(), SERVICE_QUERY_STATUS)) {
        SERVICE_STATUS st{};
        stopped = ::QueryServiceStatus(s, &st) && st.dwCurrentState == SERVICE_STOPPED;
        ::CloseServiceHandle(s);
    }
    ::CloseServiceHandle(m);
    return stopped;
}

// netsh writes in its console's code page (936 on a Chinese system).
RunResult run(const std::string& netsh, const std::vector<std::string>& args,
              std::chrono::milliseconds timeout, const IdleCallback& idle) {
    RunResult r = runHidden(netsh, args, timeout, idle);
    r.output = win32::consoleOutputToUtf8(r.output);
    return r;
}

} // namespace

std::vector<std::string> firewallTools() {
    return {"netsh"};
}

// netsh advfirewall adds a rule each time it is asked, even under a name that exists: the old
// rule of that name and port goes first, so that a second install leaves one rule. The
// firewall's on/off state is left as it is. A firewall that is off, or refuses the rule, does not
// keep the database from being installed: the caller reports it and goes on.
FirewallResult openTcpPort(unsigned port, const std::string& ruleName, std::chrono::milliseconds timeout,
                           const IdleCallback& idle) {
    const std::string netsh = findProgram("netsh");
    if (netsh.empty())
        return {FirewallResult::Status::NotPossible, {}, "netsh is not installed", {}, {}};
    return win32::openTcpPortWith(netsh, port, ruleName, timeout, idle);
}

FirewallResult win32::openTcpPortWith(const std::string& netsh, unsigned port, const std::string& ruleName,
                                      std::chrono::milliseconds timeout, const IdleCallback& idle) {
    const std::string name = "name=" + ruleName;
    const std::string localPort = "localport=" + std::to_string(port);
    if (firewallServiceStopped())
        return {FirewallResult::Status::NotPossible, "netsh", "the firewall service is not running", {}, {}};
    run(netsh, {"advfirewall", "firewall", "delete", "rule", name, "protocol=TCP", localPort}, timeout, idle);
    const std::vector<std::string> args{"advfirewall", "firewall",     "add",          "rule",   name,
                                        "dir=in",      "action=allow", "protocol=TCP", localPort};
    RunResult r = run(netsh, args, timeout, idle);
    if (r.succeeded()) {
        // The rule as the firewall now holds it; its listing names the rule and the port in
        // every display language.
        RunResult shown = run(netsh, {"advfirewall", "firewall", "show", "rule", name}, timeout, idle);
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
    return {FirewallResult::Status::Refused, "netsh", detail, command, r};
}

bool closeTcpPort(unsigned port, const std::string& ruleName, std::chrono::milliseconds timeout,
                  const IdleCallback& idle) {
    const std::string netsh = findProgram("netsh");
    return !netsh.empty() && win32::closeTcpPortWith(netsh, port, ruleName, timeout, idle);
}

bool win32::closeTcpPortWith(const std::string& netsh, unsigned port, const std::string& ruleName,
                             std::chrono::milliseconds timeout, const IdleCallback& idle) {
    return run(netsh,
               {"advfirewall", "firewall", "delete", "rule", "name=" + ruleName, "protocol=TCP",
                "localport=" + std::to_string(port)},
               timeout, idle)
        .succeeded();
}

} // namespace mis::platform
