#pragma once
#include "platform/Launcher.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace mis::platform {

// The system's service manager: systemd units driven through systemctl on POSIX, the service
// control manager on Windows. A registered service starts at boot, runs in its own process
// under the system account with the program's folder as working folder, depends on no other
// service, and is restarted when it fails. On Windows the service's name is also its event
// source, registered and removed with it. Failures raise platform::Error with the reason.
class ServiceRegistry {
  public:
    virtual ~ServiceRegistry() = default;

    // Registers (or re-registers) the service name, shown as displayName, running program with
    // arguments; enables it to start at boot. Does not start it. stopTimeoutSeconds (when not 0)
    // is how long the service manager lets a stop take before it kills the process (POSIX).
    // The Windows service control manager has no such setting: a stopping service announces
    // its own limit (see waitForStop), and stopTimeoutSeconds is not used there.
    virtual void registerService(const std::string& name, const std::string& displayName,
                                 const std::string& program, const std::vector<std::string>& arguments = {},
                                 int stopTimeoutSeconds = 0) = 0;
    // Disables and removes the registration; a service that is not registered is no failure.
    virtual void unregisterService(const std::string& name) = 0;

    // False when the system refuses this process the rights to register and control services
    // (Windows: the program runs without elevation). Asking changes nothing.
    virtual bool mayManage() = 0;

    // Starts the service and waits (bounded) until it runs; one that is still stopping is
    // waited for first.
    virtual void start(const std::string& name) = 0;
    // Asks the service to stop; waitForStop() waits for it.
    virtual void stop(const std::string& name) = 0;
    // True while the service runs or is on its way (starting, stopping, paused): anything but
    // stopped or not registered.
    virtual bool isActive(const std::string& name) = 0;
    // Waits until the service has stopped (or is not registered); false when it still runs
    // after the limit. On Windows a stopping service announces its own limit (its wait hint,
    // renewed each time its checkpoint advances): the wait ends early, false, once it makes no
    // progress within its hint, and never lasts longer than limit.
    virtual bool waitForStop(const std::string& name, std::chrono::milliseconds limit) = 0;
};

// The system's service registry. On POSIX the unit files go to /etc/systemd/system, or to the
// folder named by MIS_SYSTEMD_DIR; systemctl is the first one found on PATH. Every command it
// issues is awaited for at most commandLimit, with idle called meanwhile; one that takes longer
// is ended and counts as failed (isActive() then answers true: nothing is known to have stopped).
// On Windows the service control manager answers each call at once, so commandLimit is not
// used; idle is called while start(), stop() and waitForStop() wait on a service's state.
std::unique_ptr<ServiceRegistry>
createServiceRegistry(std::chrono::milliseconds commandLimit = std::chrono::seconds(60),
                      IdleCallback idle = {});

} // namespace mis::platform
