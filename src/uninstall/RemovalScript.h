#pragma once
#include "platform/ScriptKind.h"

#include <string>

namespace mis::uninstall {

// The removal script: written outside the installation folder by the uninstaller and run after
// it has ended, because a running program cannot delete its own folder. It asks the database
// server once more to drop its service registration, deletes the installation folder and the
// user's program group and desktop shortcuts of the system.

inline constexpr const char* kProgramGroupName = "禾岫企业管理信息系统";          // UTF-8
inline constexpr const char* kApplicationShortcutName = "禾岫企业管理信息系统";   // UTF-8
inline constexpr const char* kMaintenanceShortcutName = "禾岫数据库备份恢复工具"; // UTF-8

// PosixShell: run by /bin/sh; paths in single quotes; LF; names UTF-8; shortcuts "*.desktop".
// Batch: run by the command interpreter; paths in double quotes; CR LF; GBK; "*.LNK".
// (platform/RemovalScriptDialect.h)
using ScriptKind = platform::ScriptKind;

struct RemovalScriptInput {
    std::string folder;   // the installation folder, with its final separator
    std::string programs; // the user's program-menu folder, no final separator; empty if unknown
    std::string desktop;  // the user's desktop folder, no final separator; empty if unknown
    // The server launcher's path inside folder (for the shell: as the file system spells it).
    std::string serverProgram;
    // A file the uninstaller holds open until it ends (platform::holdUntilExit): where the system
    // refuses to delete a running program, the script waits until it can delete this file, at
    // most kReleaseWaitSeconds, before it deletes anything. Empty: no wait.
    std::string releaseFile;
};

inline constexpr int kReleaseWaitSeconds = 60;

// The script's text. Lines: the wait for the uninstaller's end (see releaseFile), the server's
// "-remove Torvanix" twice, the deletion of the folder
// three times (the later ones only matter for files the ending uninstaller still held), the
// program group, the two desktop shortcuts. A special folder that is not known gets no line.
// The shell form deletes only within the folder's own file system and never follows links.
// The input is UTF-8; the text is in the script's encoding (Batch: GBK, PosixShell: UTF-8).
// Raises mis::Error when the folder's path cannot be written in that encoding; a special
// folder that cannot be written gets no line.
std::string removalScriptText(ScriptKind kind, const RemovalScriptInput& input);

// Whether the script may delete folder: refused when it is not an existing real folder (a link
// is refused), when it is the root of a file system, the home folder or a folder above it, or
// when it is not recognisably an installation: data/my.ini (any letter case) must be there, the
// database folder its "datadir" names must exist inside folder, and a program of the system
// other than the uninstaller must be there too. On success canonical receives the folder's
// canonical path with a final '/'; otherwise reason says why (Chinese, UTF-8).
bool checkRemovableFolder(const std::string& folder, const std::string& home, std::string& canonical,
                          std::string& reason);

// Creates a new file in parentFolder named baseName + extension, or, when a file of that name
// exists already (it is never replaced), baseName + "-2" + extension and so on, and writes text
// to it. Returns its path; raises mis::Error with the reason when no file can be written.
std::string writeScriptFile(const std::string& parentFolder, const std::string& baseName,
                            const std::string& extension, const std::string& text);

} // namespace mis::uninstall
