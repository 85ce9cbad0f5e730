#pragma once
#include <string_view>

namespace mis::platform {

// For a window program's command-line mode (dbkeeper --backup, Install /silent): its text goes
// to the console of the program that started it. A Windows window program (GUI subsystem) has
// no console of its own, so it attaches to its parent's, keeping any output the parent
// redirected to a file or pipe. POSIX programs have their terminal already; nothing is done.
void useParentConsole();

enum class ConsoleStream { Output, Error };

// Writes UTF-8 text to standard output or standard error. A Windows console takes it as
// Unicode, so Chinese shows whatever the console's code page (936, 437 or 65001); a file or a
// pipe gets the UTF-8 bytes, as on POSIX.
void writeConsole(ConsoleStream stream, std::string_view utf8);

} // namespace mis::platform
