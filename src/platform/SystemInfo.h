#pragma once
#include <string>
#include <vector>

namespace mis::platform {

// The program's arguments after its name, in the native encoding of the suite's texts (UTF-8):
// POSIX passes argv on; Windows reads the wide command line, so that a Chinese file name
// arrives whole whatever the process's code page (argv is in that code page, and a name it
// cannot spell is lost there).
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Full path of the running program's own file.
std::string executablePath();

// The user's home folder (empty if unknown).
std::string homeFolder();

// Whether this process can make a window of its own. Windows: false on a station without a
// desktop the process may use (a service's, a desktop heap used up, wine without a display).
// POSIX: true; whether a display is there is the window toolkit's to find out when it starts.
bool canCreateWindows();

} // namespace mis::platform
