#pragma once
#include "platform/StopSignal.h"

#include <functional>
#include <memory>

namespace mis::dbkeeper {

// The maintenance tool with its windows, in a running application: the splash, the hidden
// cipher form, the login gate and the main window, and the system's requests to end (SIGTERM;
// on Windows also the end of the user's session), which a running job obeys by ending its
// client and removing its files first.
class StartUp {
  public:
    using StopInstaller = std::function<std::unique_ptr<platform::StopSignal>(
        std::function<void()> onStop, std::function<void()> onSessionEnd)>;

    // Runs the event loop until the program ends; its exit status. A session end the system
    // cannot tell the program about leaves it running without that clean-up: the user is told
    // once the main window is up, since only a job started there needs it.
    static int run(const StopInstaller& installStop = &platform::StopSignal::install);
};

} // namespace mis::dbkeeper
