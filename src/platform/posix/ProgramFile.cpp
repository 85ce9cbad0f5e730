/*
 * Drops a trailing .exe, in any letter case, from a Windows program name: tool.EXE becomes tool,
 * and other names pass unchanged.
 */
#include "platform/ProgramFile.h"

#include <strings.h>

namespace mis::platform {

std::string programFileName(const std::string& windowsName) {
    constexpr size_t kSuffix = 4; // ".exe"
    if (windowsName.size() >= kSuffix &&
        strcasecmp(windowsName.c_str() + windowsName.size() - kSuffix, ".exe") == 0)
        return windowsName.substr(0, windowsName.size() - kSuffix);
    return windowsName;
}

} // namespace mis::platform
