#pragma once
#include "platform/ScriptKind.h"

#include <string>
#include <vector>

namespace mis::backup {

// Composition of a job file's text: one command with its words quoted for the command
// interpreter, an input or output redirection, and a final "OK" line on success, in the dialect
// of the kind given (platform/JobScriptDialect.h). A job file's exit status is the client's.
class JobScript {
  public:
    using Kind = platform::ScriptKind;
    enum class Redirect { None, StdoutTo, StdinFrom };

    // program and arguments are quoted here; an argument given as "-h" + value keeps the option
    // letter outside the quotes (prefix, value pairs). Lines end with LF (shell) or CR LF (batch).
    // Input is UTF-8; a batch file's text comes back in GBK (std::runtime_error when GBK cannot
    // hold it).
    struct Word {
        std::string prefix; // written as is, e.g. "-h" or "--defaults-extra-file="
        std::string value;  // quoted
        bool quoted = true;
    };
    static std::string compose(Kind kind, const std::string& program, const std::vector<Word>& words,
                               Redirect redirect, const std::string& redirectPath, bool echoOk);
};

} // namespace mis::backup
