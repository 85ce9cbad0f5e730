#include "platform/Console.h"

#include "platform/win32/WinApi.h"

#include <algorithm>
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

void writeConsole(ConsoleStream stream, std::string_view utf8) {
    std::FILE* f = stream == ConsoleStream::Output ? stdout : stderr;
    const HANDLE h = ::GetStdHandle(stream == ConsoleStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (h == nullptr || h == INVALID_HANDLE_VALUE || !::GetConsoleMode(h, &mode)) {
        // A file or a pipe: the bytes as they are, for the program or file that reads them.
        std::fwrite(utf8.data(), 1, utf8.size(), f);
        std::fflush(f);
        return;
    }
    // Bytes written to a console are read in its code page; the wide call needs none. What went
    // through the C stream before comes first.
    std::fflush(f);
    const std::wstring text = win32::wide(utf8);
    size_t done = 0;
    while (done < text.size()) {
        // Older consoles refuse very long writes; a chunk never ends inside a surrogate pair.
        size_t chunk = std::min<size_t>(text.size() - done, 4096);
        if (chunk > 1 && done + chunk < text.size() && text[done + chunk - 1] >= 0xD800 &&
            text[done + chunk - 1] < 0xDC00)
            --chunk;
        DWORD written = 0;
        if (!::WriteConsoleW(h, text.data() + done, static_cast<DWORD>(chunk), &written, nullptr) ||
            written == 0)
            return;
        done += written;
    }
}

} // namespace mis::platform
