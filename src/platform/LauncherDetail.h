#pragma once

class QProcess;

namespace mis::platform::detail {

// What a detached start needs on this system besides its program, arguments and folder.
void prepareDetached(QProcess& process);

} // namespace mis::platform::detail
