/*
 * Finds the per-user application menu folder and desktop folder by the XDG base directory scheme.
 * baseDirectory uses an absolute XDG variable, or else falls back to a folder under home.
 * desktopFolder first reads XDG_DESKTOP_DIR from user-dirs.dirs in the config folder and otherwise
 * uses home + "/Desktop". An empty string means no folder could be found.
 */
#include "platform/SpecialFolders.h"

#include "platform/Environment.h"
#include "platform/SystemInfo.h"

#include <fstream>

namespace mis::platform {
namespace {

// A lone "/" is kept, so the root folder does not become empty.
std::string stripSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// An XDG base directory: the variable when it holds an absolute path, else home + fallback.
std::string baseDirectory(const char* variable, const char* fallback) {
    const std::string value = environment(variable).value_or(std::string());
    // A relative value is ignored. For example, with XDG_DATA_HOME unset and HOME=/home/u/, the
    // result is /home/u/.local/share.
    if (!value.empty() && value.front() == '/')
        return stripSlashes(value);
    const std::string home = homeFolder();
    if (home.empty())
        return {};
    return stripSlashes(home) + fallback;
}

// Value of XDG_DESKTOP_DIR in user-dirs.dirs: a shell-quoted "$HOME/..." or absolute path.
std::string userDirsDesktop(const std::string& file, const std::string& home) {
    std::ifstream in(file);
    std::string line;
    const std::string key = "XDG_DESKTOP_DIR=";
    while (std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0)
            continue;
        std::string value = line.substr(start + key.size());
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t'))
            value.pop_back();
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // With home /home/u, "$HOME/Desk" becomes /home/u/Desk. The first XDG_DESKTOP_DIR line
        // decides: if its value is unusable, the function returns empty and reads no further
        // lines.
        if (value.rfind("$HOME", 0) == 0) {
            if (home.empty())
                return {};
            value = stripSlashes(home) + value.substr(5);
        }
        if (value.empty() || value.front() != '/')
            return {};
        return stripSlashes(value);
    }
    return {};
}

} // namespace

std::string applicationMenuFolder() {
    const std::string data = baseDirectory("XDG_DATA_HOME", "/.local/share");
    return data.empty() ? std::string() : data + "/applications";
}

std::string desktopFolder() {
    const std::string home = homeFolder();
    const std::string config = baseDirectory("XDG_CONFIG_HOME", "/.config");
    if (!config.empty()) {
        std::string d = userDirsDesktop(config + "/user-dirs.dirs", home);
        if (!d.empty())
            return d;
    }
    return home.empty() ? std::string() : stripSlashes(home) + "/Desktop";
}

} // namespace mis::platform
