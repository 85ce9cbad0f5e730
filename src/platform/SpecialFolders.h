#pragma once
#include <string>

namespace mis::platform {

// The current user's folders that hold the suite's shortcuts, without a trailing separator.
// POSIX follows the XDG base-directory and user-dirs conventions; Windows uses the shell's
// special folders (programs menu, desktop). Empty when the folder cannot be resolved.

// Where application-menu entries live: $XDG_DATA_HOME/applications, by default
// ~/.local/share/applications (the Start-menu programs folder on Windows).
std::string applicationMenuFolder();

// The desktop: XDG_DESKTOP_DIR from $XDG_CONFIG_HOME/user-dirs.dirs, by default ~/Desktop.
std::string desktopFolder();

} // namespace mis::platform
