#include "platform/Console.h"

namespace mis::platform {

void useParentConsole() {}

} // namespace mis::platform
