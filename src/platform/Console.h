#pragma once

namespace mis::platform {

// For a window program's command-line mode (dbkeeper --backup, Install /silent): its text goes
// to the console of the program that started it. A Windows window program (GUI subsystem) has
// no console of its own, so it attaches to its parent's, keeping any output the parent
// redirected to a file or pipe. POSIX programs have their terminal already; nothing is done.
void useParentConsole();

} // namespace mis::platform
