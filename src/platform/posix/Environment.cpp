/*
 * Reads and removes process environment variables through the C library, reporting an unset
 * variable as no value.
 */
#include "platform/Environment.h"

#include <cstdlib>

namespace mis::platform {

std::optional<std::string> environment(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (!v)
        return std::nullopt;
    return std::string(v);
}

void unsetEnvironment(const std::string& name) {
    ::unsetenv(name.c_str());
}

} // namespace mis::platform
