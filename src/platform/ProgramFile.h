#pragma once
#include <string>

namespace mis::platform {

// The file name under which this system keeps a program that the installation names the Windows
// way ("TorvanixSMS.exe", "Data\Bin\mysqld.exe"): Windows keeps the name as it is, POSIX drops
// a final ".exe" (in any letter case). Other names are returned unchanged.
std::string programFileName(const std::string& windowsName);

} // namespace mis::platform
