#pragma once
#include "platform/Launcher.h"

#include <string>

namespace mis::install {

// Why an outside program failed, for the installer's failure message (UTF-8): the command, how
// it ended, and what it printed (its own words, last lines only).
std::string commandFailureText(const std::string& command, const platform::RunResult& result);

} // namespace mis::install
