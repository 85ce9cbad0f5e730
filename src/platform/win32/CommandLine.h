#pragma once
#include <string>
#include <vector>

namespace mis::platform::win32 {

// A Windows program receives one command line and splits it itself; programs built with the
// Microsoft C runtime (and CommandLineToArgvW) split by these rules: blanks separate words,
// double quotes group, 2n backslashes before a quote are n backslashes and the quote is
// syntax, 2n+1 are n backslashes and a literal quote. quoteArgument produces the word that
// splits back into exactly arg.
std::wstring quoteArgument(const std::wstring& arg);

// program followed by the arguments, each quoted as needed.
std::wstring buildCommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments);

// The command interpreter: cmd.exe in the system folder. Not %ComSpec%, which names whatever
// the environment a caller passed on says.
std::wstring commandInterpreter();

// Arguments that make the command interpreter run one batch file: /d skips AutoRun commands
// from the registry, /v:off turns delayed expansion off whatever the registry says (with it on,
// each '!' in a path starts a variable reference and the script names other files), /s /c
// ""file"" strips exactly the outer quotes, so a path with blanks, '&' or '^' stays one quoted
// word.
std::wstring batchArguments(const std::wstring& scriptPath);

} // namespace mis::platform::win32
