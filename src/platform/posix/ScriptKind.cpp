/*
 * Reports that scripts on this platform are POSIX shell scripts.
 */
#include "platform/ScriptKind.h"

namespace mis::platform {

ScriptKind systemScriptKind() {
    return ScriptKind::PosixShell;
}

} // namespace mis::platform
