/*
 * Builds Windows command lines by quoting each word for the splitting rules described in the
 * header. Also gives the cmd.exe path and the arguments that make it run a batch file.
 */
#include "platform/win32/CommandLine.h"

#include "platform/win32/WinApi.h"

namespace mis::platform::win32 {

std::wstring quoteArgument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            out.append(backslashes * 2 + 1, L'\\');
        else
            out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\'); // they precede the closing quote
    return out + L"\"";
}

std::wstring buildCommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments) {
    std::wstring line = quoteArgument(program);
    for (const auto& a : arguments)
        line += L" " + quoteArgument(a);
    return line;
}

std::wstring commandInterpreter() {
    return systemFolder() + L"\\cmd.exe";
}

std::wstring batchArguments(const std::wstring& scriptPath) {
    return L"/d /v:off /s /c \"\"" + scriptPath + L"\"\"";
}

} // namespace mis::platform::win32
