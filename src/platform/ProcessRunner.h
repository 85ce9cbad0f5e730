#pragma once
#include <memory>
#include <string>
#include <vector>

namespace mis::platform {

// Runs one child process with its standard output and standard error captured through one
// pipe, for a caller that polls it (a window program keeps processing its events between
// polls). Standard input is the null device. The child runs in a process group of its own (a
// job object on Windows), so that terminate() and kill() reach everything it started (the
// command interpreter, a launcher, the client it runs).
//
// Texts are in the native encoding of command lines and file names: UTF-8 on both systems.
class ProcessRunner {
  public:
    virtual ~ProcessRunner() = default; // a child still running is killed and reaped

    // Starts program (a path; not looked up in PATH) with the arguments. Raises platform::Error
    // with the system's reason when the pipe cannot be made or the program cannot be started.
    virtual void start(const std::string& program, const std::vector<std::string>& arguments) = 0;

    // Starts a job file with the system's command interpreter: /bin/sh on POSIX, the command
    // interpreter with /c on Windows.
    virtual void startScript(const std::string& scriptPath) = 0;

    // Waits at most timeoutMs for output, end of output or the end of the child; returns true
    // when there is something to read (or the output has ended). 0 only tests.
    virtual bool waitForOutput(int timeoutMs) = 0;

    // Everything that can be read now without blocking (possibly empty).
    virtual std::string readAvailable() = 0;

    // True once every writer of the output pipe has closed it (all output was read).
    virtual bool outputEnded() const = 0;

    // Tests the child without waiting; true once it has ended (it is reaped then).
    virtual bool isFinished() = 0;

    // Blocks until the child has ended.
    virtual void waitForFinished() = 0;

    // Exit status of the ended child: its exit code, or 128 + signal number when a signal
    // ended it; -1 while it runs or when it never started. Windows has no signals: a child
    // ended by terminate() or kill() exits with 143 or 137 there, as after SIGTERM and SIGKILL.
    virtual int exitStatus() const = 0;
    // True when a signal (not an exit call) ended the child; on Windows, when terminate() or
    // kill() did, or an unhandled exception (a status code 0xC0000000 and above).
    virtual bool endedBySignal() const = 0;

    // Asks the child's process group to end (SIGTERM); kill() ends it at once (SIGKILL).
    // Windows has no request to end that a program without a console could handle: there both
    // end the whole job at once.
    virtual void terminate() = 0;
    virtual void kill() = 0;
};

// The system's process runner.
std::unique_ptr<ProcessRunner> createProcessRunner();

// Creates a file that only its owner can read and write (mode 0600 on POSIX; an owner-only
// ACL on Windows) in the system's folder for temporary files, writes content to it and returns
// its path. Raises platform::Error with the reason on failure.
std::string writeOwnerOnlyTempFile(const std::string& namePrefix, const std::string& content);

} // namespace mis::platform
