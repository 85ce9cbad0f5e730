#include "platform/SpecialFolders.h"

#include "platform/win32/WinApi.h"

#include <shlobj.h>

namespace mis::platform {
namespace {

// The shell's known folders of the current user; KF_FLAG_DONT_VERIFY would hand out folders
// that do not exist, so the default (verified) lookup is used.
std::string knownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::string out;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &path)))
        out = win32::narrow(path);
    ::CoTaskMemFree(path);
    while (out.size() > 3 && (out.back() == '\\' || out.back() == '/'))
        out.pop_back();
    return out;
}

} // namespace

std::string applicationMenuFolder() {
    return knownFolder(FOLDERID_Programs);
}

std::string desktopFolder() {
    return knownFolder(FOLDERID_Desktop);
}

} // namespace mis::platform
