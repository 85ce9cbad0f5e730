/*
 * Maps a program name given in its Windows form to the file name, which here is the same name
 * unchanged.
 */
#include "platform/ProgramFile.h"

namespace mis::platform {

std::string programFileName(const std::string& windowsName) {
    return windowsName;
}

} // namespace mis::platform
