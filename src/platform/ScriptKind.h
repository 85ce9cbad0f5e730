#pragma once

namespace mis::platform {

// The script languages of the systems' command interpreters: POSIX shell scripts run by
// /bin/sh, and batch files run by the command interpreter of Windows. Writing either is text
// work that is the same on every system (JobScriptDialect.h, RemovalScriptDialect.h), so each
// can be checked anywhere; which one this system runs is systemScriptKind(), and how it is run
// is ProcessRunner::startScript() and startScriptDetached().
enum class ScriptKind { PosixShell, Batch };

ScriptKind systemScriptKind();

} // namespace mis::platform
