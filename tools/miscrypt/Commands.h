#pragma once
#include <string>
#include <vector>

// One function per miscrypt command. Each gets the arguments after the command's name and
// returns the process exit code: 0 done, 1 failed (message on stderr), 2 wrong usage.

int runEncryptCommand(const std::vector<std::string>& args);
int runDecryptCommand(const std::vector<std::string>& args);
int runUserPasswordCommand(const std::vector<std::string>& args);

// The crypto workbench's file cipher and hashes, and the workbench window itself.
int runEncryptFileCommand(const std::vector<std::string>& args);
int runDecryptFileCommand(const std::vector<std::string>& args);
int runHashCommand(const std::vector<std::string>& args);
int runWorkbenchCommand(const std::vector<std::string>& args);

// The MIS.ini commands (server address under index 5).
int runServerAddressCommand(const std::vector<std::string>& args);
