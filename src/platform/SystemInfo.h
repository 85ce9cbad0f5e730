#pragma once
#include <string>

namespace mis::platform {

// Full path of the running program's own file.
std::string executablePath();

// The user's home folder (empty if unknown).
std::string homeFolder();

} // namespace mis::platform
