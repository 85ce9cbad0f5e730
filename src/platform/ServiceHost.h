#pragma once
#include <chrono>
#include <functional>
#include <string>

namespace mis::platform {

// Runs a service's Qt event loop (QCoreApplication must exist) the way the system's service
// manager runs services. POSIX: the manager runs the program in the foreground and asks it to
// stop with SIGTERM (SIGINT from a terminal). Windows: a program the service control manager
// started connects to it through the service control dispatcher, reports that it runs and
// takes the stop and shut-down controls; started from a console it runs in the foreground and
// Ctrl+C asks it to stop.
//
// onStart runs once on the calling thread before the loop; onStop runs on the same thread, from
// the loop, for each stop request (it ends the loop when the service has stopped). Returns the
// loop's exit code. stopLimit is the longest a stop may take (the send in hand finishing, 240 s
// as the systemd unit allows): on Windows the service reports its stop as progressing until the
// loop ends, for at most that long, and reports itself stopped only when the loop has ended.
int runService(const std::string& name, const std::function<void()>& onStart,
               const std::function<void()>& onStop,
               std::chrono::seconds stopLimit = std::chrono::seconds(240));

} // namespace mis::platform
