#include "shared/db/ConnectionParams.h"

#include "platform/Environment.h"
#include "shared/SuiteSettings.h"

#include <cstdlib>

namespace mis::db {

ConnectionParams ConnectionParams::forServer(const std::string& host) {
    ConnectionParams p;
    p.host = host;
    p.password = SuiteSettings::databasePassword();
    // The port is fixed for installations; a development or test server may sit elsewhere.
    if (const auto port = platform::environment("MIS_DB_PORT"); port && !port->empty())
        p.port = static_cast<unsigned>(std::strtoul(port->c_str(), nullptr, 10));
    return p;
}

} // namespace mis::db
