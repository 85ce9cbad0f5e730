#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace mis::platform {

// Starting outside programs: hidden (no window, no console), either detached or awaited for a
// bounded time. A program named without a folder is a program of the system (findProgram); one
// that is not there is not started.

struct RunResult {
    enum class Outcome { Finished, NotStarted, TimedOut, Crashed };
    Outcome outcome = Outcome::NotStarted;
    int exitCode = -1;
    std::string output; // standard output and error, merged (the program's own encoding)

    bool succeeded() const { return outcome == Outcome::Finished && exitCode == 0; }
    // One line for a report: "exit status 3", "not started", "no answer within 60 s" ...
    std::string describe() const;
};

// Called now and then while a run is awaited (a window program processes its events here).
using IdleCallback = std::function<void()>;

// Runs program with args and waits at most timeout for its end; a program still running then
// is killed and the outcome is TimedOut.
RunResult runHidden(const std::string& program, const std::vector<std::string>& args,
                    std::chrono::milliseconds timeout, const IdleCallback& idle = {});

// Starts program with args detached from this process (it outlives it), in workingFolder when
// given. True when the program was started.
bool startDetached(const std::string& program, const std::vector<std::string>& args,
                   const std::string& workingFolder = {});

// Starts a job script with the system's command interpreter (/bin/sh on POSIX, the command
// interpreter on Windows), hidden, detached and at low priority, in workingFolder when given.
// True when it was started.
bool startScriptDetached(const std::string& scriptPath, const std::string& workingFolder = {});

// Creates the file at path and keeps it open until this process ends, however it ends, so that
// a script started before the end can tell when the process has gone: on Windows nobody may
// delete the file meanwhile (no delete sharing), and the system closes it with the process. On
// POSIX a running program's files may be deleted anyway, and nothing is done. True when the
// file is held.
bool holdUntilExit(const std::string& path);

// The file a program of the system named without a folder (netsh, cmd, systemctl, nice, the
// firewall tools) runs from: on POSIX the first absolute entry of PATH that holds it, skipping
// empty and relative entries (they stand for the current folder); on Windows the system folder
// (System32), with the suffixes of PATHEXT. Never the current folder or this program's folder,
// where whoever may write there could plant a program that then runs with the caller's rights.
// A name with a folder is returned as it is when it is an executable file. Empty when there is
// none.
std::string findProgram(const std::string& name);

} // namespace mis::platform
