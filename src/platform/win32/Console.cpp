#include "platform/Console.h"

#include "platform/win32/WinApi.h"

#include <cstdio>

namespace mis::platform {
namespace {

// A handle the parent passed on (a redirection to a file, a pipe) is kept.
bool given(DWORD which) {
    HANDLE h = ::GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetFileType(h) != FILE_TYPE_UNKNOWN;
}

} // namespace

void useParentConsole() {
    const bool out = given(STD_OUTPUT_HANDLE), err = given(STD_ERROR_HANDLE), in = given(STD_INPUT_HANDLE);
    if (out && err && in)
        return;
    if (!::AttachConsole(ATTACH_PARENT_PROCESS))
        return; // started without a console (from the desktop): nowhere to write
    if (!out && std::freopen("CONOUT$", "w", stdout))
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (!err && std::freopen("CONOUT$", "w", stderr))
        std::setvbuf(stderr, nullptr, _IONBF, 0);
    if (!in)
        std::freopen("CONIN$", "r", stdin);
}

} // namespace mis::platform
