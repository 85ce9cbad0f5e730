#include "platform/ServiceNames.h"

namespace mis::platform {

// The service control manager compares service names without regard to letter case.
const char* smsServiceName() {
    return "SMS";
}

const char* databaseServiceName() {
    return "Torvanix";
}

} // namespace mis::platform
