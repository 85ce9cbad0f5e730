#pragma once
#include <string>

namespace mis {

// The installation folder: the folder of the running program's own file, ending with '/'.
// Every path of the suite is built from it.
std::string installFolder();

// Tests (and tools given --dir) point the programs at another folder.
void setInstallFolder(const std::string& folder);

// Ends a folder path with '/'.
std::string withTrailingSlash(std::string folder);

// Resolves a Windows-style relative name ("data\my.ini", "Data\Bin\mysqld.exe") inside folder:
// backslashes become slashes, a program gets the file name this system gives it (".exe" only on
// Windows, platform/ProgramFile.h), and each component that exists is matched without regard to
// letter case, so "data" and "Data" are one folder. Components that do not exist are kept as
// written.
std::string installPath(const std::string& folder, const std::string& windowsName);

// A path as this system writes it, for texts the user reads (back-slashes on Windows).
std::string displayPath(const std::string& path);

} // namespace mis
