#pragma once
#include <string>

namespace mis::platform {

// True when both names denote the same existing file (same device and inode on POSIX, same
// volume serial and file index on Windows). Names of files that do not exist never match.
bool sameFile(const std::string& a, const std::string& b);

} // namespace mis::platform
