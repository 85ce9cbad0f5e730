#pragma once
#include <string>
#include <vector>

namespace mis::backup {

// Composition of a job file's text: one command with its words quoted for the command
// interpreter, an input or output redirection, and a final "OK" line on success. A job file's
// exit status is the client's.
class JobScript {
public:
    enum class Kind { PosixShell, Batch };
    enum class Redirect { None, StdoutTo, StdinFrom };

    // A word for /bin/sh: in single quotes, each ' written as '\'' (POSIX.1 XCU 2.2.2/2.2.3),
    // so no character of it is special.
    static std::string shellQuote(const std::string& word);
    // A word for the command interpreter of Windows: in double quotes with % doubled (names of
    // files cannot hold a double quote; an address with one is refused by the caller).
    static std::string batchQuote(const std::string& word);

    // program and arguments are quoted here; an argument given as "-h" + value keeps the option
    // letter outside the quotes (prefix, value pairs). Lines end with LF (shell) or CR LF (batch).
    struct Word {
        std::string prefix; // written as is, e.g. "-h" or "--defaults-extra-file="
        std::string value;  // quoted
        bool quoted = true;
    };
    static std::string compose(Kind kind, const std::string& program, const std::vector<Word>& words,
                               Redirect redirect, const std::string& redirectPath, bool echoOk);
};

} // namespace mis::backup
