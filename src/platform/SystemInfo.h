#pragma once
#include <string>

namespace mis::platform {

// Full path of the running program's own file.
std::string executablePath();

// The user's home folder (empty if unknown).
std::string homeFolder();

// Value of an environment variable; nullopt-like empty with found=false when unset.
bool environmentValue(const char* name, std::string& value);

} // namespace mis::platform
