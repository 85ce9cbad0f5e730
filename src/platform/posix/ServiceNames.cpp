#include "platform/ServiceNames.h"

namespace mis::platform {

// systemd units; unit names are case-sensitive, and the server's launcher writes its unit in
// lower case so that "Torvanix" and "torvanix" name one service, as on Windows.
const char* smsServiceName() {
    return "SMS";
}

const char* databaseServiceName() {
    return "torvanix";
}

} // namespace mis::platform
