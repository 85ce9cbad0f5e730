/*
 * Reports batch as the kind of script this platform uses.
 */
#include "platform/ScriptKind.h"

namespace mis::platform {

ScriptKind systemScriptKind() {
    return ScriptKind::Batch;
}

} // namespace mis::platform
