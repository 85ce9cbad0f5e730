#include "platform/Console.h"

#include <cstdio>

namespace mis::platform {

void useParentConsole() {}

void writeConsole(ConsoleStream stream, std::string_view utf8) {
    std::FILE* f = stream == ConsoleStream::Output ? stdout : stderr;
    std::fwrite(utf8.data(), 1, utf8.size(), f);
    std::fflush(f);
}

} // namespace mis::platform
