#pragma once
#include <optional>
#include <string>

namespace mis::platform {

// The one way the suite reads its environment. Values are in the native encoding of command
// lines (UTF-8 on POSIX; converted from the wide environment on Windows).

// Value of the variable name; nullopt when it is not set (a variable set to "" is "").
std::optional<std::string> environment(const std::string& name);

// Removes name from this process's environment, so that no program it starts later sees it.
void unsetEnvironment(const std::string& name);

} // namespace mis::platform
