#include "platform/ServiceHost.h"

#include "platform/StopSignal.h"

#include <QCoreApplication>

namespace mis::platform {

int runService(const std::string&, const std::function<void()>& onStart,
               const std::function<void()>& onStop) {
    auto stopSignal = StopSignal::install(onStop);
    onStart();
    return QCoreApplication::exec();
}

} // namespace mis::platform
