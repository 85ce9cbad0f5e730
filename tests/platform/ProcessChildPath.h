#pragma once
#include "platform/SystemInfo.h"

#include <string>

namespace mis::test {

// The process tests' child program (ProcessChild.cpp), built beside the test program, with the
// same file name suffix (".exe" on Windows).
inline std::string processChildPath() {
    const std::string self = mis::platform::executablePath();
    const size_t slash = self.find_last_of("/\\");
    const size_t dot = self.rfind('.');
    const std::string suffix = dot != std::string::npos && dot > slash ? self.substr(dot) : std::string();
    return self.substr(0, slash + 1) + "process_child" + suffix;
}

} // namespace mis::test
