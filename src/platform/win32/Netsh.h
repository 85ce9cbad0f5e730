#pragma once
#include "platform/Firewall.h"

namespace mis::platform::win32 {

// openTcpPort() and closeTcpPort() with the netsh at the given path: the system's in the suite,
// a stand-in in tests.
FirewallResult openTcpPortWith(const std::string& netsh, unsigned port, const std::string& ruleName,
                               std::chrono::milliseconds timeout, const IdleCallback& idle);
bool closeTcpPortWith(const std::string& netsh, unsigned port, const std::string& ruleName,
                      std::chrono::milliseconds timeout, const IdleCallback& idle);

} // namespace mis::platform::win32
