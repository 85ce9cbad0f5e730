#pragma once
#include <functional>
#include <string>

namespace mis {

// The exit status of a program whose work ended on an error nothing caught (sysexits'
// EX_SOFTWARE): apart from the statuses the programs give themselves (1 to 5).
inline constexpr int kUncaughtErrorStatus = 70;

// Tells what ended a program: one message, UTF-8.
using ErrorReport = std::function<void(const std::string& message)>;

// Standard error, for programs without windows.
void reportOnConsole(const std::string& message);

// The message for an error that ended program: "<program>：程序因意外错误而结束：<what>". what
// is taken as UTF-8, or as GBK when it is not valid UTF-8 (a database server's text).
std::string uncaughtErrorMessage(const std::string& program, const char* what);

// Every program's entry point: runs its work and returns its exit status. An error that
// escapes the work is told once through report and gives kUncaughtErrorStatus, instead of
// std::terminate. An error that leaves some other way (out of a thread, or through a noexcept
// function) reaches the process's terminate handler, which is set here too: it writes the same
// message on standard error and ends the process with the same status.
int runEntryPoint(const std::string& program, const std::function<int()>& work,
                  const ErrorReport& report = reportOnConsole);

} // namespace mis
