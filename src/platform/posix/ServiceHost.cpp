#include "platform/ServiceHost.h"

#include "platform/StopSignal.h"

#include <QCoreApplication>

namespace mis::platform {

// systemd's own stop limit (the unit's TimeoutStopSec) applies; the process only has to stop.
int runService(const std::string&, const std::function<void()>& onStart, const std::function<void()>& onStop,
               std::chrono::seconds) {
    auto stopSignal = StopSignal::install(onStop);
    onStart();
    return QCoreApplication::exec();
}

} // namespace mis::platform
