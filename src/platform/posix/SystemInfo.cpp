/*
 * Supplies process and user facts on POSIX: the arguments after the program name, the executable
 * path read from /proc/self/exe, and the home folder.
 */
#include "platform/SystemInfo.h"

#include "platform/Environment.h"

#include <limits.h>
#include <pwd.h>
#include <unistd.h>

namespace mis::platform {

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

std::string executablePath() {
    char buf[PATH_MAX];
    // One byte of the buffer is left spare. The string is built from the returned length because
    // readlink adds no terminator.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    return std::string(buf, static_cast<size_t>(n));
}

std::string homeFolder() {
    if (const auto home = environment("HOME"); home && !home->empty())
        return *home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return {};
}

bool canCreateWindows() {
    return true;
}

} // namespace mis::platform
