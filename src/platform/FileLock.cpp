#include "platform/FileLock.h"

namespace mis::platform {
namespace {

std::string describe(const std::string& path, const FileLock::Holder& holder) {
    std::string text = path + ": held by another process";
    if (holder.pid)
        text +=
            " (" + std::to_string(holder.pid) + (holder.program.empty() ? "" : " " + holder.program) + ")";
    return text;
}

} // namespace

FileLock::Held::Held(const std::string& path, Holder holder)
    : Error(describe(path, holder)), m_holder(std::move(holder)) {}

} // namespace mis::platform
